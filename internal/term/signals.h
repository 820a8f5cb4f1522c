// Signals delivered to a file descriptor, so a loop that waits with poll() can
// wait for them too, and a test stand-in that delivers only what a test sends.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "internal/base/result.h"

namespace tovra::term {

// Signals caught while the watch lives.
class SignalWatch {
 public:
  virtual ~SignalWatch() = default;
  // Readable while a caught signal waits to be taken.
  virtual int fd() const = 0;
  // The signals caught since the last call, oldest first. Never blocks.
  virtual std::vector<int> take() = 0;
};

// Catches signals (such as SIGINT, SIGTERM, SIGWINCH) until the watch is
// destroyed, which puts the previous handlers back. Several watches may catch
// the same signal; each gets it.
Result<std::unique_ptr<SignalWatch>> WatchSignals(const std::vector<int>& signals);

// Hands out watches that no real signal reaches: raise() delivers to the live
// watches of a signal. For tests, which must not touch the process's handlers.
class SignalHub {
 public:
  SignalHub();
  ~SignalHub();
  SignalHub(const SignalHub&) = delete;
  SignalHub& operator=(const SignalHub&) = delete;

  Result<std::unique_ptr<SignalWatch>> watch(const std::vector<int>& signals);
  // Delivers sig to every live watch of it; the number reached.
  int raise(int sig);
  // Live watches of sig.
  int watchers(int sig) const;

  struct State;  // shared with the watches it hands out

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tovra::term
