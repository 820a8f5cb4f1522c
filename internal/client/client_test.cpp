/*
 * Exercises the JSON parser on hand-built texts and the API client against fake HTTP servers. The
 * parser tests pin the exact limits on depth, length and memory, and the wording of errors. The
 * client tests follow one pattern: queue the answers a FakeServer is to give, build a client with
 * clientOf, send, then compare the error text or the requests the server recorded. Tests of
 * transfers that might hang run the call in std::async and wait at most kWaitLimit, stopping the
 * server before they fail.
 */
#include "internal/client/client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>

#include "internal/testutil/fake/proxy.h"
#include "internal/testutil/fake/server.h"
#include "internal/testutil/core/tempdir.h"

namespace tovra::client {
namespace {

using testutil::FakeServer;

// Passes the same path as the file to open and as the name shown in messages. A failed
// construction is recorded with EXPECT, because ASSERT cannot return from a function with a
// result; the caller then goes on with a default-constructed Client.
Client clientOf(const FakeServer& server, const std::string& caFile = "") {
  auto c = Client::NewWithCA(server.url(), "tok", caFile, caFile);
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().message());
  return c.ok() ? *c : Client();
}

// Opens depth containers and closes them again with nothing inside, so nested(3) is "[[[]]]" and
// the depth of the text is exactly the argument.
std::string nested(size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

// Wraps the number 1 in depth objects, so nestedObjects(2) is {"a":{"a":1}}. The innermost value
// is a scalar and adds no level.
std::string nestedObjects(size_t depth) {
  std::string out;
  for (size_t i = 0; i < depth; ++i) out += R"({"a":)";
  out += "1";
  return out + std::string(depth, '}');
}

// The limit is inclusive: the reader refuses a container when 512 are already open, so the 512th
// bracket passes and the 513th fails. Lists and objects share one count, and members no record
// knows count too, since the depth is checked while the tree is built, before any record is
// decoded.
TEST(ParseJSON, RefusesNestingDeeperThan512Levels) {
  EXPECT_TRUE(ParseJSON(nested(512)).ok());
  EXPECT_TRUE(ParseJSON(nestedObjects(511)).ok());
  struct Case {
    std::string name, text;
  } cases[] = {
      {"one level too deep", nested(513)},
      {"100,000 levels", nested(100000)},
      {"objects", nestedObjects(600)},
      {"deep inside an unknown member", R"({"name":"demo","extra":)" + nested(600) + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = ParseJSON(c.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message(), "JSON nested deeper than 512 levels");
  }
  // Text that merely ends early must keep its own syntax error and not be reported as too deep.
  // Column 4 is the place just after the three characters read.
  EXPECT_EQ(ParseJSON("[1,").error().message(),
            "parse error at line 1, column 4: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal");
}

TEST(ParseJSON, BoundsWhatATreeMayHoldAndCost) {
  // Joins count copies of item with commas inside one pair of brackets: repeat("0", 3) is
  // "[0,0,0]". Passing a result back in as item gives lists within a list.
  auto repeat = [](const std::string& item, size_t count, char open = '[', char close = ']') {
    std::string out(1, open);
    for (size_t i = 0; i < count; ++i) out += (i ? "," : "") + item;
    return out + close;
  };
  // Builds an object with count distinct keys, so members(2) is {"0":0,"1":0}.
  auto members = [](size_t count) {
    std::string out = "{";
    for (size_t i = 0; i < count; ++i) out += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
    return out + "}";
  };
  // Exactly 100,000 items still pass. They also have to fit the memory budget of 16 bytes for each
  // byte of text plus 8 MiB: the list of {} is 300,001 bytes long and may therefore cost about
  // 13.2 million bytes.
  EXPECT_TRUE(ParseJSON(repeat("{}", 100000)).ok());
  EXPECT_TRUE(ParseJSON(members(100000)).ok());
  std::string environment = R"({"name":"shop-feature-x","workspace":"team","application":"shop","phase":"Ready",)"
                            R"("services":[{"name":"api","mode":"copy","image":"registry.example.com/api:1"}]})";
  EXPECT_TRUE(ParseJSON(repeat(environment, 5000)).ok()) << "records as servers send them";

  // The first two cases go one item past the length limit. In the third, no list is longer than
  // 10,000 items, so the memory budget alone can stop it: its 1,800,121 bytes of text allow about
  // 37.2 million bytes, while 600,000 empty objects at 80 bytes each (64-bit libstdc++ sizes)
  // would take 48 million.
  struct Case {
    std::string name, text, error;
  } cases[] = {
      {"a list of 100,001 items", repeat("0", 100001), "JSON holds a list or object of more than 100,000 items"},
      {"an object of 100,001 members", members(100001), "JSON holds a list or object of more than 100,000 items"},
      {"nested lists of empty objects", repeat(repeat("{}", 10000), 60),
       "JSON holds too many values for its size: more than 16 bytes of memory for each of its bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = ParseJSON(c.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message(), c.error);
  }
}

// The library's message quotes what it last read, which is text from the server. The expected
// errors hold the place and the kind alone, so terminal escapes in an answer cannot reach the
// user's screen through them. The column is that of the offending character: in the first case
// "[tru" fills columns 1 to 4 and the escape character stands at 5.
TEST(ParseJSON, ASyntaxErrorNamesPlaceAndKindNeverTheText) {
  struct Case {
    std::string name, text, error;
  } cases[] = {
      {"a literal that goes on", "[tru\x1b]0;owned\x07" + std::string(100000, 'x'),
       "parse error at line 1, column 5: syntax error while parsing value - invalid literal"},
      {"a raw control in a string", "[\"a\x1b[2J\"]",
       "parse error at line 1, column 4: syntax error while parsing value - invalid string: control character "
       "U+001B (ESC) must be escaped to \\u001B"},
      {"the end too early", "[1,",
       "parse error at line 1, column 4: syntax error while parsing value - unexpected end of input; expected '[', "
       "'{', or a literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = ParseJSON(c.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message(), c.error);
  }
}

// A number too large for a double makes the first reading fail with the library's error 406.
// ParseJSON then reads the text again with such numbers marked, and they enter the tree as binary
// values. Decoding fails on one only where the record asks for that member.
TEST(ParseJSON, ANumberBeyondTheDoubleRangeFailsOnlyAMemberThatIsRead) {
  auto readEnv = [](const json& doc) {
    return Decode<Environment>(doc, "environment", [](Reader& r, Environment& e) { read(r, e); });
  };
  // A 1 with 400 zeros has no exponent or point, yet it fits no integer type either, so it
  // overflows as a double just like 1e999. The "1e999" in quotes is a string and must be left
  // alone by the marking.
  std::string huge = "1" + std::string(400, '0');
  auto doc = ParseJSON(R"({"name":"demo","size":1e999,"more":[-1e400,)" + huge + R"(,"1e999"],"phase":"Ready"})");
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  auto env = readEnv(*doc);
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_EQ(env->Name, "demo");
  EXPECT_EQ(env->Phase, "Ready");
  EXPECT_TRUE(HoldsOverflow(*doc));
  EXPECT_FALSE(HoldsOverflow(*ParseJSON(R"({"a":[1e308,"1e999"]})")));

  // The binary value that stands for the number is still called "a number" in the message, because
  // typeName falls back to that for types it does not list.
  auto known = ParseJSON(R"({"name":1e999})");
  ASSERT_TRUE(known.ok());
  EXPECT_EQ(readEnv(*known).error().message(), "environment.name is a number, not a string");
  // The overflow is met before the missing brace, so this text does get a second reading; that one
  // has to report the syntax error rather than accept the text.
  EXPECT_FALSE(ParseJSON(R"({"name":1e999)").ok()) << "broken text stays broken";
}

TEST(Client, FollowsRedirectsOnlyWithinTheOrigin) {
  // The body stands for a value that must not leave the server it was meant for, which is why the
  // refused cases check the other server's requests as well as the error.
  ordered_json secret = {{"value", "s3cret"}};
  {
    SCOPED_TRACE("within the origin");
    FakeServer server;
    server.expect("PUT", "/api/v1/a").status(307).header("Location", "/api/v1/b");
    server.expect("PUT", "/api/v1/b").json("{}");
    Client c = clientOf(server);
    json out;
    auto got = c.Do("PUT", "/a", &secret, &out);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(server.requests().at(1).body, R"({"value":"s3cret"})");
  }
  // The Location is a function because the other server's port is known only once that server
  // exists, and each case starts a new pair.
  struct Case {
    std::string name;
    int status;
    std::function<std::string(const FakeServer& other)> location;
  } cases[] = {
      {"307 to another port", 307, [](const FakeServer& o) { return o.url() + "/steal"; }},
      {"308 without a scheme", 308, [](const FakeServer& o) { return "//127.0.0.1:" + std::to_string(o.port()) + "/steal"; }},
      {"302 to another host name", 302, [](const FakeServer& o) { return "http://localhost:" + std::to_string(o.port()) + "/steal"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server, other;
    server.expect("PUT", "/api/v1/a").status(c.status).header("Location", c.location(other));
    Client client = clientOf(server);
    auto got = client.Do("PUT", "/a", &secret, nullptr);
    ASSERT_FALSE(got.ok());
    // The expected host depends on the case's name, so renaming that case means changing this line
    // too. Origins are compared by host name, not by address: localhost counts as different from
    // 127.0.0.1.
    std::string host = c.name == "302 to another host name" ? "localhost" : "127.0.0.1";
    EXPECT_EQ(got.error().message(), "PUT " + server.url() + "/api/v1/a: refusing a redirect to another origin: http://" +
                                         host + ":" + std::to_string(other.port()) + "/steal");
    EXPECT_TRUE(other.requests().empty());
  }
  {
    // The plain server differs in port as well as in scheme. The message names the scheme, so the
    // step down from https is reported in preference to the change of origin.
    SCOPED_TRACE("from https to http on the same host");
    testutil::TestCA ca;
    FakeServer secure(ca), plain;
    std::string target = "http://127.0.0.1:" + std::to_string(plain.port()) + "/api/v1/a";
    secure.expect("PUT", "/api/v1/a").status(307).header("Location", target);
    Client c = clientOf(secure, ca.caFile());
    auto got = c.Do("PUT", "/a", &secret, nullptr);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), "PUT " + secure.url() + "/api/v1/a: refusing a redirect from https to http: " + target);
    EXPECT_TRUE(plain.requests().empty());
  }
  {
    SCOPED_TRACE("a stream");
    FakeServer server, other;
    server.expect("GET", "/api/v1/logs").status(302).header("Location", other.url() + "/logs");
    Client c = clientOf(server);
    auto got = c.Stream("/logs");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(),
              "GET " + server.url() + "/api/v1/logs: refusing a redirect to another origin: " + other.url() + "/logs");
    EXPECT_TRUE(other.requests().empty());
  }
}

TEST(Client, RedirectsAreReadAsLibcurlReadsThem) {
  // Status lines and header lines that a hand-made reading of the answer
  // took for something else than libcurl does.
  ordered_json secret = {{"value", "s3cret"}};
  struct Case {
    std::string name, head;
  } cases[] = {
      {"two spaces before the code", "HTTP/1.1  307 Temporary Redirect\r\n"},
      {"a tab before the code", "HTTP/1.1\t307 Temporary Redirect\r\n"},
      {"a header line that looks like a status line", "HTTP/1.1 307 Temporary Redirect\r\nHTTP/1.1 200 OK: x\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server, other;
    // The answer is written byte for byte, since the usual builder calls would produce a
    // well-formed head.
    server.expect("PUT", "/api/v1/a").raw(c.head + "Location: " + other.url() + "/steal\r\nContent-Length: 0\r\n\r\n");
    Client client = clientOf(server);
    auto got = client.Do("PUT", "/a", &secret, nullptr);
    // Checked before the ASSERT on the result, so that a request reaching the other server is
    // reported even if the call succeeded. Below, just the start of the message is compared, as
    // the reason may differ with the malformed head.
    EXPECT_TRUE(other.requests().empty()) << "the secret reached another origin";
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().message().starts_with("PUT " + server.url() + "/api/v1/a: ")) << got.error().message();
  }
}

TEST(Client, ARedirectChangesTheMethodAsHTTPSays) {
  ordered_json body = {{"value", "v"}};
  // The column then is the method expected on the second request. With 302 a PUT turns into a GET
  // without a body, while with 307 it stays a PUT and sends {"value":"v"} again. DELETE and GET
  // are sent without a body here, so bodyKept is false for them even where the status preserves
  // the method.
  struct Case {
    int status;
    std::string method, then;
    bool bodyKept;
  } cases[] = {
      {301, "POST", "GET", false},   {302, "PUT", "GET", false},  {303, "DELETE", "GET", false},
      {303, "GET", "GET", false},    {307, "PUT", "PUT", true},   {308, "DELETE", "DELETE", false},
      {308, "POST", "POST", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
    FakeServer server;
    server.expect(c.method, "/api/v1/a").status(c.status).header("Location", "/api/v1/b");
    server.expect(c.then, "/api/v1/b").json("{}");
    Client client = clientOf(server);
    json out;
    bool withBody = c.method == "PUT" || c.method == "POST";
    auto got = client.Do(c.method, "/a", withBody ? &body : nullptr, &out);
    ASSERT_TRUE(got.ok()) << got.error().message();
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].body, c.bodyKept ? R"({"value":"v"})" : "");
  }
}

// Eleven answers are queued because the first request is not a redirect: one request plus ten
// followed redirects makes eleven, and the redirect in the eleventh answer is the one refused.
TEST(Client, FollowsAtMostTenRedirects) {
  FakeServer server;
  for (int i = 0; i < 11; ++i) server.expect("GET", "/api/v1/a").status(302).header("Location", "/api/v1/a");
  Client c = clientOf(server);
  json out;
  auto got = c.Do("GET", "/a", nullptr, &out);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "GET " + server.url() + "/api/v1/a: more than 10 redirects");
  EXPECT_EQ(server.requests().size(), 11u);
}

// The answer's body has no end, so the call can return only if it leaves the body unread, as Do
// promises when out is null.
TEST(Client, NeverReadsABodyNothingNeeds) {
  FakeServer server;
  auto endless = server.expect("DELETE", "/api/v1/x").stream();
  Client c = clientOf(server);
  auto deleting = std::async(std::launch::async, [&] { return c.Do("DELETE", "/x", nullptr, nullptr); });
  ASSERT_TRUE(endless.waitStarted());
  endless.write(std::string(1 << 16, ' '));
  // The future from std::async blocks in its destructor until the task ends. Without stopping the
  // server first, FAIL would return into that destructor and the test would hang instead of
  // failing.
  if (deleting.wait_for(testutil::kWaitLimit) != std::future_status::ready) {
    server.stop();
    FAIL() << "the body nothing needs is read until its end";
  }
  auto got = deleting.get();
  EXPECT_TRUE(got.ok()) << got.error().message();
}

// Through a tunnel the client sees two answers: the proxy's to CONNECT, then the server's 404. The
// status reported must be the second, for streams as well as for plain requests.
TEST(Client, TakesTheStatusFromTheServerThroughAProxy) {
  testutil::TestCA ca;
  FakeServer server(ca);
  testutil::ConnectProxy proxy;
  server.expect("GET", "/api/v1/logs").status(404).json(R"({"code":"tovra.api.notFound"})");
  server.expect("GET", "/api/v1/me").status(404).json(R"({"code":"tovra.api.notFound"})");
  struct Saved {
    std::string name;
    std::optional<std::string> was;
  } saved[] = {{"https_proxy", {}}, {"no_proxy", {}}, {"NO_PROXY", {}}};
  // The old values are copied into strings, because the pointer from getenv may go stale once the
  // environment changes. They are put back before the first assertion on the results, so an early
  // return cannot leave the proxy set for later tests.
  for (auto& e : saved) {
    if (const char* v = std::getenv(e.name.c_str())) e.was = v;
  }
  ::setenv("https_proxy", proxy.url().c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  Client c = clientOf(server, ca.caFile());
  auto stream = c.Stream("/logs");
  json out;
  auto done = c.Do("GET", "/me", nullptr, &out);
  for (const auto& e : saved) {
    if (e.was) {
      ::setenv(e.name.c_str(), e.was->c_str(), 1);
    } else {
      ::unsetenv(e.name.c_str());
    }
  }
  // Shows that the requests did go through the proxy; without it the test could pass on a direct
  // connection.
  EXPECT_GE(proxy.tunnels(), 1);
  for (const Status& s : {stream.ok() ? Status() : Status(stream.error()), done.ok() ? Status() : Status(done.error())}) {
    ASSERT_FALSE(s.ok());
    const auto* e = s.error().detail<APIError>();
    ASSERT_NE(e, nullptr) << s.error().message();
    EXPECT_EQ(e->Status, 404);
    EXPECT_EQ(e->Code, "tovra.api.notFound");
  }
}

TEST(Client, AnAnswerCutInsideItsHeadersFails) {
  // None of these heads reaches the blank line that ends the headers. The first already carries a
  // complete 204 status line, which alone must not count as success.
  const std::string cuts[] = {
      "HTTP/1.1 204 No Content\r\n",
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Le",
      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n",
      "HTTP/1.1 20",
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut);
    FakeServer server;
    server.expect("DELETE", "/api/v1/x").raw(cut);
    server.expect("GET", "/api/v1/logs").raw(cut);
    Client c = clientOf(server);
    auto done = c.Do("DELETE", "/x", nullptr, nullptr);
    ASSERT_FALSE(done.ok());
    EXPECT_TRUE(done.error().message().starts_with("DELETE " + server.url() + "/api/v1/x: ")) << done.error().message();
    auto stream = c.Stream("/logs");
    ASSERT_FALSE(stream.ok());
    EXPECT_TRUE(stream.error().message().starts_with("GET " + server.url() + "/api/v1/logs: "))
        << stream.error().message();
  }
  FakeServer server;
  server.expect("DELETE", "/api/v1/x").raw("HTTP/1.1 204 No Content\r\nDate: now\r\n");
  Client c = clientOf(server);
  EXPECT_EQ(c.Do("DELETE", "/x", nullptr, nullptr).error().message(),
            "DELETE " + server.url() + "/api/v1/x: the answer ended inside its headers");
}

// The limits are inclusive and are set after construction, so they apply to requests sent later.
// The text in fits is 2 + 1020 + 2 = 1024 bytes, exactly MaxAnswer, and one more space makes it
// fail. The error record is 30 bytes, so ten spaces bring it to the 40 of MaxErrorAnswer. Unlike a
// long success, a long error answer is cut and still decoded.
TEST(Client, ReadsNoMoreOfAnAnswerThanItsLimit) {
  FakeServer server;
  Client c = clientOf(server);
  c.MaxAnswer = 1024;
  c.MaxErrorAnswer = 40;
  std::string fits = "[\"" + std::string(1020, 'x') + "\"]";
  server.expect("GET", "/api/v1/fits").json(fits);
  server.expect("GET", "/api/v1/big").json(fits + " ");
  std::string error = R"({"code":"tovra.api.forbidden"})";
  server.expect("GET", "/api/v1/short-error").status(403).json(error + std::string(10, ' '));
  server.expect("GET", "/api/v1/long-error").status(403).json(error + std::string(10, ' ') + "x");
  json out;
  EXPECT_TRUE(c.Do("GET", "/fits", nullptr, &out).ok());
  EXPECT_EQ(c.Do("GET", "/big", nullptr, &out).error().message(),
            "GET " + server.url() + "/api/v1/big: the answer is larger than 1 KiB");
  auto code = [](const Status& s) {
    const auto* e = s.ok() ? nullptr : s.error().detail<APIError>();
    return e != nullptr ? e->Code : std::string("no API error");
  };
  auto status = [&](const std::string& path) {
    auto got = c.Do("GET", path, nullptr, &out);
    return got.ok() ? Status() : Status(got.error());
  };
  EXPECT_EQ(code(status("/short-error")), "tovra.api.forbidden");
  // Only the first 40 bytes are read: the text of the error, and a space
  // short of the "x" that would have made it unreadable.
  EXPECT_EQ(code(status("/long-error")), "tovra.api.forbidden");

  // Twenty bytes end inside the code's string, so the record cannot be parsed and the error falls
  // back to the general code.
  c.MaxErrorAnswer = 20;
  server.expect("GET", "/api/v1/logs").status(403).json(error);
  auto stream = c.Stream("/logs");
  EXPECT_EQ(code(stream.ok() ? Status() : Status(stream.error())), "tovra.api.internal")
      << "a stream's error answer is cut at the limit too";
}

TEST(Client, ACancelTokenEndsWhatWaitsOnTheServerAtOnce) {
  auto message = [](const auto& result) { return result.ok() ? std::string("no error") : result.error().message(); };
  struct Case {
    std::string name;
    std::function<std::string(Client&)> run;  // the error it ended with
  };
  const std::vector<Case> cases = {
      {"a request", [&](Client& c) { return message(c.Send("GET", "/x", std::nullopt)); }},
      {"a stream", [&](Client& c) { return message(c.Stream("/x")); }},
      {"a set of streams",
       [&](Client& c) {
         // Holds this text until the end callback replaces it, so a set that finishes without
         // reporting its stream shows up in the comparison.
         std::string error = "never ended";
         auto set = c.Streams({[](size_t, const char*, size_t) { return true; },
                               [&](size_t, long, const std::string&, const std::optional<Error>& e) {
                                 error = e ? e->message() : "no error";
                               }});
         if (!set.ok()) return set.error().message();
         (*set)->Add(c.StreamRequest("/x"));
         // One Run need not finish the stream, so it is repeated until no stream is left open; the
         // error was stored by the callback in the meantime.
         for (;;) {
           auto open = (*set)->Run(std::chrono::milliseconds(60000));
           if (!open.ok()) return open.error().message();
           if (*open == 0) return error;
         }
       }},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    FakeServer server;
    auto held = server.expect("GET", "/api/v1/x").text("late").hold();
    Client c = clientOf(server);
    c.Cancel = std::make_shared<net::CancelToken>();
    auto running = std::async(std::launch::async, [&] { return t.run(c); });
    // Waits until the request has reached the server, so the cancellation hits a transfer already
    // waiting for its answer and not one still to be started.
    ASSERT_TRUE(held.waitArrived());
    c.Cancel->Cancel();
    if (running.wait_for(testutil::kWaitLimit) != std::future_status::ready) {
      server.stop();
      FAIL() << "the cancelled transfer goes on waiting";
    }
    EXPECT_EQ(running.get(), "GET " + server.url() + "/api/v1/x: cancelled");
    EXPECT_TRUE(held.waitClientGone()) << "the connection stays open";
  }
}

// A stream normally has no time limit, but once its status is an error the body is read under
// Timeout. This body never ends, so the call returns when the 100 ms are over and decodes what has
// arrived by then.
TEST(Client, AStreamsErrorAnswerIsReadWithinTheTimeLimit) {
  FakeServer server;
  Client c = clientOf(server);
  c.Timeout = std::chrono::milliseconds(100);
  auto never = server.expect("GET", "/api/v1/logs").status(503).stream();
  auto reading = std::async(std::launch::async, [&] { return c.Stream("/logs"); });
  ASSERT_TRUE(never.waitStarted());
  never.write(R"({"code":"tovra.api.forbidden"})");
  if (reading.wait_for(testutil::kWaitLimit) != std::future_status::ready) {
    server.stop();
    FAIL() << "the error answer is read until its end";
  }
  auto got = reading.get();
  ASSERT_FALSE(got.ok());
  const auto* e = got.error().detail<APIError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Status, 503);
  EXPECT_EQ(e->Code, "tovra.api.forbidden") << "what came within the limit counts";
}

// The blocks of the file are taken one by one: a block that cannot be parsed is passed over and
// the authority after it still counts. The successful request proves this, as the server's
// certificate comes from that authority. A file that yields no certificate at all already fails in
// NewWithCA, before any request.
TEST(Client, ACAFileWithABrokenBlockBeforeTheAuthorityIsTrusted) {
  testutil::TestCA ca;
  testutil::TempDir dir;
  std::string broken = "-----BEGIN CERTIFICATE-----\nMIIBroken\n-----END CERTIFICATE-----\n";
  std::string file = dir.write("ca.pem", broken + ca.caPem());
  FakeServer server(ca);
  server.expect("GET", "/api/v1/me").json(R"({"email":"ana@example.com"})");
  Client c = clientOf(server, file);
  json out;
  auto got = c.Do("GET", "/me", nullptr, &out);
  EXPECT_TRUE(got.ok()) << got.error().message();

  std::string empty = dir.write("empty.pem", "");
  auto none = Client::NewWithCA(server.url(), "tok", empty, empty);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), empty + " holds no PEM certificate that could be parsed");
}

// A line break in the token would end the Authorization line and start another header.
// Construction accepts such a token; the refusal comes with the request, before anything is sent,
// as the server's empty list of requests shows.
TEST(Client, RefusesHeaderValuesWithControlCharacters) {
  FakeServer server;
  auto c = Client::NewWithCA(server.url(), "a.b\r\nX-Injected: 1", "", "");
  ASSERT_TRUE(c.ok());
  auto got = c->Do("GET", "/me", nullptr, nullptr);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "GET " + server.url() + "/api/v1/me: the header Authorization holds control characters");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace tovra::client
