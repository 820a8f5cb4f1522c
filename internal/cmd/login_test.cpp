/*
 * Checks the sign-in from its small helpers up to whole runs of the login command. The helpers are
 * called directly; the other tests run the command in a World, script a FakeServer with the
 * replies it should get, and compare output, saved config and the requests received. For the
 * browser flow, a Browser hooks into the World, takes the callback address and state out of the
 * sign-in address, and sends its steps from a second thread while the command waits. That thread
 * has to be joined before its answers are read.
 */
#include "internal/cmd/login.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "internal/testutil/fake/client.h"
#include "internal/testutil/fake/server.h"
#include "internal/testutil/runner.h"

namespace tovra::cmd {
namespace {

using testutil::FakeServer;
using testutil::World;

// Has exactly two dots, so the command takes it as a session and goes straight to /me without an
// exchange.
constexpr const char* kSession = "aaa.bbb.ccc";

TEST(LooksLikeSession, CountsExactlyTwoDots) {
  EXPECT_TRUE(looksLikeSession("a.b.c"));
  // Empty parts are accepted, since only the dots are counted.
  EXPECT_TRUE(looksLikeSession("  ..  \n"));
  EXPECT_FALSE(looksLikeSession("a.b"));
  EXPECT_FALSE(looksLikeSession("a.b.c.d"));
  EXPECT_FALSE(looksLikeSession(""));
}

TEST(NewState, Is43CharactersOfBase64URLAndNeverRepeats) {
  auto a = newState(), b = newState();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->size(), 43u);
  // The set has no plus, slash or equals sign, which would mean something else in a query or be
  // padding.
  EXPECT_EQ(a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  EXPECT_NE(*a, *b);
}

TEST(ParseForm, DecodesPairsAndKeepsTheFirstOfAName) {
  // Covers each rule once: plus and %21 decode to a space and an exclamation mark, the second a
  // loses, the empty pair between two ampersands is skipped, c has no equals sign and gets an
  // empty value, and the bad escape drops its whole pair without stopping d.
  auto v = parseForm("a=1&b=x+y%21&a=2&&c&bad=%zz&d=%41");
  EXPECT_EQ(v, (std::map<std::string, std::string>{{"a", "1"}, {"b", "x y!"}, {"c", ""}, {"d", "A"}}));
}

TEST(Login, WithoutAServerFailsAndOpensNothing) {
  World w;
  auto r = w.run({"login"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: --server is required the first time\n");
  // The missing server must be noticed before the browser flow starts, not after.
  EXPECT_TRUE(w.opened.empty());
}

TEST(Login, ASessionTokenIsCheckedAtMeAndSavedWithEverythingInEffect) {
  testutil::TestCA ca;
  FakeServer server(ca);
  World w;
  // The CA file is named in the environment alone, yet the saved config below must contain it.
  w.env["TOVRA_CA_FILE"] = ca.caFile();
  server.expect("GET", "/api/v1/me").json(R"({"id":"u1","email":"ana@example.com","admin":false})");
  // The trailing slash is deliberate: the request must still reach /api/v1/me, while the config
  // keeps the server as typed.
  auto r = w.run({"login", "--server", server.url() + "/", "--token", kSession, "--default-workspace", "team",
                  "--default-app", "shop"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string path = w.home() + "/.tovra/config.json";
  EXPECT_EQ(r.out, "Signed in as ana@example.com\nToken saved to " + path + "\n");
  EXPECT_EQ(server.requests()[0].headers.get("Authorization"), std::string("Bearer ") + kSession);
  // Compared byte for byte, so the order of the keys, the indentation and the absence of a final
  // newline are all fixed here.
  EXPECT_EQ(w.dir.read("home/.tovra/config.json"),
            "{\n  \"server\": \"" + server.url() + "/\",\n  \"token\": \"" + kSession +
                "\",\n  \"workspace\": \"team\",\n  \"application\": \"shop\",\n  \"user\": \"ana@example.com\",\n"
                "  \"caFile\": \"" + ca.caFile() + "\"\n}");
  EXPECT_TRUE(w.opened.empty());
}

TEST(Login, ASetupTokenIsExchangedFirstAndTheNoteFollows) {
  // One, three and no dots: none has the two dots of a session, so each must take the exchange
  // path.
  for (std::string setup : {"one.dot", "three.dots.in.it", "plain"}) {
    SCOPED_TRACE(setup);
    FakeServer server;
    World w;
    server.expect("POST", "/api/v1/auth/bootstrap").json(R"({"token":"s.e.ss"})");
    server.expect("GET", "/api/v1/me").json(R"({"email":"root@example.com"})");
    auto r = w.run({"login", "--server", server.url(), "--token", setup});
    EXPECT_EQ(r.status, 0) << r.err;
    auto requests = server.requests();
    EXPECT_EQ(requests[0].body, R"({"kind":"cli","token":")" + setup + "\"}");
    // The exchange carries no Authorization header; the /me request after it carries the session
    // that came back, not the setup token.
    EXPECT_EQ(requests[0].headers.get("Authorization"), "");
    EXPECT_EQ(requests[1].headers.get("Authorization"), "Bearer s.e.ss");
    EXPECT_TRUE(r.out.ends_with(
        "Signed in with the setup token. Everything is recorded as bootstrap-admin and it stops once single sign-on "
        "is set up. Create your own account and sign in with that.\n"))
        << r.out;
  }
}

// The cases fail at successive points: the exchange is refused, the exchange succeeds without a
// session, and /me refuses the token. The last uses kSession to skip the exchange. In all of them
// the config file must not exist afterwards.
TEST(Login, FailuresSaveNothing) {
  struct Case {
    const char* name;
    std::function<void(FakeServer&)> script;
    std::string token;
    std::string err;
  } cases[] = {
      {"sso configured",
       [](FakeServer& s) {
         s.expect("POST", "/api/v1/auth/bootstrap").status(403).json(R"({"code":"tovra.api.bootstrap.ssoConfigured"})");
       },
       "setup", "Error: SSO is configured. The bootstrap token is no longer accepted.\n"},
      {"no session in the answer",
       [](FakeServer& s) { s.expect("POST", "/api/v1/auth/bootstrap").json(R"({"token":""})"); }, "setup",
       "Error: the server returned no session for the setup token\n"},
      {"me refused",
       [](FakeServer& s) { s.expect("GET", "/api/v1/me").status(401).json(R"({"code":"tovra.api.unauthenticated"})"); },
       kSession, "Error: You are not signed in.\nRun tovra login to sign in.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    World w;
    c.script(server);
    auto r = w.run({"login", "--server", server.url(), "--token", c.token});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(w.home() + "/.tovra/config.json"));
  }
}

// Plays the browser: sends the given requests to the callback address of the
// sign-in address, from a thread of its own, and keeps the answers.
struct Browser {
  // Run in order on the browser thread, each with the decoded callback address and state.
  std::vector<std::function<testutil::HttpResponse(const std::string& callback, const std::string& state)>> steps;
  // Filled by the thread without a lock, so read it only after joining. Its entries line up with
  // steps.
  std::vector<testutil::HttpResponse> answers;
  std::thread thread;
  std::string signIn;

  // The hook keeps a pointer to this object, so the Browser must stay in place until the run is
  // over. Call it before World::run.
  void attach(World& w) {
    w.onBrowser = [this](const std::string& url) {
      signIn = url;
      // parseForm undoes the escaping, which makes the callback a plain address that can be
      // requested.
      auto form = parseForm(url.substr(url.find('?') + 1));
      std::string callback = form["callback"], state = form["state"];
      // The hook returns at once, as opening a real browser does, and the command goes on to its
      // wait while the requests are sent.
      thread = std::thread([this, callback, state] {
        for (auto& step : steps) answers.push_back(step(callback, state));
      });
    };
  }
  ~Browser() {
    // Needed when an ASSERT leaves the test early: destroying a thread that is still joinable ends
    // the whole process.
    if (thread.joinable()) thread.join();
  }
};

// For requests that must get an answer: a failed connection fails the test and gives an empty
// response. A step that may find the listener closed has to call HttpRequest itself.
testutil::HttpResponse send(std::string method, const std::string& url, std::string body = {}) {
  testutil::Headers headers;
  if (!body.empty()) headers.add("Content-Type", "application/x-www-form-urlencoded");
  auto r = testutil::HttpRequest(method, url, headers, body);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
  return r.ok() ? *r : testutil::HttpResponse{};
}

// The steps run through the handler's checks: a wrong state, a wrong method, a missing token, a
// good token, and one that comes too late. The PUT has no state and still gets 405, because the
// method is checked first.
TEST(BrowserLogin, OnlyTheRightStateHandsATokenOverAndTheFirstOneWins) {
  FakeServer server;
  World w;
  Browser browser;
  browser.steps = {
      [](const std::string& cb, const std::string&) { return send("POST", cb, "state=wrong&token=evil"); },
      [](const std::string& cb, const std::string&) { return send("PUT", cb); },
      [](const std::string& cb, const std::string& state) { return send("GET", cb + "?state=" + state); },
      [](const std::string& cb, const std::string& state) {
        // The query holds the wrong state and the body the right one, so a 200 here shows that the
        // body overrides the query.
        return send("POST", cb + "?state=wrong", "state=" + state + "&token=t.o.k");
      },
      [](const std::string& cb, const std::string& state) {
        // The listener may have closed after the first token: failing is fine.
        auto late = testutil::HttpRequest("GET", cb + "?state=" + state + "&token=x.y.z");
        // A failed request still yields an entry, which keeps the count of answers at five.
        return late.ok() ? *late : testutil::HttpResponse{};
      },
  };
  browser.attach(w);
  server.expect("GET", "/api/v1/me").json(R"({"email":"ana@example.com"})");
  auto r = w.run({"login", "--server", server.url()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The command can return while the last step is still running; joining makes the answers
  // complete and readable.
  if (browser.thread.joinable()) browser.thread.join();

  // Callback requests go to the command's own listener, so the first request at the fake server is
  // the one to /me.
  EXPECT_EQ(server.requests()[0].headers.get("Authorization"), "Bearer t.o.k");
  ASSERT_EQ(browser.answers.size(), 5u);
  EXPECT_EQ(browser.answers[0].status, 403);
  EXPECT_EQ(browser.answers[0].body, "this sign-in did not come from the tovra CLI session that is waiting\n");
  EXPECT_EQ(browser.answers[1].status, 405);
  EXPECT_EQ(browser.answers[1].body, "method not allowed\n");
  EXPECT_EQ(browser.answers[2].status, 400);
  EXPECT_EQ(browser.answers[2].body, "missing token\n");
  EXPECT_EQ(browser.answers[3].status, 200);
  EXPECT_EQ(browser.answers[3].headers.get("Content-Security-Policy"), "default-src 'none'; style-src 'unsafe-inline'");
  EXPECT_EQ(browser.answers[3].headers.get("Cache-Control"), "no-store");
  EXPECT_EQ(browser.answers[3].headers.get("Referrer-Policy"), "no-referrer");
  EXPECT_NE(browser.answers[3].body.find("The Tovra CLI is signed in"), std::string::npos);
  EXPECT_EQ(browser.answers[3].body.find("<script"), std::string::npos);
  std::string path = w.home() + "/.tovra/config.json";
  // The entire output is compared, which also shows that no paste prompt appears when input is not
  // a terminal.
  EXPECT_EQ(r.out, "Opening the browser to sign in. If it does not open, visit: " + browser.signIn +
                       "\nThe token will be saved to " + path +
                       "\nWaiting for the browser to finish signing in...\nSigned in as ana@example.com\n"
                       "Token saved to " + path + "\n");
  EXPECT_TRUE(browser.signIn.starts_with(server.url() + "/cli-login?callback=http%3A%2F%2F127.0.0.1%3A"));
  EXPECT_TRUE(browser.signIn.ends_with("&handoff=post"));
  // The token travels to the callback and must not show up in the address that is opened and
  // printed.
  EXPECT_EQ(browser.signIn.find("t.o.k"), std::string::npos);
}

TEST(BrowserLogin, AnOversizedBodyDeliversNothingAndSlowClientsDoNotBlock) {
  FakeServer server;
  World w;
  // Shortened so that the connection with unfinished headers is dropped soon and the test stays
  // quick.
  w.loginListener.readTimeout = std::chrono::milliseconds(300);
  Browser browser;
  browser.steps = {
      [](const std::string& cb, const std::string& state) {
        // Headers that never end: dropped when the read time passes.
        auto raw = testutil::RawConnection::Open(cb);
        EXPECT_TRUE(raw.ok());
        if (raw.ok()) {
          (void)raw->send("POST /callback HTTP/1.1\r\nHost: x\r\n");
          // Returns once the listener has given up on this client; only then does the oversized
          // request follow.
          EXPECT_TRUE(raw->waitClosed());
        }
        // The state and token are valid, so the padding of 70000 characters is the only reason for
        // a refusal.
        std::string big = "state=" + state + "&token=big.big.big&pad=" + std::string(70000, 'x');
        return send("POST", cb, big);
      },
      [](const std::string& cb, const std::string& state) {
        // Succeeds only if neither the stalled client nor the oversized body ended the wait.
        return send("POST", cb, "state=" + state + "&token=small.one.ok");
      },
  };
  browser.attach(w);
  server.expect("GET", "/api/v1/me").json(R"({"email":"ana@example.com"})");
  auto r = w.run({"login", "--server", server.url()});
  ASSERT_EQ(r.status, 0) << r.err;
  if (browser.thread.joinable()) browser.thread.join();
  EXPECT_EQ(server.requests()[0].headers.get("Authorization"), "Bearer small.one.ok");
  // Any answer but success will do; the exact status is left open.
  EXPECT_NE(browser.answers[0].status, 200);
}

TEST(BrowserLogin, APastedTokenWinsAndNoPromptWithoutAConsole) {
  FakeServer server;
  World w;
  w.stdinIsTerminal = true;
  // The spaces around the token must be trimmed before it is used. No Browser is attached, so the
  // console is the only source.
  w.input = "  pasted.to.ken  \n";
  server.expect("GET", "/api/v1/me").json(R"({"email":"ana@example.com"})");
  auto r = w.run({"login", "--server", server.url()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("If the browser shows the token instead paste it here and press Enter.\n"), std::string::npos);
  EXPECT_EQ(server.requests()[0].headers.get("Authorization"), "Bearer pasted.to.ken");

  // The same text on an input that is not a terminal must be ignored. The run then ends by its
  // short timeout, and the prompt is not printed either.
  World piped;
  piped.input = "pasted.to.ken\n";
  piped.loginTimeout = std::chrono::milliseconds(100);
  auto p = piped.run({"login", "--server", server.url()});
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.err, "Error: login timed out\n");
  EXPECT_EQ(p.out.find("paste"), std::string::npos);
}


TEST(BrowserLogin, AnOversizedPostStillHasItsQueryRead) {
  FakeServer server;
  World w;
  Browser browser;
  // The token is in the query, and the body is only announced. The handler must skip the body and
  // still find both state and token.
  browser.steps = {[](const std::string& cb, const std::string& state) {
    // Announces a body past the limit and never sends it.
    auto raw = testutil::RawConnection::Open(cb);
    EXPECT_TRUE(raw.ok());
    testutil::HttpResponse answer;
    if (!raw.ok()) return answer;
    (void)raw->send("POST /callback?state=" + state +
                    "&token=from.the.query HTTP/1.1\r\nHost: x\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 70000\r\n\r\n");
    auto text = raw->readUntil("\r\n");
    // "HTTP/1.1 " is nine characters long, so the three digits of the status start at index 9. Any
    // other reply leaves the status unset and fails the check for 200.
    if (text.ok() && text->starts_with("HTTP/1.1 ")) answer.status = std::atoi(text->substr(9, 3).c_str());
    return answer;
  }};
  browser.attach(w);
  server.expect("GET", "/api/v1/me").json(R"({"email":"ana@example.com"})");
  auto r = w.run({"login", "--server", server.url()});
  ASSERT_EQ(r.status, 0) << r.err;
  if (browser.thread.joinable()) browser.thread.join();
  EXPECT_EQ(browser.answers.at(0).status, 200);
  EXPECT_EQ(server.requests()[0].headers.get("Authorization"), "Bearer from.the.query");
}

TEST(BrowserLogin, ATokenThatIsNotPrintableASCIIIsRefusedAndTheWaitGoesOn) {
  FakeServer server;
  World w;
  Browser browser;
  browser.steps = {
      [](const std::string& cb, const std::string& state) {
        // %0D%0A decodes to a carriage return and line feed, which would end the Authorization
        // line if the token were put into a header.
        return send("POST", cb, "state=" + state + "&token=a.b%0D%0AX-Injected:%201.c");
      },
      [](const std::string& cb, const std::string& state) {
        // %FF is a well-formed escape, so parseForm keeps the pair; the byte 255 is then refused
        // for lying outside ASCII.
        return send("POST", cb, "state=" + state + "&token=a.b.c%FF");
      },
      [](const std::string& cb, const std::string& state) { return send("POST", cb, "state=" + state + "&token=g.o.od"); },
  };
  browser.attach(w);
  server.expect("GET", "/api/v1/me").json(R"({"email":"ana@example.com"})");
  auto r = w.run({"login", "--server", server.url()});
  ASSERT_EQ(r.status, 0) << r.err;
  if (browser.thread.joinable()) browser.thread.join();
  EXPECT_EQ(browser.answers.at(0).status, 400);
  EXPECT_EQ(browser.answers.at(0).body, "the token holds characters that are not printable ASCII\n");
  EXPECT_EQ(browser.answers.at(1).status, 400);
  EXPECT_EQ(browser.answers.at(1).body, "the token holds characters that are not printable ASCII\n");
  // The third token is used, so the two refusals neither filled the browser slot nor ended the
  // wait.
  EXPECT_EQ(server.requests()[0].headers.get("Authorization"), "Bearer g.o.od");
}

}  // namespace
}  // namespace tovra::cmd
