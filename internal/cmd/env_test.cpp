/*
 * Runs whole command lines in-process against a scripted HTTP server and compares exit status,
 * both output streams and the recorded requests with the expected text. A test queues answers with
 * expect, runs a command through Platform or World, then reads what the server saw; answers queued
 * for the same path are given out in order. Platform is signed in, and its run also supplies the
 * workspace team and the application shop, while a bare World starts signed out. Waiting for an
 * environment takes no real time: each sleep is recorded in world.sleeps and moves the test's
 * clock. A few tests call the helpers or the client directly.
 */
#include "internal/cmd/env.h"

#include <gtest/gtest.h>

#include <iostream>

#include "internal/cmd/test_platform.h"
#include "internal/testutil/fake/server.h"
#include "internal/testutil/runner.h"

namespace tovra::cmd {
namespace {

using testutil::FakeServer;
using testutil::World;

// A value is cut at its commas: the first piece is service=image, the others are variables, each
// cut at its first "=". So in "web=a,X=1,X=2,Y=a=b" the later X wins and Y keeps "a=b".
TEST(ParseOverrides, ReadsImagesAndVariables) {
  auto parsed = parseOverrides({"api=img:tag,LOG_LEVEL=debug", "api=,DEBUG=1", "web=a,X=1,X=2,Y=a=b", "db=, x="});
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  const auto& o = *parsed;
  // The two values for api stay two entries in the order given; parsing does not merge them.
  ASSERT_EQ(o.size(), 4u);
  EXPECT_EQ(client::toJSON(o[0]).dump(), R"({"name":"api","image":"img:tag","env":{"LOG_LEVEL":"debug"}})");
  // An empty image is left out of the JSON, so "api=,DEBUG=1" sets a variable without naming an
  // image.
  EXPECT_EQ(client::toJSON(o[1]).dump(), R"({"name":"api","env":{"DEBUG":"1"}})");
  EXPECT_EQ(client::toJSON(o[2]).dump(), R"({"name":"web","image":"a","env":{"X":"2","Y":"a=b"}})");
  EXPECT_EQ(o[3].Image, "");
  EXPECT_EQ(o[3].Env.at(" x"), "") << "nothing is trimmed";
}

// The message quotes the whole value, not the piece at fault, and escapes a quote inside it. A
// trailing comma counts as an empty piece, which has no "=" and so is refused, and a service name
// may not be empty.
TEST(ParseOverrides, RefusesMalformedValues) {
  struct Case {
    std::string value, want;
  } cases[] = {
      {"api", R"(override "api": expected service=image)"},
      {"=img", R"(override "=img": expected service=image)"},
      {"api=img,LOG", R"(override "api=img,LOG": expected ENV=value after the image)"},
      {"api=img,", R"(override "api=img,": expected ENV=value after the image)"},
      {"a\"b", R"(override "a\"b": expected service=image)"},
  };
  for (const auto& c : cases) {
    auto parsed = parseOverrides({c.value});
    ASSERT_FALSE(parsed.ok()) << c.value;
    EXPECT_EQ(parsed.error().message(), c.want);
  }
}

TEST(Builds, MergeIntoOverridesAndAppendTheRestInNameOrder) {
  // No values give an empty optional rather than an empty map.
  EXPECT_FALSE(parseBuilds({})->has_value());
  // Names are trimmed before the check, so a lone space counts as no name.
  auto bad = parseBuilds({" =x"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), R"(--build " =x": expected service[=context])");

  // Unlike overrides, builds are trimmed on both sides of the "=". A name alone asks for a build
  // without a context, and the later of two values for one service wins.
  auto builds = parseBuilds({"b", " a = ./svc ", "c=old", "c=new"});
  ASSERT_TRUE(builds.ok());
  auto overrides = parseOverrides({"c=img", "c=img2"});
  // The build for c goes to the first override of that name only; the second stays as it was. No
  // override names a or b, so each gets an entry of its own at the end, a before b although b was
  // given first.
  auto merged = mergeBuilds(*overrides, *builds);
  EXPECT_EQ(client::toJSON(merged).dump(),
            R"([{"name":"c","image":"img","build":{"context":"new"}},{"name":"c","image":"img2"},)"
            R"({"name":"a","build":{"context":"./svc"}},{"name":"b","build":{}}])");
  EXPECT_EQ(client::toJSON(mergeBuilds({}, std::nullopt)).dump(), "null");
}

using fixture::Platform;

// One service for each kind of row: a ready copy, a shared one that is not ready, and one whose
// mode the program does not know. The field "unknown" must be ignored, not refused.
constexpr const char* kReady = R"({"name":"demo","workspace":"team","application":"shop","owner":"ana@example.com",
  "phase":"Ready","namespace":"tovra-demo","previewUrl":"https://demo.preview.example.com",
  "headerRule":"x-tovra-env: demo","expiresAt":"2026-01-03T03:04:05Z",
  "services":[{"name":"api","mode":"copy","image":"img:1","ready":true},
              {"name":"payments-service-long-name","mode":"shared","image":"pay:2","ready":false},
              {"name":"worker","mode":"odd","image":"w:3","ready":true}],
  "profiles":["search","jobs"],"problems":["services.api: bad"],"unknown":{"x":1}})";

// The longest service name sets the width of the name column for all rows, and only ready services
// get the dot. The unfamiliar mode "odd" shows as "up.odd". The record's problems are absent here
// because they go to standard error as a warning.
constexpr const char* kSummary =
    "Phase: Ready\n"
    "Owner: ana@example.com\n"
    "Preview URL: https://demo.preview.example.com\n"
    "Header rule: x-tovra-env: demo\n"
    "Expires: 2026-01-03T03:04:05Z\n"
    "Profiles: search jobs\n"
    "Services:\n"
    "  \u25CF api                         copy     img:1\n"
    "    payments-service-long-name  shared   pay:2\n"
    "  \u25CF worker                      up.odd   w:3\n"
    "Port-forward to a copy: kubectl -n tovra-demo port-forward svc/<service> <port>\n";

TEST(Up, CreatesWaitsUntilReadyAndPrintsTheSummary) {
  Platform p;
  // The create answer and the first poll both say Pending, so the wait sleeps once; the second
  // poll says Ready and ends it without another sleep.
  p.server.expect("POST", "/api/v1/environments").json(R"({"name":"demo","workspace":"team","phase":"Pending"})");
  p.server.expect("GET", "/api/v1/environments/team/demo").json(R"({"name":"demo","phase":"Pending"})");
  p.server.expect("GET", "/api/v1/environments/team/demo").json(kReady);
  auto r = p.run({"up", "demo", "--set", "api=img:1,LOG=debug", "--build", "web=./web", "--ref", "feature/x",
                  "--ttl", "48h", "--terminal", "--profile", "search", "--profile", "jobs"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Creating environment shop feature/x\nWaiting for copies to become ready...\n"
                   "Environment is ready demo\n" + std::string(kSummary));
  EXPECT_EQ(r.err, "Warning: the tovra folder has a problem: services.api: bad\n");
  auto requests = p.server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // --build names web, which no --set mentions, so it becomes a second override holding only a
  // build. Repeated --profile flags collect into one list in the order given.
  EXPECT_EQ(requests[0].body,
            R"({"application":"shop","workspace":"team","name":"demo","ref":"feature/x",)"
            R"("overrides":[{"name":"api","image":"img:1","env":{"LOG":"debug"}},{"name":"web","build":{"context":"./web"}}],)"
            R"("ttl":"48h","terminal":true,"profiles":["search","jobs"]})");
  EXPECT_EQ(requests[0].headers.get("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[0].headers.get("Content-Type"), "application/json");
  // A GET has no body, so it names no content type.
  EXPECT_EQ(requests[1].headers.get("Content-Type"), "");
  EXPECT_EQ(p.world.sleeps, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2000)});
  EXPECT_EQ(p.server.connections(), 1) << "one connection serves every request of the run";
}

// The name tells up which environment to sync when creating it answers 409. With --wait=false
// nothing is polled, and the summary comes from the sync answer itself.
TEST(Up, AConflictForANamedEnvironmentBecomesASync) {
  Platform p;
  p.server.expect("POST", "/api/v1/environments").status(409).json(R"({"code":"tovra.api.conflict"})");
  p.server.expect("POST", "/api/v1/environments/team/demo/sync").json(kReady);
  auto r = p.run({"up", "--name", "demo", "--set", "api=img", "--ref", "main", "--wait=false", "--ttl", "1h"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The sync carries the overrides alone; the --ref and --ttl of the command line are not sent
  // again.
  EXPECT_EQ(p.server.requests()[1].body, R"({"overrides":[{"name":"api","image":"img"}]})");
  EXPECT_EQ(r.out, "Creating environment shop main\n" + std::string(kSummary));

  // Without a name there is no environment to sync, so the conflict is reported as an error, with
  // the server's reason in brackets.
  Platform unnamed;
  unnamed.server.expect("POST", "/api/v1/environments")
      .status(409)
      .json(R"({"code":"tovra.api.conflict","params":{"reason":"name taken"}})");
  auto u = unnamed.run({"up", "--ref", "main"});
  EXPECT_EQ(u.status, 1);
  EXPECT_EQ(u.err, "Error: This conflicts with the current state (name taken).\n");
}

// The sync path shows which name won. With neither --set nor --build the overrides are null rather
// than an empty list, the same form that mergeBuilds gives for no input.
TEST(Up, ThePositionalNameGivesWayToNameAndSyncSendsNullWithoutOverrides) {
  Platform p;
  p.server.expect("POST", "/api/v1/environments").status(409).json(R"({"code":"tovra.api.conflict"})");
  p.server.expect("POST", "/api/v1/environments/team/other/sync").json(R"({"name":"other"})");
  auto r = p.run({"up", "feature-x", "--name", "other", "--ref", "main", "--wait=false"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(p.server.requests()[1].body, R"({"overrides":null})");
}

TEST(Up, WithJSONStandardOutputHoldsTheRecordAlone) {
  Platform p;
  // The create answer already says Ready, yet up still reads the environment once, and the record
  // printed is the one from that read: its workspace is empty although the create answer had
  // "team".
  p.server.expect("POST", "/api/v1/environments").json(R"({"name":"demo","workspace":"team","phase":"Ready"})");
  p.server.expect("GET", "/api/v1/environments/team/demo")
      .json(R"({"name":"demo","phase":"Ready","services":[],"extra":true})");
  auto r = p.run({"up", "--ref", "main", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "Creating environment shop main\nWaiting for copies to become ready...\nEnvironment is ready demo\n");
  EXPECT_TRUE(nlohmann::json::accept(r.out)) << r.out;
  // The record is written from the fields the client knows, so "extra" is gone and absent texts
  // appear as "". A list the server sent empty stays [], while one it left out is null.
  EXPECT_EQ(r.out,
            "{\n  \"name\": \"demo\",\n  \"workspace\": \"\",\n  \"application\": \"\",\n  \"owner\": \"\",\n"
            "  \"ref\": \"\",\n  \"phase\": \"Ready\",\n  \"namespace\": \"\",\n  \"previewUrl\": \"\",\n"
            "  \"headerRule\": \"\",\n  \"expiresAt\": \"\",\n  \"ttl\": \"\",\n  \"services\": [],\n"
            "  \"mode\": \"\",\n  \"commit\": \"\",\n  \"problems\": null,\n  \"profiles\": null,\n"
            "  \"variables\": null\n}\n");
}

// Sync does not wait, so one answer is enough. Its message moves to standard error with --json,
// which keeps standard output parseable.
TEST(Sync, WithJSONStandardOutputHoldsTheRecordAlone) {
  Platform p;
  p.server.expect("POST", "/api/v1/environments/team/demo/sync").json(R"({"name":"demo","phase":"Ready"})");
  auto r = p.run({"sync", "demo", "--set", "api=img", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Overrides updated. Copies restarting\n");
  ASSERT_TRUE(nlohmann::json::accept(r.out)) << r.out;
  EXPECT_EQ(nlohmann::json::parse(r.out)["name"], "demo");
}

// On a terminal, standard error shows one line that each poll rewrites and
// that is gone before the summary; never in a log, never with --json.
TEST(Up, TheLiveLineShowsOnlyOnATerminalAndWithoutJSON) {
  // Three polls in turn: one with a waiting service, one without any services, and the last that
  // ends the wait. The control code in the third service's name never shows, since web comes first
  // among those not ready.
  const char* deploying = R"({"name":"demo","phase":"Deploying","services":[{"name":"api","ready":true},
      {"name":"web","ready":false,"waiting":"pulling image"},{"name":"\u001b[2Jdb","ready":false}]})";
  const char* building = R"({"name":"demo","phase":"Building"})";
  const char* ready = R"({"name":"demo","phase":"Ready"})";
  // Each poll starts with a carriage return and ends with the code that erases the rest of the
  // line, so the shorter second text leaves nothing of the longer first one. The time goes from
  // 0:00 to 0:02 because one sleep of 2000 ms lies between the polls, and the last pair of codes
  // clears the line. Without --json the plain messages go to standard output, which is why the
  // second case expects an empty standard error.
  struct Case {
    std::string name;
    bool terminal, json;
    std::string err;
  } cases[] = {
      {"a terminal", true, false,
       "\r0:00 \u00b7 1 of 3 ready \u00b7 web: pulling image\x1b[K"
       "\r0:02 \u00b7 0 of 0 ready\x1b[K"
       "\r\x1b[K"},
      {"a pipe or a file", false, false, ""},
      {"a terminal with --json", true, true,
       "Creating environment shop main\nWaiting for copies to become ready...\nEnvironment is ready demo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Platform p;
    p.world.stderrIsTerminal = c.terminal;
    p.server.expect("POST", "/api/v1/environments").json(R"({"name":"demo","workspace":"team","phase":"New"})");
    p.server.expect("GET", "/api/v1/environments/team/demo").json(deploying);
    p.server.expect("GET", "/api/v1/environments/team/demo").json(building);
    p.server.expect("GET", "/api/v1/environments/team/demo").json(ready);
    std::vector<std::string> args{"up", "--ref", "main"};
    if (c.json) args.push_back("--json");
    auto r = p.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
  }
}

// A service without a waiting text is shown by name alone, with no colon after it. The escape
// character in the name must come out as visible text, or a server could send commands to the
// terminal.
TEST(ProgressLine, NamesTheFirstServiceNotReadyEscaped) {
  ui::Printer printer(std::cout, std::cerr);
  client::Environment env;
  env.Services = std::vector<client::ServiceEntry>(2);
  (*env.Services)[0].Name = "\u001b]0;x";
  (*env.Services)[1].Name = "web";
  (*env.Services)[1].Waiting = "pulling";
  // 62 seconds are one minute and two, and the seconds are padded to two digits: "1:02".
  EXPECT_EQ(progressLine(printer, env, std::chrono::seconds(62)), "1:02 \u00b7 0 of 2 ready \u00b7 \\u001b]0;x");
  (*env.Services)[0].Ready = true;
  // With the first service ready, the line moves on to web. In Arabic the Latin name is wrapped in
  // the direction isolates U+2066 and U+2069, so that it does not disturb the right-to-left text
  // around it.
  printer.Lang = "ar";
  EXPECT_EQ(progressLine(printer, env, std::chrono::minutes(12)),
            "12:00 \u00b7 1 \u0645\u0646 2 \u062c\u0627\u0647\u0632\u0629 \u00b7 \u2066web\u2069: pulling");
}

TEST(Up, WaitingEndsWithTheSummaryAndTheErrorOnFailureOrTimeout) {
  // Failed ends the wait on the first poll. The summary still goes to standard output and the
  // error to standard error; the owner line is printed even when empty, while lines such as the
  // preview address are left out.
  Platform failed;
  failed.server.expect("POST", "/api/v1/environments").json(R"({"name":"demo","workspace":"team"})");
  failed.server.expect("GET", "/api/v1/environments/team/demo").json(R"({"name":"demo","phase":"Failed"})");
  auto f = failed.run({"up", "--ref", "main"});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.out, "Creating environment shop main\nWaiting for copies to become ready...\nPhase: Failed\nOwner: \n"
                   "Services:\n");
  EXPECT_EQ(f.err, "Error: environment failed\n");

  Platform slow;
  // Only the sleeps move the clock. After the first one 2 of the 3 seconds have passed, so a
  // second follows; it uses up the limit and the wait ends with the phase last read.
  slow.server.expect("POST", "/api/v1/environments").json(R"({"name":"demo","workspace":"team"})");
  for (int i = 0; i < 3; ++i) {
    slow.server.expect("GET", "/api/v1/environments/team/demo").json(R"({"name":"demo","phase":"Deploying"})");
  }
  auto s = slow.run({"up", "--ref", "main", "--timeout", "3s"});
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.err, "Error: timeout waiting for Ready (phase Deploying)\n");
  EXPECT_EQ(slow.world.sleeps.size(), 2u);

  // The only poll fails, so the environment last known is the one from the create answer, and its
  // phase New appears in the summary before the poll's own error.
  Platform broken;
  broken.server.expect("POST", "/api/v1/environments").json(R"({"name":"demo","workspace":"team","phase":"New"})");
  broken.server.expect("GET", "/api/v1/environments/team/demo").status(404).json(R"({"code":"tovra.api.notFound"})");
  auto b = broken.run({"up", "--ref", "main"});
  EXPECT_EQ(b.status, 1);
  EXPECT_NE(b.out.find("Phase: New\n"), std::string::npos) << "the summary of the create answer";
  EXPECT_EQ(b.err, "Error: Not found.\n");
}

TEST(Up, NeedsAWorkspaceAnApplicationAndValidOverridesBeforeAnyRequest) {
  Platform p;
  // world.run leaves out the workspace and the application that p.run supplies, but the world is
  // still signed in, so the missing names are what gets reported.
  auto r = p.world.run({"up"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: --workspace and --app are required (or set them once with tovra login)\n");
  auto bad = p.run({"up", "--set", "api"});
  EXPECT_EQ(bad.err, "Error: override \"api\": expected service=image\n");
  EXPECT_TRUE(p.server.requests().empty());

  // This run lacks a workspace as well; the sign-in message shows that being signed in is checked
  // first.
  World signedOut;
  auto s = signedOut.run({"up"});
  EXPECT_EQ(s.err, "Error: Not signed in. Run: tovra login --server https://tovra.example.com\n");
}

// The first working folder is no git repository, so the body has no ref at all, not an empty one.
// Other settings that were not given are left out in the same way.
TEST(Up, TakesTheBranchFromGitAndSendsNoRefOutsideARepository) {
  Platform p;
  p.server.expect("POST", "/api/v1/environments").json(R"({"name":"x"})");
  ASSERT_EQ(p.run({"up", "--wait=false"}).status, 0);
  EXPECT_EQ(p.server.requests()[0].body, R"({"application":"shop","workspace":"team"})");

  Platform repo;
  std::string dir = repo.world.workdir;
  // Runs the real git in the test's own folder. The identity comes on the command line because a
  // commit fails on a machine where none is configured. A failed ASSERT_TRUE here returns from the
  // lambda only, so the failure is recorded but the test goes on.
  auto git = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-c", "user.name=t", "-c", "user.email=t@example.com"});
    auto result = sys::RunProcess(args, dir);
    ASSERT_TRUE(result.ok() && result->exitCode == 0) << args.back();
  };
  git({"init", "-q"});
  git({"checkout", "-q", "-b", "feature/login"});
  // A new branch has no commit for HEAD to name until the first one is made; an empty commit is
  // enough.
  git({"commit", "-q", "--allow-empty", "-m", "x"});
  repo.server.expect("POST", "/api/v1/environments").json(R"({"name":"x"})");
  auto r = repo.run({"up", "--wait=false"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Creating environment shop feature/login");
  EXPECT_EQ(repo.server.requests()[0].body,
            R"({"application":"shop","workspace":"team","ref":"feature/login"})");
}

// In full mode a row shows the service's address, or its host when the address is empty, followed
// by the waiting text. The hint then adds "-preview-demo" to the service name, matching the host
// shown for db.
TEST(PrintEnv, FullModeShowsAddressesAndTheCopyHint) {
  Platform p;
  p.server.expect("GET", "/api/v1/environments/team/demo")
      .json(R"({"name":"demo","phase":"Deploying","owner":"ana","mode":"full","namespace":"ns",
        "services":[{"name":"web","ready":true,"url":"https://web.example.com","host":"h","waiting":""},
                    {"name":"db","ready":false,"url":"","host":"db-preview-demo","waiting":"image pull"}]})");
  auto r = p.run({"status", "demo"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Phase: Deploying\nOwner: ana\nServices:\n"
            "  \u25CF web                      https://web.example.com \n"
            "    db                       db-preview-demo image pull\n"
            "Port-forward to a copy: kubectl -n ns port-forward svc/<service>-preview-demo <port>\n");

  // The name has four letters but eight bytes in UTF-8; padding by bytes would place the next
  // column four cells too far left.
  p.server.expect("GET", "/api/v1/environments/team/demo")
      .json(R"({"name":"demo","phase":"Ready","services":[{"name":"\u0645\u062e\u0632\u0646","mode":"copy","ready":true}]})");
  auto ar = p.run({"status", "demo"});
  EXPECT_NE(ar.out.find("  \u25CF \u0645\u062e\u0632\u0646                     copy     \n"), std::string::npos)
      << "widths count characters" << ar.out;
}

// The second name has 30 characters and widens its column, heading included. A row without a
// preview address keeps the padding of the column before it, hence the spaces at its end.
TEST(List, PrintsAlignedRowsOrNothingAndEscapesTheQuery) {
  Platform p;
  p.server.expect("GET", "/api/v1/environments?scope=mine&workspace=team")
      .json(R"([{"name":"demo","workspace":"team","application":"shop","phase":"Ready","previewUrl":"https://d"},
                {"name":"a-very-long-environment-name-x","workspace":"t","application":"a","phase":"P"}])");
  auto r = p.run({"ls"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "NAME                            WORKSPACE    APP          PHASE      PREVIEW\n"
            "demo                            team         shop         Ready      https://d\n"
            "a-very-long-environment-name-x  t            a            P          \n");

  p.server.expect("GET", "/api/v1/environments?scope=all&workspace=team").json("[]");
  EXPECT_EQ(p.run({"list", "--scope", "all"}).out, "No environments.\n");
  // The "&" and "=" inside the scope are escaped, so they stay part of its value and do not add a
  // second workspace to the query. With --json a null list is printed as null, and an empty one as
  // [] instead of the sentence.
  p.server.expect("GET", "/api/v1/environments?scope=mine%26workspace%3Dother&workspace=team").json("null");
  EXPECT_EQ(p.run({"list", "--scope", "mine&workspace=other", "--json"}).out, "null\n");
  p.server.expect("GET", "/api/v1/environments?scope=mine&workspace=team").json("[]");
  EXPECT_EQ(p.run({"list", "--json"}).out, "[]\n");
}

// Left bare, the slash would start another segment, the "?" would start a query and ".." would
// climb to the parent path. Each name must reach the server as the single segment that was typed.
TEST(Status, NamesAreOnePathSegmentEach) {
  Platform p;
  p.server.expect("GET", "/api/v1/environments/team/..%2Fadmin").status(404).json(R"({"code":"tovra.api.notFound"})");
  p.server.expect("GET", "/api/v1/environments/team/a%3Fb%3Dc").json(R"({"name":"x"})");
  p.server.expect("GET", "/api/v1/environments/team/%2E%2E").json(R"({"name":"x"})");
  EXPECT_EQ(p.run({"status", "../admin"}).err, "Error: Not found.\n");
  EXPECT_EQ(p.run({"status", "a?b=c"}).status, 0);
  EXPECT_EQ(p.run({"status", ".."}).status, 0);
}

TEST(Down, AsksFirstAndDeletesOnlyOnYes) {
  // The last answer is the Arabic yes. The result follows the question on the same line because
  // the newline belongs to the input and is not echoed to the captured output.
  for (std::string answer : {"y\n", "Y\n", "yes\n", "\u0646\u0639\u0645\n"}) {
    SCOPED_TRACE(answer);
    Platform p;
    p.world.input = answer;
    p.server.expect("DELETE", "/api/v1/environments/team/demo").status(204);
    auto r = p.run({"down", "demo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Delete environment demo? [y/N] Environment deleted demo\n");
  }
  // An empty line takes the default shown as the capital N. Declining is not a failure: the status
  // stays 0, and nothing is sent.
  for (std::string answer : {"n\n", "\n", "no"}) {
    SCOPED_TRACE(answer);
    Platform p;
    p.world.input = answer;
    auto r = p.run({"down", "demo"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Delete environment demo? [y/N] Aborted.\n");
    EXPECT_TRUE(p.server.requests().empty());
  }
  Platform yes;
  // With -y neither the question nor any input is needed. The body of the answer is not read as
  // JSON, so plain text with status 200 also counts as deleted.
  yes.server.expect("DELETE", "/api/v1/environments/team/demo").status(200).text("gone");
  EXPECT_EQ(yes.run({"down", "demo", "-y"}).out, "Environment deleted demo\n");

  // Input that ends before any answer is a failure: nothing was decided.
  Platform ended;
  auto e = ended.run({"down", "demo"});
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, "Delete environment demo? [y/N] ");
  EXPECT_EQ(e.err, "Error: no answer: standard input ended; use --yes to delete without asking\n");
  EXPECT_TRUE(ended.server.requests().empty());
  Platform partial;
  partial.world.input = "y";
  partial.server.expect("DELETE", "/api/v1/environments/team/demo").status(204);
  EXPECT_EQ(partial.run({"down", "demo"}).status, 0) << "an answer cut short by the end counts";

  World signedOut;
  signedOut.input = "y\n";
  auto s = signedOut.run({"down", "demo"});
  EXPECT_EQ(s.out, "") << "no question before the sign-in check";
}

// Without --by the command asks for 24h. The new expiry is printed as the server wrote it, without
// being parsed as a time, which is why "later" passes. The sentence is the same with --json.
TEST(Extend, SendsTheDurationAndPrintsTheNewExpiry) {
  Platform p;
  p.server.expect("POST", "/api/v1/environments/team/demo/extend").json(R"({"expiresAt":"2026-01-04T00:00:00Z"})");
  p.server.expect("POST", "/api/v1/environments/team/demo/extend").json(R"({"expiresAt":"later"})");
  EXPECT_EQ(p.run({"extend", "demo"}).out, "TTL extended. Expires at 2026-01-04T00:00:00Z\n");
  EXPECT_EQ(p.run({"extend", "demo", "--by", "2h", "--json"}).out, "TTL extended. Expires at later\n");
  EXPECT_EQ(p.server.requests()[0].body, R"({"by":"24h"})");
  EXPECT_EQ(p.server.requests()[1].body, R"({"by":"2h"})");
}

TEST(Client, ErrorAnswersAndOddBodies) {
  Platform p;
  // The body is a web page, not the server's JSON, so none of it is shown and a general message
  // takes its place.
  p.server.expect("GET", "/api/v1/environments/team/a").status(502).text("<html><body>Bad gateway</body></html>\n");
  // Each cause becomes a line of its own, with its params filled into the text and the field's
  // path in brackets at the end.
  p.server.expect("GET", "/api/v1/environments/team/b")
      .status(422)
      .json(R"({"code":"tovra.api.admission","causes":[{"field":"spec.ttl","code":"tovra.env.ttl.exceedsMax",
               "params":{"requested":"72h","max":"48h"}}]})");
  p.server.expect("GET", "/api/v1/environments/team/c").status(401).json(R"({"code":"tovra.api.session.replaced"})");
  // An empty body is only accepted with status 204; with 200 it is a parse error.
  p.server.expect("GET", "/api/v1/environments/team/d").status(200).body("");
  p.server.expect("GET", "/api/v1/environments/team/e").json(R"({"name":5})");
  // The param is a number where a text is expected, so the answer cannot be read as an error and
  // gets the same general message as the web page.
  p.server.expect("GET", "/api/v1/environments/team/f").status(400).json(R"({"code":"tovra.api.badRequest","params":{"field":7}})");
  p.server.expect("GET", "/api/v1/environments/team/g").json(R"({"name":"g","problems":["x",3]})");

  auto a = p.run({"status", "a"});
  EXPECT_EQ(a.err, "Error: Something went wrong on the server. The incident is logged.\n");
  auto b = p.run({"status", "b"});
  EXPECT_EQ(b.err,
            "Error: The platform rejected the request. See the details.\n"
            "  - Requested TTL 72h exceeds the team maximum 48h. (spec.ttl)\n");
  auto c = p.run({"status", "c"});
  // The advice to sign in again goes to standard output, apart from the error itself.
  EXPECT_EQ(c.out, "Run tovra login to sign in again.\n");
  auto d = p.run({"status", "d"});
  EXPECT_EQ(d.status, 1);
  EXPECT_TRUE(d.err.starts_with("Error: parse error")) << d.err;
  auto e = p.run({"status", "e"});
  EXPECT_EQ(e.err, "Error: environment.name is a number, not a string\n");
  auto f = p.run({"status", "f"});
  EXPECT_EQ(f.err, "Error: Something went wrong on the server. The incident is logged.\n");
  // A list of texts names the item that is not one, as every answer reader does.
  auto g = p.run({"status", "g"});
  EXPECT_EQ(g.err, "Error: environment.problems[1] is a number, not a string\n");
}

TEST(Client, JoinsTheServerAddressWithoutDoubleSlashesAndLeaves204Alone) {
  FakeServer server;
  // Both trailing slashes are removed, so that adding "/api/v1" and "/me" gives the single path
  // expected below.
  auto c = client::Client::NewWithCA(server.url() + "//", "", "", "");
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->BaseURL, server.url());
  server.expect("GET", "/api/v1/me").status(204);
  // A marker value: with 204 there is no body, so Do returns false and must leave the caller's
  // variable as it was.
  json out = "untouched";
  auto got = c->Do("GET", "/me", nullptr, &out);
  ASSERT_TRUE(got.ok());
  EXPECT_FALSE(*got);
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(server.requests()[0].headers.get("Authorization"), "") << "no token, no header";
}

TEST(Client, TimesOutAndReportsRefusedConnections) {
  Platform p;
  p.world.requestTimeout = std::chrono::milliseconds(200);
  // The answer is held back until release, so the request can only end by its limit, cut here to
  // 200 ms from the usual minute.
  auto held = p.server.expect("GET", "/api/v1/environments/team/slow").hold();
  auto r = p.run({"status", "slow"});
  held.release();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("timed out"), std::string::npos) << r.err;

  World w;
  // The token in the environment stands in for a sign-in. No workspace is given, so its segment is
  // empty and the address in the message has "//" before the name.
  w.env["TOVRA_TOKEN"] = "t";
  auto refused = w.run({"status", "x", "--server", "http://127.0.0.1:1"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with("Error: GET http://127.0.0.1:1/api/v1/environments//x: ")) << refused.err;
}

// The server's certificate comes from an authority made for the test, so the same address must
// work with --ca-file and fail without it. Only one answer is queued, because the second run fails
// before it gets that far.
TEST(Client, TrustsTheCAFileBesidesTheSystemRootsAndRefusesOthers) {
  testutil::TestCA ca;
  FakeServer server(ca);
  World w;
  w.env["TOVRA_TOKEN"] = "t";
  w.env["TOVRA_SERVER"] = server.url();
  server.expect("GET", "/api/v1/environments/team/demo").json(R"({"name":"demo","phase":"Ready"})");
  auto ok = w.run({"status", "demo", "-w", "team", "--ca-file", ca.caFile()});
  EXPECT_EQ(ok.status, 0) << ok.err;

  auto untrusted = w.run({"status", "demo", "-w", "team"});
  EXPECT_EQ(untrusted.status, 1);
  EXPECT_TRUE(untrusted.err.starts_with("Error: GET " + server.url())) << untrusted.err;

  // A file that can be read but holds no certificate is an error too; passing over it would leave
  // the user with a less clear failure later on.
  std::string garbage = w.dir.write("garbage.pem", "not a certificate\n");
  auto g = w.run({"status", "demo", "-w", "team", "--ca-file", garbage});
  EXPECT_EQ(g.err, "Error: " + garbage + " holds no PEM certificate that could be parsed\n");
  // The message gives the path as typed and then the full path tried, which starts at the world's
  // working folder.
  auto missing = w.run({"status", "demo", "-w", "team", "--ca-file", "missing.pem"});
  EXPECT_EQ(missing.err,
            "Error: read CA file missing.pem: open " + w.workdir + "/missing.pem: no such file or directory\n");
}

TEST(Client, WarnsOnceAboutPlainHTTPBeyondLoopback) {
  World w;
  w.env["TOVRA_TOKEN"] = "t";
  // Nothing listens there; the warning comes before the request.
  auto r = w.run({"status", "x", "--server", "http://127.0.0.2:1"});
  EXPECT_TRUE(r.err.starts_with("Warning: this connection is not encrypted. Your token crosses the network in the "
                                "clear: http://127.0.0.2:1\nError: "))
      << r.err;
}

}  // namespace
}  // namespace tovra::cmd
