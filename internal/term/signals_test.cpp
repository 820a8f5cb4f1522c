/*
 * Checks real watches by raising signals in the test process itself and comparing the installed
 * handlers before and after, then checks the hub, which must leave those handlers alone. Reading a
 * watch empties it, so the order of take() calls matters throughout.
 */
#include "internal/term/signals.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>

namespace tovra::term {
namespace {

bool readable(int fd) {
  // A zero timeout only asks for the present state, so an empty pipe does not stall the test.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

sighandler_t handlerOf(int sig) {
  struct sigaction current {};
  ::sigaction(sig, nullptr, &current);
  return current.sa_handler;
}

TEST(WatchSignalsTest, DeliversCaughtSignalsToEveryWatchAndRestoresTheHandlers) {
  sighandler_t intBefore = handlerOf(SIGINT);
  sighandler_t winchBefore = handlerOf(SIGWINCH);
  {
    auto both = WatchSignals({SIGINT, SIGWINCH});
    ASSERT_TRUE(both.ok()) << both.error().message();
    auto winch = WatchSignals({SIGWINCH});
    ASSERT_TRUE(winch.ok());
    EXPECT_FALSE(readable((*both)->fd()));

    // raise() runs the handler before it returns.
    std::raise(SIGWINCH);
    std::raise(SIGINT);
    ASSERT_TRUE(readable((*both)->fd()));
    // One pipe carries both signals, so they come out in the order raised, not in numeric order.
    EXPECT_EQ((*both)->take(), (std::vector<int>{SIGWINCH, SIGINT}));
    EXPECT_FALSE(readable((*both)->fd()));
    EXPECT_EQ((*winch)->take(), std::vector<int>{SIGWINCH});
    EXPECT_TRUE((*winch)->take().empty());

    // Drops the count for SIGWINCH from two to one, which must not restore the handler yet.
    winch->reset();
    EXPECT_NE(handlerOf(SIGWINCH), winchBefore) << "the other watch still catches it";
    std::raise(SIGWINCH);
    EXPECT_EQ((*both)->take(), std::vector<int>{SIGWINCH});
  }
  EXPECT_EQ(handlerOf(SIGINT), intBefore);
  EXPECT_EQ(handlerOf(SIGWINCH), winchBefore);
}

TEST(WatchSignalsTest, RefusesSignalsThatDoNotExist) {
  EXPECT_FALSE(WatchSignals({0}).ok());
  // The valid SIGINT comes first on purpose: it must not be left caught when 9999 is refused.
  EXPECT_FALSE(WatchSignals({SIGINT, 9999}).ok());
  EXPECT_EQ(handlerOf(SIGINT), SIG_DFL);
}

TEST(SignalHubTest, DeliversOnlyToLiveWatchesOfTheSignal) {
  sighandler_t intBefore = handlerOf(SIGINT);
  SignalHub hub;
  auto interrupts = hub.watch({SIGINT, SIGTERM});
  auto resizes = hub.watch({SIGWINCH});
  ASSERT_TRUE(interrupts.ok() && resizes.ok());
  EXPECT_EQ(handlerOf(SIGINT), intBefore) << "the hub touches no handler";
  EXPECT_EQ(hub.watchers(SIGINT), 1);
  EXPECT_EQ(hub.raise(SIGTERM), 1);
  EXPECT_EQ(hub.raise(SIGWINCH), 1);
  EXPECT_EQ((*interrupts)->take(), std::vector<int>{SIGTERM});
  EXPECT_EQ((*resizes)->take(), std::vector<int>{SIGWINCH});
  // Destroying the watch takes its entry out of the hub, so the next raise reaches nobody.
  resizes->reset();
  EXPECT_EQ(hub.watchers(SIGWINCH), 0);
  EXPECT_EQ(hub.raise(SIGWINCH), 0);
}

}  // namespace
}  // namespace tovra::term
