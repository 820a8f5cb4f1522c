/*
 * Runs the logs command end to end through Execute against a fake server and checks the exit
 * status, both outputs and the queries that were sent. A test scripts the server's replies on a
 * Platform first, then starts the command through Runner, which returns when it is done, or
 * through Background, which runs it on a thread while the test feeds open streams piece by piece.
 * Streams opened together reach the server in no fixed order, so many tests accept any log request
 * and compare sorted lines and queries. What a Background run leaves in status and err may be read
 * only after join().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "internal/cmd/logs.h"
#include "internal/cmd/root.h"
#include "internal/cmd/test_platform.h"

namespace tovra::cmd {
namespace {

using fixture::Platform;

// The workspace "team" in these paths matches the "-w team" that both helpers append. Tests add
// the exact query after the question mark, so the order of keys in logsQuery matters to them.
const std::string kLogs = "/api/v1/environments/team/demo/logs?";
const std::string kPods = "/api/v1/environments/team/demo/pods";

struct Run {
  // Starts at -1 so that a run without a result cannot pass for success.
  int status = -1;
  std::string out, err;
};

// A run with its own context: a terminal or not, and no wait between looks at
// the pod table.
struct Runner {
  Platform& p;
  bool terminal = false;

  // Each call has its own streams and context but shares the Platform, so one test can run the
  // command twice against the same server, as the test of the stream limit does.
  Run operator()(std::vector<std::string> args) const {
    std::ostringstream out, err;
    std::istringstream in;
    Context ctx = fixture::contextFor(p.world, in, out, err);
    ctx.stdoutIsTerminal = terminal;
    ctx.pollInterval = std::chrono::milliseconds(0);
    args.insert(args.end(), {"-w", "team"});
    Run r;
    r.status = Execute(ctx, args);
    r.out = out.str();
    r.err = err.str();
    return r;
  }
};

// A run on its own thread, whose output the test watches as it comes.
struct Background {
  // The order of the members matters: out is built on watched, and ctx is built from in, out and
  // err, so these must exist first. The thread is started in the constructor's body, when all of
  // them are ready.
  fixture::WatchedBuf watched;
  std::ostream out{&watched};
  std::ostringstream err;  // read only after join()
  std::istringstream in;
  Context ctx;
  // Written by the thread; join() is what makes reading it from the test sound.
  int status = -1;
  std::thread thread;

  Background(Platform& p, std::vector<std::string> args) : ctx(fixture::contextFor(p.world, in, out, err)) {
    ctx.pollInterval = std::chrono::milliseconds(0);
    args.insert(args.end(), {"-w", "team"});
    // args is captured by copy, because the constructor's parameter is gone while the thread still
    // runs.
    thread = std::thread([this, args] { status = Execute(ctx, args); });
  }
  // Destroying a std::thread that was not joined ends the process, so a failed ASSERT that leaves
  // a test early must still join. Declared after the Platform, the run is also over before the
  // server goes away.
  ~Background() { join(); }
  void join() {
    // Lets the destructor follow an explicit join() without joining twice.
    if (thread.joinable()) thread.join();
  }
};

// Lines of text, sorted: streams read at once come out in any order between
// sources, each line whole.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the line feed but keeps a carriage return, so "hello\r" stays visible in
  // comparisons, while a missing line feed at the end of the text does not show.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Accepts the next request to the logs endpoint, whichever stream sends it.
testutil::Reply anyLogs(testutil::FakeServer& server) {
  // The path comes without the query, so requests for the pod table do not match and need their
  // own expectation.
  return server.expectIf("a log stream", [](const testutil::Request& r) { return r.path().ends_with("/logs"); });
}

// The queries of every log request, sorted.
std::vector<std::string> logQueries(const testutil::FakeServer& server) {
  std::vector<std::string> queries;
  for (const auto& r : server.requests()) {
    if (r.path().ends_with("/logs")) queries.push_back(r.query());
  }
  std::sort(queries.begin(), queries.end());
  return queries;
}

// Of five containers three are streamed: migrate is an init container and db is waiting. Two
// streams share the pod api-7d9f4, so their labels carry the container, while web-1 stands alone
// and shows just the pod.
TEST(LogsMany, EveryRunningContainerOfThePodTable) {
  Platform p;
  p.server.expect("GET", kPods).json(R"([
    {"name":"api-7d9f4","status":[
      {"name":"migrate","init":true,"state":"terminated"},
      {"name":"api","state":"running"},
      {"name":"proxy","state":"running"}]},
    {"name":"web-1","status":[{"name":"web","state":"running"}]},
    {"name":"db-0","status":[{"name":"db","state":"waiting"}]}])");
  for (int i = 0; i < 3; ++i) anyLogs(p.server).text("hello\r\nlast without a line feed");
  auto r = Runner{p}({"logs", "demo", "--all", "--tail", "5", "--timestamps"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(logQueries(p.server),
            (std::vector<std::string>{
                "container=api&follow=false&pod=api-7d9f4&tail=5&timestamps=true",
                "container=proxy&follow=false&pod=api-7d9f4&tail=5&timestamps=true",
                "container=web&follow=false&pod=web-1&tail=5&timestamps=true"}));
  // Labels are padded to the widest, "api-7d9f4/proxy" with 15 columns, so "web-1" gets 10 spaces
  // before " | ". Without --grep or --json the carriage return stays, and a last line without a
  // line feed gets one.
  EXPECT_EQ(sortedLines(r.out), (std::vector<std::string>{
                                    "api-7d9f4/api   | hello\r",
                                    "api-7d9f4/api   | last without a line feed",
                                    "api-7d9f4/proxy | hello\r",
                                    "api-7d9f4/proxy | last without a line feed",
                                    "web-1           | hello\r",
                                    "web-1           | last without a line feed",
                                }));
}

// With -c the name alone decides, so terminated init containers are streamed as well. The api
// container of pod a is not among the targets, so the label is the bare pod name.
TEST(LogsMany, AContainerNameTakesInitContainersToo) {
  Platform p;
  p.server.expect("GET", kPods).json(R"([
    {"name":"a","status":[{"name":"migrate","init":true,"state":"terminated"},{"name":"api","state":"running"}]},
    {"name":"b","status":[{"name":"migrate","init":true,"state":"terminated"}]}])");
  for (int i = 0; i < 2; ++i) anyLogs(p.server).text("done\n");
  auto r = Runner{p}({"logs", "demo", "--all", "-c", "migrate"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(logQueries(p.server), (std::vector<std::string>{"container=migrate&follow=false&pod=a&tail=200",
                                                            "container=migrate&follow=false&pod=b&tail=200"}));
  EXPECT_EQ(sortedLines(r.out), (std::vector<std::string>{"a | done", "b | done"}));
}

// A waiting container is no target, which is a success and not an error. Under --json the message
// is left out, so that a program reading the output meets log lines or nothing.
TEST(LogsMany, NothingRunning) {
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    Platform p;
    p.server.expect("GET", kPods).json(R"([{"name":"db-0","status":[{"name":"db","state":"waiting"}]}])");
    std::vector<std::string> args = {"logs", "demo", "--all"};
    if (json) args.push_back("--json");
    auto r = Runner{p}(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, json ? "" : "no container of this environment is running\n");
  }
}

// Two streams send long lines in small pieces, taking turns: every line comes
// out whole behind its own source.
TEST(LogsMany, LinesAreNeverCutOrMixed) {
  Platform p;
  auto first = anyLogs(p.server).stream();
  auto second = anyLogs(p.server).stream();
  Background run(p, {"logs", "demo", "-s", "api,worker", "-f"});
  if (!first.waitStarted() || !second.waitStarted()) {
    // Without this, join() in the destructor would wait for streams that never end.
    p.server.stop();  // ends the run
    FAIL() << "the streams were never asked for";
  }
  auto requests = p.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Requests are answered in the order they arrive, so the query of the first one tells which
  // handle feeds which service.
  bool apiFirst = requests[0].query() == "follow=true&service=api&tail=200";
  auto& api = apiFirst ? first : second;
  auto& worker = apiFirst ? second : first;
  std::string a(5000, 'a'), w(5000, 'w');
  // Each line of 5000 bytes arrives in five pieces of 1000, alternating between the streams, so
  // both have an unfinished line at the same time. This would mix them if the rest were not kept
  // per source.
  for (int turn = 0; turn < 3; ++turn) {
    for (size_t at = 0; at < a.size(); at += 1000) {
      api.write(a.substr(at, 1000));
      worker.write(w.substr(at, 1000));
    }
    api.write("\n");
    worker.write(std::to_string(turn) + "\n");
    // The turn number makes each worker line different, so this wait cannot be met by the line of
    // an earlier turn.
    EXPECT_TRUE(run.watched.waitFor("worker | " + w + std::to_string(turn) + "\n"));
  }
  // Without --all the command ends once its last stream has ended, so both must end before join().
  api.end();
  worker.end();
  run.join();
  EXPECT_EQ(run.status, 0) << run.err.str();
  // "api" is padded to the six columns of "worker".
  std::vector<std::string> want = {"api    | " + a, "api    | " + a, "api    | " + a,
                                   "worker | " + w + "0", "worker | " + w + "1", "worker | " + w + "2"};
  EXPECT_EQ(sortedLines(run.watched.shown()), want);
  EXPECT_EQ(logQueries(p.server), (std::vector<std::string>{"follow=true&service=api&tail=200",
                                                            "follow=true&service=worker&tail=200"}));
}

TEST(LogsMany, ColorsOnlyOnATerminal) {
  const std::string plain = "api | GET /health 200\n";
  const std::string colored = "\x1b[36mapi |\x1b[0m GET /health 200\n";
  // The cases cover the three modes: auto needs a terminal and an empty NO_COLOR, always looks at
  // neither, and never wins on a terminal.
  struct Case {
    std::string name;
    bool terminal;
    std::string noColor, flag, want;
  } cases[] = {
      {"a pipe", false, "", "", plain},
      {"a terminal", true, "", "", colored},
      {"a terminal with NO_COLOR", true, "1", "", plain},
      {"always wins over NO_COLOR", true, "1", "always", colored},
      {"always on a pipe", false, "", "always", colored},
      {"never on a terminal", true, "", "never", plain},
      {"auto on a terminal", true, "", "auto", colored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Platform p;
    if (!c.noColor.empty()) p.world.env["NO_COLOR"] = c.noColor;
    p.server.expect("GET", kLogs + "follow=false&service=api&tail=200").text("GET /health 200\n");
    // The trailing comma sends a single service through the merging code: the empty name after it
    // is dropped, but the comma is what manyStreams looks for.
    std::vector<std::string> args = {"logs", "demo", "-s", "api,"};
    if (!c.flag.empty()) args.insert(args.end(), {"--color", c.flag});
    auto r = Runner{p, c.terminal}(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
  }
  Platform p;
  // The color is checked before anything is requested, so the server needs no expectation here.
  auto r = Runner{p}({"logs", "demo", "-s", "api,web", "--color", "sometimes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: --color takes auto, always or never, not sometimes\n");
}

// The pod's name goes through the printer, which turns its escape byte into visible text, while
// the log line keeps its own bytes. --color never on a terminal makes sure the escapes seen in the
// output come from the log.
TEST(LogsMany, AnEscapedSourceAndAnUnchangedLine) {
  Platform p;
  p.server.expect("GET", kPods).json(R"([{"name":"x\u001b[31m","status":[{"name":"c","state":"running"}]}])");
  anyLogs(p.server).text("\x1b[1mbold\x1b[0m\n");
  auto r = Runner{p, true}({"logs", "demo", "--all", "--color", "never"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "x\\u001b[31m | \x1b[1mbold\x1b[0m\n");
}

TEST(LogsMany, JSONLines) {
  Platform p;
  for (int i = 0; i < 2; ++i) anyLogs(p.server).text("a <b>\r\nsecond\n");
  // "B" matches "a <b>" because case is ignored, and "second" is dropped. The container comes from
  // -c, since a target from a list of services has none of its own, and the terminal adds no color
  // to JSON.
  auto r = Runner{p, true}({"logs", "demo", "-s", "api,web", "-c", "main", "--json", "--grep", "B"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sortedLines(r.out),
            (std::vector<std::string>{
                R"({"service":"api","pod":"","container":"main","line":"a \u003cb\u003e"})",
                R"({"service":"web","pod":"","container":"main","line":"a \u003cb\u003e"})"}));
}

TEST(LogsMany, GrepKeepsItsRulesOnEveryStream) {
  Platform p;
  // Covers a carriage return that must go, an upper-case match, and a line outside ASCII that must
  // not match. The other stream ends in a match without a line feed, which is filtered when the
  // stream ends.
  anyLogs(p.server).text("db ERROR\r\nfine\n\u00C9CHEC\n");
  anyLogs(p.server).text("all good\nan error at the end");
  auto r = Runner{p}({"logs", "demo", "-s", "api,web", "--grep", "error"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Which stream got which answer depends on which asked first.
  std::vector<std::string> kept;
  // Cuts off the source: in "api | db ERROR" the bar is at 4, so the text starts at 6.
  for (const auto& line : sortedLines(r.out)) kept.push_back(line.substr(line.find("| ") + 2));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"an error at the end", "db ERROR"})) << r.out;
}

TEST(LogsMany, OneFailingStreamAmongWorkingOnes) {
  // Each case takes another branch of Merger::ended: an error status with a coded answer, a broken
  // connection, and the failure that the reader recorded when it stopped the stream itself. The
  // last sends 1048586 bytes without a line feed.
  struct Case {
    std::string name;
    std::function<void(testutil::Reply)> fail;
    std::string err;  // the start of the one error line, after the source
  } cases[] = {
      {"refused", [](testutil::Reply r) { r.status(403).json(R"({"code":"tovra.api.logs.ownerOnly"})"); },
       "Only the owner of an environment may read its logs.\n"},
      {"cut", [](testutil::Reply r) { r.disconnect(); }, "GET "},
      {"a line over 1 MiB", [](testutil::Reply r) { r.text(std::string((1 << 20) + 10, 'x')); },
       "log line too long (over 1 MiB)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Platform p;
    // The streams ask in any order: the first to ask fails.
    c.fail(anyLogs(p.server));
    anyLogs(p.server).text("fine\n");
    auto r = Runner{p}({"logs", "demo", "-s", "api,web"});
    // One failed stream makes the whole run fail, although the other is still printed in full.
    EXPECT_EQ(r.status, 1);
    auto requests = p.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The first request got the failing reply, so its query names the service expected in the
    // error.
    bool apiFailed = requests[0].query().find("service=api") != std::string::npos;
    std::string failed = apiFailed ? "api" : "web", working = apiFailed ? "web" : "api";
    EXPECT_EQ(r.out, working + " | fine\n");
    EXPECT_TRUE(r.err.starts_with("Error: " + failed + ": " + c.err)) << r.err;
    // The working stream must leave no note of its end, as that is printed only with --all and
    // --follow.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST(LogsMany, RedirectsAreFollowedOnlyWithinTheServer) {
  const std::string target = kLogs + "follow=false&service=api&tail=200";
  {
    Platform p;
    p.server.expect("GET", target).status(307).header("Location", "/moved/logs");
    p.server.expect("GET", "/moved/logs").text("moved\n");
    auto r = Runner{p}({"logs", "demo", "-s", "api,"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "api | moved\n");
    // Request 1 is the one after the redirect: within the same origin the token is sent again.
    EXPECT_EQ(p.server.requests().at(1).headers.get("Authorization"), "Bearer tok");
  }
  Platform p;
  // A second server is another origin. The redirect is refused before connecting, so that server
  // sees no request and no token, and the refusal is reported as the stream's error.
  testutil::FakeServer elsewhere;
  p.server.expect("GET", target).status(307).header("Location", elsewhere.url() + "/x");
  auto r = Runner{p}({"logs", "demo", "-s", "api,"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: api: GET " + p.server.url() + target + ": refusing a redirect to another origin: " +
                       elsewhere.url() + "/x\n");
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(LogsMany, AtMost64StreamsBeforeAnyOpens) {
  Platform p;
  std::string services;
  // Builds "s0,s1,...,s64", 65 different names, one more than allowed. Repeated names would be
  // merged and not count.
  for (int i = 0; i < 65; ++i) services += (i ? "," : "") + std::string("s") + std::to_string(i);
  auto r = Runner{p}({"logs", "demo", "-s", services});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: too many log streams at once; the most is 64, so name fewer services with --service or pick a "
            "container with -c: 65\n");
  EXPECT_TRUE(p.server.requests().empty());

  std::string pods = "[";
  for (int i = 0; i < 65; ++i) {
    pods += (i ? "," : "") + std::string(R"({"name":"p)") + std::to_string(i) +
            R"(","status":[{"name":"c","state":"running"}]})";
  }
  p.server.expect("GET", kPods).json(pods + "]");
  auto all = Runner{p}({"logs", "demo", "--all"});
  EXPECT_EQ(all.status, 1);
  EXPECT_TRUE(all.err.starts_with("Error: too many log streams")) << all.err;
  // With --all the number is known only after the pod table has arrived, so that one request is
  // made and no log is asked for.
  EXPECT_EQ(p.server.requests().size(), 1u);
}

// The conflict is found before any request, so the server has nothing scripted.
TEST(LogsMany, AllTakesNoServiceOrPod) {
  for (auto flag : {"--service", "--pod"}) {
    Platform p;
    auto r = Runner{p}({"logs", "demo", "--all", flag, "api"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: --all streams every pod; it cannot be used with --service or --pod\n");
  }
}

// A pod replaced while followed: its stream ends, the pod table is asked
// again, the new pod joins; one that vanishes (404) just ends.
TEST(LogsMany, FollowJoinsNewPodsAndTellsOfEndedOnes) {
  Platform p;
  // The replies follow the run: the first table, then one more look after each ended stream. With
  // a poll interval of zero that look comes at once.
  p.server.expect("GET", kPods).json(R"([{"name":"api-5c2a","status":[{"name":"api","state":"running"}]}])");
  auto old = p.server.expect("GET", kLogs + "container=api&follow=true&pod=api-5c2a&tail=200").stream();
  p.server.expect("GET", kPods).json(R"([{"name":"api-7d9f","status":[{"name":"api","state":"running"}]}])");
  auto replaced = p.server.expect("GET", kLogs + "container=api&follow=true&pod=api-7d9f&tail=200").stream();
  p.server.expect("GET", kPods).json(R"([{"name":"web-1","status":[{"name":"web","state":"running"}]}])");
  p.server.expect("GET", kLogs + "container=web&follow=true&pod=web-1&tail=200")
      .status(404)
      .json(R"({"code":"tovra.api.notFound"})");
  // An empty table with nothing left to stream is what ends a followed run.
  p.server.expect("GET", kPods).json("[]");
  Background run(p, {"logs", "demo", "--all", "-f"});
  // A stream that never started skips its part instead of leaving the test; the comparisons at the
  // end then fail.
  if (old.waitStarted()) {
    old.write("before\n");
    EXPECT_TRUE(run.watched.waitFor("before\n"));
  }
  old.end();
  if (replaced.waitStarted()) {
    replaced.write("after\n");
    EXPECT_TRUE(run.watched.waitFor("after\n"));
  }
  replaced.end();
  run.join();
  EXPECT_EQ(run.status, 0) << run.err.str();
  // Both names are eight columns wide, so the second pod joins without changing the padding. web-1
  // answered 404 and has no lines.
  EXPECT_EQ(run.watched.shown(), "api-5c2a | before\napi-7d9f | after\n");
  // The 404 is told as an ordinary end, not as an error, which also keeps the exit status at 0.
  EXPECT_EQ(run.err.str(), "- api-5c2a ended\n+ api-7d9f joined\n- api-7d9f ended\n+ web-1 joined\n- web-1 ended\n");
}

TEST(LogsMany, AnInterruptEndsEveryStreamAtOnce) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    Platform p;
    p.server.expect("GET", kPods)
        .json(R"([{"name":"api-1","status":[{"name":"api","state":"running"}]},)"
              R"({"name":"web-1","status":[{"name":"web","state":"running"}]}])");
    auto api = anyLogs(p.server).stream();
    auto web = anyLogs(p.server).stream();
    Background run(p, {"logs", "demo", "--all", "-f"});
    ASSERT_TRUE(api.waitStarted());
    ASSERT_TRUE(web.waitStarted());
    // The first line is complete and goes out; "half a li" waits for its line feed and is dropped
    // when the interrupt ends the streams.
    api.write("one\nhalf a li");
    web.write("two\n");
    // Both lines must be out before the signal is raised, or the run could end without them.
    ASSERT_TRUE(run.watched.waitFor("one\n"));
    ASSERT_TRUE(run.watched.waitFor("two\n"));
    // Both streams stay open on the server: only the interrupt ends the run.
    EXPECT_EQ(p.world.signals->raise(sig), 1);
    run.join();
    EXPECT_EQ(run.status, 0) << run.err.str();
    // Which stream is which depends on the order they reached the server.
    auto lines = sortedLines(run.watched.shown());
    ASSERT_EQ(lines.size(), 2u) << run.watched.shown() << "a line cut short is never written";
    EXPECT_TRUE(lines[0].ends_with(" | one") || lines[0].ends_with(" | two")) << lines[0];
    // The last three letters are "one" or "two", so this shows that both streams were printed and
    // not one of them twice.
    EXPECT_NE(lines[0].substr(lines[0].size() - 3), lines[1].substr(lines[1].size() - 3));
    // Streams cut off by the interrupt are not reported as ended.
    EXPECT_EQ(run.err.str(), "");
    // The watch lives inside the merger's run, so it must be gone when the command returns.
    EXPECT_EQ(p.world.signals->watchers(sig), 0) << "signals are caught only while the command runs";
  }
}

}  // namespace
}  // namespace tovra::cmd
