/*
 * Starts other programs without a shell, handing over the argument list as it is. RunProcess
 * collects standard output and waits for the exit code; StartProcess returns as soon as the
 * program has been started. In both, the child's standard input and error are tied to /dev/null.
 */
#include "internal/sys/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Passed to both spawns, so children inherit this process's environment.
extern char** environ;

namespace tovra::sys {
namespace {

// The pointers borrow argv's strings, so argv must outlive the result and stay unchanged. The
// closing null marks the end of the list for exec.
std::vector<char*> cArgs(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

Error spawnError(const std::vector<std::string>& argv, int errnum) {
  return Error("exec: " + argv.front() + ": " + std::string(std::strerror(errnum)));
}

}  // namespace

Result<ProcessResult> RunProcess(const std::vector<std::string>& argv, const std::string& dir) {
  if (argv.empty()) return Error("exec: no command");
  int pipefd[2];
  // Close-on-exec keeps both pipe ends out of the new program; the copy that dup2 makes as its
  // standard output does not carry the flag.
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return Error(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  auto args = cArgs(argv);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  // The write end is closed next, since read reports the end only when no copy of it remains open.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    ::close(pipefd[0]);
    return spawnError(argv, rc);
  }
  ProcessResult result;
  char buffer[4096];
  // Drains the pipe before waiting: a child with more output than the pipe holds would otherwise
  // block, and the wait with it.
  for (;;) {
    ssize_t n = ::read(pipefd[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipefd[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error(std::string("wait: ") + std::strerror(errno));
  }
  // A nonzero exit code is still a result for the caller to judge; only an end without an exit
  // code is an error.
  if (!WIFEXITED(status)) return Error(argv.front() + ": ended by a signal");
  result.exitCode = WEXITSTATUS(status);
  return result;
}

Status StartProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error("exec: no command");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  auto args = cArgs(argv);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Success says that the program was started, nothing about how it ends.
  if (rc != 0) return spawnError(argv, rc);
  // Not waited for: the browser outlives this short-lived process, which
  // leaves its end to init.
  return OkStatus();
}

}  // namespace tovra::sys
