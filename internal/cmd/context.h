// What a run of the program gets from the outside world. main builds the real
// one; tests build their own, so any command line runs in-process.
#pragma once

#include <chrono>
#include <functional>
#include <istream>
#include <ostream>
#include <string>

#include "internal/sys/env.h"

namespace tovra::cmd {

struct Context {
  std::istream* in = nullptr;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  sys::Getenv getenv;
  // The working folder, where relative paths start.
  std::string workdir;
  std::function<std::chrono::system_clock::time_point()> now;
  bool stdinIsTerminal = false;
  bool stdoutIsTerminal = false;
};

}  // namespace tovra::cmd
