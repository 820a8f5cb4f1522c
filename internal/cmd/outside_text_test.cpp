// What a server sends reaches people's terminals only escaped: no control
// sequence in a name, a field or an error can retitle the window, write the
// clipboard, clear the screen, overwrite a line or reorder the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/cmd/test_platform.h"

namespace tovra::cmd {
namespace {

// A window title, a carriage return, a line feed, a C1 control sequence
// introducer and a right-to-left override, as a JSON string's content.
constexpr const char* kHostileJSON = R"(\u001b]0;owned\u0007\r\n\u009b2J\u202e)";
// The same as the text output shows it.
constexpr const char* kShown = R"(\u001b]0;owned\u0007\r\n\u009b2J\u202e)";

// reply with every H replaced by the hostile text.
std::string hostile(std::string reply) {
  for (size_t at; (at = reply.find("H")) != std::string::npos;) reply.replace(at, 1, kHostileJSON);
  return reply;
}

TEST(OutsideText, EveryTextOutputShowsServerTextEscaped) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string method, target;
    int status;
    std::string reply;
  };
  const std::string env = R"({"name":"H","workspace":"H","application":"H","owner":"H","phase":"H","namespace":"H",
      "previewUrl":"H","headerRule":"H","expiresAt":"H","profiles":["H"],"problems":["H"],
      "services":[{"name":"H","mode":"H","image":"H","ready":true}])";
  const Case cases[] = {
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::Platform p;
    p.server.expect(c.method, c.target).status(c.status).json(hostile(c.reply));
    auto r = p.run(c.args);
    std::string all = r.out + r.err;
    EXPECT_NE(all.find(kShown), std::string::npos) << all;
    for (std::string raw : {"\x1b", "\x07", "\r", "\xc2\x9b", "\u202e"}) {
      EXPECT_EQ(all.find(raw), std::string::npos) << all;
    }
  }
}

}  // namespace
}  // namespace tovra::cmd
