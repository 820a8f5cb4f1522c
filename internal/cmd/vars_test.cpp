/*
 * Runs the env command against a fixture server that expects given request paths and answers with
 * canned JSON, then compares the exact output, errors and exit status. Runs through the platform
 * fixture act in the workspace team, while runs through its bare world have no workspace unless a
 * flag gives one. Replies are queued before the run that uses them, so the order of expect and run
 * matters.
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

// The api entries are split by a web entry on purpose: the second [api] header pins that output
// follows reply order and isn't grouped. The last value, a=b, shows that an equals sign inside a
// value is printed as it is.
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

  // In Arabic the service name and the name=value pair are each wrapped in direction marks, but
  // the source in parentheses is not.
  p.server.expect("GET", "/api/v1/environments/team/demo")
      .json(R"({"variables":[{"service":"api","name":"K","secret":"s","from":"secret"}]})");
  auto ar = p.run({"env", "demo", "--lang", "ar"});
  EXPECT_EQ(ar.out, "[" + I("api") + "]\n  " + I("K=\u0633\u0631 s") + "  (secret)\n");
}

// The extra field in the first case must vanish and the absent secret and from must appear as
// empty strings, so the output has a fixed shape. A missing list and a null one both print null,
// which stays distinct from an empty list.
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
  auto none = p.world.run({"env", "demo"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "Error: No workspace selected. Use --workspace, or set one with tovra login.\n");
  // The missing workspace must be noticed before anything is sent.
  EXPECT_TRUE(p.server.requests().empty());

  // Slashes, spaces and question marks are percent-encoded, so "../d?e" stays one path segment and
  // can't climb to another resource or start a query.
  p.server.expect("GET", "/api/v1/environments/a%20b%2Fc/..%2Fd%3Fe").json(R"({"variables":[]})");
  auto escaped = p.world.run({"env", "../d?e", "-w", "a b/c"});
  EXPECT_EQ(escaped.status, 0) << escaped.err;
  EXPECT_EQ(escaped.out, "");

  p.server.expect("GET", "/api/v1/environments/team/demo").status(404).json(R"({"code":"tovra.api.notFound"})");
  EXPECT_EQ(p.run({"env", "demo"}).err, "Error: Not found.\n");
  // A field of the wrong type is reported with its full path, index included.
  p.server.expect("GET", "/api/v1/environments/team/demo").json(R"({"variables":[{"name":5}]})");
  EXPECT_EQ(p.run({"env", "demo"}).err, "Error: environment.variables[0].name is a number, not a string\n");

  testutil::World signedOut;
  EXPECT_EQ(signedOut.run({"env", "demo", "-w", "team"}).err,
            "Error: Not signed in. Run: tovra login --server https://tovra.example.com\n");
  EXPECT_EQ(p.run({"env"}).err, "Error: accepts 1 arg(s), received 0; missing <name>\nRun 'tovra env --help' for usage.\n");
}

}  // namespace
}  // namespace tovra::cmd
