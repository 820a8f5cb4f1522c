// A loopback HTTP proxy that serves CONNECT only: it answers "200 Connection
// established" and then relays bytes both ways, as HTTPS proxies do.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace tovra::testutil {

// A TCP socket listening on 127.0.0.1 at a port of the system's choice, which
// port receives; throws when none can be had.
int ListenOnLoopback(int& port);

class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // "http://127.0.0.1:PORT", for https_proxy.
  std::string url() const;
  // CONNECT requests served so far.
  int tunnels() const { return tunnels_; }

 private:
  void serve();
  void relay(int client);

  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<int> tunnels_{0};
  std::thread thread_;
};

}  // namespace tovra::testutil
