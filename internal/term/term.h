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

// The console with echo off while the object lives, for typing a secret as
// password prompts do: lines are still edited and Ctrl-C still interrupts.
// The previous mode comes back as RawMode's does, on a signal that ends the
// process too. It shares RawMode's one console at a time.
class EchoOff {
 public:
  // Fails when fd is not a console or another RawMode or EchoOff is alive.
  static Result<std::unique_ptr<EchoOff>> Enter(int fd);
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  EchoOff() = default;
};

// Puts back the mode saved by the RawMode or EchoOff alive now, if any; safe inside a
// signal handler.
void RestoreConsoleFromSignal();

}  // namespace tovra::term
