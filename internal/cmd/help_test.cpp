// The help of every command: both languages, examples, and lines that fit a
// terminal of 80 columns.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "internal/cmd/command.h"
#include "internal/cmd/root.h"
#include "internal/format/utf8.h"
#include "internal/sys/process.h"
#include "internal/testutil/core/tempdir.h"
#include "internal/testutil/core/bidi.h"
#include "internal/testutil/core/tables.h"
#include "internal/testutil/runner.h"
#include "internal/ui/catalog.h"

namespace tovra::cmd {
namespace {

// The whole tree as the program builds it, with the session its flags fill.
struct Tree {
  std::istringstream in;
  std::ostringstream out, err;
  // Ready before the session, which takes its streams when it is made.
  Context ctx = [this] {
    Context c;
    c.in = &in;
    c.out = &out;
    c.err = &err;
    c.getenv = [](const std::string&) { return std::string(); };
    return c;
  }();
  Session session{ctx};
  std::unique_ptr<Command> root = rootCmd(session);
};

// Every command a person can ask for help on: __complete takes its words as
// they come, so "--help" never reaches the help printer there.
void walk(const Command& command, std::vector<const Command*>& out) {
  if (!command.rawArgs) out.push_back(&command);
  for (const auto& child : command.children()) walk(*child, out);
}

std::vector<const Command*> commandsWithHelp(const Command& root) {
  std::vector<const Command*> out;
  walk(root, out);
  return out;
}

// The words of an example line as a shell would hand them over, up to a
// redirection or a pipe; quotes are removed, nothing else is expanded.
std::vector<std::string> shellWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : line) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (c == ' ') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "<" || words[i] == ">" || words[i] == "|") words.resize(i);
  }
  return words;
}

TEST(HelpTexts, EveryCommandAndOptionHasArabic) {
  Tree t;
  std::vector<std::string> missing;
  for (const Command* command : commandsWithHelp(*t.root)) {
    const std::string path = command->path();
    if (command->shortHelp.ar.empty()) missing.push_back(path + ": short help");
    if (!command->longHelp.empty() && command->longHelp.ar.empty()) missing.push_back(path + ": long help");
    for (const auto& example : command->examples) {
      if (example.what.ar.empty()) missing.push_back(path + ": example " + std::string(example.line));
    }
    for (const auto* flags : {&command->flags, &command->persistentFlags}) {
      for (const auto& flag : *flags) {
        if (flag.help.ar.empty()) missing.push_back(path + ": --" + flag.name);
      }
    }
  }
  EXPECT_TRUE(missing.empty()) << "English only:\n  " << [&] {
    std::string list;
    for (const auto& m : missing) list += m + "\n  ";
    return list;
  }();
}

// A flag's values are declared once, for completion and the parser; the
// sentences that people read name them too, and must not fall behind.
TEST(HelpTexts, EveryFlagsHelpAndManualPageNameItsChoices) {
  Tree t;
  int checked = 0;
  for (const Command* command : commandsWithHelp(*t.root)) {
    const std::string manual = ManPage(*command, "2026-01-01");
    for (const auto* flags : {&command->flags, &command->persistentFlags}) {
      for (const auto& flag : *flags) {
        for (const Choice& choice : flag.choices) {
          SCOPED_TRACE(command->path() + " --" + flag.name + " " + std::string(choice.word));
          ++checked;
          for (const char* lang : {"en", "ar"}) {
            EXPECT_NE(flag.help.in(lang).find(choice.word), std::string_view::npos) << lang;
            if (!flag.refusal.empty()) {
              EXPECT_NE(ui::T(lang, flag.refusal).find(choice.word), std::string_view::npos) << lang;
            }
          }
          EXPECT_NE(manual.find(choice.word), std::string::npos);
        }
      }
    }
    for (const Choice& choice : command->argChoices) {
      SCOPED_TRACE(command->path() + " " + std::string(choice.word));
      ++checked;
      EXPECT_NE(Help(*command, "en").find(choice.word), std::string::npos);
      EXPECT_NE(manual.find(choice.word), std::string::npos);
    }
  }
  EXPECT_GT(checked, 0);
}

// Options, paths and commands inside the Arabic sentences keep their order on
// a right-to-left display.
TEST(HelpTexts, ArabicKeepsLeftToRightWordsWhole) {
  Tree t;
  for (const Command* command : commandsWithHelp(*t.root)) {
    std::vector<std::string_view> texts = {command->shortHelp.ar, command->longHelp.ar};
    for (const auto& example : command->examples) texts.push_back(example.what.ar);
    for (const auto* flags : {&command->flags, &command->persistentFlags}) {
      for (const auto& flag : *flags) texts.push_back(flag.help.ar);
    }
    for (std::string_view text : texts) {
      std::istringstream lines{std::string(text)};
      for (std::string line; std::getline(lines, line);) {
        // Lines set in by two spaces are command lines, shown as written.
        if (line.starts_with("  ")) continue;
        const auto split = testutil::MisorderedWords(line);
        EXPECT_TRUE(split.empty()) << command->path() << ": " << line << "\n" << testutil::Describe(split);
      }
    }
  }
}

// The whole Arabic help of every command as a right-to-left terminal shows
// it: each line's direction from its first strong letter (VTE, Konsole) and
// every line forced right to left. Options stay whole and the Arabic reads
// word after word, in the tables of commands and options too.
TEST(HelpTexts, ArabicHelpReadsInOrderInBothLineDirections) {
  Tree t;
  for (const Command* command : commandsWithHelp(*t.root)) {
    const std::string help = Help(*command, "ar");
    for (auto direction : {testutil::LineDirection::FirstStrong, testutil::LineDirection::RightToLeft}) {
      SCOPED_TRACE(command->path() + (direction == testutil::LineDirection::FirstStrong ? " (first strong)" : " (right to left)"));
      const auto words = testutil::MisorderedWords(help, direction);
      EXPECT_TRUE(words.empty()) << testutil::Describe(words);
      const auto sentences = testutil::MisorderedSentences(help, direction);
      EXPECT_TRUE(sentences.empty()) << testutil::Describe(sentences);
    }
  }
}

// A table row of help in Arabic: each cell in an isolate of its own
// direction, every wrapped line of a description too, padding outside.
TEST(HelpTexts, ArabicTableCellsStandInIsolates) {
  Tree t;
  const std::string help = Help(*t.root->find("logs"), "ar");
  const std::size_t row = help.find("\n  \u2066-h, --help\u2069 ");
  ASSERT_NE(row, std::string::npos) << help;
  const std::size_t cell = help.find_first_not_of(' ', row + std::string_view("\n  \u2066-h, --help\u2069").size());
  EXPECT_EQ(help.substr(cell, help.find('\n', cell) - cell), "\u2067اعرض مساعدة الأمر \u2066logs\u2069\u2069") << help;
  const std::string root = Help(*t.root, "ar");
  EXPECT_NE(root.find("\n  \u2066config\u2069 "), std::string::npos) << root;
  // English help has no marks at all.
  for (const Command* command : commandsWithHelp(*t.root)) {
    const std::string english = Help(*command, "en");
    EXPECT_EQ(english.find("\u2066"), std::string::npos) << command->path();
    EXPECT_EQ(english.find("\u2067"), std::string::npos) << command->path();
  }
}

TEST(HelpTexts, EveryCommandHasOneToThreeExamplesThatTheParserTakes) {
  Tree t;
  for (const Command* command : commandsWithHelp(*t.root)) {
    SCOPED_TRACE(command->path());
    EXPECT_GE(command->examples.size(), 1u);
    EXPECT_LE(command->examples.size(), 3u);
    for (const auto& example : command->examples) {
      SCOPED_TRACE(std::string(example.line));
      EXPECT_FALSE(example.what.empty());
      // An example of a command shows that command (or one under it).
      EXPECT_NE(example.line.find(command->path()), std::string_view::npos);
      if (!example.line.starts_with("tovra ")) continue;  // a shell line around one, as for completion
      std::vector<std::string> words = shellWords(example.line.substr(6));
      Tree fresh;
      auto parsed = Parse(*fresh.root, words);
      ASSERT_TRUE(parsed.ok()) << parsed.error().message();
      // It runs the command or, for a group, one of the group's commands.
      const std::string found = parsed->command->path();
      EXPECT_TRUE(found == command->path() || found.starts_with(command->path() + " ")) << found;
      if (parsed->command->runnable()) {
        Status args = CheckArgs(*parsed->command, parsed->args);
        EXPECT_TRUE(args.ok()) << args.error().message();
      }
    }
  }
}

// Every example that needs no server, run as written by bash with the built
// program first on PATH, in a fixture of its own: the example repository as
// work/repo (the folder it runs in) and work/shop, or for init the same
// repositories before they had a tovra folder. The shell lines of completion
// go to a shell's own folders; the completion tests run those scripts.
TEST(HelpTexts, EveryExampleThatNeedsNoServerWorksAsWritten) {
  const std::set<std::string> local = {"tovra validate", "tovra init", "tovra schema", "tovra version",
                                       "tovra config",   "tovra help", "tovra __docs"};
  const std::filesystem::path shop = std::filesystem::path(TOVRA_TESTDATA) / "../../../examples/shop";
  Tree t;
  std::set<std::string> ran;
  for (const Command* command : commandsWithHelp(*t.root)) {
    for (const auto& example : command->examples) {
      if (!example.line.starts_with("tovra ")) continue;
      Tree fresh;
      auto parsed = Parse(*fresh.root, shellWords(example.line.substr(6)));
      ASSERT_TRUE(parsed.ok()) << example.line;
      const std::string path = parsed->command->path();
      const std::string family = path.substr(0, path.find(' ', 6));
      if (!local.contains(family) || !ran.insert(std::string(example.line)).second) continue;
      SCOPED_TRACE(std::string(example.line));
      testutil::TempDir dir;
      dir.mkdir("work");
      for (const char* repo : {"work/repo", "work/shop"}) {
        std::filesystem::copy(shop, dir.at(repo), std::filesystem::copy_options::recursive);
        if (family == "tovra init") std::filesystem::remove_all(dir.at(std::string(repo) + "/tovra"));
      }
      dir.mkdir("bin");
      std::filesystem::create_symlink(TOVRA_BINARY, dir.at("bin/tovra"));
      auto r = sys::RunProcess({"env", "-i", "HOME=" + dir.at("home"), "PATH=" + dir.at("bin") + ":/usr/bin:/bin",
                                "TOVRA_CONFIG=" + dir.at("home/config.json"), "bash", "-c",
                                "{ " + std::string(example.line) + "\n} 2>&1"},
                               dir.at("work/repo"));
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(r->exitCode, 0) << r->out;
    }
  }
  // The families above each show at least one example.
  EXPECT_GE(ran.size(), local.size()) << ran.size();
}

TEST(HelpTexts, NoLineIsWiderThanEightyColumns) {
  Tree t;
  for (const Command* command : commandsWithHelp(*t.root)) {
    for (const char* lang : {"en", "ar"}) {
      std::istringstream help(Help(*command, lang));
      for (std::string line; std::getline(help, line);) {
        EXPECT_LE(format::DisplayWidth(line), 80u) << command->path() << " (" << lang << "): " << line;
      }
    }
  }
}

// The help of a few commands as a person reads it, in both languages.
TEST(HelpTexts, Golden) {
  testutil::World w;
  const std::vector<std::vector<std::string>> commands = {{}, {"validate"}, {"up"}, {"agent"}, {"secret"}};
  for (const auto& words : commands) {
    const std::string name = words.empty() ? "root" : words.front();
    for (const char* lang : {"en", "ar"}) {
      SCOPED_TRACE(name + "." + lang);
      std::vector<std::string> args = words;
      args.insert(args.end(), {"--help", "--lang", lang});
      auto r = w.run(args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      testutil::ExpectGolden(std::string(TOVRA_TESTDATA) + "/help/" + name + "." + lang + ".txt", r.out);
    }
  }
}

// The language is chosen before the line is parsed, so help given by any way
// in comes out in it.
TEST(HelpTexts, ArabicWhereverTheLanguageComesFrom) {
  testutil::World w;
  const std::string arabic = w.run({"validate", "--help", "--lang", "ar"}).out;
  ASSERT_NE(arabic.find("أمثلة:"), std::string::npos) << arabic;
  EXPECT_EQ(w.run({"--lang=ar", "help", "validate"}).out, arabic);
  EXPECT_EQ(w.run({"validate", "-h", "--lang", "ar"}).out, arabic);
  testutil::World env;
  env.env["LANG"] = "ar_EG.UTF-8";
  EXPECT_EQ(env.run({"validate", "--help"}).out, arabic);
  // An explicit --lang en wins over an Arabic environment.
  EXPECT_EQ(env.run({"validate", "--help", "--lang", "en"}).out, w.run({"validate", "--help"}).out);
}

}  // namespace
}  // namespace tovra::cmd
