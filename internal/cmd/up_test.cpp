/*
 * Checks how up and sync read their flags, what they send to the server and what they print. The
 * first tests call the parsers and mergeBuilds directly. The command tests script answers on a
 * fake server, run the command line through a Platform or World, and compare exit status, both
 * output streams and the recorded request bodies. Answers for the same path are taken in the order
 * they were expected, so a poll sequence is written as consecutive GET answers. Waiting shows up
 * as recorded sleeps in the world.
 */
#include "internal/cmd/env.h"

#include <gtest/gtest.h>

#include <iostream>

#include "internal/cmd/test_platform.h"
#include "internal/testutil/fake/server.h"
#include "internal/testutil/runner.h"

namespace tovra::cmd {
namespace {

using testutil::World;

// Only the first = splits a pair, so Y=a=b gives Y the value a=b, and a repeated variable keeps
// its last value (X=1,X=2 gives 2). An empty image means variables only and is left out of the
// JSON. Repeated services stay separate entries: api appears twice here.
TEST(ParseOverrides, ReadsImagesAndVariables) {
  auto parsed = parseOverrides("en", {"api=img:tag,LOG_LEVEL=debug", "api=,DEBUG=1", "web=a,X=1,X=2,Y=a=b", "db=, x="});
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  const auto& o = *parsed;
  ASSERT_EQ(o.size(), 4u);
  EXPECT_EQ(client::toJSON(o[0]).dump(), R"({"name":"api","image":"img:tag","env":{"LOG_LEVEL":"debug"}})");
  EXPECT_EQ(client::toJSON(o[1]).dump(), R"({"name":"api","env":{"DEBUG":"1"}})");
  EXPECT_EQ(client::toJSON(o[2]).dump(), R"({"name":"web","image":"a","env":{"X":"2","Y":"a=b"}})");
  EXPECT_EQ(o[3].Image, "");
  EXPECT_EQ(o[3].Env.at(" x"), "") << "nothing is trimmed";
}

// The message repeats the whole value as given, with quotes inside it escaped: a"b appears as
// "a\"b". A trailing comma counts as an empty variable and is refused, while an empty image before
// it is not an error by itself.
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
    auto parsed = parseOverrides("en", {c.value});
    ASSERT_FALSE(parsed.ok()) << c.value;
    EXPECT_EQ(parsed.error().message(), c.want);
  }
}

// Unlike overrides, build values are trimmed around the name and the context, so " =x" has an
// empty name and fails. The last c wins, and its context goes to the first c override only; the
// second stays untouched. Services without an override follow, sorted by name, and b without =
// gets an empty build object.
TEST(Builds, MergeIntoOverridesAndAppendTheRestInNameOrder) {
  EXPECT_FALSE(parseBuilds("en", {})->has_value());
  auto bad = parseBuilds("en", {" =x"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), R"(--build " =x": expected service[=context])");

  auto builds = parseBuilds("en", {"b", " a = ./svc ", "c=old", "c=new"});
  ASSERT_TRUE(builds.ok());
  auto overrides = parseOverrides("en", {"c=img", "c=img2"});
  auto merged = mergeBuilds(*overrides, *builds);
  EXPECT_EQ(client::toJSON(merged).dump(),
            R"([{"name":"c","image":"img","build":{"context":"new"}},{"name":"c","image":"img2"},)"
            R"({"name":"a","build":{"context":"./svc"}},{"name":"b","build":{}}])");
  // Nothing on either side must serialize as null, not as an empty list; a sync without overrides
  // sends exactly this.
  EXPECT_EQ(client::toJSON(mergeBuilds({}, std::nullopt)).dump(), "null");
}

using fixture::Platform;

// The record mixes edge cases on purpose: a 26-character name, a service that is not ready, a mode
// that has no text, a member the client does not know and a folder problem.
constexpr const char* kReady = R"({"name":"demo","workspace":"team","application":"shop","owner":"ana@example.com",
  "phase":"Ready","namespace":"tovra-demo","previewUrl":"https://demo.preview.example.com",
  "headerRule":"x-tovra-env: demo","expiresAt":"2026-01-03T03:04:05Z",
  "services":[{"name":"api","mode":"copy","image":"img:1","ready":true},
              {"name":"payments-service-long-name","mode":"shared","image":"pay:2","ready":false},
              {"name":"worker","mode":"odd","image":"w:3","ready":true}],
  "profiles":["search","jobs"],"problems":["services.api: bad"],"unknown":{"x":1}})";

// The bullet marks ready services only, so the payments row has blanks in its place. The mode
// "odd" has no translation and prints as its key, up.odd. The problem is absent here because it
// belongs on standard error.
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
  p.server.expect("POST", "/api/v1/environments").json(R"({"name":"demo","workspace":"team","phase":"Pending"})");
  p.server.expect("GET", "/api/v1/environments/team/demo").json(R"({"name":"demo","phase":"Pending"})");
  // This second answer ends the polling. It also carries the problem that becomes the warning
  // checked below.
  p.server.expect("GET", "/api/v1/environments/team/demo").json(kReady);
  auto r = p.run({"up", "demo", "--set", "api=img:1,LOG=debug", "--build", "web=./web", "--ref", "feature/x",
                  "--ttl", "48h", "--terminal", "--profile", "search", "--profile", "jobs"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Creating environment shop feature/x\nWaiting for copies to become ready...\n"
                   "Environment is ready demo\n" + std::string(kSummary));
  EXPECT_EQ(r.err, "Warning: the tovra folder has a problem: services.api: bad\n");
  auto requests = p.server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body,
            R"({"application":"shop","workspace":"team","name":"demo","ref":"feature/x",)"
            R"("overrides":[{"name":"api","image":"img:1","env":{"LOG":"debug"}},{"name":"web","build":{"context":"./web"}}],)"
            R"("ttl":"48h","terminal":true,"profiles":["search","jobs"]})");
  EXPECT_EQ(requests[0].headers.get("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[0].headers.get("Content-Type"), "application/json");
  // The polls have no body, so they must not claim a content type.
  EXPECT_EQ(requests[1].headers.get("Content-Type"), "");
  // Two polls need one wait of 2 seconds: the Pending answer causes it and the Ready answer ends
  // the loop.
  EXPECT_EQ(p.world.sleeps, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2000)});
  EXPECT_EQ(p.server.connections(), 1) << "one connection serves every request of the run";
}

// A 409 is recoverable only when the user named the environment, because the name is what the sync
// path is built from.
TEST(Up, AConflictForANamedEnvironmentBecomesASync) {
  Platform p;
  p.server.expect("POST", "/api/v1/environments").status(409).json(R"({"code":"tovra.api.conflict"})");
  p.server.expect("POST", "/api/v1/environments/team/demo/sync").json(kReady);
  auto r = p.run({"up", "--name", "demo", "--set", "api=img", "--ref", "main", "--wait=false", "--ttl", "1h"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The sync body carries the overrides alone: the ref and the ttl given on the command line are
  // not sent again.
  EXPECT_EQ(p.server.requests()[1].body, R"({"overrides":[{"name":"api","image":"img"}]})");
  EXPECT_EQ(r.out, "Creating environment shop main\n" + std::string(kSummary));

  // Without a name the same 409 is final, and the reason from the answer's params is shown in
  // parentheses.
  Platform unnamed;
  unnamed.server.expect("POST", "/api/v1/environments")
      .status(409)
      .json(R"({"code":"tovra.api.conflict","params":{"reason":"name taken"}})");
  auto u = unnamed.run({"up", "--ref", "main"});
  EXPECT_EQ(u.status, 1);
  EXPECT_EQ(u.err, "Error: This conflicts with the current state (name taken).\n");
}

// With both names given, the flag decides: the sync goes to "other", not to "feature-x".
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
  p.server.expect("POST", "/api/v1/environments").json(R"({"name":"demo","workspace":"team","phase":"Ready"})");
  p.server.expect("GET", "/api/v1/environments/team/demo")
      .json(R"({"name":"demo","phase":"Ready","services":[],"extra":true})");
  auto r = p.run({"up", "--ref", "main", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "Creating environment shop main\nWaiting for copies to become ready...\nEnvironment is ready demo\n");
  EXPECT_TRUE(nlohmann::json::accept(r.out)) << r.out;
  // The record printed is the answer to the poll, not to the create: workspace is empty although
  // the create answer said "team". Unknown members such as "extra" are dropped. A list that was
  // sent empty stays [], while one that was not sent becomes null.
  EXPECT_EQ(r.out,
            "{\n  \"name\": \"demo\",\n  \"workspace\": \"\",\n  \"application\": \"\",\n  \"owner\": \"\",\n"
            "  \"ref\": \"\",\n  \"phase\": \"Ready\",\n  \"namespace\": \"\",\n  \"previewUrl\": \"\",\n"
            "  \"headerRule\": \"\",\n  \"expiresAt\": \"\",\n  \"ttl\": \"\",\n  \"services\": [],\n"
            "  \"mode\": \"\",\n  \"commit\": \"\",\n  \"problems\": null,\n  \"profiles\": null,\n"
            "  \"variables\": null\n}\n");
}

// The progress text moves to standard error here too, so that a program can parse standard output
// whole.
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
  // Web is the first service not ready, so the line names it with its reason. The db name with a
  // terminal control sequence comes later and must not reach the output.
  const char* deploying = R"({"name":"demo","phase":"Deploying","services":[{"name":"api","ready":true},
      {"name":"web","ready":false,"waiting":"pulling image"},{"name":"\u001b[2Jdb","ready":false}]})";
  const char* building = R"({"name":"demo","phase":"Building"})";
  const char* ready = R"({"name":"demo","phase":"Ready"})";
  // Each update starts with a carriage return and ends with ESC[K, which erases leftovers of a
  // longer previous line. The second poll has no services, hence 0 of 0, and is stamped 0:02 after
  // one wait. The final pair wipes the line before the summary.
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

TEST(ProgressLine, NamesTheFirstServiceNotReadyEscaped) {
  ui::Printer printer(std::cout, std::cerr);
  client::Environment env;
  env.Services = std::vector<client::ServiceEntry>(2);
  (*env.Services)[0].Name = "\u001b]0;x";
  (*env.Services)[1].Name = "web";
  (*env.Services)[1].Waiting = "pulling";
  EXPECT_EQ(progressLine(printer, env, std::chrono::seconds(62)), "1:02 \u00b7 0 of 2 ready \u00b7 \\u001b]0;x");
  (*env.Services)[0].Ready = true;
  // With the first service now ready, the line moves on to web. In Arabic the name and the reason
  // are wrapped in direction isolates so that left-to-right text does not reorder the sentence.
  printer.Lang = "ar";
  EXPECT_EQ(progressLine(printer, env, std::chrono::minutes(12)),
            "12:00 \u00b7 1 \u0645\u0646 2 \u062c\u0627\u0647\u0632\u0629 \u00b7 \u2066web\u2069: \u2066pulling\u2069");
}

// All three endings exit with 1 and print a summary on standard output where one is checked, with
// the cause on standard error.
TEST(Up, WaitingEndsWithTheSummaryAndTheErrorOnFailureOrTimeout) {
  Platform failed;
  failed.server.expect("POST", "/api/v1/environments").json(R"({"name":"demo","workspace":"team"})");
  failed.server.expect("GET", "/api/v1/environments/team/demo").json(R"({"name":"demo","phase":"Failed"})");
  auto f = failed.run({"up", "--ref", "main"});
  EXPECT_EQ(f.status, 1);
  // Phase and Owner print even when empty, while the other absent fields leave no line.
  EXPECT_EQ(f.out, "Creating environment shop main\nWaiting for copies to become ready...\nPhase: Failed\nOwner: \n"
                   "Services:\n");
  EXPECT_EQ(f.err, "Error: environment failed\n");

  Platform slow;
  slow.server.expect("POST", "/api/v1/environments").json(R"({"name":"demo","workspace":"team"})");
  for (int i = 0; i < 3; ++i) {
    slow.server.expect("GET", "/api/v1/environments/team/demo").json(R"({"name":"demo","phase":"Deploying"})");
  }
  // Only the number of waits is checked, two between three polls, not their lengths.
  auto s = slow.run({"up", "--ref", "main", "--timeout", "3s"});
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.err, "Error: timeout waiting for Ready (phase Deploying)\n");
  EXPECT_EQ(slow.world.sleeps.size(), 2u);

  // When a poll itself fails, the summary falls back to the last record received, here the create
  // answer with phase New.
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
  // Going through the world directly leaves out the workspace and application that the runs
  // through the Platform have, while the sign-in remains.
  auto r = p.world.run({"up"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: --workspace and --app are required (or set them once with tovra login)\n");
  auto bad = p.run({"up", "--set", "api"});
  EXPECT_EQ(bad.err, "Error: override \"api\": expected service=image\n");
  // Both failures above must come before any network traffic, or a typing mistake could leave an
  // environment half requested.
  EXPECT_TRUE(p.server.requests().empty());

  World signedOut;
  auto s = signedOut.run({"up"});
  EXPECT_EQ(s.err, "Error: Not signed in. Run: tovra login --server https://tovra.example.com\n");
}

// The first run happens in a folder without a repository, where the ref member is missing
// altogether rather than empty.
TEST(Up, TakesTheBranchFromGitAndSendsNoRefOutsideARepository) {
  Platform p;
  p.server.expect("POST", "/api/v1/environments").json(R"({"name":"x"})");
  ASSERT_EQ(p.run({"up", "--wait=false"}).status, 0);
  EXPECT_EQ(p.server.requests()[0].body, R"({"application":"shop","workspace":"team"})");

  Platform repo;
  std::string dir = repo.world.workdir;
  // The identity is passed on each call so that the commit does not depend on the machine's git
  // configuration. ASSERT_TRUE inside a lambda returns only from the lambda, so the test body
  // would go on after a failed git step.
  auto git = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-c", "user.name=t", "-c", "user.email=t@example.com"});
    auto result = sys::RunProcess(args, dir);
    ASSERT_TRUE(result.ok() && result->exitCode == 0) << args.back();
  };
  git({"init", "-q"});
  git({"checkout", "-q", "-b", "feature/login"});
  // The branch gets a real commit without needing a file to add.
  git({"commit", "-q", "--allow-empty", "-m", "x"});
  repo.server.expect("POST", "/api/v1/environments").json(R"({"name":"x"})");
  auto r = repo.run({"up", "--wait=false"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Creating environment shop feature/login");
  EXPECT_EQ(repo.server.requests()[0].body,
            R"({"application":"shop","workspace":"team","ref":"feature/login"})");
}

}  // namespace
}  // namespace tovra::cmd
