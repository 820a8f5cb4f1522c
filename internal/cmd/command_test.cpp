/*
 * Checks the command tree end to end: a tree built in memory is parsed, read without checks,
 * printed as help and turned into completion scripts. The fixtures own both the tree and the
 * variables its flags point to, so a test parses a line and then looks in the fixture's fields for
 * the values. Refusals are compared as whole messages, which ties these tests to the exact catalog
 * wording. Cases that parse build a new fixture each time, because parsing writes into those
 * fields and a second case would see the first one's values. The last test also runs the whole
 * program through the test runner.
 */
#include "internal/cmd/command.h"

#include <gtest/gtest.h>

#include "internal/cmd/root.h"
#include "internal/testutil/runner.h"
#include "internal/ui/catalog.h"

namespace tovra::cmd {
namespace {

// A small tree with every kind of flag and rule.
struct Fixture {
  // The tree's flags hold raw pointers to these fields, so a fixture has to stay where it was
  // built for as long as its tree is parsed.
  std::string server, name;
  bool json = false, wait = false;
  std::vector<std::string> sets;
  int tail = 0;
  std::unique_ptr<Command> root = std::make_unique<Command>("tool", "A tool");

  Fixture() {
    // Filled by position: name, shorthand, help, default text, hidden, target. The pointer's type
    // picks the kind of flag, so a string pointer makes a flag that takes a value and a bool
    // pointer makes a switch. Being persistent on the root, both are accepted after a subcommand's
    // name too.
    root->persistentFlags.push_back({"server", "", "server", "", false, &server});
    root->persistentFlags.push_back({"json", "", "json", "", false, &json});
    auto up = std::make_unique<Command>("up [name]", "Create");
    up->args(ArgRule::AtMost, 1);
    up->aliases = {"create"};
    up->stringsFlag(&sets, "set", "", "override");
    up->boolFlag(&wait, "wait", "", "wait");
    // The default of 100 differs from the field's initial 0, so a case that expects 100 without
    // giving --tail shows that the default reached the target.
    up->intFlag(&tail, "tail", "", 100, "lines");
    up->stringFlag(&name, "name", "n", "", "name");
    up->run = [](Session&, const std::vector<std::string>&) { return OkStatus(); };
    // The root takes ownership here and the local pointer is empty afterwards, so the flags, alias
    // and rule are set first. Later code reaches the command through find().
    root->add(std::move(up));
    auto group = std::make_unique<Command>("app", "Apps");
    group->args(ArgRule::Group);
    auto list = std::make_unique<Command>("list", "List");
    list->args(ArgRule::None);
    list->run = [](Session&, const std::vector<std::string>&) { return OkStatus(); };
    group->add(std::move(list));
    root->add(std::move(group));
  }
};

TEST(Parse, FindsTheCommandItsArgumentsAndFlags) {
  Fixture f;
  // Mixes the spellings on purpose: a value as the next word, after an equals sign and after a
  // shorthand. "--set=web=b" splits at the first equals sign only and gives "web=b", and "--json"
  // is a switch, so it leaves the word after it alone.
  auto parsed = Parse(*f.root, {"create", "demo", "--set", "api=a", "--json", "--set=web=b", "--tail", "5", "-n",
                                "x", "--server", "s"});
  // ASSERT leaves the test on failure, so the parsed value is never reached through a failed
  // result. The streamed message is evaluated only when the check fails.
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  EXPECT_EQ(parsed->command->name(), "up");
  EXPECT_EQ(parsed->args, std::vector<std::string>{"demo"});
  EXPECT_EQ(f.sets, (std::vector<std::string>{"api=a", "web=b"}));
  EXPECT_TRUE(f.json);
  EXPECT_EQ(f.tail, 5);
  EXPECT_EQ(f.name, "x");
  EXPECT_EQ(f.server, "s");
}

TEST(Parse, ARepeatedTextOptionKeepsTheLastValueAndDashDashEndsOptions) {
  Fixture f;
  // Without the "--", the word "-weird" would be read as options; after it, the word is an
  // argument, kept with its dash.
  auto parsed = Parse(*f.root, {"up", "--server", "a", "--server", "b", "--", "-weird"});
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  EXPECT_EQ(f.server, "b");
  EXPECT_EQ(parsed->args, std::vector<std::string>{"-weird"});
}

TEST(Parse, SwitchesAndNumbersTakeOnlyValuesTheyCanRead) {
  // In the accepted cases "-1" is taken as the value of --tail despite its dash, "+7" reads as 7,
  // and "--wait=true" followed by "--wait=0" ends off because the last value wins. The final case
  // puts "--wait=" after "--", where it is a plain word and so is not refused.
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: accepted
    bool wait = false;
    int tail = 100;
  } cases[] = {
      {{"up", "--tail", ""}, R"(invalid argument "" for "--tail" flag: not a whole number)"},
      {{"up", "--tail="}, R"(invalid argument "" for "--tail" flag: not a whole number)"},
      {{"up", "--tail", "abc"}, R"(invalid argument "abc" for "--tail" flag: not a whole number)"},
      {{"up", "--tail=1.5"}, R"(invalid argument "1.5" for "--tail" flag: not a whole number)"},
      {{"up", "--tail", "5 "}, R"(invalid argument "5 " for "--tail" flag: not a whole number)"},
      {{"up", "--tail", "99999999999"}, R"(invalid argument "99999999999" for "--tail" flag: out of range)"},
      {{"up", "--wait="}, R"(invalid argument "" for "--wait" flag: not true or false)"},
      {{"up", "--json="}, R"(invalid argument "" for "--json" flag: not true or false)"},
      {{"up", "--wait=yes"}, R"(invalid argument "yes" for "--wait" flag: not true or false)"},
      {{"up", "-=1"}, "bad flag syntax: -=1\nRun 'tool up --help' for usage."},
      {{"up", "--=x"}, "bad flag syntax: --=x\nRun 'tool up --help' for usage."},
      {{"up", "--tail", "-1", "--wait"}, "", true, -1},
      {{"up", "--tail=+7", "--wait=true", "--wait=0"}, "", false, 7},
      {{"up", "--wait=T"}, "", true},
      {{"up", "--", "--wait="}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    Fixture f;
    auto parsed = Parse(*f.root, c.args);
    if (!c.error.empty()) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().message(), c.error);
      // A refused line says nothing about the targets, so their values are compared only for
      // accepted lines.
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_EQ(f.wait, c.wait);
    EXPECT_EQ(f.tail, c.tail);
  }
}

TEST(Parse, AShorthandWithAnEqualsSignTakesTheValue) {
  Fixture f;
  // The equals sign is dropped: the value is "x", not "=x", and nothing is left over as a
  // positional word.
  auto parsed = Parse(*f.root, {"up", "-n=x"});
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  EXPECT_EQ(f.name, "x");
  EXPECT_TRUE(parsed->args.empty());
}

TEST(Parse, AWordBeforeACommandWordIsAnUnknownCommand) {
  Fixture f;
  // The search for a command stops at the first word that names none, so "up" does not rescue the
  // line and the message speaks of the root, "tool".
  auto parsed = Parse(*f.root, {"bogus", "up"});
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().message(), "unknown command \"bogus\" for \"tool\"\nRun 'tool --help' for usage.");
}

// Each refusal names what the usage line leaves out and where to read it.
TEST(CheckArgs, MessagesOfEachRule) {
  const std::string hint = "\nRun 'x --help' for usage.";
  struct Case {
    const char* use;
    ArgRule rule;
    int n;
    size_t given;
    // The missing part comes from the placeholders in the use line, skipping as many as were
    // given: with "x <application> NAME[=value]" and one word, only NAME[=value] is named. A use
    // line without placeholders, or too many words, gives no such part.
    std::string want;  // empty: accepted
  } cases[] = {
      {"x", ArgRule::Exactly, 1, 0, "accepts 1 arg(s), received 0" + hint},
      {"x <name>", ArgRule::Exactly, 1, 0, "accepts 1 arg(s), received 0; missing <name>" + hint},
      {"x <name> <question>", ArgRule::Exactly, 2, 0, "accepts 2 arg(s), received 0; missing <name> <question>" + hint},
      {"x <application> NAME[=value]", ArgRule::Exactly, 2, 1,
       "accepts 2 arg(s), received 1; missing NAME[=value]" + hint},
      {"x <name>", ArgRule::Exactly, 1, 2, "accepts 1 arg(s), received 2" + hint},
      {"x", ArgRule::Exactly, 2, 2, ""},
      {"x [name]", ArgRule::AtMost, 1, 2, "accepts at most 1 arg(s), received 2" + hint},
      {"x [name]", ArgRule::AtMost, 1, 0, ""},
      {"x <name> <question>", ArgRule::AtLeast, 2, 1, "requires at least 2 arg(s), only received 1; missing <question>" + hint},
      {"x", ArgRule::AtLeast, 2, 3, ""},
      {"x", ArgRule::Any, 0, 5, ""},
      {"x", ArgRule::None, 0, 1, "unknown command \"w0\" for \"x\"" + hint},
  };
  for (const auto& c : cases) {
    Command command(c.use, "x");
    command.args(c.rule, c.n);
    std::vector<std::string> args;
    // Makes the words w0, w1 and so on, so the None case can tell that the first extra word is the
    // one quoted.
    for (size_t i = 0; i < c.given; ++i) args.push_back("w" + std::to_string(i));
    Status status = CheckArgs(command, args);
    SCOPED_TRACE(c.want);
    if (c.want.empty()) {
      EXPECT_TRUE(status.ok());
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error().message(), c.want);
    }
  }
}

TEST(Help, ListsCommandsSortedAliasesAndDefaults) {
  Fixture f;
  // "app" is listed before "up" although it was added second, which shows the sorting. The version
  // switch appears here because this is the root.
  EXPECT_EQ(Help(*f.root),
            "A tool\n\n"
            "Usage:\n"
            "  tool [command]\n\n"
            "Available Commands:\n"
            "  app   Apps\n"
            "  up    Create\n\n"
            "Flags:\n"
            "  -h, --help            help for tool\n"
            "      --json            json\n"
            "      --server string   server\n"
            "  -v, --version         version for tool\n\n"
            "Use \"tool [command] --help\" for more information about a command.\n");
  std::string up = Help(*f.root->find("up"));
  // These look for fragments, not the whole text. Only --tail shows a default, since --name has an
  // empty one, and flags inherited from the root stand under their own heading.
  EXPECT_NE(up.find("Aliases:\n  up, create\n"), std::string::npos) << up;
  EXPECT_NE(up.find("  -n, --name string       name\n"
                    "      --set stringArray   override\n"
                    "      --tail int          lines (default 100)\n"),
            std::string::npos)
      << up;
  EXPECT_NE(up.find("Global Flags:\n      --json            json\n"), std::string::npos) << up;
}

TEST(Help, WrapsParagraphsAtEightyColumnsWithoutSplittingIsolatesOrActions) {
  const std::string filler = [] {
    std::string s;
    for (int i = 0; i < 37; ++i) s += "a ";
    return s;  // 74 columns with the space at its end
  }();
  const std::string isolated = "\u2066tovra validate\u2069";
  // The filler leaves 6 of the 80 columns. "tovra" alone would fit (74 + 5 = 79), as would "{{",
  // so a wrapper that broke at every space would split both; each has to move whole to the next
  // line. The single newline before "more." becomes a space, while the line indented by two spaces
  // keeps its inner spacing.
  const std::string english = filler + isolated + " then\nmore.\n\n  tovra x --keep   as   written\n\n" + filler +
                              "{{ .Secret.NAME }}";
  const std::string arabic = "\u0627\u0642\u0631\u0623 " + isolated;
  Command command("x", "x");
  // Text keeps views, not copies, so both strings must live as long as the command's help is
  // printed.
  command.longHelp = {english.c_str(), arabic.c_str()};
  std::string flag;
  command.stringFlag(&flag, "scope", "", "mine", {"which ones", "\u0623\u064a\u0647\u0627"});
  command.examples = {{{"Do it", "\u0627\u0641\u0639\u0644"}, "tovra x"}};
  command.run = [](Session&, const std::vector<std::string>&) { return OkStatus(); };

  // The filler without its last space, because a wrapped line ends at its last word.
  const std::string a73 = filler.substr(0, 73);
  // Cuts just before the newline that opens the Usage heading, so the expected text still ends
  // with the newline of its own last line.
  EXPECT_EQ(Help(command).substr(0, Help(command).find("\nUsage:")),
            a73 + "\n" + isolated + " then more.\n\n  tovra x --keep   as   written\n\n" + a73 +
                "\n{{ .Secret.NAME }}\n");
  const std::string ar = Help(command, "ar");
  EXPECT_TRUE(ar.starts_with(arabic + "\n\n" + std::string(ui::T("ar", "help.usage")) + "\n")) << ar;
  EXPECT_NE(ar.find("  # \u0627\u0641\u0639\u0644\n  tovra x\n"), std::string::npos) << ar;
  EXPECT_NE(ar.find("\u0623\u064a\u0647\u0627 " + Say("ar", "help.default", {"\"mine\""})), std::string::npos) << ar;
  EXPECT_NE(Help(command).find("Examples:\n  # Do it\n  tovra x\n"), std::string::npos);
}

TEST(Say, FillsTheVerbsInOrderAndLeavesExtraOnesAlone) {
  EXPECT_EQ(Say("en", "parse.exactly", {"2", "3"}), "accepts 2 arg(s), received 3");
  // One argument for two verbs: the first is replaced by the literal "%d" and the second stays as
  // it was. Text put in by an argument is not itself a verb to fill.
  EXPECT_EQ(Say("en", "parse.exactly", {"%d"}), "accepts %d arg(s), received %d");
  EXPECT_EQ(Say("en", "parse.unknownFlag", {"100%s"}), "unknown flag: 100%s");
  // An unknown key comes back as the key itself, and the argument is dropped.
  EXPECT_EQ(Say("ar", "no.such.key", {"x"}), "no.such.key");
}

// A tree whose flags take values of every kind the reading tells apart.
struct ReadingFixture : Fixture {
  std::string lang, format;
  // The base constructor has already built the tree, so "up" is there to be found and extended.
  // The refusal is a fixed catalog text: it names github and sarif too, though this fixture offers
  // only text and json.
  ReadingFixture() {
    root->persistentFlags.push_back({"lang", "", "language", "", false, &lang});
    Command& up = *root->find("up");
    up.stringFlag(&format, "format", "f", "", "form")
        .only({{"text", "for people"}, {"json", "for programs"}}, "validate.badFormat");
  }
};

TEST(ReadLine, TheLastLangBeforeDashDash) {
  ReadingFixture f;
  struct Case {
    std::vector<std::string> words;
    // What a word means depends on the one before it. "-n" takes "--lang=ar" as the name, but
    // "-nx" already carries its value, so the same word then sets the language. The unknown
    // "--bogus" is skipped without taking the next word, and a final "--lang" has no value to
    // report.
    std::string lang;
  } cases[] = {
      {{"up", "--lang", "ar"}, "ar"},
      {{"--lang=ar", "up", "--lang", "en"}, "en"},
      {{"up", "--", "--lang", "ar"}, ""},
      {{"up", "--lang"}, ""},
      // A flag that takes a value takes the next word, as the parser does:
      // "--lang" here is the name, and no language was chosen.
      {{"up", "--name", "--lang", "ar"}, ""},
      {{"up", "-n", "--lang=ar"}, ""},
      {{"up", "-nx", "--lang=ar"}, "ar"},
      {{"--bogus", "--lang", "ar"}, "ar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_EQ(ReadLine(*f.root, c.words).value("lang"), c.lang);
  }
}

TEST(ReadLine, TheCommandItsWordsAndWhatIsLeftOpen) {
  ReadingFixture f;
  Reading r = ReadLine(*f.root, {"--server", "s", "create", "demo", "-f", "json", "--set=a=b", "app"});
  EXPECT_EQ(r.command->name(), "up");
  EXPECT_EQ(r.args, (std::vector<std::string>{"demo", "app"}));  // a word after an argument names no command
  EXPECT_EQ(r.value("server"), "s");
  EXPECT_EQ(r.value("format"), "json");
  EXPECT_EQ(r.value("set"), "a=b");
  EXPECT_EQ(r.pending, nullptr);
  EXPECT_FALSE(r.dashes);

  // --wait belongs to "up", so under "app list" it is unknown and skipped. --server comes down
  // from the root and ends the line without a value, which leaves it pending.
  r = ReadLine(*f.root, {"app", "list", "--wait", "--server"});
  EXPECT_EQ(r.command->path(), "tool app list");
  ASSERT_NE(r.pending, nullptr);
  EXPECT_EQ(r.pending->name, "server");

  r = ReadLine(*f.root, {"up", "--", "app"});
  EXPECT_TRUE(r.dashes);
  EXPECT_EQ(r.args, std::vector<std::string>{"app"});
}

TEST(Parse, AFlagWithOnlyChoicesRefusesAnyOtherValue) {
  struct Case {
    std::vector<std::string> args;
    // The empty value passes because it equals the default, although it is not among the choices.
    // Matching is by case, so "JSON" is refused, and a good value earlier on the line does not
    // excuse a bad one later. A tab in the value is shown as \t, and in Arabic the quoted value is
    // wrapped in isolates so that it keeps its direction.
    std::string lang, error;  // empty: taken
  } cases[] = {
      {{"up", "--format", "json"}, "", ""},
      {{"up", "-f", "text"}, "", ""},
      {{"up", "--format", ""}, "", ""},  // the default
      {{"up"}, "", ""},
      {{"up", "--format", "xml"}, "", R"(the output form must be text, json, github or sarif, got: "xml")"},
      {{"up", "--format", "JSON"}, "", R"(the output form must be text, json, github or sarif, got: "JSON")"},
      {{"up", "--format=json", "--format", "x\ty"}, "",
       R"(the output form must be text, json, github or sarif, got: "x\ty")"},
      {{"up", "--format", "xml"}, "ar",
       std::string(ui::T("ar", "validate.badFormat")) + ": \u2066\"xml\"\u2069"},
      {{"up", "--format", "xml", "--help"}, "", ""},  // help never reads the value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ReadingFixture f;
    auto parsed = Parse(*f.root, c.args, c.lang);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed.ok()) << parsed.error().message();
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().message(), c.error);
    }
  }
}

TEST(Command, ASwitchOnByDefaultShowsItsDefault) {
  // Each variable starts as the opposite of its flag's default, so the two checks below show that
  // boolFlag stores the default at once, without any parsing.
  bool on = false, off = true;
  Command command("x", "X");
  command.boolFlag(&on, "wait", "", "wait", true);
  command.boolFlag(&off, "quiet", "", "quiet");
  EXPECT_TRUE(on);
  EXPECT_FALSE(off);
  EXPECT_EQ(flagDefault(command.flags[0]), " (default true)");
  // A switch that is off by default shows nothing, since off is what a reader expects.
  EXPECT_EQ(flagDefault(command.flags[1]), "");
}

TEST(Completion, ScriptsHandTheLineToTheProgram) {
  // What each script completes is the program's answer (the shells are
  // driven in completion_shell_test.cpp); here: each asks the program and
  // registers itself for it, under the tree's own name.
  testutil::World w;
  const std::pair<const char*, const char*> registrations[] = {
      {"bash", "complete -F _tovra tovra\n"}, {"zsh", "compdef _tovra tovra\n"}, {"fish", "complete -c tovra -f"}};
  Fixture f;
  for (const auto& [shell, registration] : registrations) {
    SCOPED_TRACE(shell);
    auto r = w.run({"completion", shell});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("tovra __complete "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(registration), std::string::npos) << r.out;
    // The same script made for a tree called "tool" must not contain "tovra" anywhere, function
    // names included, which shows that the name comes from the root and is not fixed in the
    // script.
    std::string own = CompletionScript(*f.root, shell).value();
    EXPECT_NE(own.find("tool __complete "), std::string::npos) << own;
    EXPECT_EQ(own.find("tovra"), std::string::npos) << own;
  }
  // An unsupported shell ends with status 1 and a message on the error stream that lists the
  // shells that do work.
  auto bad = w.run({"completion", "powershell"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "Error: unsupported shell \"powershell\": use bash, zsh or fish\n");
}

}  // namespace
}  // namespace tovra::cmd
