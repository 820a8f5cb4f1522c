/*
 * Checks the terminal command at two levels: the address and message builders directly, as pure
 * functions, and the whole command through a run against a fake server. In the session tests a
 * Shell supplies the server and a signed-in world, and the server's side of the WebSocket is
 * usually scripted before the run starts. Tests that need to type, resize or raise signals
 * meanwhile start the run on another thread and collect its exit status, output and errors from a
 * future. A pseudo-terminal stands in where console modes matter, and its mode is compared before
 * and after the run.
 */
#include "internal/cmd/terminal.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <future>

#include "internal/cmd/root.h"
#include "internal/cmd/test_platform.h"
#include "internal/testutil/fake/server.h"
#include "internal/testutil/runner.h"
#include "internal/testutil/core/tempdir.h"
#include "internal/testutil/core/pty.h"

namespace tovra::cmd {
namespace {

using testutil::FakeServer;
using testutil::RunResult;
using testutil::WsMessage;

// The request target of a run of "terminal demo -s web": team comes from the -w that Shell::start
// appends, and pod and container stay in the query with no value because terminalAddress writes
// them even when empty.
constexpr const char* kTarget = "/api/v1/environments/team/demo/terminal?service=web&pod=&container=";
// Printed before the connection is attempted, so a run whose handshake fails still has it in its
// output, while one refused by the earlier checks does not.
constexpr const char* kBanner =
    "Connecting to demo/web\n"
    "This session is audited. Who opened it and when it ended are recorded. What you type is not.\n";
// Written by runTerminal after its read loop ends, for whatever reason. Its presence in the output
// therefore tells an opened session from a failed handshake. It starts with a carriage return and
// line feed since the shell's output may stop in the middle of a line.
constexpr const char* kClosed = "\r\nSession closed.\r\n";

TEST(TerminalAddress, TurnsTheServerIntoAWebSocketAddressWithEncodedNames) {
  struct Case {
    std::string name, server, workspace, env, service, pod, container, want;
  } cases[] = {
      {"https becomes wss", "https://tovra.example.com", "team", "demo", "web", "", "",
       "wss://tovra.example.com/api/v1/environments/team/demo/terminal?service=web&pod=&container="},
      {"http becomes ws, port kept", "http://127.0.0.1:8080", "team", "demo", "web", "web-1", "app",
       "ws://127.0.0.1:8080/api/v1/environments/team/demo/terminal?service=web&pod=web-1&container=app"},
      {"trailing slashes go", "https://host//", "team", "demo", "web", "", "",
       "wss://host/api/v1/environments/team/demo/terminal?service=web&pod=&container="},
      {"the scheme in any case", "HTTPS://Host", "team", "demo", "web", "", "",
       "wss://Host/api/v1/environments/team/demo/terminal?service=web&pod=&container="},
      {"names cannot leave their place", "https://h", "my team", "a/b", "w&x=1", "p?1", "c#2",
       "wss://h/api/v1/environments/my%20team/a%2Fb/terminal?service=w%26x%3D1&pod=p%3F1&container=c%232"},
      {"an https inside the path is left alone", "https://h/https://x", "t", "d", "s", "", "",
       "wss://h/https://x/api/v1/environments/t/d/terminal?service=s&pod=&container="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(terminalAddress(c.server, c.workspace, c.env, c.service, c.pod, c.container), c.want);
  }
}

TEST(TerminalMessages, AreJSONWithEmptyMembersLeftOut) {
  struct Case {
    std::string name, got, want;
  } cases[] = {
      {"keys and enter", inputMessage("ls\r"), R"({"type":"input","data":"ls\r"})"},
      {"control keys", inputMessage("\x03\x1b[A"), R"({"type":"input","data":"\u0003\u001b[A"})"},
      {"html characters", inputMessage("<a&b>"), R"({"type":"input","data":"\u003ca\u0026b\u003e"})"},
      {"bytes that are not UTF-8", inputMessage("a\xff\xfe"), R"({"type":"input","data":"a\ufffd\ufffd"})"},
      {"Arabic", inputMessage("\u0646\u0639\u0645"), "{\"type\":\"input\",\"data\":\"\u0646\u0639\u0645\"}"},
      {"no data", inputMessage(""), R"({"type":"input"})"},
      {"a console of 120 by 40", resizeMessage(120, 40), R"({"type":"resize","cols":120,"rows":40})"},
      {"zero sizes left out", resizeMessage(0, 40), R"({"type":"resize","rows":40})"},
      {"largest size", resizeMessage(65535, 65535), R"({"type":"resize","cols":65535,"rows":65535})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// A world signed in to a fake server (plain or TLS), whose runs start on a
// thread of their own so the test can play the server, the console and the
// signals meanwhile.
struct Shell {
  // Declared before world and so destroyed after it: the server is still there while the world is
  // taken down.
  FakeServer server;
  testutil::World world;
  Shell() { signIn(); }
  explicit Shell(const testutil::TestCA& ca) : server(ca) { signIn(); }
  explicit Shell(const testutil::TlsIdentity& identity) : server(identity) { signIn(); }
  // Signs in through the environment alone. A test that needs another server or token overwrites
  // these entries before it starts the run.
  void signIn() {
    world.env["TOVRA_TOKEN"] = "tok";
    world.env["TOVRA_SERVER"] = server.url();
  }
  // The lambda keeps a pointer to this Shell, so the Shell must outlive the run. A future from
  // std::async waits in its destructor, and the tests declare it after the Shell, so leaving a
  // test early through an ASSERT still waits for the run before the Shell goes. The appended -w
  // supplies the workspace that kTarget expects.
  std::future<RunResult> start(std::vector<std::string> args) {
    args.insert(args.end(), {"-w", "team"});
    return std::async(std::launch::async, [this, args] { return world.run(args); });
  }
  // Blocks until the command ends, so whatever the server has to do must be scripted before this
  // is called.
  RunResult run(std::vector<std::string> args) { return start(std::move(args)).get(); }
};

// The checks run in order: the argument rule, then the sign-in, then the service name. Only the
// rows meant to reach a later check are signed in. Nothing is on standard output because the
// banner comes after all of these.
TEST(Terminal, RefusesBeforeConnecting) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool signedIn;
    std::string err;
  } cases[] = {
      {"not signed in", {"terminal", "demo", "-s", "web"}, false,
       "Error: Not signed in. Run: tovra login --server https://tovra.example.com\n"},
      {"alias sh", {"sh", "demo", "-s", "web"}, false,
       "Error: Not signed in. Run: tovra login --server https://tovra.example.com\n"},
      {"no service", {"shell", "demo"}, true, "Error: --service is required\n"},
      {"no name", {"terminal", "-s", "web"}, true, "Error: accepts 1 arg(s), received 0; missing <name>\n"
       "Run 'tovra terminal --help' for usage.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell shell;
    // Only the token goes; the server's address stays set, so the missing token alone causes the
    // refusal.
    if (!c.signedIn) shell.world.env.erase("TOVRA_TOKEN");
    auto r = shell.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(shell.server.requests().empty());
  }
}

TEST(Terminal, ForwardsPipedInputAndWritesWhatTheServerSends) {
  Shell shell;
  // Eight bytes, far below the 1,024 that forwardInput reads at a time, so the whole input goes
  // out as one message.
  shell.world.input = "ls\nexit\n";
  auto ws = shell.server.expectWebSocket(kTarget);
  // Waiting for the input before closing makes sure the message is there to compare; a close sent
  // first could end the session before the input thread had sent anything. The explicit length
  // keeps the NUL in the binary message, where a string made from the bare literal would stop.
  ws.send("hello\r\n").receive().sendBinary(std::string("\x01\x00bin", 5)).close(1000);
  auto r = shell.run({"terminal", "demo", "--service", "web"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + std::string("hello\r\n") + std::string("\x01\x00bin", 5) + kClosed);
  EXPECT_EQ(r.err, "");
  // Not a console: no resize, only the input.
  EXPECT_EQ(ws.messages(), (std::vector<WsMessage>{{false, R"({"type":"input","data":"ls\nexit\n"})"}}));
  auto requests = shell.server.requests();
  // The upgrade is the only HTTP request of a session; everything after it travels as WebSocket
  // messages.
  ASSERT_EQ(requests.size(), 1u);
  const auto& h = requests[0].headers;
  EXPECT_EQ(h.get("Authorization"), "Bearer tok");
  EXPECT_EQ(h.get("Sec-WebSocket-Version"), "13");
  EXPECT_EQ(h.get("Sec-WebSocket-Protocol"), "");
  EXPECT_EQ(h.get("Sec-WebSocket-Extensions"), "") << "no compression is offered";
}

// runTerminal treats close status 1000 as success and returns the read's error for the other
// endings here. What arrived before the end is written in every case, followed by the closing
// line.
TEST(Terminal, EndsByHowTheServerEndsTheSession) {
  struct Case {
    std::string name;
    std::function<void(testutil::WebSocket&)> script;
    int status;
    std::string out, err;
  } cases[] = {
      {"normal closure", [](auto& ws) { ws.send("bye").close(1000, "done"); }, 0, "bye", ""},
      {"another status", [](auto& ws) { ws.close(1011, "boom"); }, 1, "", "Error: websocket: close 1011: boom\n"},
      {"going away without a reason", [](auto& ws) { ws.close(1001); }, 1, "", "Error: websocket: close 1001\n"},
      {"a reason that would drive the terminal", [](auto& ws) { ws.close(4000, "\x1b]0;owned\x07\r\u202e"); }, 1, "",
       "Error: websocket: close 4000: \\u001b]0;owned\\u0007\\r\\u202e\n"},
      {"dropped connection", [](auto& ws) { ws.send("x").drop(); }, 1, "x", "Error: websocket: End of file\n"},
      {"a message of 32768 bytes, then one over the limit",
       [](auto& ws) { ws.send(std::string(32768, 'a')).send(std::string(32769, 'b')); }, 1, std::string(32768, 'a'),
       "Error: websocket: The WebSocket message exceeded the locally configured limit\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell shell;
    auto ws = shell.server.expectWebSocket(kTarget);
    // Queued before the run, which blocks this thread until the command is over.
    c.script(ws);
    auto r = shell.run({"terminal", "demo", "-s", "web"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, kBanner + c.out + kClosed);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(ws.waitClosed());
  }
}

// A body that refusedMessage accepts gives two error lines: the translated message from the
// printer, then the code, which the command returns as its error. A code without a translation
// therefore appears twice. With any other body the handshake's own error is returned, and only
// that one line appears.
TEST(Terminal, ARefusedUpgradeShowsTheServersMessage) {
  // Valid JSON is not enough: without a code, or with params that are not a map of texts,
  // refusedMessage returns nothing and the HTTP status is shown instead.
  struct Case {
    std::string name;
    int status;
    std::string body, contentType, err;
  } cases[] = {
      {"API message with parameters", 403, R"({"code":"tovra.api.forbidden","params":{"action":"open a shell"}})",
       "application/json", "Error: You are not allowed to do this (open a shell).\nError: tovra.api.forbidden\n"},
      {"unknown code", 404, R"({"code":"tovra.api.nope"})", "application/json",
       "Error: tovra.api.nope\nError: tovra.api.nope\n"},
      {"no code", 403, R"({"message":"no"})", "application/json", "Error: websocket: bad handshake (HTTP 403)\n"},
      {"params of the wrong type", 403, R"({"code":"tovra.api.forbidden","params":[1]})", "application/json",
       "Error: websocket: bad handshake (HTTP 403)\n"},
      {"an HTML page", 502, "<html>bad gateway</html>", "text/html", "Error: websocket: bad handshake (HTTP 502)\n"},
      {"no body", 401, "", "text/plain", "Error: websocket: bad handshake (HTTP 401)\n"},
      // Only the first 1,024 bytes are kept, which cuts this JSON short.
      {"a body over the limit", 403,
       R"({"code":"tovra.api.forbidden","params":{"action":")" + std::string(1100, 'x') + R"("}})",
       "application/json", "Error: websocket: bad handshake (HTTP 403)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell shell;
    shell.server.expectWebSocket(kTarget).refuse(c.status, c.body, c.contentType);
    auto r = shell.run({"terminal", "demo", "-s", "web"});
    EXPECT_EQ(r.status, 1);
    // The banner without the closing line: Connect failed, so runTerminal never ran.
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, c.err);
  }
}

// The server's script holds no close here, so only the signal can end the session. Both signals
// take the same path through InterruptTask.
TEST(Terminal, AnInterruptOrTerminationEndsTheSessionCleanly) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    Shell shell;
    shell.world.input = "x";
    auto ws = shell.server.expectWebSocket(kTarget);
    auto running = shell.start({"terminal", "demo", "-s", "web"});
    // The input arrives once the session runs (an interrupt while connecting
    // fails the connection instead).
    ASSERT_TRUE(ws.next().has_value());
    EXPECT_EQ(shell.world.signals->raise(SIGWINCH), 0) << "not a console: sizes are not watched";
    // InterruptTask sets the flag before it closes the connection. The close makes the blocked
    // read fail, and runTerminal then finds the flag set and returns success, although no close
    // status 1000 came from the server.
    EXPECT_EQ(shell.world.signals->raise(sig), 1);
    auto r = running.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kBanner + std::string(kClosed));
    EXPECT_TRUE(ws.waitClosed());
    EXPECT_EQ(shell.world.signals->watchers(SIGINT), 0) << "signals are caught only while the command runs";
  }
}

// A listening socket on 127.0.0.1 that nobody answers: connections wait in
// its backlog until the test accepts them.
struct SilentListener {
  // Members are initialized before the constructor body runs, so the socket exists by the time it
  // is bound.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  std::string port;
  SilentListener() {
    // The port is left at zero, so the system picks a free one and tests running side by side do
    // not collide. getsockname then tells which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 1) != 0) {
      // Records the failure but does not leave the constructor; the test goes on and has its own
      // waits to stop it.
      ADD_FAILURE() << std::strerror(errno);
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = std::to_string(ntohs(address.sin_port));
  }
  ~SilentListener() { ::close(fd); }
};

// Unlike an interrupt of an open session, this one exits with 1: Connect returns an error, and
// runTerminalCmd passes it on without looking at the interrupt flag. It works at all because the
// InterruptTask is created before Connect is called.
TEST(Terminal, AnInterruptEndsAHandshakeThatIsNeverAnswered) {
  SilentListener silent;
  int listener = silent.fd;
  Shell shell;
  shell.world.env["TOVRA_SERVER"] = "http://127.0.0.1:" + silent.port;
  auto running = shell.start({"terminal", "demo", "-s", "web"});

  pollfd p{listener, POLLIN, 0};
  // Bounded to five seconds, so a client that never connects fails the test instead of leaving it
  // stuck in accept.
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  int peer = ::accept(listener, nullptr, nullptr);
  std::string request;
  // The blank line ends the request's headers. Once it is here the client has sent its whole
  // upgrade and can only be waiting for the answer, which is the moment the signal has to hit. A
  // request may arrive in several reads, hence the loop.
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd q{peer, POLLIN, 0};
    ASSERT_EQ(::poll(&q, 1, 5000), 1);
    char buffer[1024];
    ssize_t n = ::read(peer, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    request.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_TRUE(request.starts_with(std::string("GET ") + kTarget + " HTTP/1.1\r\n")) << request;
  EXPECT_EQ(shell.world.signals->raise(SIGINT), 1);
  auto r = running.get();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, "Error: websocket: connection to 127.0.0.1:" + silent.port + " closed while connecting\n");
  ::close(peer);
}

// The same authority serves all the blocks; what changes is whether the command is given its file
// and whether the server's certificate was issued by it.
TEST(Terminal, TrustsTheCAFileForWss) {
  testutil::TestCA ca;
  {
    SCOPED_TRACE("with the CA file");
    Shell shell(ca);
    shell.world.env["TOVRA_CA_FILE"] = ca.caFile();
    auto ws = shell.server.expectWebSocket(kTarget);
    ws.send("secure").close(1000);
    auto r = shell.run({"terminal", "demo", "-s", "web"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kBanner + std::string("secure") + kClosed);
  }
  {
    SCOPED_TRACE("without it the certificate is refused");
    Shell shell(ca);
    auto r = shell.run({"terminal", "demo", "-s", "web"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Error: websocket: TLS handshake with 127.0.0.1:" +
                                  std::to_string(shell.server.port()) + ": certificate verify failed"))
        << r.err;
    // The server must see the handshake fail as well, which shows that the client broke it off and
    // did not merely report an error.
    EXPECT_TRUE(shell.server.waitForHandshakeFailures(1));
  }
  {
    SCOPED_TRACE("a certificate the CA file does not vouch for");
    // The CA file is given this time, so the refusal comes from the certificate and not from a
    // missing file.
    Shell shell(ca.untrusted());
    shell.world.env["TOVRA_CA_FILE"] = ca.caFile();
    auto r = shell.run({"terminal", "demo", "-s", "web"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("certificate verify failed"), std::string::npos) << r.err;
  }
  // These fail in ReadCAFile, before the connection is set up, so the fake server needs no script.
  struct Case {
    std::string name, file, err;
  } cases[] = {
      {"a CA file without certificates", ca.garbageFile(),
       "Error: " + ca.garbageFile() + " holds no PEM certificate that could be parsed\n"},
      {"a CA file that is not there", ca.dir() + "/none.pem",
       "Error: read CA file " + ca.dir() + "/none.pem: open " + ca.dir() + "/none.pem: no such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell shell(ca);
    shell.world.env["TOVRA_CA_FILE"] = c.file;
    auto r = shell.run({"terminal", "demo", "-s", "web"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Terminal, PlainConnectionsToOtherHostsWarn) {
  // 127.0.0.2 is not one of the loopback names that go without the warning;
  // nothing listens on its port 1.
  Shell shell;
  shell.world.env["TOVRA_SERVER"] = "http://127.0.0.2:1";
  auto r = shell.run({"terminal", "demo", "-s", "web"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner);
  // The warning comes first because warnIfPlaintext runs before the connection is tried; the
  // refused connection then gives the error that ends the command.
  EXPECT_EQ(r.err,
            "Warning: this connection is not encrypted. Your token crosses the network in the clear: "
            "http://127.0.0.2:1\n"
            "Error: websocket: connect 127.0.0.2:1: Connection refused\n");
}

using testutil::Pty;
using testutil::SameMode;

// The signal's current handler. A null new action makes sigaction report the setting without
// changing it.
sighandler_t handlerOf(int sig) {
  // The word struct is needed: the function of the same name would otherwise hide the type.
  struct sigaction current {};
  ::sigaction(sig, nullptr, &current);
  return current.sa_handler;
}

TEST(Terminal, ARawConsoleSendsItsSizeKeysAndResizes) {
  Pty pty;
  // Set before the run starts, since the command reads the size once on entry and then only after
  // a SIGWINCH.
  pty.resize(120, 40);
  termios before = pty.mode();
  Shell shell;
  shell.world.consoleFd = pty.slave;
  auto ws = shell.server.expectWebSocket(kTarget);
  auto running = shell.start({"terminal", "demo", "-s", "web"});

  // The size is sent after raw mode is entered and before the input thread starts. It is therefore
  // the first message, and once it is here the console's mode can be checked without a race.
  auto first = ws.next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->data, R"({"type":"resize","cols":120,"rows":40})");
  termios raw = pty.mode();
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));

  // Typed after the console went raw: no line editing, the carriage return
  // stays, and Ctrl-C is a byte for the remote shell.
  ASSERT_EQ(::write(pty.master, "ls\r\x03", 4), 4);
  // However the bytes were split into messages, their escaped data joined
  // together is the escaped form of all of them.
  const std::string prefix = R"({"type":"input","data":")";
  const std::string want = R"(ls\r\u0003)";
  std::string typed;
  // The reader may pick up the four bytes in one to four messages, so the loop counts characters
  // of escaped data, not messages, and stops at ten.
  while (typed.size() < want.size()) {
    auto m = ws.next();
    ASSERT_TRUE(m.has_value()) << "typed so far: " << typed;
    ASSERT_TRUE(m->data.starts_with(prefix) && m->data.ends_with("\"}")) << m->data;
    // Cuts off the prefix, which includes the opening quote, and the two closing characters, a
    // quote and a brace.
    typed += m->data.substr(prefix.size(), m->data.size() - prefix.size() - 2);
  }
  EXPECT_EQ(typed, want);

  // The size changes before the signal is raised because watchResize asks the console for its size
  // when the signal arrives; the other order could send the old one.
  pty.resize(100, 30);
  EXPECT_EQ(shell.world.signals->raise(SIGWINCH), 1);
  auto resized = ws.next();
  ASSERT_TRUE(resized.has_value());
  EXPECT_EQ(resized->data, R"({"type":"resize","cols":100,"rows":30})");

  ws.send("$ ").close(1000);
  auto r = running.get();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + std::string("$ ") + kClosed);
  // The Cleanup in runTerminal resets the raw mode after joining its threads, so the mode is
  // already back when the run's result is available.
  EXPECT_TRUE(SameMode(pty.mode(), before)) << "the console was left raw";
  EXPECT_EQ(handlerOf(SIGHUP), SIG_DFL);
  EXPECT_EQ(handlerOf(SIGINT), SIG_DFL);
  EXPECT_EQ(shell.world.signals->watchers(SIGWINCH), 0);
}

// Output that notes, each time it is flushed, what it held and whether the
// console was raw by then.
class ConsoleWatchBuf : public std::streambuf {
 public:
  explicit ConsoleWatchBuf(int console) : console_(console) {}
  struct Flush {
    std::string text;
    bool raw;
  };
  std::vector<Flush> flushes;

 protected:
  // Takes single characters. The buffer has no put area, so they all come through here. Returning
  // not_eof(c) reports success even when c is the end-of-file value, which would otherwise put the
  // stream in a failed state.
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) pending_ += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }
  // Takes whole runs of characters; returning n says that all were accepted.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    return n;
  }
  // Called for a flush of the stream. A flush with nothing pending is not recorded, so flushes[0]
  // is the first one that put text out.
  int sync() override {
    // Starts zeroed, so if the mode cannot be read the flush counts as raw and the test fails
    // instead of passing by accident.
    termios mode{};
    ::tcgetattr(console_, &mode);
    if (!pending_.empty()) flushes.push_back({pending_, (mode.c_lflag & ICANON) == 0});
    pending_.clear();
    return 0;
  }

 private:
  int console_;
  std::string pending_;
};

TEST(Terminal, TheBannerIsOutBeforeTheConsoleGoesRaw) {
  Pty pty;
  Shell shell;
  auto ws = shell.server.expectWebSocket(kTarget);
  ws.send("$ ").close(1000);
  // The test needs its own output stream to see the console's mode at the moment of each flush;
  // the text collected at the end of a run could not show that.
  ConsoleWatchBuf watched(pty.slave);
  std::ostream out(&watched);
  std::ostringstream err;
  // Stays empty and unread: with a console descriptor set, forwardInput reads that instead of the
  // stream.
  std::istringstream in;
  Context ctx = fixture::contextFor(shell.world, in, out, err);
  ctx.consoleFd = pty.slave;
  EXPECT_EQ(Execute(ctx, {"terminal", "demo", "-s", "web", "-w", "team"}), 0) << err.str();
  ASSERT_FALSE(watched.flushes.empty());
  // Both banner lines must come out in one flush, the one runTerminalCmd makes before connecting.
  // Without it they would stay pending until a later flush, made when the console is already raw.
  EXPECT_EQ(watched.flushes[0].text, kBanner);
  EXPECT_FALSE(watched.flushes[0].raw) << "the banner came out after the console went raw";
}

TEST(Terminal, AFailedSessionPutsTheConsoleBackToo) {
  Pty pty;
  termios before = pty.mode();
  Shell shell;
  shell.world.consoleFd = pty.slave;
  auto ws = shell.server.expectWebSocket(kTarget);
  // Waits for one message, the console's size, before dropping the connection, so there is a
  // message to check below.
  ws.receive().drop();
  auto r = shell.run({"terminal", "demo", "-s", "web"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + std::string(kClosed));
  EXPECT_TRUE(SameMode(pty.mode(), before));
  // A console of unknown size (0 by 0) still gets its resize message, without sizes.
  EXPECT_EQ(ws.messages().at(0).data, R"({"type":"resize"})");
}

TEST(Terminal, APipeAsStandardInputIsForwardedUntilItsEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Shell shell;
  // A descriptor that is not a terminal takes the same poll and read path as a console, but skips
  // raw mode and the size messages.
  shell.world.consoleFd = fds[0];
  auto ws = shell.server.expectWebSocket(kTarget);
  auto running = shell.start({"terminal", "demo", "-s", "web"});
  ASSERT_EQ(::write(fds[1], "echo hi\n", 8), 8);
  auto m = ws.next();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->data, R"({"type":"input","data":"echo hi\n"})") << "no resize: a pipe is not a console";
  ::close(fds[1]);
  // Sent after the pipe's write end is closed: the end of the input stops only the forwarding
  // thread, and the session goes on showing output until the server closes it.
  ws.send("hi\n").close(1000);
  auto r = running.get();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + std::string("hi\n") + kClosed);
  // The end of the input is not announced to the server; the one message is the typed line.
  EXPECT_EQ(ws.messages().size(), 1u);
  ::close(fds[0]);
}


// The run's result; when the command does not end within the wait limit, the
// server is stopped (which ends it) and the test fails.
RunResult finish(Shell& shell, std::future<RunResult>& running, const std::function<void()>& end = {}) {
  // Waits with a limit, where get() alone would hang the whole test program if the command never
  // ended.
  if (running.wait_for(testutil::kWaitLimit) != std::future_status::ready) {
    shell.server.stop();
    // For a run whose peer is not the fake server, so stopping that server would not end it.
    if (end) end();
    ADD_FAILURE() << "the session did not end";
  }
  // Still waits for the run to finish after a failure, since it uses the Shell that the caller is
  // about to destroy.
  return running.get();
}

TEST(Terminal, AProtocolViolationEndsTheSessionAtOnceThoughTheServerKeepsTheConnection) {
  // The frames are raw bytes; those that hold a NUL are given with their length, as a bare literal
  // would be cut at it.
  struct Case {
    std::string name, frame, err;
  } cases[] = {
      {"a masked frame", std::string("\x81\x82\x00\x00\x00\x00hi", 8), "The WebSocket frame was masked"},
      {"reserved bits", "\xc1\x02hi", "The WebSocket frame contained illegal reserved bits"},
      {"an unknown opcode", std::string("\x83\x00", 2), "The WebSocket frame contained an illegal opcode"},
      {"a ping over 125 bytes", "\x89\x7e" + std::string("\x00\x7e", 2) + std::string(126, 'p'),
       "The WebSocket control frame size was invalid"},
      {"a close frame of one byte", std::string("\x88\x01\x00", 3), "The WebSocket close frame payload size was invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    termios before = pty.mode();
    Shell shell;
    shell.world.consoleFd = pty.slave;
    auto ws = shell.server.expectWebSocket(kTarget);
    // Nothing closes the connection after the bad frame, so the session can end only if the
    // client's own read reports the violation.
    ws.send("before").sendRaw(c.frame);
    auto running = shell.start({"terminal", "demo", "-s", "web"});
    auto r = finish(shell, running);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + std::string("before") + kClosed);
    EXPECT_EQ(r.err, "Error: websocket: " + c.err + "\n");
    EXPECT_TRUE(SameMode(pty.mode(), before)) << "the console was left raw";
  }
}

TEST(Terminal, AHandshakeThatIsNeverAnsweredTimesOut) {
  SilentListener silent;
  const std::string& port = silent.port;
  Shell shell;
  shell.world.env["TOVRA_SERVER"] = "http://127.0.0.1:" + port;
  // Reaches the connection through the session's context; the same 50 appears in the expected
  // error.
  shell.world.handshakeTimeout = std::chrono::milliseconds(50);
  // The connection is made (the system accepts it into the backlog), but
  // nobody ever answers the upgrade.
  auto running = shell.start({"terminal", "demo", "-s", "web"});
  // Closing the listener resets the connection waiting in its backlog.
  auto r = finish(shell, running, [&] { ::shutdown(silent.fd, SHUT_RDWR); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, "Error: websocket: handshake with 127.0.0.1:" + port + " timed out after 50ms\n");
}

TEST(Terminal, TextThatIsNotUTF8IsWrittenUnchanged) {
  Shell shell;
  auto ws = shell.server.expectWebSocket(kTarget);
  // A character split across two messages, as a server that sends each
  // chunk of shell output as text does.
  ws.send("\xff\xfeok").send("caf\xc3").send("\xa9 \u0645\u0631\u062d\u0628\u0627").close(1000);
  auto r = shell.run({"terminal", "demo", "-s", "web"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Each message's bytes are written as they came, so \xc3 from one and \xa9 from the next end up
  // side by side and form one character. Checking or repairing each message alone would destroy
  // it.
  EXPECT_EQ(r.out, kBanner + std::string("\xff\xfeokcaf\xc3\xa9 \u0645\u0631\u062d\u0628\u0627") + kClosed);
  EXPECT_EQ(r.err, "");
}

// The close frame with status 1000 decides the outcome; the missing TLS shutdown after it must not
// replace that with an error.
TEST(Terminal, AnAbruptTLSEndAfterTheClosingHandshakeIsTheNormalEnd) {
  testutil::TestCA ca;
  Shell shell(ca);
  shell.world.env["TOVRA_CA_FILE"] = ca.caFile();
  auto ws = shell.server.expectWebSocket(kTarget);
  ws.send("bye").closeAbruptly(1000);
  auto running = shell.start({"terminal", "demo", "-s", "web"});
  auto r = finish(shell, running);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + std::string("bye") + kClosed);
  EXPECT_EQ(r.err, "");
}

TEST(Terminal, TLSFailuresNameTheReasonAsTheAPIClientDoes) {
  testutil::TestCA ca;
  struct Case {
    std::string name;
    const testutil::TlsIdentity& identity;
    // Two expected texts, as the terminal and the API client word a wrong host name differently;
    // for the other rows they agree.
    std::string terminal, client;
  } cases[] = {
      {"expired", ca.expired(), "certificate has expired", "certificate has expired"},
      {"another host name", ca.otherHost(), "IP address mismatch", "target host name '127.0.0.1'"},
      {"an unknown issuer", ca.unknownIssuer(), "unable to get local issuer certificate",
       "unable to get local issuer certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell shell(c.identity);
    shell.world.env["TOVRA_CA_FILE"] = ca.caFile();
    auto r = shell.run({"terminal", "demo", "-s", "web"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: websocket: TLS handshake with 127.0.0.1:" + std::to_string(shell.server.port()) +
                         ": certificate verify failed: " + c.terminal + "\n");
    // Runs in the same world, so this command meets the same server certificate and CA file as the
    // terminal did.
    auto api = shell.world.run({"status", "demo", "-w", "team"});
    EXPECT_EQ(api.status, 1);
    EXPECT_NE(api.err.find(c.client), std::string::npos) << api.err;
  }
}

TEST(Terminal, ReadsTheWholeCAFileAndRefusesOneWithoutACertificate) {
  testutil::TestCA ca;
  testutil::TempDir dir;
  // Looks like a certificate block but does not parse. Placed first, it shows that reading carries
  // on to the usable authority behind it.
  std::string broken = "-----BEGIN CERTIFICATE-----\nMIIBroken\n-----END CERTIFICATE-----\n";
  {
    SCOPED_TRACE("a broken block before the authority");
    Shell shell(ca);
    shell.world.env["TOVRA_CA_FILE"] = dir.write("ca.pem", broken + ca.caPem());
    shell.server.expectWebSocket(kTarget).send("secure").close(1000);
    auto r = shell.run({"terminal", "demo", "-s", "web"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kBanner + std::string("secure") + kClosed);
  }
  {
    SCOPED_TRACE("an empty file");
    Shell shell(ca);
    std::string empty = dir.write("empty.pem", "");
    shell.world.env["TOVRA_CA_FILE"] = empty;
    auto r = shell.run({"terminal", "demo", "-s", "web"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: " + empty + " holds no PEM certificate that could be parsed\n");
  }
}

// The token goes into the Authorization header as it is, where a line break would end that header
// and make the rest a header of its own. The command refuses it before sending a request.
TEST(Terminal, RefusesATokenWithControlCharacters) {
  Shell shell;
  shell.world.env["TOVRA_TOKEN"] = "tok\r\nX-Injected: 1";
  auto r = shell.run({"terminal", "demo", "-s", "web"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: TOVRA_TOKEN holds characters that are not printable ASCII\n");
  EXPECT_TRUE(shell.server.requests().empty());
}

}  // namespace
}  // namespace tovra::cmd
