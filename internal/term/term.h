// The console behind a file descriptor: whether it is one, its size, and raw
// mode with the previous mode put back on every way out.
#pragma once

#include <cstdint>
#include <memory>

#include "internal/base/result.h"

namespace tovra::term {

// Whether fd is an interactive console.
bool IsTerminal(int fd);

struct Size {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

// The console's size in character cells.
Result<Size> GetSize(int fd);

// The console in raw mode while the object lives: no line editing, no echo,
// no signal keys (Ctrl-C arrives as a byte), no output processing, reads
// return as soon as one byte is there. The destructor puts the previous mode
// back. While it lives, a signal that would end the process (one whose action
// is still the default when the mode is entered: SIGHUP, SIGINT, SIGTERM,
// SIGQUIT, SIGABRT, SIGSEGV, ...) first puts the previous mode back, then ends
// the process as it would have; the signals' handlers are restored with the
// mode. One console at a time.
class RawMode {
 public:
  // Fails when fd is not a console or another RawMode is alive.
  static Result<std::unique_ptr<RawMode>> Enter(int fd);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

 private:
  RawMode() = default;
};

// Puts back the mode saved by the RawMode alive now, if any; safe inside a
// signal handler.
void RestoreConsoleFromSignal();

}  // namespace tovra::term
