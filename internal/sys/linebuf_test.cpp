#include "internal/sys/linebuf.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ostream>
#include <string>

namespace tovra::sys {
namespace {

// A pipe whose read end never blocks: what it returns is what reached it.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() {
    EXPECT_EQ(::pipe(fds), 0);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  std::string arrived() {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    return out;
  }
};

TEST(LineBuffer, EveryLineReachesTheDescriptorWhenItEnds) {
  Pipe pipe;
  {
    LineBuffer buffer(pipe.fds[1], 32);
    std::ostream out(&buffer);
    out << "Creating environment";
    EXPECT_EQ(pipe.arrived(), "");
    out << ' ' << "shop" << '\n';
    EXPECT_EQ(pipe.arrived(), "Creating environment shop\n");
    out << "one\ntwo";  // a text with a line feed goes out whole
    EXPECT_EQ(pipe.arrived(), "one\ntwo");
    out << "Run it? [y/N] " << std::flush;
    EXPECT_EQ(pipe.arrived(), "Run it? [y/N] ");
    out << "a chunk larger than the whole buffer";  // too large to collect: out at once
    EXPECT_EQ(pipe.arrived(), "a chunk larger than the whole buffer");
    out << "abcdefghijklmnopqrstuvwxyz" << "0123456789";  // the collection fills up
    EXPECT_EQ(pipe.arrived(), "abcdefghijklmnopqrstuvwxyz");
    out << "left";
  }
  EXPECT_EQ(pipe.arrived(), "0123456789left");  // the rest on destruction
}

TEST(LineBuffer, AFailedWriteFailsTheStreamWithItsErrno) {
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  ::close(pipe.fds[0]);
  pipe.fds[0] = -1;
  LineBuffer buffer(pipe.fds[1]);
  std::ostream out(&buffer);
  errno = 0;
  out << "lost\n";
  EXPECT_FALSE(out);
  EXPECT_EQ(errno, EPIPE);
  std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace tovra::sys
