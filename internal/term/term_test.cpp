/*
 * Runs the console code against a pseudo-terminal: the slave end plays the console, while the
 * master end plays the keyboard and screen. The mode tests record the mode and handlers, enter a
 * mode, check its flags and the bytes that pass through, and compare again once the object is
 * gone. The death tests raise a fatal signal in a child process and require that this very signal
 * ends it.
 */
#include "internal/term/term.h"
#include "internal/testutil/core/pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

namespace tovra::term {
namespace {

using testutil::Pty;
using testutil::SameMode;

// What arrives on fd within a short while; nothing when nothing is there.
std::string readAvailable(int fd) {
  std::string out;
  pollfd p{fd, POLLIN, 0};
  // Waits up to two seconds for the first bytes, then only 50 ms for more, so slow delivery is
  // tolerated without a long wait at the end.
  while (::poll(&p, 1, out.empty() ? 2000 : 50) == 1) {
    char buffer[256];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

sighandler_t handlerOf(int sig) {
  struct sigaction current {};
  ::sigaction(sig, nullptr, &current);
  return current.sa_handler;
}

TEST(Console, TellsConsolesFromOtherDescriptors) {
  Pty pty;
  EXPECT_TRUE(IsTerminal(pty.slave));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(IsTerminal(fds[0]));
  EXPECT_FALSE(IsTerminal(-1));
  EXPECT_FALSE(GetSize(fds[0]).ok());
  // A pipe has no terminal mode to read, so Enter fails before it saves a mode or installs a
  // handler.
  EXPECT_FALSE(RawMode::Enter(fds[0]).ok());
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(Console, ReadsTheSizeTheConsoleWasGiven) {
  Pty pty;
  winsize ws{};
  ws.ws_col = 120;
  ws.ws_row = 40;
  // Both ends of the pair share one size, so what is set on the master is read from the slave. The
  // unequal numbers would show swapped columns and rows.
  ASSERT_EQ(::ioctl(pty.master, TIOCSWINSZ, &ws), 0);
  auto size = GetSize(pty.slave);
  ASSERT_TRUE(size.ok()) << size.error().message();
  EXPECT_EQ(size->cols, 120);
  EXPECT_EQ(size->rows, 40);
}

TEST(RawModeTest, PassesKeysAtOnceAndPutsTheModeBack) {
  Pty pty;
  termios before = pty.mode();
  // Without line editing on at the start, finding it off later would prove nothing.
  ASSERT_TRUE(before.c_lflag & ICANON);
  sighandler_t hupBefore = handlerOf(SIGHUP);
  // A sanitizer may own SIGSEGV; whoever owns it must own it again after.
  sighandler_t segvBefore = handlerOf(SIGSEGV);
  {
    auto raw = RawMode::Enter(pty.slave);
    ASSERT_TRUE(raw.ok()) << raw.error().message();
    termios now = pty.mode();
    EXPECT_FALSE(now.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(now.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(now.c_oflag & OPOST);
    // A read returns as soon as one byte is there.
    EXPECT_EQ(now.c_cc[VMIN], 1);
    EXPECT_NE(handlerOf(SIGHUP), hupBefore) << "a fatal signal would leave the console raw";

    // Refused even for the same descriptor: a second Enter would save the raw mode as the one to
    // put back.
    EXPECT_FALSE(RawMode::Enter(pty.slave).ok()) << "one console at a time";

    // No line editing: the bytes arrive without a line feed, the carriage
    // return unchanged, Ctrl-C as a byte; nothing is echoed back.
    ASSERT_EQ(::write(pty.master, "ls\r\x03", 4), 4);
    EXPECT_EQ(readAvailable(pty.slave), "ls\r\x03");
  }
  EXPECT_TRUE(SameMode(pty.mode(), before));
  EXPECT_EQ(handlerOf(SIGHUP), hupBefore);
  EXPECT_EQ(handlerOf(SIGSEGV), segvBefore);
}

TEST(RawModeTest, TheSignalSafeRestorePutsTheModeBack) {
  Pty pty;
  termios before = pty.mode();
  auto raw = RawMode::Enter(pty.slave);
  ASSERT_TRUE(raw.ok());
  // Makes sure there is a change to undo before the restore is tried.
  EXPECT_FALSE(SameMode(pty.mode(), before));
  // Only the mode comes back here; raw still lives, and its destructor sets the same saved mode
  // again and puts the handlers back.
  RestoreConsoleFromSignal();
  EXPECT_TRUE(SameMode(pty.mode(), before));
}

TEST(RawModeDeathTest, AFatalSignalPutsTheModeBackBeforeTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGHUP, SIGTERM, SIGABRT}) {
    SCOPED_TRACE(sig);
    Pty pty;
    termios before = pty.mode();
    // Exit codes 3 and 4 mark a failed Enter and a signal that did not kill; KilledBySignal
    // accepts neither, so the restoring handler must let the signal's default action run.
    EXPECT_EXIT(
        {
          auto raw = RawMode::Enter(pty.slave);
          if (!raw.ok()) std::_Exit(3);
          std::raise(sig);
          std::_Exit(4);
        },
        ::testing::KilledBySignal(sig), "");
    EXPECT_TRUE(SameMode(pty.mode(), before)) << "the child died with the console raw";
  }
}

// What is typed reaches the reader a line at a time and never shows on the
// console; Ctrl-C stays a signal.
TEST(EchoOffTest, HidesWhatIsTypedAndPutsTheModeBack) {
  Pty pty;
  termios before = pty.mode();
  // Echo must be on at first, or its absence below would mean nothing.
  ASSERT_TRUE(before.c_lflag & ECHO);
  {
    auto quiet = EchoOff::Enter(pty.slave);
    ASSERT_TRUE(quiet.ok()) << quiet.error().message();
    termios now = pty.mode();
    EXPECT_FALSE(now.c_lflag & (ECHO | ECHONL));
    EXPECT_TRUE(now.c_lflag & ICANON);
    EXPECT_TRUE(now.c_lflag & ISIG);
    EXPECT_FALSE(RawMode::Enter(pty.slave).ok()) << "one console at a time";
    EXPECT_FALSE(EchoOff::Enter(pty.slave).ok()) << "one console at a time";

    // The line feed is needed: with line editing still on, the reader gets nothing until the line
    // ends.
    ASSERT_EQ(::write(pty.master, "hunter2\n", 8), 8);
    EXPECT_EQ(readAvailable(pty.slave), "hunter2\n");
    // Echo would come back on the master end, so nothing may be waiting there once the slave has
    // read the line.
    pollfd p{pty.master, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "echoed: " << readAvailable(pty.master);
  }
  EXPECT_TRUE(SameMode(pty.mode(), before));
  // Tried after the block, so the refusal comes from the descriptor and not from the one-console
  // rule.
  EXPECT_FALSE(EchoOff::Enter(-1).ok());
}

TEST(EchoOffDeathTest, CtrlCPutsTheEchoBackBeforeTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Pty pty;
  termios before = pty.mode();
  // The signal is raised in the child rather than typed as Ctrl-C; codes 3 and 4 again stand for
  // no entry and for surviving the signal.
  EXPECT_EXIT(
      {
        auto quiet = EchoOff::Enter(pty.slave);
        if (!quiet.ok()) std::_Exit(3);
        std::raise(SIGINT);
        std::_Exit(4);
      },
      ::testing::KilledBySignal(SIGINT), "");
  EXPECT_TRUE(SameMode(pty.mode(), before)) << "the child died with echo off";
}

}  // namespace
}  // namespace tovra::term
