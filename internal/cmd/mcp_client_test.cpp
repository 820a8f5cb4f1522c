// tovra mcp driven by the official MCP client for TypeScript, which scripts/setup
// installs into testdata/mcp when Node.js is present.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "internal/sys/process.h"
#include "internal/testutil/core/tempdir.h"
#include "internal/testutil/fake/server.h"

namespace tovra::cmd {
namespace {

TEST(McpClient, TheOfficialSdkListsCallsAndCancelsTools) {
  const std::string dir = std::string(TOVRA_TESTDATA) + "/mcp";
  if (!std::filesystem::exists(dir + "/node_modules/@modelcontextprotocol/sdk/package.json")) {
    GTEST_SKIP() << "the MCP client is not installed (scripts/setup --tests installs it where Node.js is)";
  }
  if (!sys::RunProcess({"node", "--version"}, dir).ok()) GTEST_SKIP() << "node is not installed";

  testutil::FakeServer server;
  const std::string env = "/api/v1/environments/team/";
  server.expect("GET", "/api/v1/environments?scope=mine&workspace=team").json(R"([{"name":"demo","phase":"Ready"}])");
  server.expect("GET", env + "demo").json(R"({"name":"demo","phase":"Ready","owner":"ana"})");
  server.expect("GET", env + "demo/pods")
      .json(R"([{"name":"api-1","role":"copy","status":[{"name":"api","state":"running","restarts":0}]}])");
  server.expect("GET", env + "demo/logs?follow=false&service=api&tail=5").text("an err line\nnoise\n");
  server.expect("GET", env + "demo")
      .json(R"({"name":"demo","phase":"Ready","variables":[{"service":"api","name":"DATABASE_URL","value":"x"}]})");
  server.expect("GET", env + "gone").status(404).json(R"({"code":"tovra.api.notFound"})");
  auto held = server.expect("GET", env + "slow").json(R"({"name":"slow","phase":"Ready"})").hold();
  server.expect("POST", "/api/v1/environments").json(R"({"name":"new","workspace":"team","phase":"Pending"})");
  server.expect("POST", env + "new/sync").json(R"({"name":"new","workspace":"team","phase":"Deploying"})");
  server.expect("POST", env + "new/extend").json(R"({"name":"new","phase":"Ready","expiresAt":"2026-12-20T00:00:00Z"})");
  server.expect("DELETE", env + "new").status(204);

  // Two FIFOs meet the client: "go" once the held request is here, "done"
  // once the client is through with the cancelled call. Both are held open
  // both ways here, so no open ever waits.
  testutil::TempDir home;
  const std::string go = home.at("go"), done = home.at("done");
  ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(done.c_str(), 0600), 0);
  int goFd = open(go.c_str(), O_RDWR), doneFd = open(done.c_str(), O_RDWR);
  ASSERT_GE(goFd, 0);
  ASSERT_GE(doneFd, 0);
  std::thread helper([&] {
    EXPECT_TRUE(held.waitArrived());
    EXPECT_EQ(write(goFd, "go\n", 3), 3);
    // Calls run one at a time: the client's next request waits on this
    // release unless the cancelled call was aborted.
    EXPECT_TRUE(held.waitClientGone()) << "the cancelled call's request was not aborted";
    held.release();
    char buffer[16];
    (void)read(doneFd, buffer, sizeof buffer);
  });

  auto r = sys::RunProcess({"env", std::string("TOVRA_BINARY=") + TOVRA_BINARY, "TOVRA_SERVER=" + server.url(),
                            "TOVRA_TOKEN=tok", "HOME=" + home.path(),
                            "MCP_WORKDIR=" + dir + "/../../../../examples/shop", "MCP_GO_FIFO=" + go,
                            "MCP_DONE_FIFO=" + done, "node", dir + "/client.mjs"},
                           dir);
  // A client that stopped early never said done: say it here.
  EXPECT_EQ(write(doneFd, "x\n", 2), 2);
  helper.join();
  close(goFd);
  close(doneFd);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->exitCode, 0) << r->out;
  EXPECT_EQ(r->out, "ok\n");
}

}  // namespace
}  // namespace tovra::cmd
