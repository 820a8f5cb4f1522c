// Stopping transfers from outside them: another thread (a tool server whose
// client withdrew a request) fires a token that every transfer carrying it
// watches while it waits.
#pragma once

#include <atomic>

namespace tovra::net {

class CancelToken {
 public:
  CancelToken();
  ~CancelToken();
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // Safe from any thread, any number of times. Transfers carrying the token
  // end at once, failing with "cancelled".
  void Cancel();
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // Readable once cancelled, so a wait on sockets can wait on it too; -1 when
  // no descriptor could be made (a wait then notices within its own limit).
  int fd() const { return read_; }

 private:
  std::atomic<bool> cancelled_{false};
  int read_ = -1, write_ = -1;
};

}  // namespace tovra::net
