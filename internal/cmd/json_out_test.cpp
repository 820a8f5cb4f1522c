// Every --json form, the schema and the SARIF log go out through one writer,
// which fails the command when standard output refuses the text.
#include <gtest/gtest.h>

#include <sstream>

#include "internal/cmd/root.h"
#include "internal/cmd/test_platform.h"

namespace tovra::cmd {
namespace {

using fixture::Platform;

const std::string kExample = std::string(TOVRA_TESTDATA) + "/../../../examples/shop";
// Served bare to status and env and wrapped in brackets to list, so one object covers both reply
// shapes.
const std::string kEnv = R"({"name":"demo","phase":"Ready","variables":[{"service":"api","name":"A","value":"1"}]})";

// Each case must fail in the same way, whatever the command prints. The list command appears twice
// because an array and a null reply are separate inputs to its JSON form.
TEST(JSONOutput, AFullDiskFailsEveryJSONForm) {
  struct Case {
    std::vector<std::string> args;
    std::string method, target, reply;
  } cases[] = {
      {{"list"}, "GET", "/api/v1/environments?scope=mine&workspace=team", "[" + kEnv + "]"},
      {{"list"}, "GET", "/api/v1/environments?scope=mine&workspace=team", "null"},
      {{"status", "demo"}, "GET", "/api/v1/environments/team/demo", kEnv},
      {{"env", "demo"}, "GET", "/api/v1/environments/team/demo", kEnv},
      {{"logs", "demo"}, "GET", "/api/v1/environments/team/demo/pods", "[]"},
      {{"app", "list"}, "GET", "/api/v1/workspaces/team/applications", "[]"},
      {{"registry", "list"}, "GET", "/api/v1/workspaces/team/registries", "[]"},
      {{"secret", "list", "shop"}, "GET", "/api/v1/workspaces/team/applications/shop/secrets", R"({"keys":["A"]})"},
      {{"config", "show"}, "", "", ""},
      {{"schema"}, "", "", ""},
      {{"validate", kExample}, "", "", ""},
      {{"validate", kExample, "--format", "sarif"}, "", "", ""},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& word : c.args) line += word + " ";
    SCOPED_TRACE(line);
    Platform p;
    // Cases with an empty method, such as schema and validate, have no request scripted on the
    // server.
    if (!c.method.empty()) p.server.expect(c.method, c.target).json(c.reply);
    fixture::RefusingBuf full(ENOSPC);
    std::ostream out(&full);
    std::ostringstream err;
    std::istringstream in;
    Context ctx = fixture::contextFor(p.world, in, out, err);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-w", "team"});
    // The SARIF case already names its format and has four words, so it gets no --json; plain
    // validate has two words and does. The test looks at c.args, because args has already grown by
    // -w team.
    if (c.args.front() != "validate" || c.args.size() == 2) args.push_back("--json");
    EXPECT_EQ(Execute(ctx, args), 1);
    // The whole of standard error is compared, so a second message or a partial report there would
    // fail too.
    EXPECT_EQ(err.str(), "Error: write standard output: No space left on device\n");
  }
}

}  // namespace
}  // namespace tovra::cmd
