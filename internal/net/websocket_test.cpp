#include "internal/net/websocket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "internal/testutil/fake/proxy.h"
#include "internal/testutil/fake/server.h"
#include "internal/testutil/fake/tls.h"

namespace tovra::net {
namespace {

// How Connect ended: the refusal it carries, or nothing when it failed
// otherwise or took past the test's limit (the connection is then closed).
std::optional<WebSocketRefused> refusal(WebSocket& ws, std::future<Status>& connecting) {
  if (connecting.wait_for(testutil::kWaitLimit) != std::future_status::ready) {
    ws.Close();
    ADD_FAILURE() << "the refused upgrade's body was read for longer than its wait";
    return std::nullopt;
  }
  Status got = connecting.get();
  const auto* refused = got.ok() ? nullptr : got.error().detail<WebSocketRefused>();
  if (refused == nullptr) {
    ADD_FAILURE() << (got.ok() ? "connected" : got.error().message());
    return std::nullopt;
  }
  return *refused;
}

// A refused upgrade's body is read for refusedBodyWait, however long the
// opening may take: a body that never comes, or trickles, cannot hold the
// command up.
TEST(WebSocket, ARefusedUpgradesBodyIsReadOnlyForItsOwnWait) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "wss" : "ws");
    testutil::TestCA ca;
    auto server = tls ? std::make_unique<testutil::FakeServer>(ca) : std::make_unique<testutil::FakeServer>();
    auto trickle = server->expect("GET", "/ws").status(403).stream();
    WebSocketOptions options;
    options.url = std::string(tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(server->port()) + "/ws";
    if (tls) options.caPEM = ca.caPem();
    options.refusedBodyWait = std::chrono::milliseconds(200);
    options.handshakeTimeout = std::chrono::minutes(5);
    WebSocket ws(options);
    auto connecting = std::async(std::launch::async, [&] { return ws.Connect(); });
    ASSERT_TRUE(trickle.waitStarted());
    trickle.write("denied: ");
    // Keeps trickling for longer than the wait.
    for (int i = 0; i < 20 && connecting.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++i) {
      trickle.write("x");
    }
    auto refused = refusal(ws, connecting);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_TRUE(refused->body.starts_with("denied: ")) << refused->body;
  }
}

// A listener that answers one request with these bytes and then keeps the
// connection open, sending nothing more, until it is destroyed.
class Silent {
 public:
  explicit Silent(std::string answer) {
    listener_ = testutil::ListenOnLoopback(port_);
    thread_ = std::thread([this, answer = std::move(answer)] {
      client_ = ::accept(listener_, nullptr, nullptr);
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        request.append(buffer, static_cast<size_t>(n));
      }
      (void)!::send(client_, answer.data(), answer.size(), MSG_NOSIGNAL);
    });
  }
  ~Silent() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    if (client_ >= 0) ::close(client_);
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1, client_ = -1, port_ = 0;
  std::thread thread_;
};

TEST(WebSocket, ARefusedUpgradesBodyThatNeverComesIsNotWaitedFor) {
  Silent server("HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n\r\nno shell");
  WebSocketOptions options;
  options.url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/ws";
  options.refusedBodyWait = std::chrono::milliseconds(200);
  options.handshakeTimeout = std::chrono::minutes(5);
  WebSocket ws(options);
  auto connecting = std::async(std::launch::async, [&] { return ws.Connect(); });
  auto refused = refusal(ws, connecting);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->body, "no shell");
}

}  // namespace
}  // namespace tovra::net
