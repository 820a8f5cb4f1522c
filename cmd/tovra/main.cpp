#include <unistd.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "internal/cmd/context.h"
#include "internal/cmd/login.h"
#include "internal/cmd/root.h"
#include "internal/sys/env.h"
#include "internal/term/signals.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  tovra::cmd::Context ctx;
  ctx.in = &std::cin;
  ctx.out = &std::cout;
  ctx.err = &std::cerr;
  ctx.getenv = tovra::sys::ProcessEnv();
  if (char* cwd = ::getcwd(nullptr, 0)) {
    ctx.workdir = cwd;
    ::free(cwd);
  }
  ctx.now = [] { return std::chrono::system_clock::now(); };
  ctx.stdinIsTerminal = ::isatty(STDIN_FILENO) == 1;
  ctx.stdoutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  ctx.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  ctx.run = tovra::sys::RunProcess;
  ctx.openBrowser = tovra::cmd::openBrowser;
  ctx.consoleFd = STDIN_FILENO;
  ctx.watchSignals = tovra::term::WatchSignals;
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = tovra::cmd::Execute(ctx, args);
  std::cout.flush();
  return status;
}
