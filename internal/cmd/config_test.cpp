/*
 * Runs the `config` commands, and a few others that load the same file, through testutil::World
 * and compares exit status, output and the file left on disk. Each test builds its own World, so
 * its home folder and environment start apart from the others. The usual path is to write a
 * configuration file, set variables, run a command, then read the output or the file back. The
 * tests fix three things: which source of a setting wins, how a save rewrites the file, and what
 * happens when the file cannot be read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "internal/cmd/root.h"
#include "internal/testutil/runner.h"
#include "internal/ui/catalog.h"

namespace tovra::cmd {
namespace {

using testutil::World;

// The default place only; tests that set TOVRA_CONFIG or use the legacy folder spell out their own
// paths.
std::string configFile(const World& w) { return w.home() + "/.tovra/config.json"; }

TEST(ConfigShow, WithNothingSavedPrintsTwoLines) {
  World w;
  auto r = w.run({"config", "show"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Signed in: no\nConfig file: " + configFile(w) + "\n");
  EXPECT_EQ(r.err, "");
  // Plain `config` must stay the same as `config show`.
  EXPECT_EQ(w.run({"config"}).out, r.out);
}

// Mixes three sources in one run: most values come from the file, the certificate path from the
// environment, which beats the saved /saved/ca.pem, and the application from -a, which beats the
// saved shop. The unknown member `extra` must not appear in either form.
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

  // The whole text is compared, so the order of the members, the two-space indent and the final
  // newline are all part of what scripts may rely on.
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

  // TOVRA_CA_FILE is still set here, so this also shows the option beating the environment. In
  // Arabic output the path stands between U+2066 and U+2069, which keep its left-to-right text
  // from being reordered by the text around it.
  w.env["TOVRA_LANG"] = "ar";
  auto ar = w.run({"config", "show", "--ca-file", "/flag/ca.pem"});
  EXPECT_NE(ar.out.find("\u2066/flag/ca.pem\u2069\n"), std::string::npos) << ar.out;
}

// The order is not the same for every setting. For the server it is option, saved file, then
// TOVRA_SERVER, which only fills a gap. For the certificate authority it is option, TOVRA_CA_FILE,
// then the saved file.
TEST(Config, PrecedenceOfOptionsEnvironmentAndFile) {
  struct Case {
    const char* name;
    // The file's content; empty means that no file is written at all.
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
    // The newline ties the match to the end of the line, so a longer value that merely starts with
    // the wanted one does not pass.
    EXPECT_NE(r.out.find(c.want + "\n"), std::string::npos) << r.out;
  }
}

// The input has its members in another order and one that is unknown. The save puts them in the
// fixed order server, token, expiresAt, workspace, and drops `unknown`.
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
  // The file holds the token, so nobody but its owner may read it. The mask keeps just the
  // permission bits and drops the file type that st_mode also carries.
  struct stat st;
  ASSERT_EQ(::stat(configFile(w).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Here neither folder nor file exists beforehand, so the save has to create both with owner-only
  // modes: 0700 for the folder, 0600 for the file.
  World fresh;
  ASSERT_EQ(fresh.run({"config", "set", "server", "s"}).status, 0);
  ASSERT_EQ(::stat((fresh.home() + "/.tovra").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(configFile(fresh).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Looks at the first World again: a save must leave no temporary or backup file beside the
  // configuration.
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
  // An empty workspace disappears from the file, whereas an empty token is still written as a
  // member.
  World w;
  w.dir.write("home/.tovra/config.json", R"({"server":"a","token":"","workspace":"old"})");
  ASSERT_EQ(w.run({"config", "set", "workspace", ""}).status, 0);
  EXPECT_EQ(w.dir.read("home/.tovra/config.json"), "{\n  \"server\": \"a\",\n  \"token\": \"\"\n}");
}

// `team` is a natural guess, as the help describes the workspace as a team, but it is not a key.
// The file must keep its exact bytes, not merely the same settings.
TEST(ConfigSet, UnknownKeyFailsAndLeavesTheFileAlone) {
  World w;
  w.dir.write("home/.tovra/config.json", R"({"server":"a"})");
  auto r = w.run({"config", "set", "team", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: unknown key. Expected one of: workspace, application, server\n");
  EXPECT_EQ(w.dir.read("home/.tovra/config.json"), R"({"server":"a"})");
}

// A save writes the configuration in force, not just the changed key: -a flag-app ends up in the
// file although the command set only the workspace. The token is the exception, and the saved one
// stays even while TOVRA_TOKEN overrides it for the run.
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

  // With no file to start from, the server from TOVRA_SERVER is saved, but the token is written
  // empty rather than taken from the environment.
  World fresh;
  fresh.env["TOVRA_TOKEN"] = "ci-secret";
  fresh.env["TOVRA_SERVER"] = "https://env";
  ASSERT_EQ(fresh.run({"config", "set", "app", "a"}).status, 0);
  EXPECT_EQ(fresh.dir.read("home/.tovra/config.json"),
            "{\n  \"server\": \"https://env\",\n  \"token\": \"\",\n  \"application\": \"a\"\n}");
}

// A plain file sits where the .tovra folder belongs, so the folder cannot be made. The exact match
// on standard error also shows that loading through that path counts as nothing saved and adds no
// error line.
TEST(ConfigSet, AFailedSaveReportsTheSystemErrorAndKeepsTheOldFile) {
  World blocked;
  blocked.dir.write("home/.tovra", "a file where the folder should be");
  auto b = blocked.run({"config", "set", "workspace", "x"});
  EXPECT_EQ(b.status, 1);
  EXPECT_EQ(b.err, "Error: mkdir " + blocked.home() + "/.tovra: not a directory\n");
  EXPECT_EQ(blocked.dir.read("home/.tovra"), "a file where the folder should be");
}

// A configuration file that is there but cannot be read or decoded whole: no
// run prints the token it holds, and no save replaces it.
TEST(ConfigFile, ACorruptFileNeverShowsTheTokenAndIsNeverSavedOver) {
  // The checks below search for its first 8 characters, not the whole, so that an error quoting
  // only part of the token is caught too.
  const std::string token = "tvr_7f3Kq9SECRETzz";
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::string fault;  // what the line on standard error says in brackets
  };
  // Returns a writer holding its own copy of the content, since the string passed in is gone by
  // the time the case runs. Binary mode keeps the bytes exactly as given.
  auto file = [](std::string content) {
    return [content](const std::string& path) { std::ofstream(path, std::ios::binary) << content; };
  };
  std::vector<Case> cases = {
      {"cut inside the token", file(R"({"server":"https://s","token":")" + token.substr(0, 12)),
       "not valid JSON: the file ends before the JSON does"},
      {"garbage right after the token", file(R"({"server":"https://s","token":")" + token + R"("x})"),
       "not valid JSON at line 1, column 51"},
      {"garbage after the object", file(R"({"token":")" + token + "\"}\n" + token),
       "not valid JSON at line 2, column 2"},
      {"a byte that is not UTF-8 in the token", file(R"({"token":")" + token + "\xff\"}"),
       "not valid JSON at line 1, column 29"},
      {"a member of the wrong type after the token", file(R"({"token":")" + token + R"(","server":5})"),
       "configuration.server is a number, not a string"},
      {"a member of the wrong type before the token", file(R"({"workspace":{"a":1},"token":")" + token + "\"}"),
       "configuration.workspace is an object, not a string"},
      {"a link that loops", [](const std::string& path) { std::filesystem::create_symlink(path, path); },
       "too many levels of symbolic links"},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
      {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }, "is a directory"},
      {"larger than 1 MiB",
       file(R"({"token":")" + token + "\"" + std::string(1 << 20, ' ') + "}"), "larger than 1048576 bytes"},
  };
  if (::geteuid() != 0) {
    // The system's own refusal; root reads any file whatever its mode.
    cases.push_back({"unreadable",
                     [&](const std::string& path) {
                       // The temporary stream closes at the end of this statement, so the content
                       // is on disk before the mode is taken away.
                       std::ofstream(path) << R"({"token":")" << token << "\"}";
                       ::chmod(path.c_str(), 0);
                     },
                     "permission denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    // The folder has to exist first, because the makers create only the entry inside it.
    std::filesystem::create_directories(w.home() + "/.tovra");
    c.make(configFile(w));
    // Content is compared only for regular files. A link loop, FIFO or folder gets a fixed marker
    // instead, as reading a FIFO with no writer would block. The error_code form reports the
    // looping link as an error value rather than throwing.
    auto before = [&] {
      std::error_code ec;
      if (!std::filesystem::is_regular_file(configFile(w), ec)) return std::string("(not a file)");
      return w.dir.read("home/.tovra/config.json");
    }();
    // `version` and `validate` do not print the configuration, yet they load it like any other run
    // and must report the fault in the same words.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"version"},
                                                 std::vector<std::string>{"config", "show"},
                                                 std::vector<std::string>{"validate", w.dir.path()}}) {
      auto r = w.run(args);
      EXPECT_EQ(r.out.find(token.substr(0, 8)), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(token.substr(0, 8)), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("Error: " + configFile(w) + " (" + c.fault + ")\n"), std::string::npos) << r.err;
    }
    // Reading goes on despite the fault, but saving must stop: writing what little was decoded
    // would destroy a token that the user might still recover by hand.
    auto set = w.run({"config", "set", "workspace", "x"});
    EXPECT_EQ(set.status, 1);
    EXPECT_NE(set.err.find("Error: the saved configuration could not be read, so it was left as it is. Repair or "
                           "remove this file and try again: " +
                           configFile(w) + " (" + c.fault + ")\n"),
              std::string::npos)
        << set.err;
    EXPECT_EQ(set.err.find(token.substr(0, 8)), std::string::npos) << set.err;
    std::error_code ec;
    std::string after = std::filesystem::is_regular_file(configFile(w), ec) ? w.dir.read("home/.tovra/config.json")
                                                                            : std::string("(not a file)");
    EXPECT_EQ(after, before);
    // The listing gives names without following them, so the link and the FIFO count as well. A
    // single entry means that the refused save left nothing beside the original.
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(w.home() + "/.tovra")) files.push_back(e.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"config.json"});

    // Signing in would have to replace the file too: refused before anything is sent.
    auto login = w.run({"login", "--server", "https://127.0.0.1:1", "--token", "tvr_new"});
    // Nothing is expected to answer at that address, so getting the file's error rather than a
    // connection error shows that the check comes first.
    EXPECT_EQ(login.status, 1);
    EXPECT_NE(login.err.find("Error: the saved configuration could not be read"), std::string::npos) << login.err;
  }
}

// One member of the wrong type costs only itself: the number given as server is dropped and
// reported, while the token and workspace around it still count. The status stays 0, because the
// fault does not stop the command.
TEST(ConfigFile, TheMembersThatDecodeAreUsedWhenOthersDoNot) {
  World w;
  w.dir.write("home/.tovra/config.json", R"({"token":"KEEP","server":5,"workspace":"team"})");
  auto r = w.run({"config", "show"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Signed in: yes\nWorkspace: team\nConfig file: " + configFile(w) + "\n");
  EXPECT_EQ(r.err, "Error: " + configFile(w) + " (configuration.server is a number, not a string)\n");
}

// An explicit TOVRA_CONFIG path does not exist yet when it is first read. That must mean empty
// settings, not a fall back to the legacy file.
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
  // Only the workspace is set, but the save goes to the current place and has to carry over the
  // server read from the legacy file.
  ASSERT_EQ(w.run({"config", "set", "workspace", "w"}).status, 0);
  EXPECT_NE(w.dir.read("home/.tovra/config.json").find("https://legacy"), std::string::npos);
  // The legacy file is copied from, not removed or rewritten.
  EXPECT_EQ(w.dir.read("home/.config/tovra/config.json"), R"({"server":"https://legacy","token":"t"})");

  // XDG_CONFIG_HOME replaces ~/.config as the folder where the legacy file is looked for.
  World xdg;
  xdg.env["XDG_CONFIG_HOME"] = xdg.dir.path() + "/xdg";
  xdg.dir.write("xdg/tovra/config.json", R"({"workspace":"from-xdg"})");
  EXPECT_NE(xdg.run({"config", "show"}).out.find("Workspace: from-xdg\n"), std::string::npos);
}

// Broken syntax loses the whole file: the server is complete in the text, but the JSON ends before
// the token's value, so the run goes on signed out.
TEST(ConfigFile, ABrokenFileIsReportedOnEveryRunWhichThenGoesOnSignedOut) {
  World w;
  w.dir.write("home/.tovra/config.json", "{\"server\": \"https://s\", \"token\": ");
  auto r = w.run({"config", "show"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.starts_with("Error: " + configFile(w) + " (")) << r.err;
  EXPECT_TRUE(r.err.ends_with(")\n"));
  EXPECT_NE(r.out.find("Signed in: no\n"), std::string::npos);

  // The fault names the file that was really read, here the legacy one, and shows even for `config
  // path`, which prints no setting from it.
  World legacy;
  legacy.dir.write("home/.config/tovra/config.json", "not json");
  legacy.env["TOVRA_LANG"] = "ar";
  auto l = legacy.run({"config", "path"});
  // In Arabic the path and its fault stand between isolates.
  EXPECT_TRUE(l.err.starts_with(std::string(ui::T("ar", "error")) + ": \u2066" + legacy.home() +
                                "/.config/tovra/config.json ("))
      << l.err;

  // In contrast to broken syntax, a token of the wrong type is reported by name and the server
  // beside it is kept.
  World typed;
  typed.dir.write("home/.tovra/config.json", R"({"server":"https://s","token":5})");
  auto t = typed.run({"config", "show"});
  EXPECT_NE(t.err.find("token"), std::string::npos) << t.err;
  EXPECT_NE(t.out.find("Server: https://s\n"), std::string::npos);
}

// Only the end of the path is checked, because the start depends on whether a home is found by
// some way other than HOME.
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
