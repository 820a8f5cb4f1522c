// The program itself, its standard output a pipe as in `tovra up | tee log` or
// a CI job: every line must reach the reader while the program still waits,
// not when it ends.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "internal/testutil/core/argv.h"
#include "internal/testutil/fake/server.h"
#include "internal/testutil/core/tempdir.h"

namespace tovra::cmd {
namespace {

// Reads fd into text until text holds want, within the fake server's wait
// limit; false when the limit passes or the writer is gone first.
bool readUntil(int fd, std::string& text, const std::string& want) {
  auto deadline = std::chrono::steady_clock::now() + testutil::kWaitLimit;
  while (text.find(want) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// The built program run with args and exactly env, standard input empty,
// standard output a pipe the test reads, standard error another pipe or the
// descriptor given.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, int errFd = -1) {
    int outPipe[2], errPipe[2];
    EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd >= 0 ? errFd : errPipe[1], STDERR_FILENO);
    std::vector<std::string> argv{TOVRA_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp;
    for (const auto& [name, value] : env) envp.push_back(name + "=" + value);
    auto argvp = testutil::NullTerminated(argv), envpp = testutil::NullTerminated(envp);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argvp.data(), envpp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // Whether standard output shows text within the fake server's wait limit.
  bool waitFor(const std::string& text) { return readUntil(out_, out, text); }

  // Ends the program with signal and returns its wait status.
  int stop(int signal) {
    ::kill(pid_, signal);
    return finish();
  }
  // Waits for the program to end by itself and returns its exit status.
  int finish() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  std::string out;

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

// A home of its own, no language, and a PATH where neither a browser nor git
// can be found.
std::map<std::string, std::string> environment(const testutil::TempDir& dir, const std::string& server) {
  return {{"HOME", dir.path()},
          {"PATH", dir.path() + "/no-programs"},
          {"TOVRA_CONFIG", dir.path() + "/config.json"},
          {"TOVRA_SERVER", server}};
}

TEST(LinesOut, TheSignInAddressShowsWhileTheProgramWaits) {
  testutil::TempDir dir;
  testutil::FakeServer server;
  Program login({"login"}, environment(dir, server.url()));
  EXPECT_TRUE(login.waitFor(server.url() + "/cli-login?callback=")) << login.out;
  EXPECT_TRUE(login.waitFor("Waiting for the browser to finish signing in...\n")) << login.out;
  int status = login.stop(SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the program ended before it was stopped";
}

TEST(LinesOut, EachLineOfUpShowsWhileItsRequestIsPending) {
  testutil::TempDir dir;
  testutil::FakeServer server;
  auto created = server.expect("POST", "/api/v1/environments")
                     .json(R"({"name":"demo","workspace":"team","phase":"Pending"})")
                     .hold();
  auto polled = server.expect("GET", "/api/v1/environments/team/demo")
                    .json(R"({"name":"demo","workspace":"team","phase":"Ready"})")
                    .hold();
  auto env = environment(dir, server.url());
  env["TOVRA_TOKEN"] = "tok";
  Program up({"up", "demo", "-w", "team", "-a", "shop"}, env);
  ASSERT_TRUE(created.waitArrived());
  EXPECT_TRUE(up.waitFor("Creating environment shop \n")) << up.out;
  created.release();
  ASSERT_TRUE(polled.waitArrived());
  EXPECT_TRUE(up.waitFor("Waiting for copies to become ready...\n")) << up.out;
  polled.release();
  EXPECT_TRUE(up.waitFor("Environment is ready demo\n")) << up.out;
  int status = up.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << up.out;
}

// While up waits, a terminal as standard error shows one live line of the
// progress; the program is stopped during its pause before the next poll.
TEST(LinesOut, TheLiveLineIsDrawnOnATerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  testutil::TempDir dir;
  testutil::FakeServer server;
  server.expect("POST", "/api/v1/environments").json(R"({"name":"demo","workspace":"team","phase":"Pending"})");
  server.expect("GET", "/api/v1/environments/team/demo")
      .json(R"({"name":"demo","phase":"Deploying","services":[{"name":"api","ready":true},
          {"name":"web","ready":false,"waiting":"pulling image"}]})");
  auto env = environment(dir, server.url());
  env["TOVRA_TOKEN"] = "tok";
  Program up({"up", "demo", "-w", "team", "-a", "shop"}, env, slave);
  std::string screen;
  EXPECT_TRUE(readUntil(master, screen, "\r0:00 \u00b7 1 of 2 ready \u00b7 web: pulling image\x1b[K")) << screen;
  up.stop(SIGKILL);
  ::close(slave);
  ::close(master);
}

}  // namespace
}  // namespace tovra::cmd
