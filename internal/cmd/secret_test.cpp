/*
 * Runs secret list, set and rm against a fake server and checks the exit status, the output and
 * the requests that arrive. A test queues the replies it needs with expect before running the
 * command, one for each request. Commands started with p.run act on the workspace "team", while
 * those started with p.world.run have no workspace. The refusals of unusable input also check that
 * no request was sent.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "internal/cmd/root.h"
#include "internal/cmd/test_platform.h"

namespace tovra::cmd {
namespace {

using fixture::Platform;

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

  // An empty list, a null and a missing key must look the same to the user: no text at all, or []
  // with --json. The reply is queued twice because each of the two runs sends its own request.
  for (std::string reply : {R"({"keys":[]})", R"({"keys":null})", "{}"}) {
    p.server.expect("GET", "/api/v1/workspaces/team/applications/shop/secrets").json(reply);
    auto empty = p.run({"secret", "list", "shop"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "") << reply;
    p.server.expect("GET", "/api/v1/workspaces/team/applications/shop/secrets").json(reply);
    EXPECT_EQ(p.run({"secret", "list", "shop", "--json"}).out, "[]\n") << reply;
  }
  // Indexes in the message count from 0, so keys[1] is the number after "a".
  p.server.expect("GET", "/api/v1/workspaces/team/applications/shop/secrets").json(R"({"keys":["a",1]})");
  EXPECT_EQ(p.run({"secret", "list", "shop"}).err, "Error: secret list.keys[1] is a number, not a string\n");
  // Here the reply itself has the wrong shape: an array where an object is needed.
  p.server.expect("GET", "/api/v1/workspaces/team/applications/shop/secrets").json(R"(["a"])");
  EXPECT_EQ(p.run({"secret", "list", "shop"}).err, "Error: cannot read an array as secret list\n");
}

// With no workspace the path keeps an empty segment, hence the two slashes in a row. Escaping must
// hold for the application as well as for the secret name.
TEST(Secret, WithoutAWorkspaceTheSegmentIsEmptyAndNamesAreEscaped) {
  Platform p;
  p.server.expect("GET", "/api/v1/workspaces//applications/a%2F..%2Fb/secrets").json(R"({"keys":[]})");
  // A segment that is ".." as a whole has its dots escaped, since a path would otherwise read it
  // as the parent. The dots inside "a%2F..%2Fb" above stay, as they are only part of a segment.
  p.server.expect("PUT", "/api/v1/workspaces//applications/shop/secrets/%2E%2E").status(204);
  p.server.expect("DELETE", "/api/v1/workspaces//applications/shop/secrets/X%3Fy%3D1%23z").status(204);
  EXPECT_EQ(p.world.run({"secret", "list", "a/../b"}).status, 0);
  EXPECT_EQ(p.world.run({"secret", "set", "shop", "..=v"}).status, 0);
  EXPECT_EQ(p.world.run({"secret", "rm", "shop", "X?y=1#z"}).status, 0);
}

// The last case shows that a value on the command line is sent untouched: " v \n" keeps its line
// feed, which would be dropped from standard input.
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
    // If the command did read standard input, this text would turn up in the body and fail the
    // comparison.
    p.world.input = "never read";
    // The reply has a body that set has no use for; it must change neither the status nor the
    // output.
    p.server.expect("PUT", c.target).json(R"({"ignored":true})");
    auto r = p.run({"secret", "set", "shop", c.arg});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    ASSERT_EQ(p.server.requests().size(), 1u);
    EXPECT_EQ(p.server.requests()[0].body, c.body);
    EXPECT_EQ(p.server.requests()[0].headers.get("Content-Type"), "application/json");
  }
}

// Only line ends at the very end are dropped; those inside the value and any other white space are
// kept. Empty input is a valid value, and the last case is the longest one accepted.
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

// The first input is one byte over the limit. The second would fit without its line feed, but the
// size is checked before trimming, so it is refused as well.
TEST(Secret, SetRefusesInputItCannotReadWhole) {
  for (std::string input : {std::string(262145, 'v'), std::string(262144, 'v') + "\n"}) {
    Platform p;
    p.world.input = input;
    auto r = p.run({"secret", "set", "shop", "DB"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: the value on standard input is longer than 262144 bytes; nothing was sent\n");
    EXPECT_TRUE(p.server.requests().empty());
  }

  Platform p;
  // A stream that fails, as opposed to one that ends, needs a context built by hand around its
  // buffer. Only the start of the message is compared, because the reason after it depends on
  // errno.
  fixture::FailingInBuf failing;
  std::istream in(&failing);
  std::ostringstream out, err;
  Context ctx = fixture::contextFor(p.world, in, out, err);
  EXPECT_EQ(Execute(ctx, {"secret", "set", "shop", "DB", "-w", "team"}), 1);
  EXPECT_TRUE(err.str().starts_with("Error: read standard input: ")) << err.str();
  EXPECT_TRUE(p.server.requests().empty());

  // A value is waiting on the input, yet the sign-in error comes out, as the client is obtained
  // before the input is read.
  testutil::World signedOut;
  signedOut.input = "value";
  EXPECT_EQ(signedOut.run({"secret", "set", "shop", "DB"}).err,
            "Error: Not signed in. Run: tovra login --server https://tovra.example.com\n");
}

// The first request succeeds silently and without a body. The second gets a 404, and the user sees
// a readable message in place of the code in the reply.
TEST(Secret, RmDeletesAndPrintsNothing) {
  Platform p;
  p.server.expect("DELETE", "/api/v1/workspaces/team/applications/shop/secrets/DB").status(204);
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

// With too few arguments the error names the one that is missing; with too many it gives only the
// counts. The bare group is no error and prints its description.
TEST(Secret, ArgumentCountsAndTheGroup) {
  Platform p;
  EXPECT_EQ(p.run({"secret", "set", "shop"}).err, "Error: accepts 2 arg(s), received 1; missing NAME[=value]\n"
            "Run 'tovra secret set --help' for usage.\n");
  EXPECT_EQ(p.run({"secret", "rm", "shop", "a", "b"}).err, "Error: accepts 2 arg(s), received 3\nRun 'tovra secret rm --help' for usage.\n");
  EXPECT_EQ(p.run({"secret", "list"}).err, "Error: accepts 1 arg(s), received 0; missing <application>\n"
            "Run 'tovra secret list --help' for usage.\n");
  auto group = p.run({"secret"});
  EXPECT_EQ(group.status, 0);
  EXPECT_NE(group.out.find("Manage an application's secrets, which tovra.env reads as {{ .Secret.NAME }}"),
            std::string::npos)
      << group.out;
}

}  // namespace
}  // namespace tovra::cmd
