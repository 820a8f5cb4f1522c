/*
 * Checks the shared command machinery from the outside: whole command lines go through a test
 * World or through Execute, and exit status and both output streams are compared with exact text.
 * The first tests cover help, parser errors in English and Arabic, the version line and global
 * options. FailingCommand then adds a command of its own through the tree hook, so that chosen
 * errors and exceptions pass through the real reporting. The last tests skip the command line and
 * call warnIfPlaintext and printJSON on a Bare session.
 */
#include "internal/cmd/root.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>

#include <map>
#include <sstream>

#include "internal/client/api_error.h"
#include "internal/testutil/runner.h"
#include "internal/ui/catalog.h"

namespace tovra::cmd {
namespace {

using testutil::World;

// No words at all, both help switches and the help command must agree on the start of the text and
// on success. Help that was asked for goes to standard output and leaves standard error empty.
TEST(Execute, RootAloneAndGroupsPrintHelpWithSuccess) {
  World w;
  for (auto args : std::vector<std::vector<std::string>>{{}, {"--help"}, {"-h"}, {"help"}}) {
    auto r = w.run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Tovra: personal environments on your team's Kubernetes cluster\n")) << r.out;
    EXPECT_NE(r.out.find("Available Commands:"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  // A group named without a subcommand is a request for its help, not an error.
  for (std::string group : {"secret", "app", "registry"}) {
    SCOPED_TRACE(group);
    auto r = w.run({group});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Available Commands:"), std::string::npos);
  }
}

// A word a group does not know fails like one the root does not know: a typo
// in a script must not pass for success.
TEST(Execute, AGroupRefusesAWordItDoesNotKnow) {
  World w;
  auto r = w.run({"secret", "lst", "shop"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // "lst" is one edit from list and two from set, and both are offered, one per line after a tab.
  // For "nothing" no name is close, so the whole suggestion block disappears, blank lines
  // included.
  EXPECT_EQ(r.err, "Error: unknown command \"lst\" for \"tovra secret\"\n\nDid you mean this?\n\tlist\n\tset\n\n"
            "Run 'tovra secret --help' for usage.\n");
  auto far = w.run({"registry", "nothing"});
  EXPECT_EQ(far.status, 1);
  EXPECT_EQ(far.err, "Error: unknown command \"nothing\" for \"tovra registry\"\nRun 'tovra registry --help' for usage.\n");
}

TEST(Execute, ParserErrorsInEnglish) {
  World w;
  // An explicit --lang en wins over an Arabic environment, before parsing too.
  w.env["LANG"] = "ar_EG.UTF-8";
  // Rows with an unknown word or a wrong count of arguments end with a line pointing to --help,
  // while rows with a missing or invalid flag value do not. A missing argument is also named, as
  // in "missing <value>", but a surplus one is just counted.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"nosuch", "--lang", "en"}, "Error: unknown command \"nosuch\" for \"tovra\"\nRun 'tovra --help' for usage.\n"},
      {{"config", "show", "extra"}, "Error: unknown command \"extra\" for \"tovra config show\"\n"
       "Run 'tovra config show --help' for usage.\n"},
      {{"config", "extra"}, "Error: unknown command \"extra\" for \"tovra config\"\nRun 'tovra config --help' for usage.\n"},
      {{"version", "x"}, "Error: unknown command \"x\" for \"tovra version\"\nRun 'tovra version --help' for usage.\n"},
      {{"config", "set", "a"}, "Error: accepts 2 arg(s), received 1; missing <value>\nRun 'tovra config set --help' for usage.\n"},
      {{"config", "set", "a", "b", "c"}, "Error: accepts 2 arg(s), received 3\nRun 'tovra config set --help' for usage.\n"},
      {{"version", "--bogus"}, "Error: unknown flag: --bogus\nRun 'tovra version --help' for usage.\n"},
      {{"version", "-x"}, "Error: unknown shorthand flag: 'x' in -x\nRun 'tovra version --help' for usage.\n"},
      {{"config", "show", "-v"}, "Error: unknown shorthand flag: 'v' in -v\nRun 'tovra config show --help' for usage.\n"},
      {{"version", "--version"}, "Error: unknown flag: --version\nRun 'tovra version --help' for usage.\n"},
      {{"config", "show", "--server"}, "Error: flag needs an argument: --server\n"},
      {{"logs", "demo", "--tail", ""}, "Error: invalid argument \"\" for \"--tail\" flag: not a whole number\n"},
      {{"down", "demo", "--yes="}, "Error: invalid argument \"\" for \"--yes\" flag: not true or false\n"},
      {{"down", "demo", "-y="}, "Error: invalid argument \"\" for \"--yes\" flag: not true or false\n"},
      {{"up", "--wait=", "--ref", "x"}, "Error: invalid argument \"\" for \"--wait\" flag: not true or false\n"},
      {{"logs", "demo", "--follow=maybe"}, "Error: invalid argument \"maybe\" for \"--follow\" flag: not true or false\n"},
      {{"version", "-=1"}, "Error: bad flag syntax: -=1\nRun 'tovra version --help' for usage.\n"},
      {{"---x"}, "Error: bad flag syntax: ---x\n"},
      {{"--version=x"}, "Error: invalid argument \"x\" for \"--version\" flag: not true or false\n"},
      {{"logs", "demo", "--tail", "abc"}, "Error: invalid argument \"abc\" for \"--tail\" flag: not a whole number\n"},
      // An unset variable in --token "$TOVRA_SETUP_TOKEN" must not start the browser flow.
      {{"login", "--server", "https://s.example.com", "--token", ""},
       "Error: invalid argument \"\" for \"--token\" flag: must not be empty\n"},
      {{"login", "--token=", "--server", "https://s.example.com"},
       "Error: invalid argument \"\" for \"--token\" flag: must not be empty\n"},
      {{"completion"}, "Error: accepts 1 arg(s), received 0; missing <bash|zsh|fish>\n"
                       "Run 'tovra completion --help' for usage.\n"},
      {{"stauts"}, "Error: unknown command \"stauts\" for \"tovra\"\n\nDid you mean this?\n\tstatus\n\nRun 'tovra --help' for usage.\n"},
  };
  for (const auto& c : cases) {
    // The first two words label the case, since many rows begin with the same command.
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    std::vector<std::string> args = c.args;
    // Put in front of the command so that the Arabic LANG set above does not decide the language.
    // The nosuch row already carries its own --lang after the bad word, which tests the other
    // position.
    if (args.front() != "nosuch") args.insert(args.begin(), {"--lang", "en"});
    auto r = w.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    // A refused line must leave standard output empty, or a script reading it would take the error
    // for data.
    EXPECT_EQ(r.out, "");
  }
}

// The language is chosen before the line is parsed: from --lang wherever it
// stands, then the environment, so the parser's own errors are Arabic too.
TEST(Execute, ParserErrorsInArabic) {
  // Shared by the rows that differ just in how Arabic was chosen, so they must give the same
  // bytes. The U+2066 and U+2069 pairs keep the quoted English words in their own direction.
  const std::string unknown = "خطأ: الأمر \u2066\"nosuch\"\u2069 غير معروف في \u2066\"tovra\"\u2069\n"
                              "شغّل \u2066'tovra --help'\u2069 لمعرفة طريقة الاستخدام.\n";
  // The rows show the order of the sources: the last --lang on the line counts, and LC_ALL beats
  // LANG. After "--" the words --lang and ar are plain arguments, so together with "a" they make
  // the 3 that secret rm reports, and the message stays English.
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"--lang before the bad word", {}, {"--lang", "ar", "nosuch"}, unknown},
      {"--lang after the bad word", {}, {"nosuch", "--lang", "ar"}, unknown},
      {"--lang=ar", {}, {"nosuch", "--lang=ar"}, unknown},
      {"the last --lang counts", {}, {"--lang", "en", "nosuch", "--lang", "ar"}, unknown},
      {"TOVRA_LANG", {{"TOVRA_LANG", "ar"}}, {"nosuch"}, unknown},
      {"LANG", {{"LANG", "ar_EG.UTF-8"}}, {"nosuch"}, unknown},
      {"LC_ALL over LANG", {{"LC_ALL", "en_US.UTF-8"}, {"LANG", "ar_EG.UTF-8"}}, {"nosuch"},
       "Error: unknown command \"nosuch\" for \"tovra\"\nRun 'tovra --help' for usage.\n"},
      {"a --lang after -- is a word", {{"LANG", "en_US.UTF-8"}}, {"secret", "rm", "--", "a", "--lang", "ar"},
       "Error: accepts 2 arg(s), received 3\nRun 'tovra secret rm --help' for usage.\n"},
      {"suggestions", {}, {"--lang", "ar", "stauts"},
       "خطأ: الأمر \u2066\"stauts\"\u2069 غير معروف في \u2066\"tovra\"\u2069\n\nهل تقصد:\n\tstatus\n\n"
       "شغّل \u2066'tovra --help'\u2069 لمعرفة طريقة الاستخدام.\n"},
      {"argument count", {}, {"status", "--lang", "ar"}, "خطأ: عدد الوسائط المطلوب 1، والمُعطى 0؛ الناقص: \u2066<name>\u2069\n"
       "شغّل \u2066'tovra status --help'\u2069 لمعرفة طريقة الاستخدام.\n"},
      {"unknown flag", {}, {"version", "--bogus", "--lang", "ar"}, "خطأ: خيار غير معروف: \u2066--bogus\u2069\n"
       "شغّل \u2066'tovra version --help'\u2069 لمعرفة طريقة الاستخدام.\n"},
      {"missing value", {{"TOVRA_LANG", "ar"}}, {"config", "show", "--server"},
       "خطأ: الخيار يحتاج إلى قيمة: \u2066--server\u2069\n"},
      {"bad value", {}, {"--lang", "ar", "logs", "demo", "--tail", "abc"},
       "خطأ: القيمة \u2066\"abc\"\u2069 غير صالحة للخيار \u2066--tail\u2069: ليست عددًا صحيحًا\n"},
      {"bad duration", {}, {"--lang", "ar", "up", "--timeout", "soon"},
       "خطأ: القيمة \u2066\"soon\"\u2069 غير صالحة للخيار \u2066--timeout\u2069: ليست مدة مثل \u206690s\u2069 أو "
       "\u20661h30m\u2069\n"},
      {"help topic", {}, {"--lang", "ar", "help", "nosuch"}, "خطأ: لا توجد مساعدة عن \u2066\"nosuch\"\u2069\n"},
      // A command's own checks of what was typed follow the language too.
      {"a shell completion does not know", {}, {"--lang", "ar", "completion", "tcsh"},
       "خطأ: واجهة الأوامر \u2066\"tcsh\"\u2069 غير مدعومة: استخدم \u2066bash\u2069 أو \u2066zsh\u2069 أو "
       "\u2066fish\u2069\n"},
      {"login without a server", {}, {"--lang", "ar", "login"}, "خطأ: الخيار \u2066--server\u2069 مطلوب في المرة الأولى\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh World per row keeps the variables of one case from choosing the language of the
    // next.
    World w;
    for (const auto& [key, value] : c.env) w.env[key] = value;
    auto r = w.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Execute, SuggestsACloseCommand) {
  World w;
  // The letter i is missing, one edit away from config. The guess is printed but not run, so the
  // status is still 1.
  auto r = w.run({"confg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: unknown command \"confg\" for \"tovra\"\n\nDid you mean this?\n\tconfig\n\n"
                   "Run 'tovra --help' for usage.\n");
}

// The switches are handled in run, apart from the version command, so equal output has to be
// checked and does not follow by itself.
TEST(Execute, VersionCommandAndSwitchPrintTheSameLine) {
  World w;
  auto command = w.run({"version"});
  auto longSwitch = w.run({"--version"});
  auto shortSwitch = w.run({"-v"});
  EXPECT_EQ(command.status, 0);
  EXPECT_EQ(command.out, longSwitch.out);
  EXPECT_EQ(command.out, shortSwitch.out);
  EXPECT_EQ(command.out, versionLine());
  // The one version is the project's, as CMake declares it.
  const std::string head = "tovra " + std::string(TOVRA_PROJECT_VERSION) + " (";
  EXPECT_EQ(programVersion(), TOVRA_PROJECT_VERSION);
  EXPECT_TRUE(command.out.starts_with(head)) << command.out;
  EXPECT_TRUE(command.out.ends_with(")\n"));
#if defined(__linux__) && defined(__x86_64__)
  // The platform and the start of the compiler name are compared just where the build target makes
  // them known.
  EXPECT_TRUE(command.out.starts_with(head + "linux/amd64, g")) << command.out;
#endif
}

// A global option may stand before the command word or after it, with its value as the next word
// or joined by "=". The effective configuration printed by config show proves that the values
// arrived.
TEST(Execute, GlobalOptionsGoBeforeOrAfterTheCommandWord) {
  World w;
  auto before = w.run({"--server", "https://a.example.com", "config", "show"});
  auto after = w.run({"config", "show", "--server=https://a.example.com", "-w", "team"});
  EXPECT_EQ(before.status, 0);
  EXPECT_NE(before.out.find("Server: https://a.example.com\n"), std::string::npos);
  EXPECT_NE(after.out.find("Server: https://a.example.com\n"), std::string::npos);
  EXPECT_NE(after.out.find("Workspace: team\n"), std::string::npos);
}

TEST(Execute, HelpOfASubcommandListsItsFlagsAndTheGlobalOnes) {
  World w;
  auto r = w.run({"config", "set", "--help"});
  EXPECT_EQ(r.status, 0);
  // Cut before the global flags, so that adding a global option does not break this comparison. If
  // that heading were absent, the whole output would be compared and the test would fail.
  EXPECT_EQ(r.out.substr(0, r.out.find("\nGlobal Flags:")),
            "Set workspace, application or server\n\n"
            "Usage:\n"
            "  tovra config set <key> <value> [flags]\n\n"
            "Examples:\n"
            "  # Make \"shop\" the workspace commands use\n"
            "  tovra config set workspace shop\n\n"
            "  # And storefront the application\n"
            "  tovra config set application storefront\n\n"
            "Flags:\n"
            "  -h, --help   help for set\n");
  EXPECT_NE(r.out.find("  -w, --workspace string   workspace (team)\n"), std::string::npos) << r.out;
  // The help command with the path of a subcommand and the --help switch on it must give identical
  // text.
  EXPECT_EQ(w.run({"help", "config", "set"}).out, r.out);
}

TEST(Execute, HelpNeverReadsTheConfiguration) {
  World w;
  // This file cannot be decoded, so loading it would print a fault on standard error. The empty
  // streams below therefore show that it was not loaded.
  w.dir.write("home/.tovra/config.json", "not json");
  EXPECT_EQ(w.run({"config", "--help"}).err, "");
  EXPECT_EQ(w.run({"--version"}).err, "");
  EXPECT_EQ(w.run({"completion", "bash"}).err, "");
}

// Builds a program with one extra command, "fail", whose body the test chooses. The command runs
// through Execute and not by a direct call, so parsing, catching and error printing are all the
// real ones.
class FailingCommand : public ::testing::Test {
 protected:
  // Runs a command whose run step fails with err, through the same reporting
  // as Execute.
  testutil::RunResult runFailing(const Error& err, std::string lang = "") {
    return runBody([err]() -> Status { return err; }, std::move(lang));
  }
  // Runs a command whose run step is body.
  testutil::RunResult runBody(std::function<Status()> body, std::string lang = "") {
    std::istringstream in;
    std::ostringstream out, errStream;
    Context ctx;
    ctx.in = &in;
    ctx.out = &out;
    ctx.err = &errStream;
    // HOME points into the test's own World, so the configuration of whoever runs the tests is not
    // read. An empty language leaves the default, English.
    ctx.getenv = sys::MapEnv({{"HOME", world.home()}, {"TOVRA_LANG", lang}});
    // A fixed time keeps the result independent of the real clock.
    ctx.now = [] { return std::chrono::system_clock::time_point(); };
    testutil::RunResult r;
    // The hook runs after the built-in commands are added and before parsing, so "fail" is found
    // like any other word. The lambdas copy body, so the command does not depend on a reference to
    // the parameter.
    r.status = Execute(ctx, {"fail"}, [body](Command& root, Session&) {
      auto fail = std::make_unique<Command>("fail", "fails");
      fail->run = [body](Session&, const std::vector<std::string>&) -> Status { return body(); };
      root.add(std::move(fail));
    });
    r.out = out.str();
    r.err = errStream.str();
    return r;
  }
  World world;
};

// Memory running out anywhere is one clear error, never an abort.
TEST_F(FailingCommand, MemoryExhaustionIsAnError) {
  // Thrown from inside the command, it has to pass through run and be turned into a Status by
  // Execute. The Arabic half also shows that the chosen language is still known after the
  // unwinding.
  auto throwing = []() -> Status { throw std::bad_alloc(); };
  auto en = runBody(throwing);
  EXPECT_EQ(en.status, 1);
  EXPECT_EQ(en.err, "Error: not enough memory to finish. The input may be larger than this machine can handle\n");
  auto ar = runBody(throwing, "ar");
  EXPECT_EQ(ar.status, 1);
  EXPECT_EQ(ar.err, std::string(ui::T("ar", "error")) + ": " + std::string(ui::T("ar", "root.outOfMemory")) + "\n");
}

TEST_F(FailingCommand, PlainErrorsTakeTheLabelOfTheLanguage) {
  auto en = runFailing(Error("boom"));
  EXPECT_EQ(en.status, 1);
  // A plain error has no code to look up, so its own text follows the label unchanged.
  EXPECT_EQ(en.err, "Error: boom\n");
  auto ar = runFailing(Error("boom"), "ar");
  // An English message after the Arabic label stands between isolates.
  EXPECT_EQ(ar.err, std::string(ui::T("ar", "error")) + ": \u2066boom\u2069\n");
  EXPECT_NE(ar.err, en.err);
}

TEST_F(FailingCommand, APIErrorsAreRenderedAndASignedOutSessionSaysHowToComeBack) {
  client::APIError api;
  api.Status = 401;
  api.Code = "tovra.api.session.replaced";
  // The wrap adds a prefix to the message but keeps the APIError as a detail. The expected text
  // has no "creating: ", because the message is rendered from the code.
  auto r = runFailing(api.toError().wrap("creating: "));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: You were signed out because this account signed in somewhere else. One person can use an account "
            "at a time.\n");
  // The advice goes to standard output, apart from the error itself on standard error.
  EXPECT_EQ(r.out, "Run tovra login to sign in again.\n");

  client::APIError unknown;
  unknown.Status = 500;
  // A code that the catalog does not hold is shown as it is, so a newer server still gives the
  // user something to quote. The HTTP status appears in text() but not in the printed error.
  unknown.Code = "tovra.api.brandNew";
  EXPECT_EQ(runFailing(unknown.toError()).err, "Error: tovra.api.brandNew\n");
  EXPECT_EQ(unknown.text(), "tovra.api.brandNew (HTTP 500)");
}

// A session on string streams, for the helpers that take one.
struct Bare {
  // The streams and the context come before the session, which is made from a context that points
  // at them. Members are destroyed in reverse order, so the session goes first.
  std::istringstream in;
  std::ostringstream out, err;
  Context ctx;
  std::unique_ptr<Session> session;
  Bare() {
    ctx.in = &in;
    ctx.out = &out;
    ctx.err = &err;
    // An empty environment keeps the variables of the machine out of the helpers under test.
    ctx.getenv = sys::MapEnv({});
    session = std::make_unique<Session>(ctx);
  }
};

TEST(WarnIfPlaintext, WarnsOnceForPlainAddressesBeyondLoopback) {
  // The silent rows cover upper case, ports, bracketed and bare ::1, user information and schemes
  // other than http. The row localhost:port warns because its port is not a number, and
  // localhost.example.com because a loopback name must match whole.
  struct Case {
    const char* server;
    bool warns;
  } cases[] = {
      {"http://localhost", false},         {"http://localhost:8080/x", false}, {"HTTP://LOCALHOST:1", false},
      {"http://127.0.0.1:9000", false},   {"http://[::1]:8080", false},       {"http://[::1]", false},
      {"http://::1", false},              {"https://tovra.example.com", false}, {"http://tovra.example.com", true},
      {"HTTP://Tovra.Example.com", true}, {"http://127.0.0.2", true},          {"http://localhost.example.com", true},
      {"http://localhost:port", true},    {"http://user@localhost", false},    {"ftp://x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    // The mark that a warning was given lives in the session, so each row needs a new one. A
    // shared session would fall silent after the first row that warns.
    Bare b;
    warnIfPlaintext(*b.session, c.server);
    // The second call must add nothing: the text expected below holds the warning once. It ends
    // with the address as it was typed, although the check itself works on a lower-case copy.
    warnIfPlaintext(*b.session, c.server);
    EXPECT_EQ(b.err.str(), c.warns ? std::string("Warning: this connection is not encrypted. Your token crosses the "
                                               "network in the clear: ") +
                                       c.server + "\n"
                                 : "");
  }
}

TEST(PrintJSON, IndentsEscapesAndEndsWithANewline) {
  Bare b;
  nlohmann::ordered_json value = {{"name", "<a&b>"}, {"list", nullptr}, {"empty", nlohmann::ordered_json::array()}};
  EXPECT_TRUE(printJSON(*b.session, value).ok());
  EXPECT_EQ(b.out.str(), "{\n  \"name\": \"\\u003ca\\u0026b\\u003e\",\n  \"list\": null,\n  \"empty\": []\n}\n");
}

}  // namespace
}  // namespace tovra::cmd
