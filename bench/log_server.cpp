// A loopback HTTP server that streams log lines as fast as it can, for
// bench/logs. Every connection gets one answer of SIZE bytes of log lines
// (a mix of short and long lines, some holding "error" in any case), sent
// chunked as a followed log would be.
//
// Usage: log_server SIZE        prints its address and the answer's size in
//                               bytes, serves until killed (each connection
//                               on its own thread, so streams run at once)
//        log_server SIZE --print writes the same bytes to standard output
//        log_server 0 --trickle  each answer is one short line a second,
//                               never ending
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <thread>

namespace {

constexpr size_t kBlock = 4 << 20;
constexpr size_t kChunk = 64 << 10;

// Four MiB of lines, cut at a line end; repeated to make the stream.
std::string logBlock() {
  std::mt19937 rng(11);
  const char* levels[] = {"INFO ", "DEBUG", "WARN ", "INFO ", "INFO "};
  const char* errors[] = {"error", "ERROR", "Error"};
  std::string block;
  block.reserve(kBlock + 16384);
  size_t n = 0;
  while (block.size() < kBlock) {
    char head[96];
    std::snprintf(head, sizeof head, "2026-12-15T10:%02zu:%02zu.%03zuZ %s ", (n / 60000) % 60, (n / 1000) % 60,
                  n % 1000, levels[rng() % 5]);
    block += head;
    if (rng() % 20 == 0) {
      block += "request failed: ";
      block += errors[rng() % 3];
      block += " connecting to upstream db-0 (attempt 3)";
    } else if (rng() % 10 == 0) {
      // A long line: a request body or a stack written on one line.
      size_t length = 1000 + rng() % 7000;
      block += "payload=";
      while (length-- > 0) block += static_cast<char>('a' + rng() % 26);
    } else {
      block += "GET /api/v1/items/";
      block += std::to_string(rng() % 100000);
      block += " 200 in ";
      block += std::to_string(rng() % 900);
      block += "ms";
    }
    block += '\n';
    ++n;
  }
  return block;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The block in chunked encoding.
std::string chunked(const std::string& block) {
  std::string out;
  for (size_t at = 0; at < block.size(); at += kChunk) {
    size_t size = std::min(kChunk, block.size() - at);
    char head[32];
    std::snprintf(head, sizeof head, "%zx\r\n", size);
    out += head;
    out.append(block, at, size);
    out += "\r\n";
  }
  return out;
}

// Reads a request's headers, which every answer ignores.
bool readRequest(int fd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    request.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

void serve(int fd, const std::string& body, size_t blocks) {
  if (!readRequest(fd)) return;
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nTransfer-Encoding: chunked\r\n"
      "Connection: close\r\n\r\n";
  if (!writeAll(fd, head.data(), head.size())) return;
  for (size_t i = 0; i < blocks; ++i) {
    if (!writeAll(fd, body.data(), body.size())) return;
  }
  writeAll(fd, "0\r\n\r\n", 5);
}

// One line a second until the client goes.
void trickle(int fd) {
  if (!readRequest(fd)) return;
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nTransfer-Encoding: chunked\r\n\r\n";
  if (!writeAll(fd, head.data(), head.size())) return;
  for (unsigned n = 0;; ++n) {
    char line[96];
    int length = std::snprintf(line, sizeof line, "2026-12-15T10:00:00Z INFO tick %u\n", n);
    char chunk[128];
    int size = std::snprintf(chunk, sizeof chunk, "%x\r\n%s\r\n", length, line);
    if (!writeAll(fd, chunk, static_cast<size_t>(size))) return;
    ::sleep(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: log_server SIZE [--print]\n";
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);  // a client that goes ends only its own thread
  size_t size = std::stoull(argv[1]);
  bool trickling = argc > 2 && std::strcmp(argv[2], "--trickle") == 0;
  size_t blocks = (size + kBlock - 1) / kBlock;
  std::string block = logBlock();
  block.resize(block.rfind('\n', kBlock - 1) + 1);
  if (argc > 2 && std::strcmp(argv[2], "--print") == 0) {
    for (size_t i = 0; i < blocks; ++i) {
      if (!writeAll(1, block.data(), block.size())) return 1;
    }
    return 0;
  }

  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 128) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("log_server");
    return 1;
  }
  std::cout << "http://127.0.0.1:" << ntohs(address.sin_port) << "\n" << blocks * block.size() << "\n" << std::flush;
  const std::string body = chunked(block);
  for (;;) {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread([fd, &body, blocks, trickling] {
      if (trickling) {
        trickle(fd);
      } else {
        serve(fd, body, blocks);
      }
      ::close(fd);
    }).detach();
  }
}
