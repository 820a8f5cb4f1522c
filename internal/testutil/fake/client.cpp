#include "internal/testutil/fake/client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "internal/base/strings.h"

namespace tovra::testutil {
namespace {

constexpr std::string_view kLoopback = "127.0.0.1:";

std::string systemError(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// The whole text must be a number from 1 to 65535: an empty text, "0" and "80x" are refused.
// parseHead also reads status codes with it, and whole serves only the error message.
Result<int> parsePort(std::string_view text, std::string_view whole) {
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port <= 0 || port > 65535) {
    return Error("no port in " + std::string(whole));
  }
  return port;
}

struct Address {
  int port = 0;
  std::string target;  // path and query, at least "/"
};

// Accepts "http://127.0.0.1:PORT[/...]" and "127.0.0.1:PORT[/...]"; nothing else
// may be reached from tests.
Result<Address> parseAddress(std::string_view url) {
  std::string_view rest = url;
  if (rest.starts_with("http://")) rest.remove_prefix(7);
  // Compares the text itself, so localhost is refused too, even where it means the same machine.
  if (!rest.starts_with(kLoopback)) {
    return Error("only plain http://127.0.0.1:PORT addresses may be used in tests, not " + std::string(url));
  }
  rest.remove_prefix(kLoopback.size());
  auto slash = rest.find_first_of("/?");
  TOVRA_ASSIGN_OR_RETURN(auto port, parsePort(rest.substr(0, slash), url));
  Address out{port, slash == std::string_view::npos ? "/" : std::string(rest.substr(slash))};
  if (out.target.starts_with('?')) out.target.insert(0, "/");
  return out;
}

// These answers carry no body even when a Content-Length is present, so waiting for one would run
// into the timeout.
bool bodyless(int status, std::string_view method) {
  return method == "HEAD" || (status >= 100 && status < 200) || status == 204 || status == 304;
}

// Parses "HTTP/1.1 200 OK\r\nName: value\r\n...\r\n\r\n".
Result<HttpResponse> parseHead(std::string_view head) {
  HttpResponse out;
  auto lineEnd = head.find("\r\n");
  std::string_view status = head.substr(0, lineEnd);
  // "HTTP/1.1 " takes nine characters and the code three, hence at least 12 with the space at
  // index 8.
  if (!status.starts_with("HTTP/1.") || status.size() < 12 || status[8] != ' ') {
    return Error("malformed status line: " + std::string(status));
  }
  auto code = parsePort(status.substr(9, 3), status);
  if (!code.ok()) return Error("malformed status line: " + std::string(status));
  out.status = *code;
  // head must end with an empty line, as readUntil delivers it. Each search for a line end below
  // then succeeds, and the empty line ends the loop.
  std::size_t pos = lineEnd + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    std::string_view line = head.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) break;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return Error("malformed header line: " + std::string(line));
    out.headers.add(std::string(line.substr(0, colon)), std::string(TrimSpace(line.substr(colon + 1))));
  }
  return out;
}

Status readChunked(RawConnection& conn, std::string& body, std::chrono::milliseconds within) {
  for (;;) {
    TOVRA_ASSIGN_OR_RETURN(auto line, conn.readUntil("\r\n", within));
    std::string_view size = line;
    // line still ends with its two-byte line break. Without a semicolon find returns npos and min
    // picks the length less 2; "1a;x=1" is cut to "1a", which is 26 in base 16.
    size = size.substr(0, std::min(size.find(';'), size.size() - 2));
    std::size_t count = 0;
    auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), count, 16);
    if (ec != std::errc() || end != size.data() + size.size()) return Error("malformed chunk size: " + line);
    if (count == 0) {
      // Trailer fields, up to the empty line.
      for (;;) {
        TOVRA_ASSIGN_OR_RETURN(auto trailer, conn.readUntil("\r\n", within));
        if (trailer == "\r\n") return OkStatus();
      }
    }
    // Two bytes more than the chunk are read to consume the line break after it; only count bytes
    // go into body.
    TOVRA_ASSIGN_OR_RETURN(auto data, conn.readExactly(count + 2, within));
    body.append(data, 0, count);
  }
}

}  // namespace

// The caller's headers win: Host, Content-Length and Connection are filled in only where absent.
// within applies to each read anew, so a long answer in many chunks may take longer in total.
Result<HttpResponse> HttpRequest(std::string_view method, std::string_view url, const Headers& headers,
                                 std::string_view body, std::chrono::milliseconds within) {
  TOVRA_ASSIGN_OR_RETURN(auto address, parseAddress(url));
  TOVRA_ASSIGN_OR_RETURN(auto conn, RawConnection::Open(address.port));

  std::string request = std::string(method) + " " + address.target + " HTTP/1.1\r\n";
  Headers all = headers;
  if (!all.has("Host")) all.add("Host", "127.0.0.1:" + std::to_string(address.port));
  // A POST, PUT or PATCH without a body still announces a length of 0.
  bool wantsLength = !body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
  if (wantsLength && !all.has("Content-Length") && !all.has("Transfer-Encoding")) {
    all.add("Content-Length", std::to_string(body.size()));
  }
  // Asks the server to close after answering, which is what ends readToClose when the answer
  // states no length.
  if (!all.has("Connection")) all.add("Connection", "close");
  for (const auto& [name, value] : all.fields()) request += name + ": " + value + "\r\n";
  request += "\r\n";
  request += body;
  TOVRA_TRY(conn.send(request));

  for (;;) {
    TOVRA_ASSIGN_OR_RETURN(auto head, conn.readUntil("\r\n\r\n", within));
    TOVRA_ASSIGN_OR_RETURN(auto response, parseHead(head));
    // The final answer follows on the same connection, so the loop reads another head. 101 is
    // itself final, as the protocol changes after it.
    if (response.status >= 100 && response.status < 200 && response.status != 101) continue;  // interim answer
    if (bodyless(response.status, method)) return response;
    // Chunked framing comes before Content-Length, so it decides when an answer has both.
    if (ToLowerASCII(response.headers.get("Transfer-Encoding")).find("chunked") != std::string::npos) {
      TOVRA_TRY(readChunked(conn, response.body, within));
    } else if (auto length = response.headers.find("Content-Length")) {
      std::size_t count = 0;
      auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), count);
      if (ec != std::errc() || end != length->data() + length->size())
        return Error("malformed Content-Length: " + *length);
      TOVRA_ASSIGN_OR_RETURN(auto data, conn.readExactly(count, within));
      response.body = std::move(data);
    } else {
      TOVRA_ASSIGN_OR_RETURN(auto data, conn.readToClose(within));
      response.body = std::move(data);
    }
    return response;
  }
}

Result<RawConnection> RawConnection::Open(std::string_view address) {
  TOVRA_ASSIGN_OR_RETURN(auto parsed, parseAddress(address));
  return Open(parsed.port);
}

Result<RawConnection> RawConnection::Open(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error(systemError("socket"));
  // Owns the socket from here on, so the error return after a failed connect closes it.
  RawConnection conn(fd);
  // Each send leaves at once, so a request written in pieces arrives in pieces.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return Error(systemError("connect to 127.0.0.1:" + std::to_string(port)));
  }
  return conn;
}

// The source is left with -1, so its destructor does not close the socket that now belongs here.
RawConnection::RawConnection(RawConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)), closed_(other.closed_) {}

RawConnection& RawConnection::operator=(RawConnection&& other) noexcept {
  if (this != &other) {
    // Closes the socket held so far, which would leak once fd_ is overwritten.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    closed_ = other.closed_;
  }
  return *this;
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

Status RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of a SIGPIPE that would end the process.
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return Error(systemError("send"));
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return OkStatus();
}

void RawConnection::shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

// Waits until the deadline for one piece of data, at most 16384 bytes, and appends it to buffer_.
// A close or reset by the peer also sets closed_, while a timeout leaves it false.
Status RawConnection::fill(std::chrono::steady_clock::time_point deadline) {
  if (closed_) return Error("the connection was closed by the peer");
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return Error("timed out waiting for the peer");
    pollfd p{fd_, POLLIN, 0};
    // left is rounded down, so 0.4 ms counts as 0. The added millisecond makes poll wait instead
    // of spinning through the last fraction.
    int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Error(systemError("poll"));
    }
    if (ready == 0) continue;  // the deadline check above ends the loop
    char chunk[16384];
    ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno == ECONNRESET) {
        closed_ = true;
        return Error("the connection was reset by the peer");
      }
      return Error(systemError("recv"));
    }
    if (got == 0) {
      closed_ = true;
      return Error("the connection was closed by the peer");
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return OkStatus();
  }
}

Result<std::string> RawConnection::readUntil(std::string_view marker, std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    // The buffer is searched before the socket is touched, so data that came with an earlier read
    // is found even after the peer has closed. The marker is part of the result.
    if (auto at = buffer_.find(marker); at != std::string::npos) {
      std::string out = buffer_.substr(0, at + marker.size());
      buffer_.erase(0, at + marker.size());
      return out;
    }
    if (Status s = fill(deadline); !s.ok()) {
      return s.error().wrap("reading up to \"" + std::string(marker) + "\" (have \"" + buffer_ + "\"): ");
    }
  }
}

Result<std::string> RawConnection::readExactly(std::size_t count, std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  // A count of 0, or one the buffer already covers, returns without waiting.
  while (buffer_.size() < count) {
    if (Status s = fill(deadline); !s.ok()) {
      return s.error().wrap("reading " + std::to_string(count) + " bytes (have " + std::to_string(buffer_.size()) +
                            "): ");
    }
  }
  std::string out = buffer_.substr(0, count);
  buffer_.erase(0, count);
  return out;
}

Result<std::string> RawConnection::readToClose(std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  while (!closed_) {
    // Once closed_ is set, the error from fill is the expected end; any other error is returned,
    // and the data stays in buffer_.
    if (Status s = fill(deadline); !s.ok() && !closed_) return s.error();
  }
  return std::exchange(buffer_, {});
}

// Data that arrives while waiting is kept in buffer_ for later reads. A reset counts as closed; a
// timeout gives false.
bool RawConnection::waitClosed(std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  while (!closed_) {
    if (Status s = fill(deadline); !s.ok() && !closed_) return false;
  }
  return true;
}

}  // namespace tovra::testutil
