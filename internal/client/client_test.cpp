#include "internal/client/client.h"

#include <gtest/gtest.h>

#include <future>

#include "internal/testutil/fake/server.h"
#include "internal/testutil/core/tempdir.h"

namespace tovra::client {
namespace {

using testutil::FakeServer;

Client clientOf(const FakeServer& server, const std::string& caFile = "") {
  auto c = Client::NewWithCA(server.url(), "tok", caFile, caFile);
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().message());
  return c.ok() ? *c : Client();
}

std::string nested(size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

std::string nestedObjects(size_t depth) {
  std::string out;
  for (size_t i = 0; i < depth; ++i) out += R"({"a":)";
  out += "1";
  return out + std::string(depth, '}');
}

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
  EXPECT_EQ(ParseJSON("[1,").error().message(),
            "parse error at line 1, column 4: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal");
}

TEST(ParseJSON, ANumberBeyondTheDoubleRangeFailsOnlyAMemberThatIsRead) {
  auto readEnv = [](const json& doc) {
    return Decode<Environment>(doc, "environment", [](Reader& r, Environment& e) { read(r, e); });
  };
  std::string huge = "1" + std::string(400, '0');
  auto doc = ParseJSON(R"({"name":"demo","size":1e999,"more":[-1e400,)" + huge + R"(,"1e999"],"phase":"Ready"})");
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  auto env = readEnv(*doc);
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_EQ(env->Name, "demo");
  EXPECT_EQ(env->Phase, "Ready");
  EXPECT_TRUE(HoldsOverflow(*doc));
  EXPECT_FALSE(HoldsOverflow(*ParseJSON(R"({"a":[1e308,"1e999"]})")));

  auto known = ParseJSON(R"({"name":1e999})");
  ASSERT_TRUE(known.ok());
  EXPECT_EQ(readEnv(*known).error().message(), "environment.name is a number, not a string");
  EXPECT_FALSE(ParseJSON(R"({"name":1e999)").ok()) << "broken text stays broken";
}

TEST(Client, FollowsRedirectsOnlyWithinTheOrigin) {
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
    std::string host = c.name == "302 to another host name" ? "localhost" : "127.0.0.1";
    EXPECT_EQ(got.error().message(), "PUT " + server.url() + "/api/v1/a: refusing a redirect to another origin: http://" +
                                         host + ":" + std::to_string(other.port()) + "/steal");
    EXPECT_TRUE(other.requests().empty());
  }
  {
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

TEST(Client, AnAnswerCutInsideItsHeadersFails) {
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

  c.MaxErrorAnswer = 20;
  server.expect("GET", "/api/v1/logs").status(403).json(error);
  auto stream = c.Stream("/logs");
  EXPECT_EQ(code(stream.ok() ? Status() : Status(stream.error())), "tovra.api.internal")
      << "a stream's error answer is cut at the limit too";
}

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
