// libFuzzer target for what the platform server answers. A loopback server
// gives every request of one command line the same answer, made from the
// input: byte 0 picks the command line, byte 1 the output options, byte 2 the
// status; the rest is the body. The answer goes through the real client
// (libcurl over loopback) into the records, the pod list, the agent's replies,
// the error body or the log stream, and is printed as text or as JSON.
// A command ends with status 0 or 1; what it prints with --json and status 0
// is one JSON document.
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
#include <mutex>
#include <string>
#include <string_view>
#include <strings.h>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/sys/files.h"
#include "internal/testutil/runner.h"

namespace {

struct Line {
  std::vector<std::string> args;
  bool json;  // prints one JSON document and nothing else with --json
};

const Line kLines[] = {
    {{"status", "demo"}, true},
    {{"list", "--scope", "all"}, true},
    {{"env", "demo"}, true},
    {{"secret", "list", "shop"}, true},
    {{"secret", "set", "shop", "DB_PASSWORD=x"}, false},
    {{"secret", "rm", "shop", "DB_PASSWORD"}, false},
    {{"app", "list"}, true},
    {{"app", "scan", "https://git.example.com/shop.git"}, true},
    {{"registry", "list"}, true},
    {{"registry", "test", "main"}, true},
    {{"logs", "demo"}, true},
    {{"logs", "demo", "-s", "api"}, false},
    {{"logs", "demo", "-s", "api", "--grep", "Err"}, false},
    {{"agent", "demo", "why", "is", "it", "down"}, false},
    // Progress lines go to standard error with --json.
    {{"up", "--name", "demo", "--ref", "main", "--set", "api=img:1"}, true},
    {{"sync", "demo", "--set", "api=img:2"}, true},
    {{"down", "demo", "--yes"}, false},
    {{"extend", "demo", "--by", "2h"}, false},
    {{"login", "--token", "setup-token"}, false},
};

const int kStatuses[] = {200, 200, 200, 200, 201, 204, 400, 401, 403, 404, 409, 422, 500, 503};

// One answer for every request, on connections kept open as curl wants.
class AnswerServer {
 public:
  AnswerServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    std::thread([this] { acceptLoop(); }).detach();
  }

  const std::string& url() const { return url_; }
  void set(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }

 private:
  void acceptLoop() {
    for (;;) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd >= 0) std::thread([this, fd] { serve(fd); }).detach();
    }
  }

  // Nothing of a connection lives on the heap: its thread may still be
  // waiting in read() when the leak check after an input runs.
  void serve(int fd) {
    static constexpr size_t kLimit = 1 << 20;
    char in[kLimit];
    size_t have = 0;
    for (;;) {
      std::string_view got(in, have);
      size_t end;
      while ((end = got.find("\r\n\r\n")) == std::string_view::npos) {
        if (have == kLimit) return close(fd);
        ssize_t n = ::read(fd, in + have, kLimit - have);
        if (n <= 0) return close(fd);
        have += static_cast<size_t>(n);
        got = std::string_view(in, have);
      }
      size_t body = 0;
      std::string_view head(in, end);
      for (size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
        std::string_view field = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
        if (field.size() > 15 && ::strncasecmp(field.data(), "content-length:", 15) == 0) {
          for (char c : field.substr(15)) {
            if (c >= '0' && c <= '9') body = body * 10 + static_cast<size_t>(c - '0');
          }
        }
      }
      size_t whole = end + 4 + body;
      if (whole > kLimit) return close(fd);
      while (have < whole) {
        ssize_t n = ::read(fd, in + have, kLimit - have);
        if (n <= 0) return close(fd);
        have += static_cast<size_t>(n);
      }
      std::memmove(in, in + whole, have - whole);
      have -= whole;
      char line[160];
      int status;
      size_t size;
      {
        std::lock_guard lock(mutex_);
        status = status_;
        size = body_.size();
      }
      int length = std::snprintf(line, sizeof line,
                                 "HTTP/1.1 %d X\r\nContent-Type: application/json\r\nContent-Length: %zu\r\n\r\n",
                                 status, size);
      if (tovra::sys::WriteAll(fd, std::string_view(line, static_cast<size_t>(length))) != 0) return close(fd);
      std::lock_guard lock(mutex_);
      if (tovra::sys::WriteAll(fd, body_) != 0) return close(fd);
    }
  }


  static void close(int fd) { ::close(fd); }

  int listener_ = -1;
  std::string url_;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static AnswerServer server;
  if (size < 3) return 0;
  const Line& line = kLines[data[0] % std::size(kLines)];
  bool json = (data[1] & 1) != 0;
  server.set(kStatuses[data[2] % std::size(kStatuses)], std::string(reinterpret_cast<const char*>(data) + 3, size - 3));

  tovra::testutil::World world;
  world.env["TOVRA_TOKEN"] = "a.b.c";
  world.input = "y\n";
  std::vector<std::string> args = line.args;
  args.insert(args.end(), {"--server", server.url(), "-w", "team"});
  if (json) args.push_back("--json");
  if (data[1] & 2) args.insert(args.end(), {"--lang", "ar"});
  auto result = world.run(args);
  if (result.status != 0 && result.status != 1) std::abort();
  if (json && line.json && result.status == 0 && !result.out.empty() &&
      !nlohmann::json::accept(result.out)) {
    std::abort();
  }
  return 0;
}
