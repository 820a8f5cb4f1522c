// The terminal command. Up to four threads meet here: the main one reads the
// connection, one forwards standard input, one sends resizes, one turns
// SIGINT/SIGTERM into a closed connection. They share only the connection
// (whose calls are thread-safe) and the interrupt flag; each waits with poll()
// on a stop pipe too, so none is left behind when the command returns.
#include "internal/cmd/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "internal/base/strings.h"
#include "internal/client/records.h"
#include "internal/cmd/root.h"
#include "internal/format/json.h"
#include "internal/net/ca.h"
#include "internal/net/http.h"
#include "internal/term/term.h"

namespace tovra::cmd {

std::string terminalAddress(std::string_view server, std::string_view workspace, std::string_view name,
                            std::string_view service, std::string_view pod, std::string_view container) {
  while (!server.empty() && server.back() == '/') server.remove_suffix(1);
  std::string base(server);
  std::string lower = ToLowerASCII(server);
  if (lower.starts_with("https://")) {
    base = "wss://" + base.substr(8);
  } else if (lower.starts_with("http://")) {
    base = "ws://" + base.substr(7);
  }
  return base + "/api/v1/environments/" + net::PathEscape(workspace) + "/" + net::PathEscape(name) +
         "/terminal?service=" + net::QueryEscape(service) + "&pod=" + net::QueryEscape(pod) +
         "&container=" + net::QueryEscape(container);
}

std::string inputMessage(std::string_view bytes) {
  std::string out = R"({"type":"input")";
  if (!bytes.empty()) {
    out += R"(,"data":)";
    format::AppendJSONString(out, bytes);
  }
  out += '}';
  return out;
}

std::string resizeMessage(std::uint16_t cols, std::uint16_t rows) {
  std::string out = R"({"type":"resize")";
  if (cols != 0) out += R"(,"cols":)" + std::to_string(cols);
  if (rows != 0) out += R"(,"rows":)" + std::to_string(rows);
  out += '}';
  return out;
}

namespace {

// A pipe whose read end becomes readable once stop() was called.
class StopPipe {
 public:
  StopPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read_ = fds[0];
      write_ = fds[1];
    }
  }
  ~StopPipe() {
    if (read_ >= 0) ::close(read_);
    if (write_ >= 0) ::close(write_);
  }
  StopPipe(const StopPipe&) = delete;
  StopPipe& operator=(const StopPipe&) = delete;
  int fd() const { return read_; }
  void stop() {
    if (write_ >= 0) {
      ::close(write_);  // readers see the end of the pipe
      write_ = -1;
    }
  }

 private:
  int read_ = -1, write_ = -1;
};

// Waits until fd or stopFd is readable (or failed); false when stopFd was.
bool waitReadable(int fd, int stopFd) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

// Standard input to the connection until its end, a failed read or send, or stop.
void forwardInput(const Context& ctx, net::WebSocket& conn, int stopFd) {
  char buffer[1024];
  if (ctx.consoleFd < 0) {
    std::istream& in = *ctx.in;
    while (in) {
      in.read(buffer, sizeof buffer);
      auto n = static_cast<size_t>(in.gcount());
      if (n > 0 && !conn.SendText(inputMessage(std::string_view(buffer, n))).ok()) return;
    }
    return;
  }
  for (;;) {
    if (!waitReadable(ctx.consoleFd, stopFd)) return;
    ssize_t n = ::read(ctx.consoleFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (!conn.SendText(inputMessage(std::string_view(buffer, static_cast<size_t>(n)))).ok()) return;
  }
}

// Closes the connection when SIGINT or SIGTERM arrives, until stopped.
class InterruptTask {
 public:
  InterruptTask(term::SignalWatch* watch, net::WebSocket& conn, Interrupted& interrupted) {
    if (watch == nullptr) return;
    thread_ = std::thread([this, watch, &conn, &interrupted] {
      while (waitReadable(watch->fd(), stop_.fd())) {
        for (int sig : watch->take()) {
          if (sig == SIGINT || sig == SIGTERM) {
            interrupted.fired = true;
            conn.Close();
            return;
          }
        }
      }
    });
  }
  ~InterruptTask() {
    stop_.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  StopPipe stop_;
  std::thread thread_;
};

struct RefusedBody {
  std::string code;
  i18n::Params params;
};

// The API message of a refused upgrade's body; nothing when the body is not
// such a message.
std::optional<RefusedBody> refusedMessage(const std::string& body) {
  auto doc = client::ParseJSON(body);
  if (!doc.ok() || !doc->is_object()) return std::nullopt;
  RefusedBody out;
  client::Reader r(*doc, "body");
  r.text("code", out.code);
  r.textMap("params", out.params);
  if (!r.ok() || out.code.empty()) return std::nullopt;
  return out;
}

struct TerminalOptions {
  std::string service, pod, container;
};

Status runTerminalCmd(Session& session, const std::string& name, const TerminalOptions& o) {
  TOVRA_TRY(signedIn(session));
  const Config& c = session.config;
  if (o.service.empty()) return Error(Say(session.printer.Lang, "terminal.needsService"));
  warnIfPlaintext(session, c.Server);

  net::WebSocketOptions options;
  options.url = terminalAddress(c.Server, c.Workspace, name, o.service, o.pod, o.container);
  options.headers.push_back({"Authorization", "Bearer " + c.Token});
  options.handshakeTimeout = session.ctx.handshakeTimeout;
  if (std::string caFile = effectiveCAFile(session); !caFile.empty()) {
    TOVRA_ASSIGN_OR_RETURN(options.caPEM, net::ReadCAFile(caFile, resolvePath(session, caFile)));
  }

  std::unique_ptr<term::SignalWatch> interrupts;
  if (session.ctx.watchSignals) {
    TOVRA_ASSIGN_OR_RETURN(auto watch, session.ctx.watchSignals({SIGINT, SIGTERM}));
    interrupts = std::move(watch);
  }

  session.printer.Line("terminal.connect", {name + "/" + o.service});
  session.printer.Line("terminal.audited");
  // Shown now, while the console still starts each line at its left edge.
  session.ctx.out->flush();

  net::WebSocket conn(options);
  Interrupted interrupted;
  InterruptTask task(interrupts.get(), conn, interrupted);
  if (Status connected = conn.Connect(); !connected.ok()) {
    const Error& e = connected.error();
    if (const auto* refused = e.detail<net::WebSocketRefused>()) {
      if (auto message = refusedMessage(refused->body)) {
        session.printer.Error(message->code, message->params, {});
        return Error(session.printer.Show(ui::Plain(message->code)));
      }
    }
    return e;
  }
  Status result = runTerminal(session, conn, interrupted);
  conn.Close();
  return result;
}

}  // namespace

void watchResize(net::WebSocket& conn, int consoleFd, term::SignalWatch& resizes, int stopFd) {
  while (waitReadable(resizes.fd(), stopFd)) {
    bool resized = false;
    for (int sig : resizes.take()) resized = resized || sig == SIGWINCH;
    if (!resized) continue;
    auto size = term::GetSize(consoleFd);
    if (size.ok() && !conn.SendText(resizeMessage(size->cols, size->rows)).ok()) return;
  }
}

Status runTerminal(Session& session, net::WebSocket& conn, const Interrupted& interrupted) {
  const Context& ctx = session.ctx;
  StopPipe stop;
  std::unique_ptr<term::RawMode> raw;
  std::unique_ptr<term::SignalWatch> resizes;
  std::thread resizeTask, inputTask;
  // However the session ends, the tasks stop before the console is put back
  // and before the connection can go away.
  struct Cleanup {
    StopPipe& stop;
    net::WebSocket& conn;
    std::thread& resizeTask;
    std::thread& inputTask;
    std::unique_ptr<term::RawMode>& raw;
    ~Cleanup() {
      stop.stop();
      conn.Close();  // a send that waits on a stuck connection fails
      if (inputTask.joinable()) inputTask.join();
      if (resizeTask.joinable()) resizeTask.join();
      raw.reset();
    }
  } cleanup{stop, conn, resizeTask, inputTask, raw};

  int console = ctx.consoleFd;
  if (console >= 0 && term::IsTerminal(console)) {
    if (auto entered = term::RawMode::Enter(console); entered.ok()) raw = std::move(*entered);
    // Watching before the size is read loses no change made in between.
    if (ctx.watchSignals) {
      if (auto watch = ctx.watchSignals({SIGWINCH}); watch.ok()) resizes = std::move(*watch);
    }
    if (auto size = term::GetSize(console); size.ok()) (void)conn.SendText(resizeMessage(size->cols, size->rows));
    if (resizes) {
      resizeTask = std::thread([&conn, console, &resizes, &stop] { watchResize(conn, console, *resizes, stop.fd()); });
    }
  }
  inputTask = std::thread([&ctx, &conn, &stop] { forwardInput(ctx, conn, stop.fd()); });

  std::ostream& out = *ctx.out;
  Error failure;
  for (;;) {
    auto message = conn.Read();
    if (!message.ok()) {
      failure = message.error();
      break;
    }
    out.write(message->data.data(), static_cast<std::streamsize>(message->data.size()));
    out.flush();
  }
  out << "\r\n" << session.printer.T("terminal.closed") << "\r\n";
  out.flush();

  const auto* closed = failure.detail<net::WebSocketClosed>();
  bool clean = interrupted.fired || (closed != nullptr && closed->code == 1000);
  if (clean) return OkStatus();
  return failure;
}

std::unique_ptr<Command> terminalCmd(Session&) {
  auto cmd = std::make_unique<Command>(
      "terminal <name>",
      Text{"Open an audited shell into one of your copies", "افتح واجهة أوامر خاضعة للتدقيق داخل إحدى نسخك"});
  cmd->aliases = {"sh", "shell"};
  cmd->examples = {
      {{"A shell in your copy of \"api\"", "واجهة أوامر في نسختك من \u2066api\u2069"}, "tovra terminal login-work -s api"},
      {{"The same in the container \"migrate\" of that pod", "الأمر نفسه في الحاوية \u2066migrate\u2069 من وحدة \u2066Pod\u2069 تلك"},
       "tovra terminal login-work -s api -c migrate"},
  };
  cmd->args(ArgRule::Exactly, 1).takes(Kind::Environment);
  auto o = std::make_shared<TerminalOptions>();
  cmd->stringFlag(&o->service, "service", "s", "", {"service name (required)", "اسم الخدمة (مطلوب)"})
      .names(Kind::Service);
  cmd->stringFlag(&o->pod, "pod", "", "", {"pod name (default: first)", "اسم وحدة \u2066Pod\u2069 (الافتراضي: الأولى)"});
  cmd->stringFlag(&o->container, "container", "c", "", {"container (default: first)", "الحاوية (الافتراضي: الأولى)"});
  cmd->run = [o](Session& session, const std::vector<std::string>& args) {
    return runTerminalCmd(session, args[0], *o);
  };
  return cmd;
}

}  // namespace tovra::cmd
