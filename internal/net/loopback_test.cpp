/*
 * Starves a running server of descriptors, waits until its error callback reports the failed
 * accept(), then lifts the limit and expects the connection that was left waiting to be answered.
 */
#include "internal/net/loopback.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "internal/testutil/fake/client.h"

namespace tovra::net {
namespace {

TEST(LoopbackServer, KeepsAcceptingAfterRunningOutOfDescriptors) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> failures;
  LoopbackServer::Options options;
  options.acceptRetry = std::chrono::milliseconds(1);
  // Declared before the server, the captured locals are destroyed after it.
  options.onAcceptError = [&](const std::string& error) {
    std::lock_guard lock(mutex);
    failures.push_back(error);
    changed.notify_all();
  };
  auto server = LoopbackServer::Start(
      [](const LoopbackServer::Request& r) { return LoopbackServer::Answer{200, {}, "served " + r.target}; }, options);
  ASSERT_TRUE(server.ok()) << server.error().message();

  // The client's socket takes the lowest free descriptor and the limit stops
  // right after it, so the server's accept() finds none left.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  ::close(probe);
  rlimit low = saved;
  // The limit is one past the highest number allowed: if probe is 7, the limit becomes 8 and 7 is
  // the last usable descriptor.
  low.rlim_cur = static_cast<rlim_t>(probe) + 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  auto conn = testutil::RawConnection::Open((*server)->address());
  bool failed = false;
  {
    std::unique_lock lock(mutex);
    // The outcome is kept rather than asserted here, since an early return would leave the whole
    // process with the low limit.
    failed = changed.wait_for(lock, testutil::kWaitLimit, [&] { return !failures.empty(); });
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  ASSERT_TRUE(conn.ok()) << conn.error().message();
  ASSERT_TRUE(failed) << "accept() never ran out of descriptors";
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(failures.front(), "Too many open files");
  }
  // Sent on the connection opened during the shortage, so an answer shows that accepting resumed.
  ASSERT_TRUE(conn->send("GET /callback HTTP/1.1\r\nHost: x\r\n\r\n").ok());
  auto answer = conn->readToClose();
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_TRUE(answer->starts_with("HTTP/1.1 200 OK\r\n")) << *answer;
  EXPECT_TRUE(answer->ends_with("served /callback")) << *answer;
}

}  // namespace
}  // namespace tovra::net
