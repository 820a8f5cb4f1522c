#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "internal/cmd/root.h"
#include "internal/testutil/runner.h"
#include "internal/ui/catalog.h"

namespace tovra::cmd {
namespace {

using testutil::World;

std::string configFile(const World& w) { return w.home() + "/.tovra/config.json"; }

TEST(ConfigShow, WithNothingSavedPrintsTwoLines) {
  World w;
  auto r = w.run({"config", "show"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Signed in: no\nConfig file: " + configFile(w) + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(w.run({"config"}).out, r.out);
}

TEST(ConfigShow, PrintsEveryEffectiveValueButNeverTheToken) {
  World w;
  w.dir.write("home/.tovra/config.json",
              R"({"server":"https://saved.example.com","token":"sekrit","user":"dev@example.com",)"
              R"("workspace":"team","application":"shop","caFile":"/saved/ca.pem","extra":1})");
  w.env["TOVRA_CA_FILE"] = "/env/ca.pem";
  auto r = w.run({"config", "show", "-a", "web"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Server: https://saved.example.com\n"
            "Signed in: yes\n"
            "User: dev@example.com\n"
            "Workspace: team\n"
            "Application: web\n"
            "Certificate authority: /env/ca.pem\n"
            "Config file: " + configFile(w) + "\n");
  EXPECT_EQ(r.out.find("sekrit"), std::string::npos);

  auto json = w.run({"config", "show", "-a", "web", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\n"
            "  \"server\": \"https://saved.example.com\",\n"
            "  \"signedIn\": true,\n"
            "  \"user\": \"dev@example.com\",\n"
            "  \"workspace\": \"team\",\n"
            "  \"application\": \"web\",\n"
            "  \"caFile\": \"/env/ca.pem\",\n"
            "  \"file\": \"" + configFile(w) + "\"\n"
            "}\n");
  EXPECT_EQ(json.out.find("sekrit"), std::string::npos);

  w.env["TOVRA_LANG"] = "ar";
  auto ar = w.run({"config", "show", "--ca-file", "/flag/ca.pem"});
  EXPECT_NE(ar.out.find("\u2066/flag/ca.pem\u2069\n"), std::string::npos) << ar.out;
}

TEST(Config, PrecedenceOfOptionsEnvironmentAndFile) {
  struct Case {
    const char* name;
    std::string file;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::string want;  // the line config show prints for the setting, or "" for none
  } cases[] = {
      {"saved server beats TOVRA_SERVER", R"({"server":"https://saved"})", {{"TOVRA_SERVER", "https://env"}}, {},
       "Server: https://saved"},
      {"TOVRA_SERVER fills an empty server", R"({"token":"t"})", {{"TOVRA_SERVER", "https://env"}}, {},
       "Server: https://env"},
      {"--server beats both", R"({"server":"https://saved"})", {{"TOVRA_SERVER", "https://env"}},
       {"--server", "https://flag"}, "Server: https://flag"},
      {"TOVRA_TOKEN signs in", "", {{"TOVRA_TOKEN", "t"}}, {}, "Signed in: yes"},
      {"--workspace beats the saved one", R"({"workspace":"saved"})", {}, {"-w", "flag"}, "Workspace: flag"},
      {"--ca-file beats TOVRA_CA_FILE", R"({"caFile":"saved"})", {{"TOVRA_CA_FILE", "env"}},
       {"--ca-file", "flag"}, "Certificate authority: flag"},
      {"TOVRA_CA_FILE beats the saved one", R"({"caFile":"saved"})", {{"TOVRA_CA_FILE", "env"}}, {},
       "Certificate authority: env"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    if (!c.file.empty()) w.dir.write("home/.tovra/config.json", c.file);
    for (const auto& [k, v] : c.env) w.env[k] = v;
    std::vector<std::string> args{"config", "show"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = w.run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(c.want + "\n"), std::string::npos) << r.out;
  }
}

TEST(ConfigSet, WritesTheRecordInOrderWithoutANewlineAndOwnerOnly) {
  World w;
  w.dir.write("home/.tovra/config.json",
              R"({"expiresAt":"2027-01-01T00:00:00Z","token":"tok","server":"https://s.example.com","unknown":true})");
  auto r = w.run({"config", "set", "workspace", "w"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(w.dir.read("home/.tovra/config.json"),
            "{\n"
            "  \"server\": \"https://s.example.com\",\n"
            "  \"token\": \"tok\",\n"
            "  \"expiresAt\": \"2027-01-01T00:00:00Z\",\n"
            "  \"workspace\": \"w\"\n"
            "}");
  struct stat st;
  ASSERT_EQ(::stat(configFile(w).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  World fresh;
  ASSERT_EQ(fresh.run({"config", "set", "server", "s"}).status, 0);
  ASSERT_EQ(::stat((fresh.home() + "/.tovra").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(configFile(fresh).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(w.home() + "/.tovra")) files.push_back(e.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"config.json"});
}

TEST(ConfigSet, KeysAndValues) {
  struct Case {
    std::string key, value, want;
  } cases[] = {
      {"Application", "web", R"("application": "web")"},
      {"app", "shop", R"("application": "shop")"},
      {"SERVER", " https://x ", R"("server": " https://x ")"},
      {"workspace", "<t&m>", R"("workspace": "\u003ct\u0026m\u003e")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    World w;
    auto r = w.run({"config", "set", c.key, c.value});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(w.dir.read("home/.tovra/config.json").find(c.want), std::string::npos);
  }
  World w;
  w.dir.write("home/.tovra/config.json", R"({"server":"a","token":"","workspace":"old"})");
  ASSERT_EQ(w.run({"config", "set", "workspace", ""}).status, 0);
  EXPECT_EQ(w.dir.read("home/.tovra/config.json"), "{\n  \"server\": \"a\",\n  \"token\": \"\"\n}");
}

TEST(ConfigSet, UnknownKeyFailsAndLeavesTheFileAlone) {
  World w;
  w.dir.write("home/.tovra/config.json", R"({"server":"a"})");
  auto r = w.run({"config", "set", "team", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: unknown key. Expected one of: workspace, application, server\n");
  EXPECT_EQ(w.dir.read("home/.tovra/config.json"), R"({"server":"a"})");
}

TEST(ConfigSet, SavesFoldedValuesButNeverATokenFromTheEnvironment) {
  World w;
  w.dir.write("home/.tovra/config.json", R"({"server":"https://saved","token":"saved-token"})");
  w.env["TOVRA_TOKEN"] = "ci-secret";
  ASSERT_EQ(w.run({"config", "set", "workspace", "x", "-a", "flag-app"}).status, 0);
  std::string file = w.dir.read("home/.tovra/config.json");
  EXPECT_EQ(file.find("ci-secret"), std::string::npos);
  EXPECT_EQ(file,
            "{\n  \"server\": \"https://saved\",\n  \"token\": \"saved-token\",\n  \"workspace\": \"x\",\n"
            "  \"application\": \"flag-app\"\n}");

  World fresh;
  fresh.env["TOVRA_TOKEN"] = "ci-secret";
  fresh.env["TOVRA_SERVER"] = "https://env";
  ASSERT_EQ(fresh.run({"config", "set", "app", "a"}).status, 0);
  EXPECT_EQ(fresh.dir.read("home/.tovra/config.json"),
            "{\n  \"server\": \"https://env\",\n  \"token\": \"\",\n  \"application\": \"a\"\n}");
}

TEST(ConfigSet, AFailedSaveReportsTheSystemErrorAndKeepsTheOldFile) {
  World w;
  // A folder where the file should be: the rename cannot replace it.
  std::filesystem::create_directories(configFile(w));
  auto r = w.run({"config", "set", "workspace", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: rename ")) << r.err;
  EXPECT_TRUE(r.err.ends_with(": is a directory\n")) << r.err;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(w.home() + "/.tovra")) files.push_back(e.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"config.json"});

  World blocked;
  blocked.dir.write("home/.tovra", "a file where the folder should be");
  auto b = blocked.run({"config", "set", "workspace", "x"});
  EXPECT_EQ(b.status, 1);
  EXPECT_EQ(b.err, "Error: mkdir " + blocked.home() + "/.tovra: not a directory\n");
}

TEST(ConfigFile, TOVRA_CONFIGIsUsedForReadingAndSavingAndTheLegacyFileIsIgnored) {
  World w;
  w.dir.write("home/.config/tovra/config.json", R"({"server":"https://legacy"})");
  w.env["TOVRA_CONFIG"] = w.dir.path() + "/custom.json";
  EXPECT_EQ(w.run({"config", "path"}).out, w.dir.path() + "/custom.json\n");
  EXPECT_EQ(w.run({"config", "show"}).out.find("legacy"), std::string::npos);
  ASSERT_EQ(w.run({"config", "set", "server", "https://new"}).status, 0);
  EXPECT_NE(w.dir.read("custom.json").find("https://new"), std::string::npos);
}

TEST(ConfigFile, TheLegacyFileIsReadWhenTheCurrentOneIsMissingAndMovesOnSave) {
  World w;
  w.dir.write("home/.config/tovra/config.json", R"({"server":"https://legacy","token":"t"})");
  auto r = w.run({"config", "show"});
  EXPECT_NE(r.out.find("Server: https://legacy\n"), std::string::npos);
  ASSERT_EQ(w.run({"config", "set", "workspace", "w"}).status, 0);
  EXPECT_NE(w.dir.read("home/.tovra/config.json").find("https://legacy"), std::string::npos);
  EXPECT_EQ(w.dir.read("home/.config/tovra/config.json"), R"({"server":"https://legacy","token":"t"})");

  World xdg;
  xdg.env["XDG_CONFIG_HOME"] = xdg.dir.path() + "/xdg";
  xdg.dir.write("xdg/tovra/config.json", R"({"workspace":"from-xdg"})");
  EXPECT_NE(xdg.run({"config", "show"}).out.find("Workspace: from-xdg\n"), std::string::npos);
}

TEST(ConfigFile, ABrokenFileIsReportedOnEveryRunWhichThenGoesOnSignedOut) {
  World w;
  w.dir.write("home/.tovra/config.json", "{\"server\": \"https://s\", \"token\": ");
  auto r = w.run({"config", "show"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.starts_with("Error: " + configFile(w) + " (")) << r.err;
  EXPECT_TRUE(r.err.ends_with(")\n"));
  EXPECT_NE(r.out.find("Signed in: no\n"), std::string::npos);

  World legacy;
  legacy.dir.write("home/.config/tovra/config.json", "not json");
  legacy.env["TOVRA_LANG"] = "ar";
  auto l = legacy.run({"config", "path"});
  EXPECT_TRUE(l.err.starts_with(std::string(ui::T("ar", "error")) + ": " + legacy.home() +
                                "/.config/tovra/config.json ("))
      << l.err;

  World typed;
  typed.dir.write("home/.tovra/config.json", R"({"server":"https://s","token":5})");
  auto t = typed.run({"config", "show"});
  EXPECT_NE(t.err.find("token"), std::string::npos) << t.err;
  EXPECT_NE(t.out.find("Server: https://s\n"), std::string::npos);
}

TEST(ConfigFile, WithoutAHomeTheFileIsRelativeToTheWorkingFolder) {
  World w;
  w.env.erase("HOME");
  // The password database may still know a home; only check the shape when it does not.
  auto r = w.run({"config", "path"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with(".tovra/config.json\n")) << r.out;
}

}  // namespace
}  // namespace tovra::cmd
