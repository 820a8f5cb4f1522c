// libFuzzer target for the sign-in hand-back: each input is sent as raw bytes
// to the loopback listener that waits for the browser, as one connection.
// The listener answers with an HTTP status line or closes the connection, and
// it hands over a token exactly when it answers 200.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "internal/cmd/login.h"
#include "internal/sys/files.h"

namespace {

constexpr std::string_view kState = "st4te-of-this-sign-in";

struct Listener {
  std::shared_ptr<tovra::cmd::TokenSlots> slots = std::make_shared<tovra::cmd::TokenSlots>();
  std::unique_ptr<tovra::net::LoopbackServer> server;
  sockaddr_in address{};

  Listener() {
    tovra::net::LoopbackServer::Options options;
    options.readTimeout = std::chrono::milliseconds(2000);
    auto started = tovra::net::LoopbackServer::Start(tovra::cmd::loginCallback(std::string(kState), slots), options);
    if (!started.ok()) std::abort();
    server = std::move(*started);
    std::string where = server->address();
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(where.substr(where.find(':') + 1))));
  }
};


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Listener listener;
  {
    std::lock_guard lock(listener.slots->mutex);
    listener.slots->browser.reset();
    listener.slots->first.reset();
  }
  // Tens of thousands of connections a minute can run out of local ports
  // for a moment; that is the harness's limit, not a finding.
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&listener.address), sizeof listener.address) == 0) break;
    int error = errno;
    ::close(fd);
    fd = -1;
    if (attempt == 200) {
      std::fprintf(stderr, "connect: %s\n", std::strerror(error));
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string_view input(reinterpret_cast<const char*>(data), size);
  tovra::sys::WriteAll(fd, input);
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);

  if (!answer.empty() && !answer.starts_with("HTTP/1.1 ")) std::abort();
  std::lock_guard lock(listener.slots->mutex);
  bool handed = listener.slots->browser.has_value();
  if (handed != answer.starts_with("HTTP/1.1 200 ")) std::abort();
  if (handed && listener.slots->browser->empty()) std::abort();
  return 0;
}
