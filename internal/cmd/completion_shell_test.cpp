// The completion scripts in the real bash, zsh and fish, calling the built
// program against a loopback server, in a bare environment of their own.
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "internal/sys/process.h"
#include "internal/testutil/fake/server.h"
#include "internal/testutil/runner.h"
#include "internal/testutil/core/tempdir.h"

namespace tovra::cmd {
namespace {

const char* const kListing = R"([{"name":"shop-main","application":"shop","phase":"Ready"},{"name":"other"}])";

class Shells : public ::testing::Test {
 public:
  void SetUp() override {
    for (const char* shell : {"bash", "zsh", "fish"}) {
      if (::access(("/usr/bin/" + std::string(shell)).c_str(), X_OK) != 0) {
        GTEST_SKIP() << shell << " is not installed (scripts/setup installs it)";
      }
    }
    // A repository to complete names in: two folders and a file.
    dir.write("repo/src/main.go", "");
    dir.write("repo/docs/a.md", "");
    dir.write("repo/README", "");
    signIn(server.url());
  }

  void offline() { signIn("http://127.0.0.1:1"); }

  void signIn(const std::string& address) {
    dir.write("config.json", R"({"server":")" + address + R"(","token":"tok","workspace":"team"})");
  }

  // Runs code in the shell with only what it needs: the program on PATH, a
  // home and configuration in the temporary folder. Standard error joins the
  // output, so that any complaint shows in what the test compares.
  std::string run(const std::string& shell, const std::string& code) {
    std::string bin = TOVRA_BINARY;
    bin = bin.substr(0, bin.rfind('/'));
    std::string home = dir.path() + "/home";
    std::vector<std::string> argv{"env", "-i", "HOME=" + home, "PATH=" + bin + ":/usr/bin:/bin",
                                  "TOVRA_CONFIG=" + dir.path() + "/config.json", "XDG_CONFIG_HOME=" + home + "/.config",
                                  "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CACHE_HOME=" + home + "/.cache",
                                  "LANG=C.UTF-8", "TERM=dumb", shell};
    if (shell == "zsh") argv.push_back("-f");
    if (shell == "fish") argv.push_back("--no-config");
    const bool fish = shell == "fish";
    argv.insert(argv.end(), {"-c", (fish ? "begin\n" : "{\n") + code + (fish ? "\nend 2>&1" : "\n} 2>&1")});
    auto result = sys::RunProcess(argv, dir.path() + "/repo");
    EXPECT_TRUE(result.ok());
    return result.ok() ? result->out : "";
  }

  std::string script(const std::string& shell) {
    testutil::World w;
    return dir.write(shell + ".script", w.run({"completion", shell}).out);
  }

  static std::string sorted(const std::string& lines) {
    std::vector<std::string> list;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) list.push_back(line);
    std::sort(list.begin(), list.end());
    std::string out;
    for (const auto& line : list) out += line + "\n";
    return out;
  }

  testutil::TempDir dir;
  testutil::FakeServer server;
};

struct ShellCase {
  std::string line;  // what is typed before the cursor, after "tovra "
  std::string out;   // the candidates, sorted
};

// Words as the shell splits them: a trailing space starts an empty word.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> words{"tovra"};
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  if (line.empty() || line.back() == ' ') words.push_back("");
  return words;
}

std::string quoted(const std::string& word) { return "'" + word + "'"; }

// Signed in, each line completes as the case says; offline, the environment
// names give nothing at all, and the line after it still completes.
template <class Complete>
void expectLines(Shells& shells, testutil::FakeServer& server, Complete complete, const std::vector<ShellCase>& cases,
                 const std::string& silence, const ShellCase& after) {
  server.expect("GET", "/api/v1/environments?scope=mine&workspace=team").json(kListing);
  for (const auto& c : cases) EXPECT_EQ(complete(c.line), c.out) << c.line;
  shells.offline();
  EXPECT_EQ(complete("status "), silence) << "offline";
  EXPECT_EQ(complete(after.line), after.out) << after.line;
}

TEST_F(Shells, Bash) {
  std::string file = script("bash");
  auto complete = [&](const std::string& line, std::string words = "") {
    if (words.empty()) {
      for (const auto& w : split(line)) words += quoted(w) + " ";
    }
    return sorted(run("bash", "source " + file + "\nCOMP_WORDS=(" + words + ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                  "_tovra\nprintf '%s\\n' \"${COMPREPLY[@]}\""));
  };
  // bash splits --scope=t into three words.
  EXPECT_EQ(complete("", "tovra list --scope = t"), "team\n");
  expectLines(*this, server, [&](const std::string& line) { return complete(line); },
              {{"sta", "status\n"},
               {"--lang ", "ar\nen\n"},
               {"validate ", "docs\nsrc\n"},
               {"--ca-file ", "README\ndocs\nsrc\n"},
               {"status sh", "shop-main\n"}},
              "\n", {"ext", "extend\n"});
}

TEST_F(Shells, Zsh) {
  // The completion system's functions are stood in for: each prints what it
  // was asked to offer.
  std::string file = script("zsh");
  auto complete = [&](const std::string& line) {
    std::string words;
    for (const auto& w : split(line)) words += quoted(w) + " ";
    return sorted(run("zsh", "compdef() { :; }\ncompset() { :; }\n_files() { print -r -- \"_files $*\"; }\n"
                             "_describe() { print -rl -- \"${(@P)4}\"; }\nsource " + file +
                                 "\nwords=(" + words + ")\nCURRENT=${#words}\n_tovra"));
  };
  expectLines(*this, server, complete,
              {{"sta", "status:Show an environment\n"},
               {"list --scope=t", "--scope=team:the workspace's environments\n"},
               {"init ", "_files -/\n"},
               {"--ca-file ", "_files \n"},
               {"status sh", "shop-main:shop, Ready\n"}},
              "", {"--lang a", "ar:Arabic\n"});
}

TEST_F(Shells, Fish) {
  std::string file = script("fish");
  auto complete = [&](const std::string& line) {
    return sorted(run("fish", "source " + file + "\ncomplete -C " + quoted("tovra " + line)));
  };
  expectLines(*this, server, complete,
              {{"sta", "status\tShow an environment\n"},
               {"--lang ", "ar\tArabic\nen\tEnglish\n"},
               {"validate ", "docs/\nsrc/\n"},
               {"--ca-file R", "README\n"},
               {"status sh", "shop-main\tshop, Ready\n"}},
              "", {"list --scope=m", "--scope=mine\tyour environments\n"});
}

}  // namespace
}  // namespace tovra::cmd
