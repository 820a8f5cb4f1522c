#include "internal/term/term.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

namespace tovra::term {
namespace {

// The console a live RawMode changed and its previous mode. g_saved is
// written before g_rawFd is published, so a signal handler that sees the
// descriptor also sees the mode.
std::atomic<int> g_rawFd{-1};
termios g_saved;
std::mutex g_mu;  // Enter and the destructor

// Signals whose default action ends the process.
constexpr int kFatal[] = {SIGHUP,  SIGINT,  SIGTERM, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS,
                          SIGFPE,  SIGILL,  SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};
constexpr size_t kFatalCount = sizeof kFatal / sizeof kFatal[0];
struct sigaction g_previous[kFatalCount];
bool g_installed[kFatalCount];

void restoreThenDie(int sig) {
  RestoreConsoleFromSignal();
  // SA_RESETHAND has put the default action back and SA_NODEFER lets it run now.
  ::raise(sig);
}

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

bool IsTerminal(int fd) { return fd >= 0 && ::isatty(fd) == 1; }

Result<Size> GetSize(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return Error(systemError("console size"));
  return Size{ws.ws_col, ws.ws_row};
}

void RestoreConsoleFromSignal() {
  int fd = g_rawFd.load(std::memory_order_acquire);
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &g_saved);
}

namespace {

// Saves fd's mode, arms the fatal signals to put it back, then sets the mode
// change makes of it.
Status enterMode(int fd, void (*change)(termios&)) {
  std::lock_guard lock(g_mu);
  if (g_rawFd.load() >= 0) return Error("raw mode: another console is already raw");
  termios previous{};
  if (::tcgetattr(fd, &previous) != 0) return Error(systemError("raw mode"));
  termios next = previous;
  change(next);
  g_saved = previous;
  g_rawFd.store(fd, std::memory_order_release);
  for (size_t i = 0; i < kFatalCount; ++i) {
    g_installed[i] = false;
    struct sigaction current {};
    if (::sigaction(kFatal[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO) != 0) {
      continue;  // someone else handles it, or it is ignored
    }
    struct sigaction mine {};
    mine.sa_handler = restoreThenDie;
    sigemptyset(&mine.sa_mask);
    mine.sa_flags = SA_RESETHAND | SA_NODEFER;
    if (::sigaction(kFatal[i], &mine, &g_previous[i]) == 0) g_installed[i] = true;
  }
  if (::tcsetattr(fd, TCSANOW, &next) != 0) {
    std::string message = systemError("raw mode");
    for (size_t i = 0; i < kFatalCount; ++i) {
      if (g_installed[i]) ::sigaction(kFatal[i], &g_previous[i], nullptr);
    }
    g_rawFd.store(-1);
    return Error(message);
  }
  return OkStatus();
}

void leaveMode() {
  std::lock_guard lock(g_mu);
  int fd = g_rawFd.load();
  ::tcsetattr(fd, TCSANOW, &g_saved);
  // The handlers go only after the mode is back, so no signal finds it changed.
  for (size_t i = 0; i < kFatalCount; ++i) {
    if (g_installed[i]) ::sigaction(kFatal[i], &g_previous[i], nullptr);
    g_installed[i] = false;
  }
  g_rawFd.store(-1);
}

}  // namespace

Result<std::unique_ptr<RawMode>> RawMode::Enter(int fd) {
  TOVRA_TRY(enterMode(fd, [](termios& mode) {
    ::cfmakeraw(&mode);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
  }));
  return std::unique_ptr<RawMode>(new RawMode());
}

RawMode::~RawMode() { leaveMode(); }

Result<std::unique_ptr<EchoOff>> EchoOff::Enter(int fd) {
  // The line end the user types is not shown either; the caller ends the line.
  TOVRA_TRY(enterMode(fd, [](termios& mode) { mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL); }));
  return std::unique_ptr<EchoOff>(new EchoOff());
}

EchoOff::~EchoOff() { leaveMode(); }

}  // namespace tovra::term
