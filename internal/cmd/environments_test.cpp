/*
 * Runs the commands against a fake HTTP server and compares printed text, exit status and the
 * requests that arrived. A Platform joins such a server with a World, which carries standard
 * input, environment variables and timeouts. Each test registers the answers it expects, calls run
 * with the command line, then checks the result. Tests that use a World alone supply token and
 * server address themselves, except the one that needs a signed-out user. The Client tests mostly
 * go through the status command, since errors become visible there as text.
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

using fixture::Platform;

TEST(PrintEnv, FullModeShowsAddressesAndTheCopyHint) {
  Platform p;
  p.server.expect("GET", "/api/v1/environments/team/demo")
      .json(R"({"name":"demo","phase":"Deploying","owner":"ana","mode":"full","namespace":"ns",
        "services":[{"name":"web","ready":true,"url":"https://web.example.com","host":"h","waiting":""},
                    {"name":"db","ready":false,"url":"","host":"db-preview-demo","waiting":"image pull"}]})");
  auto r = p.run({"status", "demo"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The first service has a URL, and its empty waiting text leaves the space before the newline.
  // The second has none and falls back to its host. Its blank in place of the dot keeps both names
  // aligned.
  EXPECT_EQ(r.out,
            "Phase: Deploying\nOwner: ana\nServices:\n"
            "  \u25CF web                      https://web.example.com \n"
            "    db                       db-preview-demo image pull\n"
            "Port-forward to a copy: kubectl -n ns port-forward svc/<service>-preview-demo <port>\n");

  // The name has four Arabic letters, which take eight bytes in UTF-8. Padding by bytes would put
  // the mode column four places too far left. The record has no mode of its own, so the row shows
  // the service's mode and an empty image.
  p.server.expect("GET", "/api/v1/environments/team/demo")
      .json(R"({"name":"demo","phase":"Ready","services":[{"name":"\u0645\u062e\u0632\u0646","mode":"copy","ready":true}]})");
  auto ar = p.run({"status", "demo"});
  EXPECT_NE(ar.out.find("  \u25CF \u0645\u062e\u0632\u0646                     copy     \n"), std::string::npos)
      << "widths count characters" << ar.out;
}

TEST(List, PrintsAlignedRowsOrNothingAndEscapesTheQuery) {
  Platform p;
  // The second name has 30 characters, more than the preset 28, so it widens the first column for
  // the heading and the other row too. Its record has no preview address, which leaves the padding
  // of the phase column at the end of the line.
  p.server.expect("GET", "/api/v1/environments?scope=mine&workspace=team")
      .json(R"([{"name":"demo","workspace":"team","application":"shop","phase":"Ready","previewUrl":"https://d"},
                {"name":"a-very-long-environment-name-x","workspace":"t","application":"a","phase":"P"}])");
  auto r = p.run({"ls"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "NAME                            WORKSPACE    APP          PHASE      PREVIEW\n"
            "demo                            team         shop         Ready      https://d\n"
            "a-very-long-environment-name-x  t            a            P          \n");

  // The three empty cases differ: "[]" gives a sentence as text but "[]" as JSON, and a null
  // answer stays null in JSON.
  p.server.expect("GET", "/api/v1/environments?scope=all&workspace=team").json("[]");
  EXPECT_EQ(p.run({"list", "--scope", "all"}).out, "No environments.\n");
  // The scope value tries to add its own workspace parameter. Escaped as %26 and %3D, it stays
  // inside scope, and the configured workspace is still the one sent.
  p.server.expect("GET", "/api/v1/environments?scope=mine%26workspace%3Dother&workspace=team").json("null");
  EXPECT_EQ(p.run({"list", "--scope", "mine&workspace=other", "--json"}).out, "null\n");
  p.server.expect("GET", "/api/v1/environments?scope=mine&workspace=team").json("[]");
  EXPECT_EQ(p.run({"list", "--json"}).out, "[]\n");
}

TEST(Status, NamesAreOnePathSegmentEach) {
  Platform p;
  // The slash becomes %2F, so the name stays one segment below the workspace. The dots can stay
  // plain because the segment as a whole is not "..".
  p.server.expect("GET", "/api/v1/environments/team/..%2Fadmin").status(404).json(R"({"code":"tovra.api.notFound"})");
  p.server.expect("GET", "/api/v1/environments/team/a%3Fb%3Dc").json(R"({"name":"x"})");
  // A name that is exactly ".." has its dots encoded as well, since a plain ".." segment means one
  // level up in a path.
  p.server.expect("GET", "/api/v1/environments/team/%2E%2E").json(R"({"name":"x"})");
  EXPECT_EQ(p.run({"status", "../admin"}).err, "Error: Not found.\n");
  EXPECT_EQ(p.run({"status", "a?b=c"}).status, 0);
  EXPECT_EQ(p.run({"status", ".."}).status, 0);
}

TEST(Down, AsksFirstAndDeletesOnlyOnYes) {
  // The last answer is the Arabic yes, accepted even though the prompt is in English.
  for (std::string answer : {"y\n", "Y\n", "yes\n", "\u0646\u0639\u0645\n"}) {
    SCOPED_TRACE(answer);
    Platform p;
    p.world.input = answer;
    p.server.expect("DELETE", "/api/v1/environments/team/demo").status(204);
    auto r = p.run({"down", "demo"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The typed answer is not echoed into the captured output, so the result follows the prompt on
    // the same line.
    EXPECT_EQ(r.out, "Delete environment demo? [y/N] Environment deleted demo\n");
  }
  // A bare newline takes the default shown as the capital N. The last answer has no newline and
  // still counts as one, unlike input with nothing in it.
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
  // The body is not JSON; the run passes because down does not decode the answer to a delete.
  yes.server.expect("DELETE", "/api/v1/environments/team/demo").status(200).text("gone");
  EXPECT_EQ(yes.run({"down", "demo", "-y"}).out, "Environment deleted demo\n");

  // Input that ends before any answer is a failure: nothing was decided.
  Platform ended;
  // No input is set, so the first read meets the end at once.
  auto e = ended.run({"down", "demo"});
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, "Delete environment demo? [y/N] ");
  EXPECT_EQ(e.err, "Error: no answer: standard input ended; use --yes to delete without asking\n");
  EXPECT_TRUE(ended.server.requests().empty());
  Platform partial;
  // getline succeeds here: it has read one character before the end, so only the end-of-file flag
  // is set.
  partial.world.input = "y";
  partial.server.expect("DELETE", "/api/v1/environments/team/demo").status(204);
  EXPECT_EQ(partial.run({"down", "demo"}).status, 0) << "an answer cut short by the end counts";

  // The waiting "y" would confirm a deletion if the prompt came first. Empty output shows that the
  // command stopped before asking.
  World signedOut;
  signedOut.input = "y\n";
  auto s = signedOut.run({"down", "demo"});
  EXPECT_EQ(s.out, "") << "no question before the sign-in check";
}

TEST(Extend, SendsTheDurationAndPrintsTheNewExpiry) {
  Platform p;
  // Two answers are registered for the same request and used in that order, one for each run
  // below. The text "later" shows that the expiry is printed as received, without being read as a
  // date.
  p.server.expect("POST", "/api/v1/environments/team/demo/extend").json(R"({"expiresAt":"2026-01-04T00:00:00Z"})");
  p.server.expect("POST", "/api/v1/environments/team/demo/extend").json(R"({"expiresAt":"later"})");
  EXPECT_EQ(p.run({"extend", "demo"}).out, "TTL extended. Expires at 2026-01-04T00:00:00Z\n");
  EXPECT_EQ(p.run({"extend", "demo", "--by", "2h", "--json"}).out, "TTL extended. Expires at later\n");
  // The first run gave no --by, so the flag's default of 24h is what reached the server.
  EXPECT_EQ(p.server.requests()[0].body, R"({"by":"24h"})");
  EXPECT_EQ(p.server.requests()[1].body, R"({"by":"2h"})");
}

TEST(Client, ErrorAnswersAndOddBodies) {
  Platform p;
  // The HTML page is not shown to the user; a general message takes its place.
  p.server.expect("GET", "/api/v1/environments/team/a").status(502).text("<html><body>Bad gateway</body></html>\n");
  // The cause's code selects a text, its params fill in 72h and 48h, and the field follows in
  // parentheses.
  p.server.expect("GET", "/api/v1/environments/team/b")
      .status(422)
      .json(R"({"code":"tovra.api.admission","causes":[{"field":"spec.ttl","code":"tovra.env.ttl.exceedsMax",
               "params":{"requested":"72h","max":"48h"}}]})");
  p.server.expect("GET", "/api/v1/environments/team/c").status(401).json(R"({"code":"tovra.api.session.replaced"})");
  // A 200 with an empty body is an error for status, which needs a record to print. Only 204
  // counts as an answer without content.
  p.server.expect("GET", "/api/v1/environments/team/d").status(200).body("");
  p.server.expect("GET", "/api/v1/environments/team/e").json(R"({"name":5})");
  // The param is a number where a text is expected, and the result is the same general message as
  // for the HTML page.
  p.server.expect("GET", "/api/v1/environments/team/f").status(400).json(R"({"code":"tovra.api.badRequest","params":{"field":7}})");
  p.server.expect("GET", "/api/v1/environments/team/g").json(R"({"name":"g","problems":["x",3]})");

  auto a = p.run({"status", "a"});
  EXPECT_EQ(a.err, "Error: Something went wrong on the server. The incident is logged.\n");
  auto b = p.run({"status", "b"});
  EXPECT_EQ(b.err,
            "Error: The platform rejected the request. See the details.\n"
            "  - Requested TTL 72h exceeds the team maximum 48h. (spec.ttl)\n");
  auto c = p.run({"status", "c"});
  // The hint to sign in again is expected on standard output, not among the errors.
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
  // Both trailing slashes must go, or joining "/me" would produce a doubled slash in the request
  // path.
  auto c = client::Client::NewWithCA(server.url() + "//", "", "", "");
  // This must be an ASSERT: the lines below dereference the client, which does not exist if
  // creation failed.
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->BaseURL, server.url());
  server.expect("GET", "/api/v1/me").status(204);
  // The marker value would be overwritten if Do touched its output on a 204. The false inside the
  // result tells the caller that no body was read.
  json out = "untouched";
  auto got = c->Do("GET", "/me", nullptr, &out);
  ASSERT_TRUE(got.ok());
  EXPECT_FALSE(*got);
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(server.requests()[0].headers.get("Authorization"), "") << "no token, no header";
}

TEST(Client, TimesOutAndReportsRefusedConnections) {
  Platform p;
  // The short limit keeps the test quick. The answer is held until the run has returned, so only
  // the timeout can end the request.
  p.world.requestTimeout = std::chrono::milliseconds(200);
  auto held = p.server.expect("GET", "/api/v1/environments/team/slow").hold();
  auto r = p.run({"status", "slow"});
  held.release();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("timed out"), std::string::npos) << r.err;

  World w;
  w.env["TOVRA_TOKEN"] = "t";
  // No workspace is set in this World, which explains the empty segment in "environments//x". The
  // error is expected to name the method and the full address.
  auto refused = w.run({"status", "x", "--server", "http://127.0.0.1:1"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with("Error: GET http://127.0.0.1:1/api/v1/environments//x: ")) << refused.err;
}

TEST(Client, TrustsTheCAFileBesidesTheSystemRootsAndRefusesOthers) {
  // The server's certificate comes from a CA made for this test, which the system roots do not
  // contain. The two runs that follow differ only in --ca-file.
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
  // Only the start of the message is compared, up to the server's address; the reason for the
  // refusal is left open.
  EXPECT_TRUE(untrusted.err.starts_with("Error: GET " + server.url())) << untrusted.err;

  // This file can be read but holds no certificate, which must be reported differently from the
  // missing file below.
  std::string garbage = w.dir.write("garbage.pem", "not a certificate\n");
  auto g = w.run({"status", "demo", "-w", "team", "--ca-file", garbage});
  EXPECT_EQ(g.err, "Error: " + garbage + " holds no PEM certificate that could be parsed\n");
  // The message gives the path as typed, then the absolute one, resolved against the World's
  // working directory.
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
