/*
 * Runs the registry list and registry test commands against a scripted HTTP server and compares
 * exit status, standard output and standard error with exact text. A test queues the request it
 * expects together with the reply, then runs a command line through the fixture. Requests made
 * through Platform::run go to the workspace team, while world.run starts with none chosen, which
 * is how the missing-workspace message is reached.
 */
#include <gtest/gtest.h>

#include "internal/cmd/root.h"
#include "internal/cmd/test_platform.h"
#include "pkg/i18n/i18n.h"

namespace tovra::cmd {
namespace {

using fixture::Platform;


// Columns are padded to their widest cell plus two spaces: "main (default)" has 14 characters, so
// the 4 of "ghcr" are followed by 12 spaces. The checkOk member of the reply does not show in this
// listing.
TEST(RegistryList, OneLinePerRegistry) {
  Platform p;
  p.server.expect("GET", "/api/v1/workspaces/team/registries").json(R"([
      {"name":"main","url":"registry.example.com/team","authKind":"basic","default":true,"checkOk":true},
      {"name":"ghcr","url":"ghcr.io/org","authKind":"token","default":false}])");
  auto r = p.run({"registry", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "  main (default)  registry.example.com/team  basic\n"
                       "  ghcr            ghcr.io/org                token\n");
}

TEST(RegistryList, EmptyListsJSONAndFailures) {
  fixture::expectListing("/api/v1/workspaces/team/registries", {"registry", "list"}, {
      {"an empty list", "[]", false, 0, "No registries are connected to this workspace.\n", ""},
      {"a null list", "null", false, 0, "No registries are connected to this workspace.\n", ""},
      {"JSON writes every member", R"([{"name":"m","url":"u&v","extra":1}])", true, 0,
       "[\n  {\n    \"name\": \"m\",\n    \"url\": \"u\\u0026v\",\n    \"authKind\": \"\",\n"
       "    \"repositoryPrefix\": \"\",\n    \"insecureSkipVerify\": false,\n    \"default\": false,\n"
       "    \"checkOk\": false,\n    \"checkMessage\": \"\"\n  }\n]\n",
       ""},
      {"a mistyped member", R"([{"name":"m","default":"yes"}])", false, 1, "",
       "Error: registries[0].default is a string, not a boolean\n"},
  });
}

// Without --json a reply of ok false gives status 1 although the HTTP exchange itself worked. With
// --json the answer is the result, so the status stays 0 and even the anonymous warning is left
// out.
TEST(RegistryTest, PrintsTheResultWarnsAndFailsOnAFailedCheck) {
  struct Case {
    std::string name, reply;
    std::vector<std::string> extra;
    int status;
    std::string out, err;
  } cases[] = {
      {"works but anonymous", R"({"ok":true,"message":"tovra.registry.ok","anonymous":true})", {}, 0,
       "Result: Connected.\n",
       "Warning: this registry accepts pushes with no credential, so anything else on the network can push to it "
       "too\n"},
      {"refused", R"({"ok":false,"message":"tovra.registry.auth"})", {}, 1,
       "Result: The registry refused the credential. Check the username and the password or token and that it may "
       "push.\n",
       "Error: the registry could not be reached with this credential\n"},
      {"a code no table holds", R"({"ok":true,"message":"tovra.registry.new"})", {}, 0,
       "Result: tovra.registry.new\n", ""},
      {"JSON succeeds whatever the result", R"({"ok":false,"message":"tovra.registry.auth","anonymous":true,"x":1})",
       {"--json"}, 0, "{\n  \"ok\": false,\n  \"message\": \"tovra.registry.auth\",\n  \"anonymous\": true\n}\n", ""},
      {"a mistyped answer", R"({"ok":"yes"})", {}, 1, "", "Error: registry test.ok is a string, not a boolean\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Platform p;
    p.server.expect("POST", "/api/v1/workspaces/team/registries/main/test").json(c.reply);
    std::vector<std::string> args = {"registry", "test", "main"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = p.run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // The test request carries no body; the registry is named by the path alone.
    EXPECT_EQ(p.server.requests().at(0).body, "");
  }
}

TEST(RegistryTest, RendersTheMessageInArabic) {
  Platform p;
  p.server.expect("POST", "/api/v1/workspaces/team/registries/main/test").json(R"({"ok":true,"message":"tovra.registry.ok"})");
  auto r = p.run({"registry", "test", "main", "--lang", "ar"});
  EXPECT_EQ(r.status, 0) << r.err;
  // An Arabic message keeps its own direction; a code no table holds is
  // shown isolated.
  EXPECT_EQ(r.out, "\u0627\u0644\u0646\u062a\u064a\u062c\u0629: " + i18n::Render("ar", "tovra.registry.ok", {}) + "\n");
  EXPECT_EQ(r.out.find("Connected"), std::string::npos) << r.out;

  Platform q;
  q.server.expect("POST", "/api/v1/workspaces/team/registries/main/test").json(R"({"ok":true,"message":"tovra.registry.new"})");
  r = q.run({"registry", "test", "main", "--lang", "ar"});
  // U+2066 and U+2069 isolate the left-to-right code, so it does not reorder the Arabic text
  // around it.
  EXPECT_EQ(r.out, "\u0627\u0644\u0646\u062a\u064a\u062c\u0629: \u2066tovra.registry.new\u2069\n");
}

TEST(RegistryTest, NeedsAWorkspaceAndEscapesNames) {
  Platform p;
  EXPECT_EQ(p.world.run({"registry", "test", "main"}).err,
            "Error: No workspace selected. Use --workspace, or set one with tovra login.\n");
  EXPECT_EQ(p.world.run({"registry", "list"}).err,
            "Error: No workspace selected. Use --workspace, or set one with tovra login.\n");
  // Names are escaped as single path segments: the slashes and the question mark in ../../admin?x
  // would otherwise change which address is called. A lone dot becomes %2E because URL handling
  // drops a plain dot segment.
  p.server.expect("POST", "/api/v1/workspaces/a%2Fb/registries/..%2F..%2Fadmin%3Fx/test").json(R"({"ok":true})");
  p.server.expect("GET", "/api/v1/workspaces/%2E/registries").json("[]");
  EXPECT_EQ(p.world.run({"registry", "test", "../../admin?x", "-w", "a/b"}).status, 0);
  EXPECT_EQ(p.world.run({"registry", "list", "-w", "."}).status, 0);
  p.server.expect("POST", "/api/v1/workspaces/team/registries/gone/test").status(404).json(R"({"code":"tovra.api.notFound"})");
  EXPECT_EQ(p.run({"registry", "test", "gone"}).err, "Error: Not found.\n");
  // The argument count is checked before the command runs, so no request needs to be queued here.
  EXPECT_EQ(p.run({"registry", "test"}).err, "Error: accepts 1 arg(s), received 0; missing <name>\nRun 'tovra registry test --help' for usage.\n");
}

}  // namespace
}  // namespace tovra::cmd
