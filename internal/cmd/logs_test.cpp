/*
 * Checks the logs command at two levels. The CopyLines tests call copyLines directly, feeding it a
 * stream cut into chosen chunks and comparing the written bytes and the error text. The Logs and
 * Pods tests run the whole command against a fake server: the expected request and its reply are
 * set up first, then the command runs, then exit status, output and error text are compared.
 * Naming a service or a pod gives a log stream, naming neither gives a table of the environment's
 * pods. Where output must be seen while the reply is still open, the command runs on a second
 * thread and the test feeds it.
 */
#include "internal/cmd/logs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>
#include <thread>

#include "internal/cmd/root.h"
#include "internal/cmd/test_platform.h"
#include "internal/testutil/fake/tls.h"

namespace tovra::cmd {
namespace {

using fixture::Platform;

// A body that hands out its chunks one read at a time, then ends or fails.
class ChunkStream : public net::BodyStream {
 public:
  explicit ChunkStream(std::vector<std::string> chunks, std::optional<std::string> failure = std::nullopt)
      : chunks_(std::move(chunks)), failure_(std::move(failure)) {}
  long status() const override { return 200; }
  Result<size_t> read(char* buffer, size_t size) override {
    // Steps over used-up chunks and also empty ones. Without the loop an empty chunk in the middle
    // would return 0, which a reader takes for the end of the stream.
    while (next_ < chunks_.size() && offset_ == chunks_[next_].size()) {
      ++next_;
      offset_ = 0;
    }
    if (next_ == chunks_.size()) {
      // The failure comes after the last byte has been handed out, and again on any later read.
      if (failure_) return Error(*failure_);
      return size_t{0};
    }
    // One read never crosses into the next chunk, so the chunk list decides where the reader sees
    // its input cut. A chunk larger than the caller's buffer takes several reads.
    size_t n = std::min(size, chunks_[next_].size() - offset_);
    std::memcpy(buffer, chunks_[next_].data() + offset_, n);
    offset_ += n;
    ++reads;
    return n;
  }
  // Counts the reads that handed out data; the final end or failure returns earlier and is not
  // counted.
  int reads = 0;

 private:
  std::vector<std::string> chunks_;
  std::optional<std::string> failure_;
  size_t next_ = 0, offset_ = 0;
};

// What one run of copyLines left behind: the bytes written, and the error text if it failed.
struct Copied {
  std::string out;
  std::string error;  // empty on success
};

// Runs copyLines over the chunks into a string. The output is returned on failure too, so a test
// can check what was written before the error.
Copied copy(std::vector<std::string> chunks, std::string_view grep, std::optional<std::string> failure = {}) {
  ChunkStream in(std::move(chunks), std::move(failure));
  std::ostringstream out;
  Status s = copyLines(out, in, grep);
  return {out.str(), s.ok() ? "" : s.error().message()};
}

// Some cases turn on single bytes. In "error\r\r\n" one carriage return goes and the other stays,
// while "err\ror" keeps its inner one and so does not match. '@' and '[' sit just outside A to Z:
// setting the bit 0x20 on them would give '`' and '{', so a lower-casing that skipped the range
// check would wrongly find "`{" there.
TEST(CopyLines, FiltersLinesIgnoringCase) {
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::string grep, want;
  } cases[] = {
      {"keeps a matching line and drops the carriage return before its line feed",
       {"db error: timeout\r\nall fine\n"}, "ERROR", "db error: timeout\n"},
      {"a last line without a line feed still counts", {"fine\nERROR at the end"}, "error", "ERROR at the end\n"},
      {"a last line's carriage return is dropped too", {"an error\r"}, "error", "an error\n"},
      {"only the one carriage return before the line feed goes", {"error\r\r\nerr\ror\n"}, "error", "error\r\n"},
      {"lines cut across chunks are whole again",
       {"first err", "or line\nsec", "ond\nthird ", "", "error\n"}, "error", "first error line\nthird error\n"},
      {"Unicode lower case on both sides", {"\u00C9CHEC de connexion\nok\n"}, "\u00E9chec", "\u00C9CHEC de connexion\n"},
      {"a non-ASCII letter may lower-case to an ASCII one", {"5 \u212A left\n5 m left\n"}, "k", "5 \u212A left\n"},
      {"bytes that are not UTF-8 are passed through as received", {"bad \xff\xfe error\nbad \xc3\n"}, "ERROR",
       "bad \xff\xfe error\n"},
      {"only A to Z change among ASCII bytes", {"x@[`{AZaz~ERROR!\nx@[`{azaz~error?\n"}, "@[`{azaz~ERROR",
       "x@[`{AZaz~ERROR!\nx@[`{azaz~error?\n"},
      {"the neighbours of A and Z are no letters", {"@@@@@@@@[[[[[[[[\n"}, "`{", ""},
      {"empty lines never match", {"\n\r\nerror\n\n"}, "error", "error\n"},
      {"nothing matches", {"a\nb\n"}, "zzz", ""},
      {"nothing at all", {}, "error", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = copy(c.chunks, c.grep);
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.out, c.want);
  }
}

TEST(CopyLines, WithoutGrepCopiesTheBytesUnchanged) {
  // Three times the line limit with no line feed inside: the limit applies to filtering, and
  // without a pattern nothing has to be held as a line.
  std::string big(3 * kLogLineLimit, 'x');
  auto got = copy({"a\r\n", "b", big, "\xff no newline"}, "");
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.out, "a\r\nb" + big + "\xff no newline");
}

TEST(CopyLines, ALineAndItsLineFeedMustFitOneMebibyte) {
  // One byte short of the limit, so that adding the line feed makes exactly kLogLineLimit bytes,
  // the longest line accepted.
  std::string longest(kLogLineLimit - 1, 'e');
  // The long line is cut after 1000 bytes, so its length has to be added up across chunks.
  auto fits = copy({"first e\n", longest.substr(0, 1000), longest.substr(1000) + "\n", "last e\n"}, "E");
  EXPECT_EQ(fits.error, "");
  EXPECT_EQ(fits.out, "first e\n" + longest + "\nlast e\n");

  // A last line without a line feed gets one in the output, and the same length fits.
  auto lastFits = copy({longest}, "e");
  EXPECT_EQ(lastFits.error, "");
  EXPECT_EQ(lastFits.out, longest + "\n");

  // One more 'e' makes kLogLineLimit + 1 bytes with the line feed. The copy stops there, so the
  // matching line after it is not written either.
  auto tooLong = copy({"first e\n", longest + "e\n", "never e\n"}, "e");
  EXPECT_EQ(tooLong.error, "log line too long (over 1 MiB)");
  EXPECT_EQ(tooLong.out, "first e\n") << "lines before it were written";

  // These are exactly kLogLineLimit bytes, yet they are refused: room for the line feed counts
  // even when the stream ends without one.
  auto lastTooLong = copy({longest + "e"}, "e");
  EXPECT_EQ(lastTooLong.error, "log line too long (over 1 MiB)");
}

TEST(CopyLines, AStreamThatBreaksKeepsWhatCameAndReturnsItsError) {
  // "error tw" contains the pattern but is not written, because the stream failed before the line
  // was complete. At a regular end it would have counted as a last line.
  auto grep = copy({"error one\nerror tw"}, "error", "connection reset");
  EXPECT_EQ(grep.out, "error one\n");
  EXPECT_EQ(grep.error, "connection reset");
  // Without a pattern there is no line to wait for, so the unfinished "tw" has already gone out.
  auto plain = copy({"one\ntw"}, "", "connection reset");
  EXPECT_EQ(plain.out, "one\ntw");
  EXPECT_EQ(plain.error, "connection reset");
}

TEST(CopyLines, TellsAClosedOutputFromOtherWriteErrors) {
  for (std::string grep : {"", "e"}) {
    SCOPED_TRACE("grep " + grep);
    fixture::RefusingBuf closed(EPIPE);
    std::ostream closedOut(&closed);
    // Two chunks, so that the read count below can tell stopping at the first failed write from
    // reading on to the end.
    ChunkStream in({"line\n", "more\n"});
    Status s = copyLines(closedOut, in, grep);
    ASSERT_FALSE(s.ok());
    // The OutputClosed detail is what sets a closed output apart; callers can test for it without
    // comparing message text.
    EXPECT_NE(s.error().detail<OutputClosed>(), nullptr);
    EXPECT_EQ(in.reads, 1) << "nothing more is read once nobody listens";

    fixture::RefusingBuf full(ENOSPC);
    std::ostream fullOut(&full);
    ChunkStream in2({"line\n"});
    Status f = copyLines(fullOut, in2, grep);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().detail<OutputClosed>(), nullptr);
    EXPECT_EQ(f.error().message(), "write standard output: No space left on device");
  }
}

// The keys are in alphabetical order. follow and tail are sent even when not given, as false and
// 200, while the other keys appear when their flag is set. The environment name is escaped too, so
// a '/' or '?' in it cannot change the path or start a query.
TEST(Logs, SendsTheChoicesAsASortedQuery) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string target;
  } cases[] = {
      {"a service alone", {"logs", "demo", "-s", "api"},
       "/api/v1/environments/team/demo/logs?follow=false&service=api&tail=200"},
      {"every flag",
       {"logs", "demo", "--pod", "p1", "-c", "init-db", "-p", "--timestamps", "-f", "--tail", "50"},
       "/api/v1/environments/team/demo/logs?container=init-db&follow=true&pod=p1&previous=true&tail=50&timestamps=true"},
      {"values escaped, spaces as plus, a negative tail sent as it is",
       {"logs", "demo", "--pod", "a b&c=d", "--service", "x/y", "--tail", "-1"},
       "/api/v1/environments/team/demo/logs?follow=false&pod=a+b%26c%3Dd&service=x%2Fy&tail=-1"},
      {"a zero tail", {"logs", "demo", "-s", "api", "--tail", "0"},
       "/api/v1/environments/team/demo/logs?follow=false&service=api&tail=0"},
      {"the name is one path segment", {"logs", "../x?y", "-s", "api"},
       "/api/v1/environments/team/..%2Fx%3Fy/logs?follow=false&service=api&tail=200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new platform for each case, so that request 0 below belongs to this case.
    Platform p;
    // The carriage return and the missing final line feed must both come through, since no --grep
    // is given.
    p.server.expect("GET", c.target).text("hello\r\nworld");
    auto r = p.run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hello\r\nworld");
    EXPECT_EQ(p.server.requests().at(0).headers.get("Authorization"), "Bearer tok");
  }
}

TEST(Logs, FollowShowsEachLineAsSoonAsItArrives) {
  for (std::string grep : {"", "line"}) {
    SCOPED_TRACE("grep " + grep);
    Platform p;
    auto reply = p.server.expect("GET", "/api/v1/environments/team/demo/logs?follow=true&service=api&tail=200").stream();
    fixture::WatchedBuf watched;
    std::ostream out(&watched);
    std::ostringstream err;
    std::istringstream in;
    Context ctx = fixture::contextFor(p.world, in, out, err);
    std::vector<std::string> args = {"logs", "demo", "-s", "api", "-f", "-w", "team"};
    if (!grep.empty()) args.insert(args.end(), {"--grep", grep});
    int status = -1;
    // With -f the command runs until the reply ends, so it needs its own thread while this one
    // sends. It uses ctx, args and status by reference; they must outlive it, and status and err
    // are read after the join.
    std::thread command([&] { status = Execute(ctx, args); });
    if (reply.waitStarted()) {
      reply.write("first line\r\n");
      // Waits for the text without its line ending, which differs between the two runs: "\r\n"
      // when copied unchanged, "\n" when filtered.
      EXPECT_TRUE(watched.waitFor("first line")) << "the first line is out before the second is sent";
      // Ends in the middle of a line, so the filtering run has to hold "second " until the rest
      // arrives.
      reply.write("noise\nsecond ");
      reply.write("line\n");
      EXPECT_TRUE(watched.waitFor("second line\n"));
    } else {
      ADD_FAILURE() << "the stream was never asked for";
    }
    // Ending and joining happen on both branches: destroying a std::thread that is still joinable
    // would terminate the test program.
    reply.end();
    command.join();
    EXPECT_EQ(status, 0) << err.str();
    // The plain run keeps the carriage return and the noise line; the filtered run drops both.
    EXPECT_EQ(watched.shown(), grep.empty() ? "first line\r\nnoise\nsecond line\n" : "first line\nsecond line\n");
  }
}

TEST(Logs, AStreamThatBreaksIsAnErrorAfterWhatCame) {
  Platform p;
  auto reply = p.server.expect("GET", "/api/v1/environments/team/demo/logs?follow=true&service=api&tail=200").stream();
  fixture::WatchedBuf watched;
  std::ostream out(&watched);
  std::ostringstream err;
  std::istringstream in;
  Context ctx = fixture::contextFor(p.world, in, out, err);
  int status = -1;
  std::thread command([&] { status = Execute(ctx, {"logs", "demo", "-s", "api", "-f", "-w", "team"}); });
  if (reply.waitStarted()) {
    reply.write("before\n");
    // Waiting here before the abort makes sure the line was written first, so the final comparison
    // does not depend on timing.
    EXPECT_TRUE(watched.waitFor("before\n"));
  }
  reply.abort();
  command.join();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(watched.shown(), "before\n");
  EXPECT_TRUE(err.str().starts_with("Error: ")) << err.str();
}

TEST(Logs, StopsQuietlyWhenTheOutputIsClosedAndFailsOnOtherWriteErrors) {
  for (int error : {EPIPE, ENOSPC}) {
    SCOPED_TRACE(error);
    Platform p;
    p.server.expect("GET", "/api/v1/environments/team/demo/logs?follow=false&service=api&tail=200")
        .text("one\ntwo\nthree\n");
    // Takes 4 bytes, exactly "one\n", and then fails with the given error.
    fixture::ClosingBuf closing(4, error);
    std::ostream out(&closing);
    std::ostringstream err;
    std::istringstream in;
    Context ctx = fixture::contextFor(p.world, in, out, err);
    int status = Execute(ctx, {"logs", "demo", "-s", "api", "-w", "team"});
    EXPECT_EQ(closing.taken, "one\n");
    // A reader that went away, as with a pipe into head, ends the command with status 0 and no
    // message. A full disk is reported.
    if (error == EPIPE) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(err.str(), "");
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(err.str(), "Error: write standard output: No space left on device\n");
    }
  }
}

TEST(Logs, StreamsOverHTTPSWithTheCAFile) {
  // Declared before the server, which is built from it, and so destroyed after it.
  testutil::TestCA ca;
  testutil::FakeServer server(ca);
  testutil::World w;
  w.env["TOVRA_TOKEN"] = "tok";
  w.env["TOVRA_SERVER"] = server.url();
  w.env["TOVRA_CA_FILE"] = ca.caFile();
  server.expect("GET", "/api/v1/environments/team/demo/logs?follow=false&service=api&tail=200")
      .text("db ERROR\nok\n");
  auto r = w.run({"logs", "demo", "-s", "api", "--grep", "error", "-w", "team"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "db ERROR\n");
}

TEST(Logs, ErrorsBeforeAndFromTheServer) {
  Platform p;
  p.server.expect("GET", "/api/v1/environments/team/demo/logs?follow=false&service=api&tail=200")
      .status(403)
      .json(R"({"code":"tovra.api.logs.ownerOnly"})");
  // The reply carries just a code; the command turns it into the sentence expected below and
  // prints nothing to standard output.
  auto refused = p.run({"logs", "demo", "-s", "api"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "Error: Only the owner of an environment may read its logs.\n");

  auto noName = p.run({"logs"});
  EXPECT_EQ(noName.err, "Error: accepts 1 arg(s), received 0; missing <name>\nRun 'tovra logs --help' for usage.\n");

  testutil::World signedOut;
  auto s = signedOut.run({"logs", "demo", "-s", "api"});
  EXPECT_EQ(s.err, "Error: Not signed in. Run: tovra login --server https://tovra.example.com\n");
  // The run without a name was refused before any request, so the server has seen just the first
  // one.
  EXPECT_EQ(p.server.requests().size(), 1u);
}

// A value between the direction marks Arabic lines put around it.
std::string I(const std::string& s) { return "\u2066" + s + "\u2069"; }
// Spells out padding as a count, so that column widths can be read off the expected tables.
std::string sp(size_t n) { return std::string(n, ' '); }

TEST(Pods, ATableOfEveryContainerThenTheHint) {
  Platform p;
  // The records cover the choices for each row. A non-empty reason replaces the state, as with
  // Completed and CrashLoopBackOff. LAST STOP shows the last reason with its exit code, or the
  // exit code of a container terminated without a reason. A last reason without an exit code
  // leaves it blank, and a pod with a null status gets no row.
  p.server.expect("GET", "/api/v1/environments/team/demo/pods").json(R"([
    {"name":"api-7d9f","role":"copy","status":[
      {"name":"migrate","init":true,"restarts":0,"state":"terminated","reason":"Completed","exitCode":0},
      {"name":"api","init":false,"restarts":3,"state":"running","reason":"","exitCode":null,
       "lastReason":"OOMKilled","lastExitCode":137}]},
    {"name":"db","status":[
      {"name":"db","restarts":1,"state":"terminated","exitCode":2},
      {"name":"side","state":"waiting","reason":"CrashLoopBackOff","lastReason":"Error"}]},
    {"name":"empty","status":null}])");
  // -c alone does not ask for a stream, and it does not narrow the table either.
  auto r = p.run({"logs", "demo", "-c", "api"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A column is as wide as its longest cell plus two spaces. "api-7d9f" has 8 characters, so pods
  // take 10 and "db" is followed by 8 spaces; "migrate (init)" has 14, so containers take 16. The
  // last column is not padded, but an empty cell there leaves the padding of RESTARTS at the end
  // of the row.
  EXPECT_EQ(r.out, "POD" + sp(7) + "CONTAINER" + sp(7) + "STATE" + sp(13) + "RESTARTS" + sp(2) + "LAST STOP\n"
                       "api-7d9f" + sp(2) + "migrate (init)" + sp(2) + "Completed" + sp(9) + "0" + sp(9) + "\n"
                       "api-7d9f" + sp(2) + "api" + sp(13) + "running" + sp(11) + "3" + sp(9) +
                       "OOMKilled exit 137\n"
                       "db" + sp(8) + "db" + sp(14) + "terminated" + sp(8) + "1" + sp(9) + "exit 2\n"
                       "db" + sp(8) + "side" + sp(12) + "CrashLoopBackOff" + sp(2) + "0" + sp(9) + "\n"
                       "stream one with tovra logs demo --pod <pod> -c <container> -f\n");
}

TEST(Pods, EnglishWidthsCountCharacters) {
  Platform p;
  p.server.expect("GET", "/api/v1/environments/team/demo/pods")
      .json(R"([{"name":"queue","status":[{"name":"q","state":"running"}]},{"name":"web","status":[]}])");
  auto r = p.run({"logs", "demo"});
  // "queue" has 5 characters, so the column takes 7 and "POD" is followed by 4 spaces.
  EXPECT_TRUE(r.out.starts_with("POD" + sp(4) + "CONTAINER")) << r.out;
  EXPECT_NE(r.out.find("\nqueue" + sp(2) + "q"), std::string::npos) << r.out;
}

// In Arabic the names carry direction marks; the columns still line up on
// screen, where the marks take no room and wide characters two.
TEST(Pods, ArabicColumnsLineUpOnScreen) {
  Platform p;
  p.server.expect("GET", "/api/v1/environments/team/demo/pods").json(R"([
    {"name":"\u6570\u636e\u5e93","status":[{"name":"c","state":"running"}]},
    {"name":"\u0645\u0631\u062d\u0628\u0627","status":[{"name":"\u0646\u0639\u0645","state":"running"}]},
    {"name":"api","status":[{"name":"c","state":"running"}]}])");
  auto r = p.run({"logs", "demo", "--lang", "ar"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The widest pod name is the header's, eight columns; so every column is
  // ten. Each cell stands between its own marks, the padding outside them.
  auto F = [](const std::string& cell) { return "\u2068" + cell + "\u2069"; };
  // The header nests two pairs of marks: the cell's own around everything, and a left-to-right
  // pair around the Latin word inside.
  EXPECT_TRUE(r.out.starts_with(F("\u0648\u062d\u062f\u0629 \u2066Pod\u2069") + sp(2))) << r.out;
  // Three wide characters take 6 columns, so 4 spaces fill the ten.
  EXPECT_NE(r.out.find("\n" + F("\u6570\u636e\u5e93") + sp(4) + F("c") + " "), std::string::npos) << r.out;
  // Five Arabic letters take one column each, so 5 spaces follow.
  EXPECT_NE(r.out.find("\n" + F("\u0645\u0631\u062d\u0628\u0627") + sp(5) + F("\u0646\u0639\u0645") + " "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n" + F("api") + sp(7) + F("c") + " "), std::string::npos) << r.out;
}

TEST(Pods, EmptyListsJSONAndBadRecords) {
  fixture::expectListing("/api/v1/environments/team/demo/pods", {"logs", "demo"}, {
      {"an empty list", "[]", false, 0, "this environment has no pods yet\n", ""},
      {"a null list", "null", false, 0, "this environment has no pods yet\n", ""},
      {"an empty list as JSON", "[]", true, 0, "[]\n", ""},
      {"a null list as JSON", "null", true, 0, "null\n", ""},
      {"JSON keeps every member, unknown ones dropped",
       R"([{"name":"a<b","extra":1,"status":[{"name":"c","exitCode":1,"x":2}]},{"name":"d"}])", true, 0,
       "[\n  {\n    \"name\": \"a\\u003cb\",\n    \"role\": \"\",\n    \"status\": [\n      {\n"
       "        \"name\": \"c\",\n        \"init\": false,\n        \"restarts\": 0,\n        \"state\": \"\",\n"
       "        \"reason\": \"\",\n        \"exitCode\": 1,\n        \"lastReason\": \"\",\n"
       "        \"lastExitCode\": null\n      }\n    ]\n  },\n  {\n    \"name\": \"d\",\n    \"role\": \"\",\n"
       "    \"status\": null\n  }\n]\n",
       ""},
      {"not a list", R"({"name":"x"})", false, 1, "", "Error: cannot read an object as pods\n"},
      {"a mistyped member", R"([{"name":"a","status":[{"restarts":"3"}]}])", false, 1, "",
       "Error: pods[0].status[0].restarts is a string, not an integer\n"},
      {"an exit code beyond 32 bits", R"([{"name":"a","status":[{"exitCode":4294967296}]}])", false, 1, "",
       "Error: pods[0].status[0].exitCode is out of range\n"},
      {"a list item that is not an object", R"([{"name":"a","status":[7]}])", false, 1, "",
       "Error: pods[0].status[0] is a number, not an object\n"},
  });
}

TEST(Pods, AHugeListIsOneTable) {
  std::string reply = "[";
  for (int i = 0; i < 5000; ++i) {
    reply += (i ? "," : "") + std::string(R"({"name":"pod-)") + std::to_string(i) +
             R"(","status":[{"name":"c","state":"running","restarts":)" + std::to_string(i) + "}]}";
  }
  reply += "]";
  Platform p;
  p.server.expect("GET", "/api/v1/environments/team/demo/pods").json(reply);
  auto r = p.run({"logs", "demo"});
  EXPECT_EQ(r.status, 0) << r.err;
  // 5000 rows, the header and the hint.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5002);
  // The padding of this early row depends on later ones: "pod-4999" has 8 characters, so the
  // column takes 10 and "pod-9" gets 5 spaces. The widths must therefore be known for the whole
  // list before the first row is written.
  EXPECT_NE(r.out.find("\npod-9" + sp(5) + "c" + sp(10) + "running" + sp(2) + "9" + sp(9) + "\n"),
            std::string::npos);
}

TEST(Pods, ArabicHeadersAndHint) {
  Platform p;
  p.server.expect("GET", "/api/v1/environments/team/demo/pods")
      .json(R"([{"name":"web","status":[{"name":"c","state":"running"}]}])");
  auto r = p.run({"logs", "demo", "--lang", "ar"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("\u2068\u0648\u062d\u062f\u0629 \u2066Pod\u2069\u2069")) << r.out;
  // The command inside the hint has its own left-to-right marks, so its words and flags keep their
  // order within the Arabic sentence.
  EXPECT_TRUE(r.out.ends_with("\u0627\u0633\u062a\u062e\u062f\u0645 " + I("tovra logs demo --pod <pod> -c <container> -f") +
                              "\n"))
      << r.out;
}

}  // namespace
}  // namespace tovra::cmd
