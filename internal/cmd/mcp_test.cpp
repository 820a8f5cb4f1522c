/*
 * These tests drive the mcp command in-process: each builds JSON-RPC lines, runs the command with
 * them as input and parses what it writes back into JSON for comparison. Most give the whole input
 * up front, so the server stops by itself when the input ends and the output can be read
 * afterwards. Tests that need a signed-in command and a fake API server use Platform and register
 * the replies before the run; the others use a bare World. The cancellation test instead feeds
 * input while the server runs on another thread, because the order of events matters there.
 */
#include "internal/cmd/mcp.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <sstream>
#include <streambuf>

#include <nlohmann/json.hpp>

#include "internal/cmd/root.h"
#include "internal/cmd/test_platform.h"
#include "internal/testutil/fake/server.h"
#include "internal/testutil/runner.h"

namespace tovra::cmd {
namespace {

using nlohmann::json;
using fixture::Platform;

// Builds one message line. dump() without indentation escapes line feeds inside strings, so the
// newline added here is the only one and the message stays on one line, as the server expects.
std::string request(int id, const std::string& method, json params = json::object()) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}}.dump() + "\n";
}

// The tool's own arguments sit one level down, under "arguments" beside "name", and not directly
// in params.
std::string callTool(int id, const std::string& name, json arguments = json::object()) {
  return request(id, "tools/call", {{"name", name}, {"arguments", std::move(arguments)}});
}

// Every line of the output as JSON; a line that is not JSON fails the test.
std::vector<json> messages(const std::string& out) {
  std::vector<json> list;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // The false argument turns exceptions off: a bad line gives a discarded value, which fails the
    // test with the line shown instead of throwing out of the helper. It is still added to the
    // list, so the later counts match the number of lines.
    json message = json::parse(line, nullptr, false);
    EXPECT_FALSE(message.is_discarded()) << "not a protocol message: " << line;
    list.push_back(message);
  }
  return list;
}

// The answer to request id; null when there is none.
json answer(const std::vector<json>& list, int id) {
  for (const json& m : list) {
    // A message without an id reads as null here, and null equals no number, so error replies to
    // unreadable requests are passed over.
    if (m.value("id", json()) == id) return m;
  }
  return nullptr;
}

// Covers both bad input and one good call. An unknown tool is a protocol error with a code, unlike
// a known tool given bad arguments, which answers with a result marked isError.
TEST(Mcp, AnswersTheProtocolAndGoesOnAfterBadLines) {
  struct Case {
    std::string name, line;
    // -1 marks a line from which no id can be taken; its answer must carry a null id.
    int id;
    json expected;  // the "error" member, or the "result" when it has no code
  };
  const std::vector<Case> cases = {
      {"parse error", "{not json\n", -1, {{"code", -32700}, {"message", "Parse error"}}},
      {"not an object", "[1,2]\n", -1, {{"code", -32600}, {"message", "Invalid Request"}}},
      {"no version", R"({"id":7,"method":"ping"})" "\n", 7, {{"code", -32600}, {"message", "Invalid Request"}}},
      {"unknown method", request(8, "resources/list"), 8, {{"code", -32601}, {"message", "Method not found"}}},
      {"unknown tool", callTool(9, "secret_set"), 9, {{"code", -32602}, {"message", "Unknown tool: secret_set"}}},
      {"ping", request(10, "ping"), 10, json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::World world;
    // Each bad line is followed by a ping that must still be answered.
    world.input = c.line + request(99, "ping");
    auto r = world.run({"mcp"});
    EXPECT_EQ(r.status, 0);
    auto list = messages(r.out);
    // Exactly two lines: one answer for the case and one for the ping after it.
    ASSERT_EQ(list.size(), 2u) << r.out;
    // With a null id there is nothing to look up, so the answer is taken by position: the bad line
    // came first. The two branches differ in type, so the result is a copy that the reference
    // keeps alive.
    const json& got = c.id < 0 ? list[0] : answer(list, c.id);
    if (c.id < 0) {
      EXPECT_TRUE(got["id"].is_null());
    }
    // got is const, and operator[] on a const object requires the key to exist, so contains() has
    // to choose the member first.
    EXPECT_EQ(got.contains("error") ? got["error"] : got["result"], c.expected);
    EXPECT_EQ(answer(list, 99)["result"], json::object());
  }
}

// A revision the server knows is echoed back; another one, such as 1999-01-01, is answered with
// 2025-11-25 rather than with an error.
TEST(Mcp, NegotiatesTheRevisionAndSendsNothingForNotifications) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2025-06-18", "2025-06-18"}, {"2024-11-05", "2024-11-05"}, {"2025-11-25", "2025-11-25"},
      {"1999-01-01", "2025-11-25"}, {"", "2025-11-25"}};
  for (const auto& [asked, given] : cases) {
    SCOPED_TRACE(asked);
    testutil::World world;
    world.input = request(1, "initialize", {{"protocolVersion", asked}, {"capabilities", json::object()},
                                            {"clientInfo", {{"name", "t"}, {"version", "1"}}}}) +
                  R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" +
                  R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})" "\n" +
                  R"({"jsonrpc":"2.0","id":3,"result":{}})" "\n";
    auto r = world.run({"mcp"});
    auto list = messages(r.out);
    // Only initialize is answered. The two notifications and the stray reply with id 3 must
    // produce no output, even though the cancellation names a request that was never made.
    ASSERT_EQ(list.size(), 1u) << r.out;
    EXPECT_EQ(list[0]["result"]["protocolVersion"], given);
    EXPECT_EQ(list[0]["result"]["serverInfo"]["name"], "tovra");
    EXPECT_TRUE(list[0]["result"]["capabilities"].contains("tools"));
  }
}

TEST(Mcp, OffersChangingToolsOnlyWhenAllowed) {
  for (bool allow : {false, true}) {
    SCOPED_TRACE(allow);
    testutil::World world;
    world.input = request(1, "tools/list");
    auto r = world.run(allow ? std::vector<std::string>{"mcp", "--allow-changes"} : std::vector<std::string>{"mcp"});
    auto tools = messages(r.out).at(0)["result"]["tools"];
    std::vector<std::string> names;
    for (const json& tool : tools) {
      names.push_back(tool["name"]);
      EXPECT_TRUE(tool["outputSchema"].is_object()) << tool["name"];
      EXPECT_EQ(tool["inputSchema"]["type"], "object");
      // A tool that changes something has to be added to this list as well as to the expected
      // names below, or the readOnlyHint check fails for it.
      bool changes = tool["name"] == "create_environment" || tool["name"] == "sync_environment" ||
                     tool["name"] == "extend_environment" || tool["name"] == "delete_environment";
      EXPECT_EQ(tool["annotations"]["readOnlyHint"], !changes) << tool["name"];
      // A missing destructiveHint counts as false, so the other tools may leave it out, but
      // delete_environment must set it.
      EXPECT_EQ(tool["annotations"].value("destructiveHint", false), tool["name"] == "delete_environment");
    }
    std::vector<std::string> expected = {"list_environments",     "environment_status", "environment_pods",
                                         "environment_logs",      "environment_variables", "validate_project"};
    if (allow) {
      expected.insert(expected.end(),
                      {"create_environment", "sync_environment", "extend_environment", "delete_environment"});
    }
    // Compares order too: the reading tools come first, and --allow-changes appends the four
    // others after them.
    EXPECT_EQ(names, expected);
  }
}

// Calls 1 to 3 check successful results, and calls 4 to 6 check arguments that are refused with a
// message the assistant can act on.
TEST(Mcp, ToolResultsCarryTheJsonOutputWrapped) {
  Platform p;
  p.server.expect("GET", "/api/v1/environments?scope=team&workspace=team")
      .json(R"([{"name":"demo","phase":"Ready"}])");
  p.server.expect("GET", "/api/v1/environments/team/demo").json(R"({"name":"demo","phase":"Ready","owner":"ana"})");
  p.server.expect("GET", "/api/v1/environments/team/demo/pods").json("null");
  p.world.input = callTool(1, "list_environments", {{"scope", "team"}}) +
                  callTool(2, "environment_status", {{"name", "demo"}}) +
                  callTool(3, "environment_pods", {{"name", "demo"}}) +
                  callTool(4, "environment_status", {{"name", "--server=x"}}) +
                  callTool(5, "environment_logs", {{"name", "demo"}, {"service", "api"}, {"tail", 1001}}) +
                  callTool(6, "environment_logs", {{"name", "demo"}});
  auto r = p.run({"mcp"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto list = messages(r.out);
  json listed = answer(list, 1)["result"];
  EXPECT_EQ(listed["structuredContent"]["environments"][0]["name"], "demo");
  // The text content repeats the structured content as JSON, so both forms must parse to the same
  // value.
  EXPECT_EQ(json::parse(listed["content"][0]["text"].get<std::string>()), listed["structuredContent"]);
  EXPECT_EQ(listed["isError"], false);
  EXPECT_EQ(answer(list, 2)["result"]["structuredContent"]["owner"], "ana");
  // The server's null pod list comes out as an empty array under "pods", so a reader needs no
  // special case for it.
  EXPECT_EQ(answer(list, 3)["result"]["structuredContent"], json({{"pods", json::array()}}));
  struct Refusal {
    int id;
    std::string text;
  };
  // Call 4 has a name shaped like a command-line flag, call 5 asks for a tail one above the limit
  // of 1000, and call 6 names neither a service nor a pod.
  for (const Refusal& c : std::vector<Refusal>{
           {4, "argument name is not an environment name: lowercase letters, digits and dashes"},
           {5, "argument tail must be a whole number from 0 to 1000"},
           {6, "give service or pod (environment_pods lists them)"}}) {
    json result = answer(list, c.id)["result"];
    EXPECT_EQ(result["isError"], true) << c.id;
    EXPECT_EQ(result["content"][0]["text"], c.text);
  }
}

TEST(Mcp, SignInErrorsAndSecretsStayOutOfResults) {
  {
    // A bare World has no sign-in, so the call itself fails, but as a tool result and not as a
    // protocol error.
    testutil::World world;
    world.input = callTool(1, "environment_status", {{"name", "demo"}});
    auto r = world.run({"mcp"});
    json result = messages(r.out).at(0)["result"];
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(result["content"][0]["text"], "not signed in: run tovra login");
  }
  {
    // A token short enough to stand inside other text is hidden in the
    // values alone: the record stays whole.
    Platform p;
    // The token equals the owner's value, so the owner must come back as [token] while the phase
    // beside it is unchanged.
    p.world.env["TOVRA_TOKEN"] = "ana";
    p.server.expect("GET", "/api/v1/environments/team/demo").json(R"({"name":"demo","phase":"Ready","owner":"ana"})");
    p.world.input = callTool(1, "environment_status", {{"name", "demo"}});
    json result = messages(p.run({"mcp"}).out).at(0)["result"];
    EXPECT_EQ(result["structuredContent"]["owner"], "[token]");
    EXPECT_EQ(result["structuredContent"]["phase"], "Ready");
  }
  Platform p;
  p.world.env["TOVRA_TOKEN"] = "s3cret-token-value";
  // The path is put into the server's error below, as the "max" parameter, to show that it is
  // replaced by [configuration file] just as the token in "requested" is replaced by [token].
  p.world.env["TOVRA_CONFIG"] = p.world.dir.path() + "/conf/tovra.json";
  p.server.expect("GET", "/api/v1/environments/team/demo")
      .status(422)
      .json(R"({"code":"tovra.api.admission","causes":[{"field":"spec.ttl","code":"tovra.env.ttl.exceedsMax",
               "params":{"requested":"s3cret-token-value","max":")" + p.world.dir.path() + R"(/conf/tovra.json"}}]})");
  p.world.input = callTool(1, "environment_status", {{"name", "demo"}});
  auto r = p.run({"mcp"});
  // Searches the whole output and not only the result's text, so a copy in another member would be
  // caught too.
  EXPECT_EQ(r.out.find("s3cret-token-value"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("/conf/tovra.json"), std::string::npos) << r.out;
  json result = messages(r.out).at(0)["result"];
  EXPECT_EQ(result["isError"], true);
  EXPECT_EQ(result["content"][0]["text"],
            "Error: The platform rejected the request. See the details.\n"
            "  - Requested TTL [token] exceeds the team maximum [configuration file]. (spec.ttl)");
}

TEST(Mcp, CutsLongResultsWithANoteOnHowToNarrowThem) {
  Platform p;
  // With its newline each line is 100 bytes, so the loop stops at 1311 lines, or 131100 bytes,
  // just past twice the 65536-byte limit.
  std::string line(99, 'x');
  std::string log;
  while (log.size() < 2 * kMcpMaxResultText) log += line + "\n";
  p.server.expect("GET", "/api/v1/environments/team/demo/logs?follow=false&service=api&tail=1000").text(log);
  p.server.expect("GET", "/api/v1/environments/team/demo/logs?follow=false&service=api&tail=5").text("xx\n");
  p.world.input = callTool(1, "environment_logs", {{"name", "demo"}, {"service", "api"}, {"tail", 1000}}) +
                  callTool(2, "environment_logs", {{"name", "demo"}, {"service", "api"}, {"tail", 5}});
  auto r = p.run({"mcp"});
  auto list = messages(r.out);
  json cut = answer(list, 1)["result"];
  std::string text = cut["content"][0]["text"];
  // The limit covers the note as well, so the log itself must be cut somewhat shorter than 64 KiB.
  EXPECT_LE(text.size(), kMcpMaxResultText);
  EXPECT_TRUE(text.ends_with("\n[cut at 64 KiB: narrow it with tail, grep, service, pod or container]")) << text.substr(text.size() - 200);
  // A cut result carries text alone and is marked as an error, while the short log of call 2 keeps
  // its structured form.
  EXPECT_FALSE(cut.contains("structuredContent"));
  EXPECT_EQ(cut["isError"], true);
  EXPECT_EQ(answer(list, 2)["result"]["structuredContent"], json({{"log", "xx\n"}}));
}

TEST(Mcp, ValidatesOnlyFoldersInsideTheWorkingFolder) {
  testutil::World world;
  std::string repo = world.dir.path() + "/work";
  world.workdir = repo;
  world.dir.write("work/tovra/tovra.yaml", "mode: shared\n");
  // The link lies inside the working folder but leads to its parent, so "up" must be refused after
  // links are resolved, although its name looks harmless. "tovra/.." is the opposite case: it
  // resolves to the working folder itself and is accepted.
  world.dir.link(world.dir.path(), "work/up");
  world.input = callTool(1, "validate_project", {{"folder", "../"}}) +
                callTool(2, "validate_project", {{"folder", "/etc"}}) +
                callTool(3, "validate_project") + callTool(4, "validate_project", {{"folder", "tovra/.."}}) +
                callTool(5, "validate_project", {{"folder", "up"}});
  auto r = world.run({"mcp"});
  auto list = messages(r.out);
  for (int id : {1, 2, 5}) {
    EXPECT_EQ(answer(list, id)["result"]["content"][0]["text"],
              "argument folder must be a folder inside the current working folder");
  }
  for (int id : {3, 4}) {
    json result = answer(list, id)["result"];
    EXPECT_TRUE(result["structuredContent"].contains("mode")) << result.dump();
    EXPECT_TRUE(result["structuredContent"].contains("problems"));
  }
}

// Input that a test feeds line by line while the server reads it.
class FeedBuf : public std::streambuf {
 public:
  // Called from the test's thread while the server's thread may be waiting in underflow().
  void feed(const std::string& text) {
    std::lock_guard lock(mu_);
    pending_ += text;
    cv_.notify_all();
  }
  // Text fed before closing is still delivered: underflow() reports the end only once nothing is
  // pending.
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

 protected:
  // Runs when the reader has used up its current text, and blocks until more is fed or the input
  // is closed.
  int_type underflow() override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !pending_.empty() || closed_; });
    if (pending_.empty()) return traits_type::eof();
    // The get area points into current_, which only the reader touches, so a later feed() can grow
    // pending_ without moving characters that are still being read.
    current_.swap(pending_);
    pending_.clear();
    setg(current_.data(), current_.data(), current_.data() + current_.size());
    // The conversion keeps a byte of 0x80 or above from being taken for the end of input where
    // char is signed.
    return traits_type::to_int_type(current_[0]);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string pending_, current_;
  bool closed_ = false;
};

// Runs the same steps for a plain request and for a log stream. The log call gives no tail, so its
// target also fixes the default of 200.
TEST(Mcp, ACancelledCallIsAbortedAtOnceNeverAnsweredAndTheServerGoesOn) {
  struct Case {
    std::string name, target, call;
  };
  const std::vector<Case> cases = {
      {"a request", "/api/v1/environments/team/demo", callTool(2, "environment_status", {{"name", "demo"}})},
      {"a stream", "/api/v1/environments/team/demo/logs?follow=false&service=api&tail=200",
       callTool(2, "environment_logs", {{"name", "demo"}, {"service", "api"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Platform p;
    auto held = p.server.expect("GET", c.target).json(R"({"name":"demo","phase":"Ready"})").hold();
    FeedBuf feed;
    std::istream in(&feed);
    fixture::WatchedBuf watched;
    std::ostream out(&watched);
    std::ostringstream err;
    Context ctx = fixture::contextFor(p.world, in, out, err);
    // The server needs its own thread because it blocks on the input while this thread plays the
    // client.
    auto done = std::async(std::launch::async, [&] { return Execute(ctx, {"mcp", "-w", "team"}); });
    feed.feed(c.call);
    // The cancellation must find the call under way, so it is sent only after the request has
    // reached the fake server.
    ASSERT_TRUE(held.waitArrived());
    feed.feed(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2,"reason":"t"}})" "\n" +
              request(3, "ping"));
    // The held answer is never released: only an aborted call lets the ping through.
    EXPECT_TRUE(held.waitClientGone()) << "the request under way is not aborted";
    EXPECT_TRUE(watched.waitFor(R"("id":3)")) << "the server is still busy with the cancelled call";
    held.release();
    // Ending the input is what lets the server return; done.get() would otherwise wait forever.
    feed.close();
    EXPECT_EQ(done.get(), 0);
    auto list = messages(watched.shown());
    EXPECT_TRUE(answer(list, 2).is_null()) << watched.shown();
    // The ping's answer is the only line: the cancelled call gets neither a result nor an error.
    EXPECT_EQ(list.size(), 1u);
  }
}

}  // namespace
}  // namespace tovra::cmd
