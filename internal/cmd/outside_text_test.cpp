// What a server sends reaches people's terminals only escaped: no control
// sequence in a name, a field or an error can retitle the window, write the
// clipboard, clear the screen, overwrite a line or reorder the text.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "internal/cmd/root.h"
#include "internal/cmd/session.h"
#include "internal/cmd/test_platform.h"

namespace tovra::cmd {
namespace {

// A window title, a carriage return, a line feed, a C1 control sequence
// introducer, a right-to-left override, the end of an isolate (which could
// let a name out of its own in Arabic) and a tab (which could forge a table's
// cell), as a JSON string's content.
constexpr const char* kHostileJSON = R"(\u001b]0;owned\u0007\r\n\u009b2J\u202e\u2069\t)";
// The same as the text output shows it.
constexpr const char* kShown = R"(\u001b]0;owned\u0007\r\n\u009b2J\u202e\u2069\t)";

// reply with every H replaced by value.
std::string fill(std::string reply, const std::string& value) {
  for (size_t at; (at = reply.find("H")) != std::string::npos;) reply.replace(at, 1, value);
  return reply;
}

// The commands that print what the server sent, each with one answer whose
// every text is H.
struct Case {
  std::string name;
  std::vector<std::string> args;
  std::string method, target;
  int status;
  std::string reply;
};

std::vector<Case> textOutputs() {
  const std::string env = R"({"name":"H","workspace":"H","application":"H","owner":"H","phase":"H","namespace":"H",
      "previewUrl":"H","headerRule":"H","expiresAt":"H","profiles":["H"],"problems":["H"],
      "services":[{"name":"H","mode":"H","image":"H","ready":true}])";
  return {
      {"status", {"status", "demo"}, "GET", "/api/v1/environments/team/demo", 200, env + "}"},
      {"status in full mode", {"status", "demo"}, "GET", "/api/v1/environments/team/demo", 200,
       R"({"mode":"full","name":"H","namespace":"n","services":[{"name":"H","url":"H","waiting":"H"},{"host":"H"}]})"},
      {"list", {"list"}, "GET", "/api/v1/environments?scope=mine&workspace=team", 200, "[" + env + "}]"},
      {"env", {"env", "demo"}, "GET", "/api/v1/environments/team/demo", 200,
       R"({"variables":[{"service":"H","name":"H","value":"H","from":"H"},{"service":"s","name":"N","secret":"H"}]})"},
      {"secret list", {"secret", "list", "shop"}, "GET", "/api/v1/workspaces/team/applications/shop/secrets", 200,
       R"({"keys":["H"]})"},
      {"app list", {"app", "list"}, "GET", "/api/v1/workspaces/team/applications", 200,
       R"([{"name":"H","tovra":{"mode":"H"}}])"},
      {"app scan", {"app", "scan", "shop"}, "POST", "/api/v1/workspaces/team/repositories/shop/scan", 200,
       R"({"kind":"H","path":"H","entrypoint":{"service":"H","port":80},"reasons":[{"en":"H"}],
           "services":[{"name":"H","image":"H","dockerfile":"H","language":"H"}],"questions":[{"en":"H"}]})"},
      {"registry list", {"registry", "list"}, "GET", "/api/v1/workspaces/team/registries", 200,
       R"([{"name":"H","url":"H","authKind":"H"}])"},
      {"registry test", {"registry", "test", "r"}, "POST", "/api/v1/workspaces/team/registries/r/test", 200,
       R"({"ok":true,"message":"H"})"},
      {"pod table", {"logs", "demo"}, "GET", "/api/v1/environments/team/demo/pods", 200,
       R"([{"name":"H","status":[{"name":"H","state":"H","lastReason":"H","lastExitCode":1},{"name":"c","reason":"H"}]}])"},
      {"extend", {"extend", "demo"}, "POST", "/api/v1/environments/team/demo/extend", 200, R"({"expiresAt":"H"})"},
      {"error parameters and causes", {"status", "demo"}, "GET", "/api/v1/environments/team/demo", 403,
       R"({"code":"tovra.api.forbidden","params":{"action":"H"},"causes":[{"field":"H","code":"H"}]})"},
      {"unknown error code", {"status", "demo"}, "GET", "/api/v1/environments/team/demo", 400, R"({"code":"H"})"},
      {"a membership key of the signed-in user", {"login", "--token", "a.b.c"}, "GET", "/api/v1/me", 200,
       R"({"email":"e","memberships":{"H":7}})"},
      {"the signed-in user", {"login", "--token", "a.b.c"}, "GET", "/api/v1/me", 200, R"({"email":"H"})"},
      {"down", {"down", "demo", "--yes"}, "DELETE", "/api/v1/environments/team/demo", 404, R"({"code":"H"})"},
      {"secret rm", {"secret", "rm", "shop", "K"}, "DELETE", "/api/v1/workspaces/team/applications/shop/secrets/K",
       404, R"({"code":"H"})"},
      {"secret set", {"secret", "set", "shop", "K=v"}, "PUT", "/api/v1/workspaces/team/applications/shop/secrets/K",
       400, R"({"code":"H"})"},
      {"sync", {"sync", "demo", "--set", "api=img:1"}, "POST", "/api/v1/environments/team/demo/sync", 200,
       env + "}"},
      {"up", {"up", "--name", "demo", "--ref", "main", "--wait=false"}, "POST", "/api/v1/environments", 200, env + "}"},
      {"agent", {"agent", "demo", "why"}, "POST", "/api/v1/environments/team/demo/agent", 200,
       R"({"messages":[{"role":"assistant","content":"c","action":{"tool":"H"}}]})"},
      {"terminal", {"terminal", "demo", "-s", "web"}, "GET",
       "/api/v1/environments/team/demo/terminal?service=web&pod=&container=", 403, R"({"code":"H"})"},
  };
}

// Commands that print nothing a server or a repository sent, or whose
// outside text other tests cover (validate and init: the report tests).
const std::set<std::string> kNoServerText = {
    "tovra completion", "tovra config path", "tovra config set", "tovra help", "tovra version", "tovra schema",
    "tovra validate", "tovra init",
    "tovra logs",                             // the pod table is a case; a stream's lines are the log itself
    "tovra config", "tovra config show",      // TheSavedConfigurationIsShownEscaped
    "tovra mcp",                              // protocol messages: JSON escapes what it carries
};

// The command a line names, as the tree reads it.
std::string commandOf(const Command& root, const std::vector<std::string>& args) {
  const Command* at = &root;
  for (const auto& word : args) {
    const Command* next = nullptr;
    for (const auto& child : at->children()) {
      if (child->name() == word) next = child.get();
    }
    if (next == nullptr) break;
    at = next;
  }
  return at->path();
}

// Walks the tree, so that a new command that prints is covered or said not to.
TEST(OutsideText, EveryCommandIsCovered) {
  std::istringstream in;
  std::ostringstream out, err;
  Context ctx = fixture::contextFor(testutil::World(), in, out, err);
  Session session{ctx};
  auto root = rootCmd(session);
  std::set<std::string> covered = kNoServerText;
  for (const Case& c : textOutputs()) covered.insert(commandOf(*root, c.args));
  std::vector<const Command*> todo{root.get()};
  while (!todo.empty()) {
    const Command* command = todo.back();
    todo.pop_back();
    for (const auto& child : command->children()) todo.push_back(child.get());
    if (!command->runnable() || command->hidden || command == root.get()) continue;
    EXPECT_TRUE(covered.count(command->path())) << command->path() << " prints outside text no test checks";
  }
}

TEST(OutsideText, EveryTextOutputShowsServerTextEscaped) {
  for (const char* lang : {"en", "ar"}) {
    for (const Case& c : textOutputs()) {
      SCOPED_TRACE(c.name + " in " + lang);
      fixture::Platform p;
      p.server.expect(c.method, c.target).status(c.status).json(fill(c.reply, kHostileJSON));
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--lang", lang});
      auto r = p.run(args);
      std::string all = r.out + r.err;
      EXPECT_NE(all.find(kShown), std::string::npos) << all;
      for (std::string raw : {"\x1b", "\x07", "\r", "\xc2\x9b", "\u202e", "\t"}) {
        EXPECT_EQ(all.find(raw), std::string::npos) << all;
      }
      // Every isolate the output opens is closed by the printer, not by the value.
      size_t opened = 0, closed = 0;
      for (std::string_view open : {"\u2066", "\u2067", "\u2068"}) {
        for (size_t at = 0; (at = all.find(open, at)) != std::string::npos; ++at) ++opened;
      }
      for (size_t at = 0; (at = all.find("\u2069", at)) != std::string::npos; ++at) ++closed;
      EXPECT_EQ(opened, closed) << all;
    }
  }
}

// What is typed on the command line reaches messages escaped too.
TEST(OutsideText, TheCommandLineIsShownEscaped) {
  for (std::vector<std::string> args : {std::vector<std::string>{"\x1b]0;x\x07"},
                                        {"validate", "--format", "\x1b[2J"},
                                        {"completion", "\x1b[2J"},
                                        {"help", "\x1b[2J"},
                                        {"list", "--scope", "\x1b[2J\u2069", "--lang", "ar"}}) {
    SCOPED_TRACE(args[0]);
    testutil::World w;
    auto r = w.run(args);
    EXPECT_EQ((r.out + r.err).find('\x1b'), std::string::npos) << r.out << r.err;
  }
}

TEST(OutsideText, TheSavedConfigurationIsShownEscaped) {
  testutil::World w;
  w.dir.write("home/.tovra/config.json", std::string(R"({"server":"https://x","user":")") + kHostileJSON +
                                             R"(","workspace":")" + kHostileJSON + R"("})");
  auto r = w.run({"config", "show"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(kShown), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\x1b"), std::string::npos) << r.out;
}

// Direction marks keep names readable inside Arabic lines; in English they
// would only end up in what people copy and scripts read.
TEST(OutsideText, EnglishOutputHoldsNoDirectionMarks) {
  auto expectNoMarks = [](const testutil::RunResult& r) {
    for (std::string mark : {"\u2066", "\u2069"}) {
      EXPECT_EQ((r.out + r.err).find(mark), std::string::npos) << r.out << r.err;
    }
  };
  for (const Case& c : textOutputs()) {
    SCOPED_TRACE(c.name);
    fixture::Platform p;
    p.server.expect(c.method, c.target).status(c.status).json(fill(c.reply, "name"));
    expectNoMarks(p.run(c.args));
  }
  {
    SCOPED_TRACE("agent");
    fixture::Platform p;
    p.world.input = "y\n";
    p.server.expect("POST", "/api/v1/environments/team/demo/agent")
        .json(R"({"messages":[{"role":"a","content":"c","action":{"tool":"logs"}}],"pending":{"tool":"restart"}})");
    p.server.expect("POST", "/api/v1/environments/team/demo/agent/run").json(R"({"output":"ok"})");
    p.server.expect("POST", "/api/v1/environments/team/demo/agent").json(R"({"messages":[]})");
    expectNoMarks(p.run({"agent", "demo", "why"}));
  }
  {
    SCOPED_TRACE("secret set");
    fixture::Platform p;
    p.server.expect("PUT", "/api/v1/workspaces/team/applications/shop/secrets/K");
    expectNoMarks(p.run({"secret", "set", "shop", "K=v"}));
  }
  {
    SCOPED_TRACE("validate and init");
    testutil::World world;
    world.dir.write("repo/services/api/Dockerfile", "FROM scratch\nEXPOSE 8080\n");
    world.dir.write("repo/.env", "API_KEY=x\nLOG=debug\n");
    std::string repo = world.dir.path() + "/repo";
    auto init = world.run({"init", repo});
    EXPECT_EQ(init.status, 0) << init.err;
    expectNoMarks(init);
    auto validate = world.run({"validate", repo});
    EXPECT_NE(validate.out.find("Services in environment"), std::string::npos) << validate.out << validate.err;
    expectNoMarks(validate);
  }
}

}  // namespace
}  // namespace tovra::cmd
