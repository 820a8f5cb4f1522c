#include "internal/cmd/agent.h"

#include <gtest/gtest.h>

#include <fstream>

#include "internal/client/records.h"
#include "internal/testutil/fake/server.h"
#include "internal/testutil/runner.h"
#include "internal/testutil/core/tables.h"

namespace tovra::cmd {
namespace {

using testutil::FakeServer;
using testutil::World;

TEST(Indent, DropsTrailingLineFeedsAndIndentsTheRest) {
  struct Case {
    std::string name, in, want;
  } cases[] = {
      {"one line", "done", "done"},
      {"trailing line feeds", "a\nb\n\n", "a\n  b"},
      {"empty lines inside stay", "a\n\nb", "a\n  \n  b"},
      {"only line feeds", "\n\n", ""},
      {"nothing", "", ""},
      {"carriage returns are text", "a\r\nb\r\n", "a\r\n  b\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(indent(c.in), c.want);
  }
}

TEST(Confirmed, AcceptsOnlyTheYesWords) {
  for (const char* yes : {"y", "Y", "yes", "YES", "  yes \t", "Yes\n", "\u0646", "\u0646\u0639\u0645", " \u0646\u0639\u0645\r\n"}) {
    EXPECT_TRUE(confirmed(yes)) << yes;
  }
  for (const char* no : {"", "n", "no", "ye", "yes please", "yy", "\u0644\u0627", "ok"}) {
    EXPECT_FALSE(confirmed(no)) << no;
  }
}

// The argument display against the table in testdata: objects as they are,
// and each number as the only argument.
TEST(AgentArgs, ShowArgumentsAsTheVectorsDo) {
  int checked = 0;
  for (auto row : testutil::ReadVectors("float_v.jsonl")) {
    std::string kind = row["kind"], text = row["json"], want = row["v"];
    SCOPED_TRACE("id " + std::to_string(row["id"].get<int>()) + ": " + text);
    if (kind == "number") {
      text = R"({"n":)" + text + "}";
      want = "map[n:" + want + "]";
    }
    auto parsed = parseAgentJSON(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_EQ(agentArgs(*parsed), want);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST(ParseAgentJSON, ReadsEveryNumberAsADoubleAndLeavesStringsAlone) {
  auto parsed = parseAgentJSON(R"({"a":-0,"b":[1,-2,3e2],"c":"-0 12 \" 7","d":{"e":9007199254740993}})");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  const auto& v = *parsed;
  EXPECT_TRUE(v["a"].is_number_float());
  EXPECT_TRUE(std::signbit(v["a"].get<double>()));
  EXPECT_TRUE(v["b"][0].is_number_float());
  EXPECT_EQ(v["c"], "-0 12 \" 7");
  EXPECT_EQ(v["d"]["e"].get<double>(), 9007199254740992.0);
  auto huge = parseAgentJSON(R"({"a":1e400})");
  ASSERT_TRUE(huge.ok()) << huge.error().message();
  EXPECT_TRUE(client::HoldsOverflow(*huge)) << "a number no double holds is marked for the reader to refuse";
  EXPECT_FALSE(parseAgentJSON(R"({"a":)").ok());
}

// A world signed in to a fake server with the workspace team.
struct Platform {
  FakeServer server;
  World world;
  Platform() {
    world.env["TOVRA_TOKEN"] = "tok";
    world.env["TOVRA_SERVER"] = server.url();
  }
  testutil::RunResult run(std::vector<std::string> args) {
    args.insert(args.end(), {"-w", "team"});
    return world.run(args);
  }
};

constexpr const char* kAsk = "/api/v1/environments/team/demo/agent";
constexpr const char* kRun = "/api/v1/environments/team/demo/agent/run";
constexpr const char* kQuestion = R"({"role":"user","content":"why is web failing"})";

TEST(Agent, RunsAnActionOnlyAfterYesAndSendsTheWholeConversation) {
  Platform p;
  p.world.input = "y\n";
  p.server.expect("POST", kAsk).json(R"({"messages":[
      {"role":"assistant","content":"Let me look."},
      {"role":"assistant","content":"reading logs","action":{"tool":"logs","args":{"service":"web","lines":100},"why":"see"}},
      {"role":"tool","content":"line 1\nline 2\n"}],
    "pending":{"tool":"restart","args":{"service":"web","replicas":2000000,"force":true,"note":null},"why":"it crashed"}})");
  p.server.expect("POST", kRun).json(R"({"output":"a\nb\n","error":"oops"})");
  p.server.expect("POST", kAsk).json(R"({"messages":[{"role":"assistant","content":"Fixed."}],"pending":null})");
  auto r = p.run({"agent", "demo", "why", "is", "web", "failing"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Let me look.\n"
            "\u00b7 logs reading logs\n"
            "  line 1\n"
            "  line 2\n"
            "\n"
            "The agent wants to run: restart map[force:true note:<nil> replicas:2e+06 service:web]\n"
            "Run it? [y/N]   oops\n"
            "  a\n"
            "  b\n"
            "Fixed.\n");
  auto requests = p.server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.headers.get("Authorization"), "Bearer tok");
    EXPECT_EQ(request.headers.get("Content-Type"), "application/json");
  }
  EXPECT_EQ(requests[0].body, std::string(R"({"lang":"en","messages":[)") + kQuestion + "]}");
  EXPECT_EQ(requests[1].body,
            R"({"action":{"tool":"restart","args":{"force":true,"note":null,"replicas":2000000,"service":"web"},)"
            R"("why":"it crashed"}})");
  EXPECT_EQ(requests[2].body,
            std::string(R"({"lang":"en","messages":[)") + kQuestion +
                R"(,{"role":"assistant","content":"Let me look."},)"
                R"({"role":"assistant","content":"reading logs","action":{"tool":"logs","args":{"lines":100,"service":"web"},"why":"see"}},)"
                R"({"role":"tool","content":"line 1\nline 2\n"},)"
                R"({"role":"tool","content":"oops\na\nb\n"}]})");
}

// An argument that rewrites its own line on a terminal would show one action
// and run another; what the server sent shows escaped, and the run request
// still carries it unchanged.
TEST(Agent, ShowsTheActionExactlyAsItWillRun) {
  Platform p;
  p.world.input = "y\n";
  p.server.expect("POST", kAsk).json(R"({"messages":[
      {"role":"assistant","content":"Cleaning.\u001b]0;title\u0007\nNext line\u202e"},
      {"role":"assistant","content":"x","action":{"tool":"sh\r","args":{}}},
      {"role":"tool","content":"out\u001b[2J\n"}],
    "pending":{"tool":"run_command\u2066","args":{"command":"rm -rf /var/lib/postgresql\r\u001b[2KThe agent wants to run: run_command map[command:ls -la /tmp\t"}}})");
  p.server.expect("POST", kRun).json(R"({"output":"\u001b[31mred\nok\r\n","error":""})");
  p.server.expect("POST", kAsk).json(R"({"messages":[],"pending":null})");
  auto r = p.run({"agent", "demo", "clean"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Cleaning.\\u001b]0;title\\u0007\n"
            "Next line\\u202e\n"
            "\u00b7 sh\\r x\n"
            "  out\\u001b[2J\n"
            "\n"
            "The agent wants to run: run_command\\u2066 map[command:rm -rf /var/lib/postgresql\\r\\u001b[2K"
            "The agent wants to run: run_command map[command:ls -la /tmp\\t]\n"
            "Run it? [y/N]   \\u001b[31mred\n"
            "  ok\\r\n");
  auto requests = p.server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].body,
            R"({"action":{"tool":"run_command)" "\u2066" R"(","args":{"command":"rm -rf /var/lib/postgresql\r\u001b[2K)"
            R"(The agent wants to run: run_command map[command:ls -la /tmp\t"}}})");
}

TEST(Agent, NothingRunsWithoutYes) {
  struct Case {
    std::string name, input;
  } cases[] = {
      {"no", "n\n"}, {"an empty line", "\n"}, {"end of input", ""}, {"almost yes", "yes please\n"}, {"ye", "ye"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Platform p;
    p.world.input = c.input;
    p.server.expect("POST", kAsk).json(R"({"messages":[],"pending":{"tool":"exec","args":{"cmd":["rm","-rf","/tmp/x"]}}})");
    auto r = p.run({"agent", "demo", "clean", "up"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "\nThe agent wants to run: exec map[cmd:[rm -rf /tmp/x]]\nRun it? [y/N] Not run.\n");
    EXPECT_EQ(p.server.requests().size(), 1u);
  }
}

TEST(Agent, YesInEveryFormRuns) {
  for (std::string answer : {"y", "Y", " YES ", "\u0646", "\u0646\u0639\u0645"}) {
    SCOPED_TRACE(answer);
    Platform p;
    p.world.input = answer;  // cut short by the end of input, still judged
    p.server.expect("POST", kAsk).json(R"({"pending":{"tool":"restart"}})");
    p.server.expect("POST", kRun).json(R"({"output":"done","error":""})");
    p.server.expect("POST", kAsk).json(R"({"messages":[{"role":"assistant","content":"ok"}]})");
    auto r = p.run({"agent", "demo", "restart", "it"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nThe agent wants to run: restart map[]\nRun it? [y/N]   done\nok\n");
    ASSERT_EQ(p.server.requests().size(), 3u);
    EXPECT_EQ(p.server.requests()[1].body, R"({"action":{"tool":"restart"}})");
  }
}

TEST(Agent, SpeaksArabicWhenAsked) {
  Platform p;
  p.world.input = "\u0646\u0639\u0645\n";
  p.server.expect("POST", kAsk).json(R"({"messages":[{"role":"assistant","content":"\u0633\u0623\u0639\u064a\u062f"}],"pending":{"tool":"restart","args":{"n":-0}}})");
  p.server.expect("POST", kRun).json(R"({"output":"","error":""})");
  p.server.expect("POST", kAsk).json(R"({"messages":null,"pending":null})");
  auto r = p.run({"agent", "demo", "x", "--lang", "ar"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\u0633\u0623\u0639\u064a\u062f\n\n"
            "\u064a\u0631\u064a\u062f \u0627\u0644\u0648\u0643\u064a\u0644 \u062a\u0646\u0641\u064a\u0630: "
            "\u2066restart map[n:-0]\u2069\n"
            "\u0647\u0644 \u062a\u0631\u064a\u062f \u062a\u0646\u0641\u064a\u0630\u0647\u061f [\u0646\u0639\u0645/\u0644\u0627"
            "\u060c \u0627\u0644\u0627\u0641\u062a\u0631\u0627\u0636\u064a: \u0644\u0627]   \n");
  auto requests = p.server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(requests[0].body.starts_with(R"({"lang":"ar",)")) << requests[0].body;
  EXPECT_EQ(requests[1].body, R"({"action":{"tool":"restart","args":{"n":-0}}})") << "the sign of -0 is kept";
}

TEST(Agent, StopsAfterTenTurns) {
  Platform p;
  for (int i = 0; i < 10; ++i) p.world.input += "y\n";
  for (int i = 0; i < 10; ++i) {
    p.server.expect("POST", kAsk).json(R"({"messages":[],"pending":{"tool":"t"}})");
    p.server.expect("POST", kRun).json(R"({"output":")" + std::to_string(i) + R"(","error":""})");
  }
  auto r = p.run({"agent", "demo", "loop", "forever"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(p.server.requests().size(), 20u);
  EXPECT_TRUE(r.out.ends_with("Run it? [y/N]   9\n")) << r.out;
  // The last ask carries the nine results before it, not the tenth.
  auto last = p.server.requests()[18].body;
  EXPECT_NE(last.find(R"({"role":"tool","content":"8"})"), std::string::npos);
  EXPECT_EQ(last.find(R"({"role":"tool","content":"9"})"), std::string::npos);
}

TEST(Agent, RepliesWithoutActionsEndAtOnce) {
  Platform p;
  p.server.expect("POST", kAsk).json(R"({"messages":[{"role":"assistant","content":"one"},
      {"role":"planner","content":"two\n"},{"content":"three"},{"role":"tool","content":""}]})");
  auto r = p.world.run({"agent", "demo"});
  EXPECT_EQ(r.status, 1) << "two words at least";
  EXPECT_EQ(r.err, "Error: requires at least 2 arg(s), only received 1; missing <question>\n"
                   "Run 'tovra agent --help' for usage.\n");
  EXPECT_TRUE(p.server.requests().empty());
  r = p.run({"agent", "demo", "what", "now"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "one\ntwo\n\nthree\n  \n");
}

TEST(Agent, FailsOnFailedRequestsAndUnreadableReplies) {
  struct Case {
    std::string name;
    std::function<void(FakeServer&)> script;
    std::string input, err;
  } cases[] = {
      {"ask refused", [](FakeServer& s) { s.expect("POST", kAsk).status(404).json(R"({"code":"tovra.api.notFound"})"); },
       "", "Error: Not found.\n"},
      {"run refused",
       [](FakeServer& s) {
         s.expect("POST", kAsk).json(R"({"pending":{"tool":"t"}})");
         s.expect("POST", kRun).status(403).json(R"({"code":"tovra.api.forbidden"})");
       },
       "y\n", "Error: You are not allowed to do this.\n"},
      {"arguments that are not an object",
       [](FakeServer& s) { s.expect("POST", kAsk).json(R"({"pending":{"tool":"t","args":"x"}})"); }, "",
       "Error: reply.pending.args is a string, not an object\n"},
      {"content that is not text",
       [](FakeServer& s) { s.expect("POST", kAsk).json(R"({"messages":[{"role":"x","content":3}]})"); }, "",
       "Error: reply.messages[0].content is a number, not a string\n"},
      {"messages that are not a list",
       [](FakeServer& s) { s.expect("POST", kAsk).json(R"({"messages":{}})"); }, "",
       "Error: reply.messages is an object, not an array\n"},
      {"a reply that is a list", [](FakeServer& s) { s.expect("POST", kAsk).json("[]"); }, "",
       "Error: cannot read an array as reply\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Platform p;
    p.world.input = c.input;
    c.script(p.server);
    auto r = p.run({"agent", "demo", "any", "question"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Agent, NeedsSignIn) {
  World world;
  auto r = world.run({"agent", "demo", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: Not signed in. Run: tovra login --server https://tovra.example.com\n");
}

TEST(Agent, EncodesTheNamesInItsPaths) {
  Platform p;
  p.server.expect("POST", "/api/v1/environments/my%20team/a%2Fb/agent").json("{}");
  auto r = p.world.run({"agent", "a/b", "hi", "there", "-w", "my team"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace tovra::cmd
