// Test-side clients for loopback servers, such as the program's own sign-in
// listener: one whole HTTP request, or a raw connection that sends arbitrary
// bytes (slow, partial or malformed requests). Plain HTTP to 127.0.0.1 only.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "internal/base/result.h"
#include "internal/testutil/fake/headers.h"
#include "internal/testutil/fake/wait.h"

namespace tovra::testutil {

struct HttpResponse {
  int status = 0;
  Headers headers;
  std::string body;  // chunked bodies arrive decoded
};

// Sends one request on a connection of its own and reads the whole answer.
// url is "http://127.0.0.1:PORT" followed by a path and query (or nothing,
// meaning "/"). Host, Content-Length (when there is a body, or the method is
// POST, PUT or PATCH) and "Connection: close" are added unless given. Fails
// for any other address, a refused connection, a malformed answer, or when the
// answer is not complete within the limit.
Result<HttpResponse> HttpRequest(std::string_view method, std::string_view url, const Headers& headers = {},
                                 std::string_view body = {}, std::chrono::milliseconds within = kWaitLimit);

// One TCP connection to 127.0.0.1. Reads keep what arrives past what they
// return for the next read.
class RawConnection {
 public:
  // address is a URL such as "http://127.0.0.1:PORT/callback" or "127.0.0.1:PORT".
  static Result<RawConnection> Open(std::string_view address);
  static Result<RawConnection> Open(int port);

  RawConnection(RawConnection&& other) noexcept;
  RawConnection& operator=(RawConnection&& other) noexcept;
  ~RawConnection();

  Status send(std::string_view bytes);
  // Tells the peer nothing more will be sent (half close).
  void shutdownWrite();

  // Everything up to and including the first occurrence of marker.
  Result<std::string> readUntil(std::string_view marker, std::chrono::milliseconds within = kWaitLimit);
  Result<std::string> readExactly(std::size_t count, std::chrono::milliseconds within = kWaitLimit);
  // Everything until the peer closes the connection.
  Result<std::string> readToClose(std::chrono::milliseconds within = kWaitLimit);
  // Whether the peer closes (or resets) the connection within the limit; what
  // arrives meanwhile stays readable.
  bool waitClosed(std::chrono::milliseconds within = kWaitLimit);

 private:
  explicit RawConnection(int fd) : fd_(fd) {}
  // Reads once more into buffer_; fails when the limit passes first.
  Status fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string buffer_;
  bool closed_ = false;  // the peer closed or reset the connection
};

}  // namespace tovra::testutil
