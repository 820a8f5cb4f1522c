// Runs command lines in-process, the way main does, against a world of their
// own: a temporary home, an environment map, a standard input text and a fixed
// clock.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/net/loopback.h"
#include "internal/term/signals.h"
#include "internal/testutil/core/tempdir.h"

namespace tovra::testutil {

struct RunResult {
  int status = 0;
  std::string out;
  std::string err;
};

class World {
 public:
  World();

  TempDir dir;
  // HOME points at dir/home; nothing else is set unless a test sets it.
  std::map<std::string, std::string> env;
  std::string input;
  std::string workdir;
  std::chrono::system_clock::time_point now;
  // How far each reading of the clock moves it on: work that takes time.
  std::chrono::milliseconds tick{0};
  bool stdinIsTerminal = false;
  bool stderrIsTerminal = false;
  // The console the shell reads and makes raw (a test's pseudo-terminal or
  // pipe); -1 reads input instead.
  int consoleFd = -1;
  // Signals reach the run only through this hub, never the process's handlers.
  std::shared_ptr<term::SignalHub> signals = std::make_shared<term::SignalHub>();
  std::chrono::milliseconds requestTimeout{60000};
  std::chrono::milliseconds handshakeTimeout{30000};
  std::chrono::milliseconds loginTimeout{300000};
  net::LoopbackServer::Options loginListener;
  // Addresses the run asked the browser to open; onBrowser, when set, plays
  // the browser for each.
  mutable std::vector<std::string> opened;
  std::function<void(const std::string& url)> onBrowser;
  // What the run waited for, in order.
  mutable std::vector<std::chrono::milliseconds> sleeps;

  std::string home() const { return env.at("HOME"); }
  RunResult run(const std::vector<std::string>& args) const;
};

}  // namespace tovra::testutil
