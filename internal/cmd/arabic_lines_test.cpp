// Arabic output read on a right-to-left terminal: options, paths and names the
// commands put after or inside an Arabic text must keep their characters in
// order, which only isolates around them guarantee.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "internal/cmd/test_platform.h"
#include "internal/testutil/core/bidi.h"
#include "internal/ui/catalog.h"

namespace tovra::cmd {
namespace {

constexpr const char* kLRI = "\u2066";
constexpr const char* kPDI = "\u2069";

std::string isolated(const std::string& text) { return kLRI + text + kPDI; }

void expectWholeWords(const testutil::RunResult& r) {
  for (const std::string& text : {r.out, r.err}) {
    const auto split = testutil::MisorderedWords(text);
    EXPECT_TRUE(split.empty()) << text << "\n" << testutil::Describe(split);
  }
}

TEST(ArabicLines, ArgumentsAndErrorsKeepTheirDirection) {
  struct Case {
    const char* name;
    // Runs the command in a world of its own; what must appear in its output.
    std::function<testutil::RunResult(testutil::World&, std::string& want)> run;
    int status;
  } cases[] = {
      {"validate without a folder",
       [](testutil::World& w, std::string& want) {
         const std::string folder = w.workdir + "/shop";
         want = std::string(ui::T("ar", "validate.noFolder")) + " " + isolated(folder + "/tovra") + "\n";
         return w.run({"validate", folder, "--lang", "ar"});
       },
       1},
      {"validate with a bad environment name",
       [](testutil::World& w, std::string& want) {
         want = isolated("\"--Bad/x\"") + "\n";
         return w.run({"validate", "--env", "--Bad/x", "--lang", "ar"});
       },
       1},
      {"validate counts its errors in the form the number takes",
       [](testutil::World& w, std::string& want) {
         // A main file and nothing to deploy: one error.
         w.dir.write("work/repo/tovra/tovra.yaml", "version: 1\n");
         want = std::string(ui::T("ar", "validate.failed")) + ": " + ui::Count("ar", "validate.errorCount", 1) + "\n";
         return w.run({"validate", "repo", "--lang", "ar"});
       },
       1},
      {"an error that starts with an option",
       [](testutil::World& w, std::string& want) {
         want = std::string(ui::T("ar", "error")) + ": " + std::string(ui::T("ar", "login.needsServer")) + "\n";
         return w.run({"login", "--lang", "ar"});
       },
       1},
      {"no workspace",
       [](testutil::World& w, std::string& want) {
         w.env["TOVRA_TOKEN"] = "tok";
         w.env["TOVRA_SERVER"] = "https://tovra.example.com";
         want = std::string(ui::T("ar", "noworkspace")) + "\n";
         return w.run({"registry", "list", "--lang", "ar"});
       },
       1},
      {"config set with an unknown key",
       [](testutil::World& w, std::string& want) {
         want = isolated("workspace, application, server") + "\n";
         return w.run({"config", "set", "colour", "x", "--lang", "ar"});
       },
       1},
      {"init over an existing main file",
       [](testutil::World& w, std::string& want) {
         w.dir.write("work/repo/tovra/tovra.yaml", "version: 1\n");
         want = std::string(ui::T("ar", "init.exists")) + " " + isolated("repo/tovra/tovra.yaml") + "\n";
         return w.run({"init", "repo", "--lang", "ar"});
       },
       1},
      {"init skipping what exists",
       [](testutil::World& w, std::string& want) {
         w.dir.write("work/repo/api/Dockerfile", "FROM x\nEXPOSE 80\n");
         w.dir.write("work/repo/.env", "A=1\n");
         w.run({"init", "repo"});
         std::filesystem::remove(w.workdir + "/repo/tovra/tovra.yaml");
         want = std::string(ui::T("ar", "init.skipped")) + " " + isolated("tovra/tovra.env") + "\n";
         return w.run({"init", "repo", "--lang", "ar"});
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::World world;
    std::string want;
    const auto r = c.run(world, want);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE((r.out + r.err).find(want), std::string::npos) << r.out << r.err;
    expectWholeWords(r);
  }
}

TEST(ArabicLines, SignInNamesTheSavedFileIsolated) {
  testutil::FakeServer server;
  testutil::World w;
  server.expect("GET", "/api/v1/me").json(R"({"email":"ana@example.com"})");
  auto r = w.run({"login", "--server", server.url(), "--token", "aaa.bbb.ccc", "--lang", "ar"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(ui::T("ar", "login.done")) + " " + isolated("ana@example.com") + "\n" +
                       std::string(ui::T("ar", "login.saved")) + " " + isolated(w.home() + "/.tovra/config.json") +
                       "\n");
  expectWholeWords(r);
}

TEST(ArabicLines, ServerMessagesIsolateTheirValuesAndFields) {
  fixture::Platform p;
  p.server.expect("GET", "/api/v1/workspaces/team/registries")
      .status(422)
      .json(R"({"code":"tovra.api.admission","causes":[
        {"field":"spec.services[0].build.path","code":"tovra.env.build.pathEscapes",
         "params":{"path":"../../etc","service":"api"}},
        {"field":"spec.ttl","code":"tovra.env.ttl.exceedsMax","params":{"requested":"96h","max":"72h"}}]})");
  auto r = p.run({"registry", "list", "--lang", "ar"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(isolated("../../etc")), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(" + isolated("spec.ttl") + ")"), std::string::npos) << r.err;
  expectWholeWords(r);
}

}  // namespace
}  // namespace tovra::cmd
