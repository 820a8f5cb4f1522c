// The completion scripts in the real bash, zsh and fish, calling the built
// program against a loopback server, in a bare environment of their own.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <iterator>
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
        GTEST_SKIP() << shell << " is not installed (scripts/setup --tests installs it)";
      }
    }
    // A repository to complete names in: two folders and a file.
    dir.write("repo/src/main.go", "");
    dir.write("repo/docs/a.md", "");
    dir.write("repo/README", "");
    signIn(server.url());
  }

  void offline() { signIn("http://127.0.0.1:1"); }

  // `env` with only what a shell needs: the program on PATH, a home and the
  // configuration in the temporary folder.
  std::vector<std::string> bareEnv(const std::string& term) {
    std::string bin = TOVRA_BINARY;
    bin = bin.substr(0, bin.rfind('/'));
    std::string home = dir.path() + "/home";
    return {"env", "-i", "HOME=" + home, "PATH=" + bin + ":/usr/bin:/bin",
            "TOVRA_CONFIG=" + dir.path() + "/config.json", "XDG_CONFIG_HOME=" + home + "/.config",
            "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CACHE_HOME=" + home + "/.cache",
            "LANG=C.UTF-8", "TERM=" + term};
  }

  void signIn(const std::string& address) {
    dir.write("config.json", R"({"server":")" + address + R"(","token":"tok","workspace":"team"})");
  }

  // Runs code in the shell with only what it needs: the program on PATH, a
  // home and configuration in the temporary folder. Standard error joins the
  // output, so that any complaint shows in what the test compares.
  std::string run(const std::string& shell, const std::string& code) {
    std::vector<std::string> argv = bareEnv("dumb");
    argv.push_back(shell);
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
  // As bash calls the function: the line up to the cursor, and its words.
  auto complete = [&](const std::string& line, std::string words = "") {
    if (words.empty()) {
      for (const auto& w : split(line)) words += quoted(w) + " ";
    }
    return sorted(run("bash", "source " + file + "\nCOMP_LINE=" + quoted("tovra " + line) +
                                  "\nCOMP_POINT=${#COMP_LINE}\nCOMP_WORDS=(" + words +
                                  ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_tovra\nprintf '%s\\n' \"${COMPREPLY[@]}\""));
  };
  // bash splits --scope=t into three words.
  EXPECT_EQ(complete("list --scope=t", "tovra list --scope = t"), "team\n");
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
                                 "\nwords=(" + words + ")\nCURRENT=${#words}\nPREFIX=${words[CURRENT]}\n_tovra"));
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
    std::string escaped;  // inside fish's single quotes
    for (char c : "tovra " + line) escaped += c == '\'' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return sorted(run("fish", "source " + file + "\ncomplete -C '" + escaped + "'"));
  };
  expectLines(*this, server, complete,
              {{"sta", "status\tShow an environment\n"},
               {"--lang ", "ar\tArabic\nen\tEnglish\n"},
               {"validate ", "docs/\nsrc/\n"},
               {"--ca-file R", "README\n"},
               {"status sh", "shop-main\tshop, Ready\n"},
               {"--lang \"a", "ar\tArabic\n"},
               {"--lang 'e", "en\tEnglish\n"},
               {"--lang=\"a", "--lang=ar\tArabic\n"}},
              "", {"list --scope=m", "--scope=mine\tyour environments\n"});
}

// The examples of `tovra completion --help`, by shell, as a person copies them.
std::map<std::string, std::string> helpExamples() {
  testutil::World w;
  std::istringstream in(w.run({"completion", "--help"}).out);
  std::map<std::string, std::string> out;
  std::string shell;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("  # ")) {
      shell = line.substr(4, line.find(':') - 4);
    } else if (line.starts_with("  ") && !shell.empty()) {
      out[shell] = line.substr(2);
      shell.clear();
    }
  }
  return out;
}

// Each example works as written on a fresh account: nothing set up in its
// home, no start-up files, nothing but what the example does itself.
TEST_F(Shells, HelpExamplesWorkAsWritten) {
  const auto examples = helpExamples();
  ASSERT_EQ(examples.size(), 3u);
  EXPECT_EQ(run("bash", examples.at("bash") + "\ncomplete -p tovra"), "complete -F _tovra tovra\n");
  EXPECT_EQ(run("zsh", examples.at("zsh") + "\nprint -r -- $_comps[tovra]"), "_tovra\n");
  EXPECT_EQ(run("fish", examples.at("fish") + "\ncomplete -C 'tovra completi'"),
            "completion\tGenerate the autocompletion script for the specified shell\n");
}

// A shell at its prompt inside tmux, used as a person uses it: the test
// types, presses Tab, then Ctrl-T, which the start-up file binds to write the
// line being edited to a file and wake the test through `tmux wait-for`.
// Keys reach the shell in order, so Ctrl-T reads the line the completion left.
class LiveShell {
 public:
  // argv starts the shell in folder; rc is its start-up file's text, where
  // @SOCK@ and @LINE@ stand for the tmux socket and the line file. The shell
  // signals the channel "ready" once its editor waits for keys.
  LiveShell(const testutil::TempDir& dir, const std::string& folder, std::vector<std::string> argv, std::string rc,
            const std::string& rcFile)
      : dir_(dir), sock_(dir.at("tmux.sock")) {
    for (auto [word, value] : {std::pair{"@SOCK@", sock_}, {"@LINE@", dir.at("line")}}) {
      for (auto at = rc.find(word); at != std::string::npos; at = rc.find(word, at + value.size())) {
        rc.replace(at, std::string(word).size(), value);
      }
    }
    dir.write(rcFile, rc);
    std::vector<std::string> start{"tmux", "-S", sock_, "-f", "/dev/null", "new-session", "-d", "-c", folder,
                                   "-x", "200", "-y", "50"};
    start.insert(start.end(), argv.begin(), argv.end());
    started_ = tmux(start) && tmux({"timeout", "30", "tmux", "-S", sock_, "wait-for", "ready"});
    EXPECT_TRUE(started_) << screen();
  }

  ~LiveShell() { tmux({"tmux", "-S", sock_, "kill-server"}); }

  // The line after typing `typed` and pressing Tab; the line is then cleared.
  std::string complete(const std::string& typed) {
    if (!started_) return "";
    ::unlink(dir_.at("line").c_str());
    bool read = tmux({"tmux", "-S", sock_, "send-keys", "-l", typed}) &&
                tmux({"tmux", "-S", sock_, "send-keys", "Tab", "C-t"}) &&
                tmux({"timeout", "30", "tmux", "-S", sock_, "wait-for", "line"});
    EXPECT_TRUE(read) << typed << "\n" << screen();
    std::ifstream in(dir_.at("line"));
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tmux({"tmux", "-S", sock_, "send-keys", "C-e", "C-u"});
    return line;
  }

  std::string screen() {
    auto r = sys::RunProcess({"tmux", "-S", sock_, "capture-pane", "-p"}, dir_.path());
    return r.ok() ? r->out : "";
  }

 private:
  bool tmux(const std::vector<std::string>& argv) {
    auto r = sys::RunProcess(argv, dir_.path());
    return r.ok() && r->exitCode == 0;
  }

  const testutil::TempDir& dir_;
  std::string sock_;
  bool started_ = false;
};

class LiveShells : public Shells {
 public:
  void SetUp() override {
    Shells::SetUp();
    if (IsSkipped()) return;
    if (::access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests installs it)";
  }

  // Answers `logs shop-feature-x --service` once.
  void expectServices() {
    server.expect("GET", "/api/v1/environments/team/shop-feature-x")
        .json(R"({"name":"shop-feature-x","services":[{"name":"payments","ready":true}]})");
  }

  // The server's address as typed on a line, "http://127.0.0.1:PORT".
  std::string address() { return server.url(); }

  struct LineCase {
    std::string typed, line;  // after "tovra ": as typed, and after Tab
    bool asks = false;        // the server is asked for the environment's services
  };

  void expectLines(LiveShell& shell, const std::vector<LineCase>& cases) {
    for (const LineCase& c : cases) {
      if (c.asks) expectServices();
      EXPECT_EQ(shell.complete("tovra " + c.typed), "tovra " + c.line) << c.typed;
    }
  }
};

// Lines whose words bash splits at ":" and "=" or that hold quoted words
// complete, with bash-completion loaded as on a desktop.
TEST_F(LiveShells, BashWithBashCompletion) {
  const char* kLoader = "/usr/share/bash-completion/bash_completion";
  if (::access(kLoader, R_OK) != 0) GTEST_SKIP() << "bash-completion is not installed (scripts/setup --tests installs it)";
  offline();
  auto argv = bareEnv("screen");
  argv.insert(argv.end(), {"bash", "--rcfile", dir.at("bashrc"), "-i"});
  LiveShell bash(dir, dir.at("repo"), argv,
                 "PS1='$ '\nsource " + std::string(kLoader) + "\nsource " + script("bash") +
                     "\n__line() { printf '%s' \"$READLINE_LINE\" > @LINE@; tmux -S @SOCK@ wait-for -S line; }\n"
                     "bind -x '\"\\C-t\": __line'\nPROMPT_COMMAND='tmux -S @SOCK@ wait-for -S ready'\n",
                 "bashrc");
  const std::string withServer = "--server " + address() + " ";
  expectLines(bash, {
                        {withServer + "sta", withServer + "status "},
                        {"--server=" + address() + " sta", "--server=" + address() + " status "},
                        {withServer + "--lang=a", withServer + "--lang=ar "},
                        {withServer + "list --scope=te", withServer + "list --scope=team "},
                        {withServer + "logs shop-feature-x --service pa", withServer + "logs shop-feature-x --service payments ",
                         true},
                        {withServer + "logs \"shop-feature-x\" --service pa",
                         withServer + "logs \"shop-feature-x\" --service payments ", true},
                        {withServer + "logs 'shop-feature-x' --servi", withServer + "logs 'shop-feature-x' --service "},
                        {withServer + "logs shop\\-feature-x -s pa", withServer + "logs shop\\-feature-x -s payments ", true},
                        {withServer + "validate s", withServer + "validate src/"},
                        {withServer + "--ca-file=REA", withServer + "--ca-file=README "},
                        {"--ca-file \"REA", "--ca-file \"README\" "},
                    });
}

// The real completion system: compinit in a start-up folder of its own finds
// the script by its #compdef line.
TEST_F(LiveShells, ZshWithCompinit) {
  offline();
  dir.write("zfunc/_tovra", testutil::World().run({"completion", "zsh"}).out);
  auto argv = bareEnv("screen");
  argv.insert(argv.end(), {"ZDOTDIR=" + dir.at("zdot"), "zsh", "-i"});
  LiveShell zsh(dir, dir.at("repo"), argv,
                "PS1='$ '\nfpath=(" + dir.at("zfunc") + " $fpath)\nautoload -Uz compinit\ncompinit -u -d " +
                    dir.at("zcompdump") +
                    "\nzle-line-init() { tmux -S @SOCK@ wait-for -S ready }\nzle -N zle-line-init\n"
                    "__line() { print -rn -- \"$BUFFER\" > @LINE@; tmux -S @SOCK@ wait-for -S line }\n"
                    "zle -N __line\nbindkey '^T' __line\n",
                "zdot/.zshrc");
  const std::string withServer = "--server " + address() + " ";
  expectLines(zsh, {
                       {withServer + "sta", withServer + "status "},
                       {withServer + "list --scope=te", withServer + "list --scope=team "},
                       {withServer + "logs \"shop-feature-x\" --service pa",
                        withServer + "logs \"shop-feature-x\" --service payments ", true},
                       {withServer + "logs 'shop-feature-x' -s pa", withServer + "logs 'shop-feature-x' -s payments ", true},
                       {withServer + "logs shop\\-feature-x -s pa", withServer + "logs shop\\-feature-x -s payments ", true},
                       {withServer + "validate s", withServer + "validate src/"},
                       {withServer + "--ca-file REA", withServer + "--ca-file README "},
                   });
}

}  // namespace
}  // namespace tovra::cmd
