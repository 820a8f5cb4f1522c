// secret set typed on a console: the program itself on a pseudo-terminal that
// is its controlling terminal, so Ctrl-C is the terminal's own signal and the
// echo is the terminal's own.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "internal/testutil/core/argv.h"
#include "internal/testutil/core/pty.h"
#include "internal/testutil/core/tempdir.h"
#include "internal/testutil/fake/server.h"

namespace tovra::cmd {
namespace {

class OnConsole {
 public:
  // `tovra secret set shop NAME` with all three streams on the pty's slave,
  // in a session of its own whose controlling terminal that is.
  OnConsole(const testutil::Pty& pty, const testutil::TempDir& home, const std::string& server) : pty_(pty) {
    std::vector<std::string> argv{TOVRA_BINARY, "secret", "set", "shop", "NAME", "-w", "team"};
    std::vector<std::string> envp{"HOME=" + home.path(), "PATH=" + home.path() + "/no-programs",
                                  "TOVRA_CONFIG=" + home.path() + "/config.json", "TOVRA_SERVER=" + server,
                                  "TOVRA_TOKEN=tok", "TOVRA_LANG=en"};
    auto argvp = testutil::NullTerminated(argv), envpp = testutil::NullTerminated(envp);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe after fork in a process with threads.
      ::setsid();
      ::ioctl(pty.slave, TIOCSCTTY, 0);
      ::dup2(pty.slave, STDIN_FILENO);
      ::dup2(pty.slave, STDOUT_FILENO);
      ::dup2(pty.slave, STDERR_FILENO);
      ::close(pty.master);
      ::execve(argvp[0], argvp.data(), envpp.data());
      ::_exit(127);
    }
  }
  ~OnConsole() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Whether the console's echo went off before the program ended or the
  // fake server's wait limit passed.
  bool waitEchoOff() {
    const auto deadline = std::chrono::steady_clock::now() + testutil::kWaitLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if ((pty_.mode().c_lflag & ECHO) == 0) return true;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::yield();
    }
    return false;
  }

  void type(const std::string& keys) { ASSERT_EQ(::write(pty_.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

  // Waits for the program to end; its wait status.
  int finish() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  // What the console shows that the test has not read yet.
  std::string screen() const {
    std::string out;
    pollfd ready{pty_.master, POLLIN, 0};
    while (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
      char buffer[4096];
      ssize_t n = ::read(pty_.master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  const testutil::Pty& pty_;
  pid_t pid_ = -1;
};

TEST(SecretOnConsole, TheValueIsNotShownAndTheEchoComesBack) {
  testutil::Pty pty;
  const termios before = pty.mode();
  ASSERT_TRUE(before.c_lflag & ECHO);
  testutil::TempDir home;
  testutil::FakeServer server;
  server.expect("PUT", "/api/v1/workspaces/team/applications/shop/secrets/NAME").status(204);
  OnConsole program(pty, home, server.url());
  ASSERT_TRUE(program.waitEchoOff()) << program.screen();
  program.type("hunter2\n\x04");
  const int status = program.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string screen = program.screen();
  EXPECT_EQ(screen.find("hunter2"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Secret saved: NAME"), std::string::npos) << screen;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].body, R"({"value":"hunter2"})");
  EXPECT_TRUE(testutil::SameMode(pty.mode(), before));
}

TEST(SecretOnConsole, CtrlCPutsTheEchoBack) {
  testutil::Pty pty;
  const termios before = pty.mode();
  testutil::TempDir home;
  testutil::FakeServer server;
  OnConsole program(pty, home, server.url());
  ASSERT_TRUE(program.waitEchoOff()) << program.screen();
  program.type("half a secr\x03");
  const int status = program.finish();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(testutil::SameMode(pty.mode(), before));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace tovra::cmd
