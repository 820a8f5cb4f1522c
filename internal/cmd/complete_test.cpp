/*
 * Runs the hidden __complete command with the words a shell script would hand it and compares the
 * text it prints, since the scripts parse that text line by line. Fixed cases cover command words,
 * option values and names read from a fake server; further tests cover failures and the limits on
 * time, size and number. The last two tests build the real command tree, walk it with a visitor
 * and work out the expected answer from what each flag or argument declares, so a new option is
 * checked without a new case. A fake reply has to be registered before the run that asks for it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "internal/cmd/root.h"
#include "internal/cmd/test_platform.h"

namespace tovra::cmd {
namespace {

using fixture::Platform;
using testutil::World;

// The words after __complete and the exact answer. The last word is the one under the cursor, so a
// trailing "" stands for a cursor after a space, with nothing typed yet.
struct Case {
  std::vector<std::string> words;
  std::string out;
};

// Runs the cases one by one in the same world. The status must be 0 and standard error empty even
// where there is nothing to offer, because a script drops the answer of a failed command.
void expectAnswers(const World& w, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::vector<std::string> args{"__complete"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    std::string line;
    // Brackets make empty words visible in a failure message: {"config", ""} is traced as
    // [config][].
    for (const auto& word : c.words) line += "[" + word + "]";
    SCOPED_TRACE(line);
    auto r = w.run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// The world has no server, so these answers come from the command tree alone. For "--lang=a",
// answer() looks up the flag between "--" and "=", puts "--lang=" before both of its choices, and
// the final filter on the typed word drops "--lang=en" and keeps "--lang=ar". A lone "-" brings
// the short forms too; once "--" is typed only long names are listed.
TEST(Complete, CommandsOptionsAndTheirValues) {
  World w;
  expectAnswers(w, std::vector<Case>{
      // Command words, with aliases walked through; hidden commands never offered.
      {{"sta"}, "status\tShow an environment\n:4\n"},
      {{"co"}, "completion\tGenerate the autocompletion script for the specified shell\n"
               "config\tShow or change the saved configuration\n:4\n"},
      {{"_"}, ":4\n"},
      {{"config", ""}, "path\tPrint the path of the configuration file\n"
                       "set\tSet workspace, application or server\n"
                       "show\tPrint the current configuration (the token is never printed)\n:4\n"},
      {{"-w", "team", "app", "s"}, "scan\tShow how Tovra would deploy a connected repository\n:4\n"},
      {{"help", "config", "s"}, "set\tSet workspace, application or server\n"
                                "show\tPrint the current configuration (the token is never printed)\n:4\n"},
      // Options: the command's own, those of the root, help; short forms on "-".
      {{"ls", "--s"}, "--scope\tmine | shared | team | all\n--server\tTovra URL (default from config or TOVRA_SERVER)\n:4\n"},
      {{"down", "-"}, "--yes\tdo not ask for confirmation\n-y\tdo not ask for confirmation\n"
                      "--lang\toutput language: en or ar (default from TOVRA_LANG / LANG)\n"
                      "--server\tTovra URL (default from config or TOVRA_SERVER)\n"
                      "--workspace\tworkspace (team)\n-w\tworkspace (team)\n"
                      "--app\tapplication\n-a\tapplication\n--json\tmachine-readable output\n"
                      "--ca-file\tPEM file with your internal certificate authority (default from TOVRA_CA_FILE or "
                      "the saved config)\n"
                      "--help\thelp for this command\n-h\thelp for this command\n:4\n"},
      {{"--v"}, "--version\tversion for tovra\n:4\n"},
      {{"status", "--v"}, ":4\n"},
      // Option values, as the next word or after "=".
      {{"--lang", ""}, "en\tEnglish\nar\tArabic\n:4\n"},
      {{"version", "--lang=a"}, "--lang=ar\tArabic\n:4\n"},
      {{"list", "--scope", "t"}, "team\tthe workspace's environments\n:4\n"},
      {{"list", "--json", "--scope=", }, "--scope=mine\tyour environments\n--scope=shared\tenvironments shared with you\n"
                                         "--scope=team\tthe workspace's environments\n"
                                         "--scope=all\tevery environment you may see\n:4\n"},
      {{"completion", ""}, "bash\nzsh\nfish\n:4\n"},
      {{"completion", "bash", ""}, ":4\n"},
      {{"config", "set", ""}, "workspace\tthe workspace (team) commands use\n"
                              "application\tthe application commands use\nserver\tthe Tovra address\n:4\n"},
      {{"config", "set", "server", ""}, ":4\n"},
      {{"up", "--ttl", ""}, ":4\n"},
      // File and folder names are left to the shell.
      {{"--ca-file", "ce"}, ":0\n"},
      {{"status", "--ca-file=x"}, ":0\n"},
      {{"validate", ""}, ":16\n"},
      {{"init", "--force", "sr"}, ":16\n"},
      {{"init", "src", ""}, ":4\n"},
      {{"validate", "--", "-x"}, ":16\n"},
      {{"validate", "--format", "s"}, "sarif\ta SARIF 2.1.0 log for code scanning\n:4\n"},
      {{"validate", "--format="}, "--format=text\tthe report for people\n--format=json\tthe report for programs\n"
                                  "--format=github\tGitHub Actions annotations\n"
                                  "--format=sarif\ta SARIF 2.1.0 log for code scanning\n:4\n"},
  });
}

// What the signed-in server lists, read with the saved configuration or the
// variables and options the commands read; names a shell could read as more
// than a word are left out.
TEST(Complete, EnvironmentNamesFromTheServer) {
  // Three of the seven names pass plainName(). The others fail on "$" and the brackets, on the
  // space, on the leading "-" and on being empty. The second phase carries an escape character and
  // a line break, which must not reach the terminal.
  const std::string listing = R"json([
    {"name":"shop-main","application":"shop","phase":"Ready"},
    {"name":"shop-fix","application":"shop","phase":"Pending\u001b[2J\nx"},
    {"name":"other","phase":"Ready"},
    {"name":"shop-$(reboot)"},{"name":"shop fix"},{"name":"-shop"},{"name":""}
  ])json";
  // Expected for the typed word "sho": "other" is a plain name but does not match it. plainText()
  // turns the escape character and the line break into one space each, so the phase becomes
  // "Pending [2J x" and stays on one line.
  const std::string answer = "shop-main\tshop, Ready\nshop-fix\tshop, Pending [2J x\n:4\n";
  for (const char* command : {"status", "down", "extend", "sync", "logs", "terminal", "sh", "agent", "env"}) {
    SCOPED_TRACE(command);
    // A new platform for each command, so that requests().at(0) below is the request of this
    // command and not of an earlier one.
    Platform p;
    // "scope=mine" is fixed in environments(), while the workspace comes from the -w that stands
    // before the command word.
    p.server.expect("GET", "/api/v1/environments?scope=mine&workspace=team").json(listing);
    auto r = p.world.run({"__complete", "-w", "team", command, "sho"});
    EXPECT_EQ(r.out, answer);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(p.server.requests().at(0).headers.get("Authorization"), "Bearer tok");
  }

  // The saved configuration; --server wins over it.
  testutil::FakeServer server;
  World w;
  // The saved address is one where nothing is expected to answer. If it won over --server, the
  // listing would never be read and only ":4" would come back. The workspace is also called
  // "mine", so the word appears twice in the query with two meanings.
  w.dir.write("home/.tovra/config.json", R"({"server":"http://127.0.0.1:1","token":"saved","workspace":"mine"})");
  server.expect("GET", "/api/v1/environments?scope=mine&workspace=mine").json(listing);
  auto r = w.run({"__complete", "--server", server.url(), "status", ""});
  // An empty last word matches every plain name, so "other" joins the list. The expected text is
  // the earlier answer cut before its ":4" line, with the new line and the directive added again.
  EXPECT_EQ(r.out, answer.substr(0, answer.find("\n:")) + "\nother\tReady\n:4\n");
  EXPECT_EQ(server.requests().at(0).headers.get("Authorization"), "Bearer saved");

  // Only the first word of a command names an environment.
  Platform p;
  // With one argument already read, positional() returns an empty answer before any Server is
  // built, so no reply has to be registered here.
  EXPECT_EQ(p.world.run({"__complete", "agent", "shop-main", ""}).out, ":4\n");
  EXPECT_EQ(p.world.run({"__complete", "status", "shop-main", ""}).out, ":4\n");
}

// A service can be named only once the environment is known. offer() takes it from the first
// positional argument read before the cursor, wherever other options stand between.
TEST(Complete, ServicesOfTheNamedEnvironment) {
  // "web" has no "ready" field and is described as "not ready"; "a;b" is left out because ";" is
  // not a plain character.
  const std::string env = R"({"name":"shop-main","services":[
    {"name":"api","ready":true},{"name":"web"},{"name":"a;b","ready":true}]})";
  Platform p;
  // Registered twice, once for each of the two runs that name an environment. The last run names
  // none and asks nothing.
  p.server.expect("GET", "/api/v1/environments/team/shop-main").json(env);
  p.server.expect("GET", "/api/v1/environments/team/shop-main").json(env);
  EXPECT_EQ(p.world.run({"__complete", "logs", "-w", "team", "shop-main", "--service", ""}).out,
            "api\tready\nweb\tnot ready\n:4\n");
  // The same question with joined forms: -wteam gives the workspace and "--service=w" is completed
  // in place. The candidates become "--service=api" and "--service=web" before the filter, and
  // only the second begins with the typed word.
  EXPECT_EQ(p.world.run({"__complete", "-wteam", "terminal", "shop-main", "-f", "--service=w"}).out,
            "--service=web\tnot ready\n:4\n");
  // Without an environment there is nothing to ask for.
  EXPECT_EQ(p.world.run({"__complete", "logs", "-s", ""}).out, ":4\n");
}

// Signed out, offline, a failing or slow server, a broken configuration:
// the directive alone, and never a word on standard error.
TEST(Complete, SilentOnEveryFailure) {
  const std::vector<std::string> words{"__complete", "status", ""};
  {
    World w;
    // The steps of this block build on each other: first an address without a token, then a token
    // with an address that refuses the connection, then a saved file that cannot be parsed.
    w.env["TOVRA_SERVER"] = "http://127.0.0.1:1";
    EXPECT_EQ(w.run(words).out, ":4\n") << "no token";
    w.env["TOVRA_TOKEN"] = "t";
    auto r = w.run(words);
    EXPECT_EQ(r.out, ":4\n") << "refused";
    EXPECT_EQ(r.err, "");
    // With the variable removed, the address would have to come from the saved file, which is
    // broken on the next line.
    w.env.erase("TOVRA_SERVER");
    w.dir.write("home/.tovra/config.json", "not json");
    r = w.run(words);
    EXPECT_EQ(r.out, ":4\n") << "broken file";
    EXPECT_EQ(r.err, "");
  }
  // The replies go wrong at different depths: the status, the JSON syntax, an object where a list
  // is expected, and a name that is a number. environments() gives up its whole list when the call
  // fails, so no partial answer is printed.
  for (const std::string reply : {"500", "html", "object", "names"}) {
    SCOPED_TRACE(reply);
    Platform p;
    auto expected = p.server.expect("GET", "/api/v1/environments?scope=mine");
    if (reply == "500") expected.status(500).json(R"({"code":"tovra.api.internal"})");
    if (reply == "html") expected.text("<html>");
    if (reply == "object") expected.json(R"({"name":"x"})");
    if (reply == "names") expected.json(R"([{"name":7}])");
    auto r = p.world.run(words);
    EXPECT_EQ(r.out, ":4\n");
    EXPECT_EQ(r.err, "");
  }
  Platform p;
  // quiet() takes the shorter of the time left and the outer limit, here 100 ms instead of about
  // 2,000, which also keeps the test short.
  p.world.requestTimeout = std::chrono::milliseconds(100);
  auto held = p.server.expect("GET", "/api/v1/environments?scope=mine").hold();
  auto r = p.world.run(words);
  // Released only after the run has returned, so the reply cannot have come in time.
  held.release();
  EXPECT_EQ(r.out, ":4\n");
  EXPECT_EQ(r.err, "");
}

TEST(Complete, BoundedInTimeSizeAndNumber) {
  // Builds a JSON list of numbered names: listing(2, "") gives
  // [{"name":"env-0"},{"name":"env-1"}]. The entries have no phase or application, so their lines
  // carry no tab and no description.
  auto listing = [](int count, const std::string& suffix) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) out += (i ? "," : "") + ("{\"name\":\"env-" + std::to_string(i) + suffix + "\"}");
    return out + "]";
  };
  const std::vector<std::string> words{"__complete", "status", ""};
  {
    SCOPED_TRACE("at most 1,000 names");
    Platform p;
    p.server.expect("GET", "/api/v1/environments?scope=mine").json(listing(1500, ""));
    auto r = p.world.run(words);
    // One line for each of the 1,000 names offered, and one for the directive.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1001);
    EXPECT_TRUE(r.out.starts_with("env-0\nenv-1\n")) << r.out.substr(0, 40);
    // Numbering starts at 0, so env-999 is the thousandth name and the last one kept.
    EXPECT_TRUE(r.out.ends_with("env-999\n:4\n"));
  }
  {
    SCOPED_TRACE("at most 1 MiB of answer");
    Platform p;
    // The 30,000 entries from env-10000 on take 41 bytes each with the comma, 1,230,000 in all,
    // which is already more than the 1,048,576 allowed. The answer is then dropped whole, not cut
    // to the names that fit.
    p.server.expect("GET", "/api/v1/environments?scope=mine").json(listing(40000, std::string(20, 'x')));
    EXPECT_EQ(p.world.run(words).out, ":4\n");
  }
  {
    SCOPED_TRACE("two seconds for the whole run");
    Platform p;
    // The listing is small and well formed, so it is the clock that empties the answer. Two steps
    // of 1,500 ms make 3,000, past the 2,000 ms that the run gets at its start.
    p.world.tick = std::chrono::milliseconds(1500);
    p.server.expect("GET", "/api/v1/environments?scope=mine").json(listing(3, ""));
    EXPECT_EQ(p.world.run(words).out, ":4\n");
  }
}

// The tree as the program builds it, each command a person can name with the
// words that name it under the root.
class Commands {
 public:
  Commands() : ctx_(fixture::contextFor(World(), in_, out_, err_)), session_(ctx_), root_(rootCmd(session_)) {}

  // The root comes first, with no words, and each parent comes before its children.
  void each(const std::function<void(const Command&, const std::vector<std::string>&)>& visit) const {
    walk(*root_, {}, visit);
  }

 private:
  static void walk(const Command& command, const std::vector<std::string>& words,
                   const std::function<void(const Command&, const std::vector<std::string>&)>& visit) {
    // A hidden command takes its whole subtree out of the walk.
    if (command.hidden) return;
    visit(command, words);
    for (const auto& child : command.children()) {
      // A copy for each child, so that one sibling's name does not end up in the path of the next.
      std::vector<std::string> longer = words;
      longer.push_back(child->name());
      walk(*child, longer, visit);
    }
  }

  // Members are built in the order declared here, not in the order the constructor lists them: the
  // context needs the streams, the session needs the context and the tree needs the session. Keep
  // this order.
  std::istringstream in_;
  std::ostringstream out_, err_;
  Context ctx_;
  Session session_;
  std::unique_ptr<Command> root_;
};

// The answer that offers these choices, each word after prefix.
std::string offered(const std::vector<Choice>& choices, const std::string& prefix, int directive) {
  // For the choices of --lang with the prefix "--lang=" and directive 4 this gives
  // "--lang=en\tEnglish\n--lang=ar\tArabic\n:4\n". A choice without a description gets no tab.
  std::string out;
  for (const Choice& c : choices) {
    out += prefix + std::string(c.word);
    if (!c.about.empty()) out += "\t" + std::string(c.about);
    out += "\n";
  }
  return out + ":" + std::to_string(directive) + "\n";
}

// A flag that declares its values gets exactly those, in either form of the
// line; one that declares none and names no file gets nothing.
TEST(Complete, EveryFlagOffersTheValuesItDeclares) {
  World w;
  // Counts the flags that declare choices; the check after the walk fails if there were none, as
  // the loop would then have proved little.
  int withChoices = 0;
  Commands().each([&](const Command& command, const std::vector<std::string>& words) {
    for (const Flag* flag : FlagsOf(command)) {
      // A flag with an empty type name takes no value, so there is nothing to complete after it.
      if (flag->hidden || flag->typeName().empty()) continue;
      if (flag->kind == Kind::Environment || flag->kind == Kind::Service) continue;  // asked of the server below
      SCOPED_TRACE(command.path() + " --" + flag->name);
      // The same mapping as offer(), written as the plain numbers the scripts read: 0 for files,
      // 16 for folders, 4 for the rest.
      const int directive = flag->kind == Kind::File ? 0 : flag->kind == Kind::Folder ? 16 : 4;
      std::vector<std::string> args{"__complete"};
      args.insert(args.end(), words.begin(), words.end());
      std::vector<std::string> spaced = args, joined = args;
      // The empty last word leaves the flag waiting for its value, which is the pending branch of
      // answer(); the joined form below goes through the "=" branch instead.
      spaced.insert(spaced.end(), {"--" + flag->name, ""});
      joined.push_back("--" + flag->name + "=");
      EXPECT_EQ(w.run(spaced).out, offered(flag->choices, "", directive));
      EXPECT_EQ(w.run(joined).out, offered(flag->choices, "--" + flag->name + "=", directive));
      if (!flag->choices.empty()) ++withChoices;
    }
  });
  EXPECT_GT(withChoices, 0);
}

// What the first argument of each command names decides what completes it.
TEST(Complete, ArgumentKindsDriveCompletion) {
  // How many commands were checked for each kind of first argument. A kind never met reads as 0 at
  // the end and fails the test there.
  std::map<Kind, int> seen;
  Commands().each([&](const Command& command, const std::vector<std::string>& words) {
    if (!command.runnable() || command.rule == ArgRule::None || command.rawArgs) return;
    if (!command.children().empty() || command.name() == "help") return;  // words that name commands
    SCOPED_TRACE(command.path());
    ++seen[command.argKind];
    Platform p;
    // Only this kind may ask the server; the default case below checks that no request was made.
    if (command.argKind == Kind::Environment) {
      p.server.expect("GET", "/api/v1/environments?scope=mine&workspace=team")
          .json(R"([{"name":"shop-main","phase":"Ready"}])");
    }
    std::vector<std::string> args{"__complete", "-w", "team"};
    args.insert(args.end(), words.begin(), words.end());
    args.push_back("");
    const std::string out = p.world.run(args).out;
    switch (command.argKind) {
      case Kind::Environment:
        EXPECT_EQ(out, "shop-main\tReady\n:4\n");
        break;
      case Kind::Folder:
        EXPECT_EQ(out, ":16\n");
        break;
      case Kind::File:
        EXPECT_EQ(out, ":0\n");
        break;
      // Text and Service arrive here. A service as the first argument has no environment before
      // it, so offer() asks nothing and the declared choices are all that can appear.
      default:
        EXPECT_EQ(out, offered(command.argChoices, "", 4));
        EXPECT_TRUE(p.server.requests().empty());
    }
  });
  EXPECT_GT(seen[Kind::Environment], 0);
  EXPECT_GT(seen[Kind::Folder], 0);
}

}  // namespace
}  // namespace tovra::cmd
