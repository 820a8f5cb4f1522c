// A pseudo-terminal for tests: the test types into and reads from master; the
// code under test sees slave as its console.
#pragma once

#include <termios.h>

#include <string>

namespace tovra::testutil {

class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master = -1;
  int slave = -1;

  void resize(unsigned short cols, unsigned short rows) const;
  // The slave's current mode.
  termios mode() const;
};

// Whether two terminal modes set the same flags and control characters.
bool SameMode(const termios& a, const termios& b);

}  // namespace tovra::testutil
