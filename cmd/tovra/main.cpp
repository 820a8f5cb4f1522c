#include <unistd.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "internal/cmd/context.h"
#include "internal/cmd/login.h"
#include "internal/cmd/root.h"
#include "internal/sys/env.h"
#include "internal/sys/linebuf.h"
#include "internal/term/signals.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Each line reaches the terminal, pipe or file as it is written: people and
  // programs watch what the program says while it waits. Reads of std::cin
  // flush std::cout first (it stays tied), so a prompt shows before its answer.
  tovra::sys::LineBuffer outBuffer(STDOUT_FILENO), errBuffer(STDERR_FILENO);
  std::streambuf* stdoutBuffer = std::cout.rdbuf(&outBuffer);
  std::streambuf* stderrBuffer = std::cerr.rdbuf(&errBuffer);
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
  ctx.stderrIsTerminal = ::isatty(STDERR_FILENO) == 1;
  ctx.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  ctx.run = tovra::sys::RunProcess;
  ctx.openBrowser = tovra::cmd::openBrowser;
  ctx.consoleFd = STDIN_FILENO;
  ctx.watchSignals = tovra::term::WatchSignals;
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = tovra::cmd::Execute(ctx, args);
  std::cout.flush();
  std::cerr.flush();
  // The streams outlive main; they must not keep buffers that end with it.
  std::cout.rdbuf(stdoutBuffer);
  std::cerr.rdbuf(stderrBuffer);
  return status;
}
