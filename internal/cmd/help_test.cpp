// The help of every command: both languages, examples, and lines that fit a
// terminal of 80 columns.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "internal/cmd/command.h"
#include "internal/cmd/root.h"
#include "internal/format/utf8.h"
#include "internal/testutil/core/bidi.h"
#include "internal/testutil/core/tables.h"
#include "internal/testutil/runner.h"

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
