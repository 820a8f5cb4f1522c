// A small HTTP server on the loopback interface, for the browser's hand-back of
// a sign-in. It binds 127.0.0.1 only, on a port the system chooses.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/net/http.h"

namespace tovra::net {

class LoopbackServer {
 public:
  struct Request {
    std::string method;
    std::string target;  // path and query as sent
    std::string contentType;
    std::string body;
    bool bodyTooLarge = false;  // the body passed the limit and was not read
  };
  struct Answer {
    int status = 200;
    std::vector<Header> headers;
    std::string body;
  };
  using Handler = std::function<Answer(const Request&)>;

  struct Options {
    // How long a client may take to send a request's headers, and then its body.
    std::chrono::milliseconds readTimeout{10000};
    size_t bodyLimit = 65536;
    // How long requests in progress may take to finish at shutdown.
    std::chrono::milliseconds shutdownGrace{2000};
    // After a failed accept (out of descriptors, say), the pause before the
    // next try; each failure is told to onAcceptError first, when set.
    std::chrono::milliseconds acceptRetry{100};
    std::function<void(const std::string& error)> onAcceptError;
  };

  // Starts serving on its own thread; handler runs there, one request at a time.
  static Result<std::unique_ptr<LoopbackServer>> Start(Handler handler, Options options);
  ~LoopbackServer();

  // "127.0.0.1:PORT"
  std::string address() const;
  // Stops accepting, lets requests in progress finish within the grace
  // period, then closes everything. Called by the destructor too.
  void Shutdown();

  class Impl;

 private:
  explicit LoopbackServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovra::net
