/*
 * Turns signals into bytes on a pipe, so that a poll() loop can wait for them. A real watch claims
 * a slot in a fixed table of atomics; the one handler walks that table without locking and writes
 * the signal number to the pipe of each watch whose mask holds it. Handlers are counted per signal
 * under g_mu: the first watch installs, the last one restores. The hub uses the same pipes but
 * keeps its watches in a mutex-guarded list that raise() writes to, so it touches no handler.
 */
#include "internal/term/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace tovra::term {
namespace {

// A non-blocking pipe: the write end receives one byte per signal.
struct Pipe {
  // -1 means not open, so a pipe whose open() failed closes nothing.
  int read = -1, write = -1;
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  Status open() {
    int fds[2];
    // Both ends rely on O_NONBLOCK: the handler must not hang on a full pipe, and drain() must get
    // an error instead of waiting on an empty one.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return Error(std::string("signal pipe: ") + std::strerror(errno));
    read = fds[0];
    write = fds[1];
    return OkStatus();
  }
  std::vector<int> drain() const {
    std::vector<int> out;
    unsigned char buffer[64];
    for (;;) {
      ssize_t n = ::read(read, buffer, sizeof buffer);
      if (n > 0) {
        out.insert(out.end(), buffer, buffer + n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return out;
    }
  }
};

// Watches live now, for the handler: slot i is in use while g_fd[i] >= 0; its
// signals are the bits of g_mask[i]. g_busy counts handlers inside the table,
// so a watch that leaves waits for them before closing its pipe.
constexpr int kSlots = 16;
// Spelled out because zero initialization would make descriptor 0 look like a live watch.
std::atomic<int> g_fd[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
std::atomic<unsigned long long> g_mask[kSlots];
std::atomic<int> g_busy{0};

std::mutex g_mu;  // installing and removing handlers
// Watches per signal; g_previous[sig] holds the handler to put back while this is above zero.
int g_refs[NSIG];
struct sigaction g_previous[NSIG];

void onSignal(int sig) {
  int saved = errno;
  // Counted before any slot is read, so a destructor that has cleared its slot and then sees zero
  // knows that no handler still holds its descriptor.
  g_busy.fetch_add(1);
  for (int i = 0; i < kSlots; ++i) {
    int fd = g_fd[i].load();
    if (fd >= 0 && (g_mask[i].load() & (1ULL << sig)) != 0) {
      unsigned char byte = static_cast<unsigned char>(sig);
      [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);  // a full pipe already says enough
    }
  }
  g_busy.fetch_sub(1);
  errno = saved;
}

class RealWatch final : public SignalWatch {
 public:
  ~RealWatch() override {
    if (slot_ < 0) return;
    {
      std::lock_guard lock(g_mu);
      for (int sig : signals_) {
        if (--g_refs[sig] == 0) ::sigaction(sig, &g_previous[sig], nullptr);
      }
    }
    // The mask is cleared before the slot is freed, so the next watch to claim it does not inherit
    // old signals. pipe_ closes after this body, once the wait is over.
    g_mask[slot_].store(0);
    g_fd[slot_].store(-1);
    while (g_busy.load() != 0) {
      // A handler may still be writing to the pipe: let it finish.
    }
  }

  Status start(const std::vector<int>& signals) {
    TOVRA_TRY(pipe_.open());
    unsigned long long mask = 0;
    for (int sig : signals) {
      // Checked before a slot or handler is taken, so a bad number leaves nothing to undo. A shift
      // by 64 or more would be undefined; signals 2 and 15 give the mask 4 | 32768 = 32772.
      if (sig <= 0 || sig >= NSIG || sig >= 64) return Error("signal watch: bad signal " + std::to_string(sig));
      mask |= 1ULL << sig;
    }
    for (int i = 0; i < kSlots && slot_ < 0; ++i) {
      int expected = -1;
      // Atomic because g_mu is not held yet: two threads starting watches cannot win the same
      // slot.
      if (g_fd[i].compare_exchange_strong(expected, pipe_.write)) slot_ = i;
    }
    if (slot_ < 0) return Error("signal watch: too many watches");
    g_mask[slot_].store(mask);
    std::lock_guard lock(g_mu);
    for (int sig : signals) {
      // A repeated signal counts once, to match the single decrement in the destructor.
      if (std::find(signals_.begin(), signals_.end(), sig) != signals_.end()) continue;
      // Only the first watch saves the previous handler; a later one would save onSignal itself.
      if (g_refs[sig] == 0) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(sig, &action, &g_previous[sig]) != 0) {
          return Error(std::string("signal watch: ") + std::strerror(errno));
        }
      }
      ++g_refs[sig];
      // Lists only what was counted, so after a failed sigaction the destructor undoes just the
      // signals already taken.
      signals_.push_back(sig);
    }
    return OkStatus();
  }

  int fd() const override { return pipe_.read; }
  std::vector<int> take() override { return pipe_.drain(); }

 private:
  Pipe pipe_;
  int slot_ = -1;
  std::vector<int> signals_;
};

}  // namespace

Result<std::unique_ptr<SignalWatch>> WatchSignals(const std::vector<int>& signals) {
  auto watch = std::make_unique<RealWatch>();
  TOVRA_TRY(watch->start(signals));
  return std::unique_ptr<SignalWatch>(std::move(watch));
}

struct SignalHub::State {
  mutable std::mutex mu;
  struct Entry {
    std::vector<int> signals;
    int write;
  };
  std::vector<std::shared_ptr<Entry>> live;
};

namespace {

class HubWatch final : public SignalWatch {
 public:
  ~HubWatch() override {
    // A watch may outlive its hub, hence the weak pointer. Erasing under the lock that raise()
    // holds while writing keeps it from writing to a closed pipe.
    if (auto state = state_.lock()) {
      std::lock_guard lock(state->mu);
      auto& live = state->live;
      live.erase(std::remove(live.begin(), live.end(), entry_), live.end());
    }
  }
  int fd() const override { return pipe_.read; }
  std::vector<int> take() override { return pipe_.drain(); }

  Pipe pipe_;
  std::weak_ptr<SignalHub::State> state_;
  std::shared_ptr<SignalHub::State::Entry> entry_;
};

}  // namespace

SignalHub::SignalHub() : state_(std::make_shared<State>()) {}
SignalHub::~SignalHub() = default;

Result<std::unique_ptr<SignalWatch>> SignalHub::watch(const std::vector<int>& signals) {
  auto watch = std::make_unique<HubWatch>();
  TOVRA_TRY(watch->pipe_.open());
  watch->state_ = state_;
  watch->entry_ = std::make_shared<State::Entry>(State::Entry{signals, watch->pipe_.write});
  std::lock_guard lock(state_->mu);
  state_->live.push_back(watch->entry_);
  return std::unique_ptr<SignalWatch>(std::move(watch));
}

int SignalHub::raise(int sig) {
  std::lock_guard lock(state_->mu);
  int reached = 0;
  for (const auto& entry : state_->live) {
    if (std::find(entry->signals.begin(), entry->signals.end(), sig) == entry->signals.end()) continue;
    unsigned char byte = static_cast<unsigned char>(sig);
    if (::write(entry->write, &byte, 1) == 1) ++reached;
  }
  return reached;
}

int SignalHub::watchers(int sig) const {
  std::lock_guard lock(state_->mu);
  return static_cast<int>(std::count_if(state_->live.begin(), state_->live.end(), [sig](const auto& entry) {
    return std::find(entry->signals.begin(), entry->signals.end(), sig) != entry->signals.end();
  }));
}

}  // namespace tovra::term
