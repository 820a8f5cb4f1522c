// Starting other programs directly, never through a shell.
#pragma once

#include <string>
#include <vector>

#include "internal/base/result.h"

namespace tovra::sys {

struct ProcessResult {
  int exitCode = 0;
  std::string out;  // standard output; standard error is discarded
};

// Runs argv[0] (looked up in PATH) with the arguments in dir and waits for it.
// Fails when it cannot be started or is ended by a signal.
Result<ProcessResult> RunProcess(const std::vector<std::string>& argv, const std::string& dir);

// Starts argv[0] (looked up in PATH) and does not wait for it; its output goes
// nowhere. Fails only when it cannot be started.
Status StartProcess(const std::vector<std::string>& argv);

}  // namespace tovra::sys
