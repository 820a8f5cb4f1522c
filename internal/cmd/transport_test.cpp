// Commands against a server that misbehaves on the wire: redirects away from
// it, answers cut short or nested without end, and tokens that could forge
// header lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "internal/cmd/test_platform.h"

namespace tovra::cmd {
namespace {

using fixture::Platform;
using testutil::FakeServer;
using testutil::World;

// Runs whole command lines against a fake server whose answers are scripted down to the raw bytes,
// then compares the exit status and the exact text printed. Answers are registered before run(),
// since the command sends its request during that call. Each case builds its own Platform or
// World, so neither an expected answer nor a changed token carries over to the next case. The
// targets are spelled out in full because the expected error messages repeat method, server URL
// and target.
constexpr const char* kSecret = "/api/v1/workspaces/team/applications/shop/secrets/DB_PASSWORD";
constexpr const char* kAsk = "/api/v1/environments/team/demo/agent";

TEST(Transport, AnAnswerCutInsideItsHeadersIsNeverASuccess) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string method, target;
  } cases[] = {
      {"down --yes", {"down", "demo", "--yes"}, "DELETE", "/api/v1/environments/team/demo"},
      {"secret set", {"secret", "set", "shop", "DB_PASSWORD=x"}, "PUT", kSecret},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Platform p;
    // Both header lines end in CRLF, but the empty line that closes the header block is absent. A
    // 204 has no body to miss, so this gap is the only sign that the answer was cut.
    p.server.expect(c.method, c.target).raw("HTTP/1.1 204 No Content\r\nDate: Tue, 15 Dec 2026 10:00:00 GMT\r\n");
    auto r = p.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + c.method + " " + p.server.url() + c.target + ": the answer ended inside its headers\n");
  }
}

TEST(Transport, CredentialsNeverFollowARedirectToAnotherOrigin) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string method, target;
  } cases[] = {
      {"the value of secret set", {"secret", "set", "shop", "DB_PASSWORD=s3cret"}, "PUT", kSecret},
      {"the agent's conversation", {"agent", "demo", "what", "is", "wrong"}, "POST", kAsk},
      {"the setup token of login", {"login", "--token", "setup-token"}, "POST", "/api/v1/auth/bootstrap"},
  };
  for (const auto& c : cases) {
    // The second form is one that a reading of the status line by hand once
    // took for status 30.
    for (bool twoSpaces : {false, true}) {
      SCOPED_TRACE(c.name + (twoSpaces ? ", HTTP/1.1  307" : ""));
      Platform p;
      FakeServer elsewhere;
      if (twoSpaces) {
        // The doubled space has to be sent as raw bytes. Content-Length: 0 ends the answer after
        // its headers, so the client is not left waiting for a body.
        p.server.expect(c.method, c.target)
            .raw("HTTP/1.1  307 Temporary Redirect\r\nLocation: " + elsewhere.url() +
                 "/collect\r\nContent-Length: 0\r\n\r\n");
      } else {
        // A 307 asks for the same method and body at the new address, so following it would hand
        // over the secret, the conversation or the setup token.
        p.server.expect(c.method, c.target).status(307).header("Location", elsewhere.url() + "/collect");
      }
      auto r = p.run(c.args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "Error: " + c.method + " " + p.server.url() + c.target +
                           ": refusing a redirect to another origin: " + elsewhere.url() + "/collect\n");
      // The error text alone would not prove that nothing was sent; the second server's empty
      // request list does.
      EXPECT_TRUE(elsewhere.requests().empty());
    }
  }
}

TEST(Transport, ASuccessWhoseBodyNothingNeedsIsNeverRead) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string method, target, out;
  } cases[] = {
      {"down --yes", {"down", "demo", "--yes"}, "DELETE", "/api/v1/environments/team/demo", "Environment deleted demo\n"},
      {"secret set", {"secret", "set", "shop", "DB_PASSWORD=x"}, "PUT", kSecret, "Secret saved: DB_PASSWORD\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Platform p;
    // The answer is started but not finished here, so a command that insisted on reading to the
    // end of the body would not return normally.
    auto endless = p.server.expect(c.method, c.target).stream();
    // run() blocks this thread, so the 1 MiB of body (1 << 20 bytes) is written from another.
    // Nothing is written if waitStarted() reports false.
    std::thread feed([&endless] {
      if (endless.waitStarted()) endless.write(std::string(1 << 20, 'x'));
    });
    auto r = p.run(c.args);
    // The thread uses endless by reference and must end before that variable goes out of scope;
    // destroying a thread that is still joinable would also terminate the program.
    feed.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(Transport, DeepAnswersFailClearlyInsteadOfCrashing) {
  // Every bracket is closed, so the text is valid JSON and only its depth of 100000 can be the
  // reason for refusal.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string method, target, reply;
  } cases[] = {
      {"list", {"list"}, "GET", "/api/v1/environments?scope=mine&workspace=team", deep},
      {"agent", {"agent", "demo", "hi"}, "POST", kAsk, R"({"pending":{"tool":"t","args":{"a":)" + deep + "}}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Platform p;
    p.server.expect(c.method, c.target).json(c.reply);
    auto r = p.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: JSON nested deeper than 512 levels\n");
  }
}

TEST(Transport, NumbersBeyondTheDoubleRangeFailOnlyWhereTheyAreUsed) {
  Platform p;
  // 1e999 is valid JSON syntax, but a double ends near 1.8e308. status does not need size, so the
  // run still succeeds.
  p.server.expect("GET", "/api/v1/environments/team/demo").json(R"({"name":"demo","phase":"Ready","size":1e999})");
  auto r = p.run({"status", "demo", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(R"("name": "demo")"), std::string::npos) << r.out;

  Platform agent;
  // Here the same number sits in the arguments of a pending tool call, which agent does use, so
  // the error names the path to it.
  agent.server.expect("POST", kAsk).json(R"({"pending":{"tool":"scale","args":{"replicas":1e999}}})");
  auto a = agent.run({"agent", "demo", "scale", "it"});
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.err, "Error: reply.pending.args holds a number beyond the range of a double\n");
}

// text as a JSON string written in ASCII (an undecodable byte as U+FFFD).
std::string ascii(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

TEST(Transport, TokensThatAreNotPrintableASCIINeverReachAHeader) {
  // A control character could forge a header line; a byte beyond ASCII would
  // be saved changed and sent changed.
  for (std::string bad : {"\x1b[2J\rX-Injected: 1", "\xff", "\u00e9"}) {
    SCOPED_TRACE(bad);
    {
      SCOPED_TRACE("TOVRA_TOKEN");
      Platform p;
      p.world.env["TOVRA_TOKEN"] = "tok" + bad;
      auto r = p.run({"status", "demo"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "Error: TOVRA_TOKEN holds characters that are not printable ASCII\n");
    }
    {
      SCOPED_TRACE("the saved configuration");
      Platform p;
      // Platform's constructor sets this variable; with it gone, the token has to come from the
      // file written next.
      p.world.env.erase("TOVRA_TOKEN");
      std::string path = p.world.dir.write("home/.tovra/config.json", R"({"server":")" + p.server.url() +
                                                                           R"(","token":)" + ascii("tok" + bad) + "}");
      auto r = p.run({"status", "demo"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "Error: the token saved in " + path + " holds characters that are not printable ASCII\n");
    }
    {
      SCOPED_TRACE("login --token");
      // A bare World lacks the token and server variables that Platform sets, so login works from
      // its flags.
      World w;
      FakeServer server;
      // The bad characters sit between printable ones, so checking just the ends of the token
      // would not find them.
      auto r = w.run({"login", "--server", server.url(), "--token", "a.b" + bad + ".c"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "Error: --token holds characters that are not printable ASCII\n");
    }
    {
      SCOPED_TRACE("the session token the setup token is exchanged for");
      World w;
      FakeServer server;
      // The setup token itself is plain here, so the exchange goes ahead and the bad characters
      // arrive in the server's answer.
      server.expect("POST", "/api/v1/auth/bootstrap").json(R"({"token":)" + ascii("s.e" + bad + ".ss") + "}");
      auto r = w.run({"login", "--server", server.url(), "--token", "setup"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "Error: the server returned a session token that is not printable ASCII\n");
    }
    {
      SCOPED_TRACE("a pasted token");
      World w;
      FakeServer server;
      // Without --token, login takes the token from standard input, which is presented as a
      // terminal to reach the pasting path.
      w.stdinIsTerminal = true;
      w.input = "pasted.to" + bad + "ken\n";
      auto r = w.run({"login", "--server", server.url()});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "Error: the pasted token holds characters that are not printable ASCII\n");
    }
  }
}

}  // namespace
}  // namespace tovra::cmd
