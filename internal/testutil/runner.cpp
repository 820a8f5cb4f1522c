/*
 * Runs a command in-process by filling a cmd::Context from the World's fields and passing it to
 * cmd::Execute. Output goes to string streams that are read once the command returns. Time is
 * simulated: each run starts its own clock at now, and only readings and sleeps move it. The
 * browser and sleep callbacks record into the World, so opened and sleeps grow across runs.
 */
#include "internal/testutil/runner.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>

#include "internal/cmd/context.h"
#include "internal/cmd/root.h"
#include "internal/sys/env.h"

namespace tovra::testutil {

World::World() {
  std::filesystem::create_directories(dir.path() + "/home");
  std::filesystem::create_directories(dir.path() + "/work");
  env["HOME"] = dir.path() + "/home";
  workdir = dir.path() + "/work";
  // 2026-01-02T03:04:05Z
  now = std::chrono::system_clock::time_point(std::chrono::seconds(1767323045));
}

RunResult World::run(const std::vector<std::string>& args) const {
  std::istringstream plainIn(input);
  std::istream* in = &plainIn;
  if (stdinIsTerminal) {
    // A console reader may be abandoned still reading: its stream must outlive the run.
    static std::vector<std::unique_ptr<std::istringstream>> abandoned;
    // Guards the shared list against concurrent runs. The list holds pointers, so its growth never
    // moves a stream still being read.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    in = abandoned.emplace_back(std::make_unique<std::istringstream>(input)).get();
  }
  std::ostringstream out, err;
  cmd::Context ctx;
  ctx.in = in;
  ctx.out = &out;
  ctx.err = &err;
  ctx.getenv = sys::MapEnv(env);
  ctx.workdir = workdir;
  ctx.stdinIsTerminal = stdinIsTerminal;
  ctx.stderrIsTerminal = stderrIsTerminal;
  ctx.consoleFd = consoleFd;
  ctx.watchSignals = [hub = signals](const std::vector<int>& watched) { return hub->watch(watched); };
  // Waiting moves the world's clock instead of sleeping.
  auto clock = std::make_shared<std::chrono::system_clock::time_point>(now);
  // Returns the time before adding tick: with a tick of 5 ms, the first reading gives now and the
  // second now + 5 ms.
  ctx.now = [clock, tick = tick] {
    auto t = *clock;
    *clock += tick;
    return t;
  };
  ctx.sleep = [clock, this](std::chrono::milliseconds d) {
    *clock += d;
    sleeps.push_back(d);
  };
  ctx.run = sys::RunProcess;
  ctx.requestTimeout = requestTimeout;
  ctx.handshakeTimeout = handshakeTimeout;
  ctx.loginTimeout = loginTimeout;
  ctx.loginListener = loginListener;
  ctx.openBrowser = [this](const std::string& url) {
    // Recorded before onBrowser runs, so the callback already finds the address in opened.
    opened.push_back(url);
    if (onBrowser) onBrowser(url);
  };
  ctx.pollInterval = std::chrono::milliseconds(2000);
  RunResult result;
  result.status = cmd::Execute(ctx, args);
  result.out = out.str();
  result.err = err.str();
  return result;
}

}  // namespace tovra::testutil
