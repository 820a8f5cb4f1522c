/*
 * Runs a small CONNECT proxy for tests on a thread of its own. serve accepts one client at a time
 * and hands it to relay, which reads the request head, connects to the requested port on loopback
 * whatever host was named, and copies bytes both ways until either side ends. A pipe shared by
 * both loops lets the destructor stop the thread.
 */
#include "internal/testutil/fake/proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace tovra::testutil {
namespace {

// send may take only part of the data, so the loop continues from where it stopped.
bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// The port is left at 0, so the system picks a free one and getsockname tells which. The caller
// owns the returned descriptor.
int ListenOnLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), size) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    throw std::runtime_error("cannot listen on the loopback address");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

ConnectProxy::ConnectProxy() {
  listener_ = ListenOnLoopback(port_);
  if (::pipe(wake_) != 0) throw std::runtime_error("cannot start the proxy");
  thread_ = std::thread([this] { serve(); });
}

ConnectProxy::~ConnectProxy() {
  // The byte is never read, so the pipe stays readable: it first ends a running relay and then
  // serve's own poll.
  char stop = 1;
  (void)!::write(wake_[1], &stop, 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// One connection at a time is enough for a client that makes one request.
void ConnectProxy::serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) return;
    int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    relay(client);
    ::close(client);
  }
}

void ConnectProxy::relay(int client) {
  std::string head;
  char buffer[16384];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }
  auto colon = head.find(':');
  if (!head.starts_with("CONNECT ") || colon == std::string::npos) return;
  int server = connectTo(std::atoi(head.c_str() + colon + 1));
  if (server < 0) return;
  ++tunnels_;
  std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
  // Bytes that arrived behind the head already belong to the tunnel and must reach the server
  // first.
  std::string rest = head.substr(head.find("\r\n\r\n") + 4);
  if (sendAll(client, established.data(), established.size()) && sendAll(server, rest.data(), rest.size())) {
    for (;;) {
      pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0 || (fds[2].revents & POLLIN) != 0) break;
      // A hang-up counts as readable, so the following recv returns 0 and ends the tunnel.
      int from = (fds[0].revents & (POLLIN | POLLHUP)) != 0 ? client : server;
      int to = from == client ? server : client;
      ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
      if (n <= 0 || !sendAll(to, buffer, static_cast<size_t>(n))) break;
    }
  }
  ::close(server);
}

}  // namespace tovra::testutil
