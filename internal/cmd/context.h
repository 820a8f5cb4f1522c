// What a run of the program gets from the outside world. main builds the real
// one; tests build their own, so any command line runs in-process.
#pragma once

#include <chrono>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/net/cancel.h"
#include "internal/net/loopback.h"
#include "internal/sys/env.h"
#include "internal/sys/process.h"
#include "internal/term/signals.h"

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
  // Whether standard error is a terminal, where a live progress line may be
  // drawn; never in the logs of a CI job.
  bool stderrIsTerminal = false;
  // Waits (the poll of up); tests move their clock instead.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Runs a program directly and waits for it (git).
  std::function<Result<sys::ProcessResult>(const std::vector<std::string>& argv, const std::string& dir)> run;
  // Starts the desktop's handler for an address and does not wait for it.
  std::function<void(const std::string& url)> openBrowser;
  // The sign-in listener's limits.
  net::LoopbackServer::Options loginListener;
  // The console behind standard input, for the interactive shell: the
  // descriptor it is read from, put in raw mode and asked for its size; -1
  // when there is none (the shell then reads `in`).
  int consoleFd = -1;
  // Catches signals (SIGINT, SIGTERM, SIGWINCH) while the returned watch lives.
  std::function<Result<std::unique_ptr<term::SignalWatch>>(const std::vector<int>& signals)> watchSignals;
  // Limits that tests shorten.
  std::chrono::milliseconds loginTimeout{300000};
  std::chrono::milliseconds requestTimeout{60000};
  // The terminal's WebSocket handshake, connection to upgrade answer.
  std::chrono::milliseconds handshakeTimeout{30000};
  std::chrono::milliseconds pollInterval{2000};
  // Ends the run's requests at once when fired (the tool server withdraws a
  // call this way); none when null.
  std::shared_ptr<net::CancelToken> cancel;
};

}  // namespace tovra::cmd
