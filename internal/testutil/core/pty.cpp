/*
 * Opens a pseudo-terminal pair, closes both ends with the object, and reads or changes the
 * terminal's state for tests.
 */
#include "internal/testutil/core/pty.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tovra::testutil {

Pty::Pty() {
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty: " << std::strerror(errno);
}

Pty::~Pty() {
  if (master >= 0) ::close(master);
  if (slave >= 0) ::close(slave);
}

void Pty::resize(unsigned short cols, unsigned short rows) const {
  winsize ws{};
  ws.ws_col = cols;
  ws.ws_row = rows;
  ::ioctl(master, TIOCSWINSZ, &ws);
}

termios Pty::mode() const {
  termios t{};
  ::tcgetattr(slave, &t);
  return t;
}

bool SameMode(const termios& a, const termios& b) {
  // Line speeds are not compared. c_cc is an array, so memcmp compares its contents where == would
  // compare addresses.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace tovra::testutil
