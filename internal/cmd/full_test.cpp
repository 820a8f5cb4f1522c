/*
 * Runs env and secret command lines against a scripted platform server and compares the exit
 * status, the printed text and the requests that were sent. A test registers the expected request
 * and its reply first, then runs the command that needs it. p.run works in the workspace "team",
 * while p.world.run passes the words without one, so the tests of a missing workspace use the
 * latter. Tests that count requests or need other input build a fresh Platform for each case.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "internal/cmd/root.h"
#include "internal/cmd/test_platform.h"

namespace tovra::cmd {
namespace {

using fixture::Platform;

// A value between the direction marks Arabic lines put around it.
std::string I(const std::string& s) { return "\u2066" + s + "\u2069"; }

// A header is printed when the service differs from that of the row before, so rows keep the
// server's order and [api] appears twice here. Rows with an empty service come without a header,
// and a row with a secret shows the secret's name in place of its value.
TEST(Env, OneHeaderPerServiceAndSecretsByName) {
  Platform p;
  p.server.expect("GET", "/api/v1/environments/team/demo").json(R"({"name":"demo","variables":[
      {"service":"","name":"GLOBAL","value":"1","from":"tovra.env"},
      {"service":"api","name":"LOG","value":"debug","from":"tovra.env [api]"},
      {"service":"api","name":"DB_PASSWORD","value":"","secret":"db-pass","from":"secret"},
      {"service":"web","name":"URL","value":"https://x","from":"override"},
      {"service":"api","name":"AGAIN","value":"a=b","from":"tovra.env"}]})");
  auto r = p.run({"env", "demo"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "  GLOBAL=1  (tovra.env)\n"
                       "[api]\n"
                       "  LOG=debug  (tovra.env [api])\n"
                       "  DB_PASSWORD=secret db-pass  (secret)\n"
                       "[web]\n"
                       "  URL=https://x  (override)\n"
                       "[api]\n"
                       "  AGAIN=a=b  (tovra.env)\n");

  // In Arabic the service name and the whole K=... pair each stand in one isolate, while the
  // brackets, the indent and the source stay outside. The reply also leaves out "value", which a
  // secret row does not need.
  p.server.expect("GET", "/api/v1/environments/team/demo")
      .json(R"({"variables":[{"service":"api","name":"K","secret":"s","from":"secret"}]})");
  auto ar = p.run({"env", "demo", "--lang", "ar"});
  EXPECT_EQ(ar.out, "[" + I("api") + "]\n  " + I("K=\u0633\u0631 s") + "  (secret)\n");
}

TEST(Env, JSONIsTheVariableList) {
  struct Case {
    std::string name, reply, want;
  } cases[] = {
      {"a list", R"({"variables":[{"service":"api","name":"A","value":"<1>","extra":true}],"phase":"Ready"})",
       "[\n  {\n    \"service\": \"api\",\n    \"name\": \"A\",\n    \"value\": \"\\u003c1\\u003e\",\n"
       "    \"secret\": \"\",\n    \"from\": \"\"\n  }\n]\n"},
      {"no list", R"({"name":"demo"})", "null\n"},
      {"a null list", R"({"variables":null})", "null\n"},
      {"an empty list", R"({"variables":[]})", "[]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Platform p;
    p.server.expect("GET", "/api/v1/environments/team/demo").json(c.reply);
    auto r = p.run({"env", "demo", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
  }
}

TEST(Env, NeedsAWorkspaceAndKeepsNamesInTheirSegment) {
  Platform p;
  // Without a workspace the command must stop before it contacts the server, hence the check that
  // no request arrived.
  auto none = p.world.run({"env", "demo"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "Error: No workspace selected. Use --workspace, or set one with tovra login.\n");
  EXPECT_TRUE(p.server.requests().empty());

  // A slash or question mark in a name must not start a new path segment or a query: "../d?e" is
  // sent as ..%2Fd%3Fe, with its dots unchanged.
  p.server.expect("GET", "/api/v1/environments/a%20b%2Fc/..%2Fd%3Fe").json(R"({"variables":[]})");
  auto escaped = p.world.run({"env", "../d?e", "-w", "a b/c"});
  EXPECT_EQ(escaped.status, 0) << escaped.err;
  EXPECT_EQ(escaped.out, "");

  p.server.expect("GET", "/api/v1/environments/team/demo").status(404).json(R"({"code":"tovra.api.notFound"})");
  EXPECT_EQ(p.run({"env", "demo"}).err, "Error: Not found.\n");
  // A value of the wrong type is refused with its full path, counted from zero, instead of being
  // converted to text.
  p.server.expect("GET", "/api/v1/environments/team/demo").json(R"({"variables":[{"name":5}]})");
  EXPECT_EQ(p.run({"env", "demo"}).err, "Error: environment.variables[0].name is a number, not a string\n");

  // The workspace is given here, so the missing sign-in is the only reason left to refuse.
  testutil::World signedOut;
  EXPECT_EQ(signedOut.run({"env", "demo", "-w", "team"}).err,
            "Error: Not signed in. Run: tovra login --server https://tovra.example.com\n");
  EXPECT_EQ(p.run({"env"}).err, "Error: accepts 1 arg(s), received 0\n");
}

TEST(Secret, ListPrintsOneNamePerLineOrAJSONList) {
  Platform p;
  p.server.expect("GET", "/api/v1/workspaces/team/applications/shop/secrets").json(R"({"keys":["DB_PASSWORD","API_KEY"]})");
  auto r = p.run({"secret", "list", "shop"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "DB_PASSWORD\nAPI_KEY\n");
  p.server.expect("GET", "/api/v1/workspaces/team/applications/shop/secrets").json(R"({"keys":["DB_PASSWORD","<&>"]})");
  auto json = p.run({"secret", "list", "shop", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "[\n  \"DB_PASSWORD\",\n  \"\\u003c\\u0026\\u003e\"\n]\n");

  // An empty, null or absent key list gives the same result, and --json prints [] for all three,
  // unlike env, which prints null for the last two.
  for (std::string reply : {R"({"keys":[]})", R"({"keys":null})", "{}"}) {
    p.server.expect("GET", "/api/v1/workspaces/team/applications/shop/secrets").json(reply);
    auto empty = p.run({"secret", "list", "shop"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "") << reply;
    // The --json run sends a request of its own, so the reply is registered a second time.
    p.server.expect("GET", "/api/v1/workspaces/team/applications/shop/secrets").json(reply);
    EXPECT_EQ(p.run({"secret", "list", "shop", "--json"}).out, "[]\n") << reply;
  }
  p.server.expect("GET", "/api/v1/workspaces/team/applications/shop/secrets").json(R"({"keys":["a",1]})");
  EXPECT_EQ(p.run({"secret", "list", "shop"}).err, "Error: secret list.keys[1] is a number, not a string\n");
  p.server.expect("GET", "/api/v1/workspaces/team/applications/shop/secrets").json(R"(["a"])");
  EXPECT_EQ(p.run({"secret", "list", "shop"}).err, "Error: cannot read an array as secret list\n");
}

// Unlike env, these commands run without a workspace and leave its segment empty, which gives the
// double slash. A name of only ".." is sent as %2E%2E, because a plain dot segment can be resolved
// away as a step up the path; inside "a/../b" escaping the slashes is enough.
TEST(Secret, WithoutAWorkspaceTheSegmentIsEmptyAndNamesAreEscaped) {
  Platform p;
  p.server.expect("GET", "/api/v1/workspaces//applications/a%2F..%2Fb/secrets").json(R"({"keys":[]})");
  p.server.expect("PUT", "/api/v1/workspaces//applications/shop/secrets/%2E%2E").status(204);
  p.server.expect("DELETE", "/api/v1/workspaces//applications/shop/secrets/X%3Fy%3D1%23z").status(204);
  EXPECT_EQ(p.world.run({"secret", "list", "a/../b"}).status, 0);
  EXPECT_EQ(p.world.run({"secret", "set", "shop", "..=v"}).status, 0);
  EXPECT_EQ(p.world.run({"secret", "rm", "shop", "X?y=1#z"}).status, 0);
}

// Only the first equals sign separates name from value: TOKEN=a=b stores "a=b" under TOKEN.
// Nothing is trimmed from a value given as an argument, and "EMPTY=" stores an empty string.
TEST(Secret, SetSplitsAtTheFirstEqualsSign) {
  struct Case {
    std::string name, arg, target, body, out;
  } cases[] = {
      {"two equals signs", "TOKEN=a=b", "/api/v1/workspaces/team/applications/shop/secrets/TOKEN",
       R"({"value":"a=b"})", "Secret saved: TOKEN\n"},
      {"an empty value", "EMPTY=", "/api/v1/workspaces/team/applications/shop/secrets/EMPTY", R"({"value":""})",
       "Secret saved: EMPTY\n"},
      {"spaces and line ends kept", "K= v \n", "/api/v1/workspaces/team/applications/shop/secrets/K",
       R"({"value":" v \n"})", "Secret saved: K\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Platform p;
    // If standard input were used despite the equals sign, this text would show up in the request
    // body and fail the comparison.
    p.world.input = "never read";
    p.server.expect("PUT", c.target).json(R"({"ignored":true})");
    auto r = p.run({"secret", "set", "shop", c.arg});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    // An ASSERT, because the next lines index the first request.
    ASSERT_EQ(p.server.requests().size(), 1u);
    EXPECT_EQ(p.server.requests()[0].body, c.body);
    EXPECT_EQ(p.server.requests()[0].headers.get("Content-Type"), "application/json");
  }
}

// Without an equals sign the value comes from standard input, and the whole run of carriage
// returns and line feeds at its end is dropped: "a\nb\n\r\n\n" becomes "a\nb". Inner line ends and
// other white space stay, and empty input stores an empty value.
TEST(Secret, SetReadsABareNamesValueFromStandardInput) {
  struct Case {
    std::string name, input, body;
  } cases[] = {
      {"a carriage return and line feed go, the space before them stays", "s3cret \r\n", R"({"value":"s3cret "})"},
      {"every line end at the end goes", "a\nb\n\r\n\n", R"({"value":"a\nb"})"},
      {"leading white space stays", "\t x", R"({"value":"\t x"})"},
      {"nothing at all", "", R"({"value":""})"},
      {"exactly the limit", std::string(262144, 'v'), R"({"value":")" + std::string(262144, 'v') + R"("})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Platform p;
    p.world.input = c.input;
    p.server.expect("PUT", "/api/v1/workspaces/team/applications/shop/secrets/DB").status(204);
    auto r = p.run({"secret", "set", "shop", "DB"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Secret saved: DB\n");
    ASSERT_EQ(p.server.requests().size(), 1u);
    EXPECT_EQ(p.server.requests()[0].body, c.body);
  }
}

TEST(Secret, SetRefusesInputItCannotReadWhole) {
  // The limit counts bytes before line ends are dropped, so 262144 bytes plus a line feed are
  // refused although the trimmed value would fit.
  for (std::string input : {std::string(262145, 'v'), std::string(262144, 'v') + "\n"}) {
    Platform p;
    p.world.input = input;
    auto r = p.run({"secret", "set", "shop", "DB"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: the value on standard input is longer than 262144 bytes; nothing was sent\n");
    EXPECT_TRUE(p.server.requests().empty());
  }

  // A read that fails must not pass for the end of input, or a cut-off value would be saved.
  // Execute is called directly so that the command reads from the failing stream, which means the
  // workspace has to be passed by hand.
  Platform p;
  fixture::FailingInBuf failing;
  std::istream in(&failing);
  std::ostringstream out, err;
  Context ctx = fixture::contextFor(p.world, in, out, err);
  EXPECT_EQ(Execute(ctx, {"secret", "set", "shop", "DB", "-w", "team"}), 1);
  EXPECT_TRUE(err.str().starts_with("Error: read standard input: ")) << err.str();
  EXPECT_TRUE(p.server.requests().empty());

  testutil::World signedOut;
  signedOut.input = "value";
  EXPECT_EQ(signedOut.run({"secret", "set", "shop", "DB"}).err,
            "Error: Not signed in. Run: tovra login --server https://tovra.example.com\n");
}

TEST(Secret, RmDeletesAndPrintsNothing) {
  Platform p;
  p.server.expect("DELETE", "/api/v1/workspaces/team/applications/shop/secrets/DB").status(204);
  // The 404 is for a second name, so one Platform covers both the silent success and the reported
  // failure.
  p.server.expect("DELETE", "/api/v1/workspaces/team/applications/shop/secrets/GONE")
      .status(404)
      .json(R"({"code":"tovra.api.notFound"})");
  auto r = p.run({"secret", "rm", "shop", "DB"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(p.server.requests()[0].body, "");
  auto gone = p.run({"secret", "rm", "shop", "GONE"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err, "Error: Not found.\n");
}

TEST(Secret, ArgumentCountsAndTheGroup) {
  Platform p;
  EXPECT_EQ(p.run({"secret", "set", "shop"}).err, "Error: accepts 2 arg(s), received 1\n");
  EXPECT_EQ(p.run({"secret", "rm", "shop", "a", "b"}).err, "Error: accepts 2 arg(s), received 3\n");
  EXPECT_EQ(p.run({"secret", "list"}).err, "Error: accepts 1 arg(s), received 0\n");
  // A group without a subcommand prints its help and succeeds. The braces in the expected text are
  // literal and must reach the reader unexpanded.
  auto group = p.run({"secret"});
  EXPECT_EQ(group.status, 0);
  EXPECT_NE(group.out.find("Manage an application's secrets, which tovra.env reads as {{ .Secret.NAME }}"),
            std::string::npos)
      << group.out;
}

}  // namespace
}  // namespace tovra::cmd
