#include "internal/cmd/app.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

#include "internal/cmd/root.h"
#include "internal/cmd/test_platform.h"

namespace tovra::cmd {
namespace {

using fixture::Platform;


TEST(AppList, MarksTheCurrentApplicationAndNamesTheMode) {
  Platform p;
  p.server.expect("GET", "/api/v1/workspaces/team/applications").json(R"([
      {"name":"shop","repository":"git@example.com:shop.git","tovra":{"mode":"full"}},
      {"name":"blog","tovra":{"mode":"shared"}},
      {"name":"wiki"},
      {"name":"odd","tovra":{"mode":"Full"}},
      {"name":"bare","tovra":{}}])");
  auto r = p.run({"app", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "  shop (default)  full mode from its tovra folder\n"
                       "  blog            shared mode with a baseline\n"
                       "  wiki            shared mode with a baseline\n"
                       "  odd             shared mode with a baseline\n"
                       "  bare            shared mode with a baseline\n");
}

TEST(AppList, EmptyListsJSONAndFailures) {
  fixture::expectListing("/api/v1/workspaces/team/applications", {"app", "list"}, {
      {"an empty list", "[]", false, 0, "No applications in this workspace yet.\n", ""},
      {"a null list", "null", false, 0, "No applications in this workspace yet.\n", ""},
      {"JSON leaves out an empty repository and an absent tovra object",
       R"([{"name":"a","repository":"","x":1},{"name":"b","repository":"r","tovra":{"mode":"full","y":2}}])", true,
       0,
       "[\n  {\n    \"name\": \"a\"\n  },\n  {\n    \"name\": \"b\",\n    \"repository\": \"r\",\n"
       "    \"tovra\": {\n      \"mode\": \"full\"\n    }\n  }\n]\n",
       ""},
      {"JSON of a null list", "null", true, 0, "null\n", ""},
      {"a mistyped member", R"([{"name":"a","tovra":"full"}])", false, 1, "",
       "Error: applications[0].tovra is a string, not an object\n"},
      {"not a list", R"({"name":"a"})", false, 1, "", "Error: cannot read an object as applications\n"},
  });
}

TEST(AppList, NeedsAWorkspaceAndEscapesIt) {
  Platform p;
  auto none = p.world.run({"app", "list"});
  EXPECT_EQ(none.err, "Error: No workspace selected. Use --workspace, or set one with tovra login.\n");
  p.server.expect("GET", "/api/v1/workspaces/a%2F..%3Fb/applications").json("[]");
  EXPECT_EQ(p.world.run({"app", "list", "-w", "a/..?b"}).status, 0);
  EXPECT_NE(p.run({"app", "list", "extra"}).err.find("extra"), std::string::npos);
  auto group = p.run({"app"});
  EXPECT_EQ(group.status, 0);
  EXPECT_NE(group.out.find("Work with applications"), std::string::npos);
}

constexpr const char* kProposal = R"({
  "kind":"compose","path":"deploy/docker-compose.yml","confidence":"high",
  "services":[
    {"name":"web","image":"","buildContext":".","dockerfile":"Dockerfile","ports":[8080,9090],"shared":false,
     "language":"go","confidence":"high","reasons":[{"code":"x","en":"not shown"}]},
    {"name":"db","image":"postgres:16","ports":[5432],"shared":true},
    {"name":"bare"}],
  "entrypoint":{"service":"web","port":8080},
  "reasons":[{"code":"a","en":"Found a compose file","ar":"\u0648\u062c\u062f\u062a"},{"code":"b","en":"Only English"}],
  "questions":[{"code":"q","en":"Which port is public?","ar":"\u0623\u064a \u0645\u0646\u0641\u0630\u061f"}]})";

TEST(AppScan, PrintsTheProposal) {
  Platform p;
  p.server.expect("POST", "/api/v1/workspaces/team/repositories/shop/scan").json(kProposal);
  auto r = p.run({"app", "scan", "shop"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Deploys as: compose (deploy/docker-compose.yml)\n"
            "Entry point: web:8080\n"
            "  Found a compose file\n"
            "  Only English\n"
            "\n"
            "Services:\n"
            "  web  Dockerfile \u00B7 go \u00B7 8080,9090\n"
            "  db  postgres:16 \u00B7 5432 \u00B7 shared\n"
            "  bare  \n"
            "\n"
            "Needs your answer:\n"
            "  - Which port is public?\n");
  EXPECT_EQ(p.server.requests()[0].body, "");

  p.server.expect("POST", "/api/v1/workspaces/team/repositories/shop/scan").json(kProposal);
  auto ar = p.run({"app", "scan", "shop", "--lang", "ar"});
  EXPECT_EQ(ar.status, 0) << ar.err;
  EXPECT_TRUE(ar.out.starts_with("\u0646\u0648\u0639 \u0627\u0644\u0646\u0634\u0631: "
                                 "\u2066compose (deploy/docker-compose.yml)\u2069\n"))
      << ar.out;
  EXPECT_NE(ar.out.find("\n  \u0648\u062c\u062f\u062a\n  Only English\n"), std::string::npos) << ar.out;
  EXPECT_NE(ar.out.find("\n  - \u0623\u064a \u0645\u0646\u0641\u0630\u061f\n"), std::string::npos) << ar.out;
}

TEST(AppScan, WhatIsLeftOutWhenEmpty) {
  struct Case {
    std::string name, reply, out;
  } cases[] = {
      {"nothing found", R"({"kind":"","services":[],"questions":[]})",
       "Nothing deployable was found in this repository.\n"},
      {"a kind without a path and nulls everywhere",
       R"({"kind":"helm","path":"","services":null,"entrypoint":null,"reasons":null,"questions":null})",
       "Deploys as: helm\n"},
      {"questions without services", R"({"questions":[{"en":"Why?"}]})",
       "Nothing deployable was found in this repository.\n\nNeeds your answer:\n  - Why?\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Platform p;
    p.server.expect("POST", "/api/v1/workspaces/team/repositories/shop/scan").json(c.reply);
    auto r = p.run({"app", "scan", "shop"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(AppScan, EscapesNamesAndSendsTheRefAsAQueryComponent) {
  Platform p;
  p.server.expect("POST", "/api/v1/workspaces/team/repositories/org%2Frepo/scan?ref=feature+x%2Fy%26z%3D1")
      .json(R"({"kind":"k"})");
  p.server.expect("POST", "/api/v1/workspaces/my%20team/repositories/%2E%2E/scan").json(R"({"kind":"k"})");
  EXPECT_EQ(p.run({"app", "scan", "org/repo", "--ref", "feature x/y&z=1"}).status, 0);
  EXPECT_EQ(p.world.run({"app", "scan", "..", "-w", "my team"}).status, 0);
  EXPECT_EQ(p.world.run({"app", "scan", "x"}).err,
            "Error: No workspace selected. Use --workspace, or set one with tovra login.\n");
}

TEST(AppScan, JSONWritesTheWholeProposal) {
  Platform p;
  p.server.expect("POST", "/api/v1/workspaces/team/repositories/shop/scan")
      .json(R"({"kind":"k","services":[{"name":"s","ports":null,"reasons":[]}],"unknown":1})");
  auto r = p.run({"app", "scan", "shop", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"kind\": \"k\",\n  \"path\": \"\",\n  \"confidence\": \"\",\n  \"services\": [\n    {\n"
            "      \"name\": \"s\",\n      \"image\": \"\",\n      \"buildContext\": \"\",\n      \"dockerfile\": \"\",\n"
            "      \"ports\": null,\n      \"shared\": false,\n      \"language\": \"\",\n      \"confidence\": \"\",\n"
            "      \"reasons\": []\n    }\n  ],\n  \"entrypoint\": null,\n  \"reasons\": null,\n"
            "  \"questions\": null\n}\n");

  p.server.expect("POST", "/api/v1/workspaces/team/repositories/shop/scan")
      .json(R"({"entrypoint":{"service":"web","port":80},"services":[{"name":"s","ports":[1,2]}]})");
  auto ports = p.run({"app", "scan", "shop", "--json"});
  EXPECT_NE(ports.out.find("\"ports\": [\n        1,\n        2\n      ]"), std::string::npos) << ports.out;
  EXPECT_NE(ports.out.find("\"entrypoint\": {\n    \"service\": \"web\",\n    \"port\": 80\n  }"), std::string::npos)
      << ports.out;

  p.server.expect("POST", "/api/v1/workspaces/team/repositories/shop/scan").json(R"({"kind":"k"})");
  fixture::RefusingBuf full(ENOSPC);
  std::ostream out(&full);
  std::ostringstream err;
  std::istringstream in;
  Context ctx = fixture::contextFor(p.world, in, out, err);
  EXPECT_EQ(Execute(ctx, {"app", "scan", "shop", "--json", "-w", "team"}), 1);
  EXPECT_EQ(err.str(), "Error: write standard output: No space left on device\n");
}

TEST(AppScan, RefusesMistypedAnswers) {
  struct Case {
    std::string name, reply, err;
  } cases[] = {
      {"a port beyond 32 bits", R"({"services":[{"name":"s","ports":[2147483648]}]})",
       "Error: scan proposal.services[0].ports[0] is out of range\n"},
      {"a port that is not a number", R"({"services":[{"name":"s","ports":["80"]}]})",
       "Error: scan proposal.services[0].ports[0] is a string, not an integer\n"},
      {"an entry point port that is a fraction", R"({"entrypoint":{"service":"s","port":1.5}})",
       "Error: scan proposal.entrypoint.port is a number, not an integer\n"},
      {"a reason that is text", R"({"reasons":["x"]})", "Error: scan proposal.reasons[0] is a string, not an object\n"},
      {"a list", "[]", "Error: cannot read an array as scan proposal\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Platform p;
    p.server.expect("POST", "/api/v1/workspaces/team/repositories/shop/scan").json(c.reply);
    auto r = p.run({"app", "scan", "shop"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace tovra::cmd
