// HTTP requests for the API client. The transport (libcurl) is loaded only when
// the first client is made, so commands that never reach the network never pay
// for loading it.
#pragma once

#include <chrono>
#include <functional>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/net/cancel.h"

namespace tovra::net {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;
  // Limit for the whole exchange, connection to last byte; zero for none.
  std::chrono::milliseconds timeout{0};
  // Most bytes of a body read for an answer below status 400 (Do fails when
  // the body is longer) and for one of 400 or above (only the first ones are
  // kept; the rest is never read). Zero for no limit.
  std::size_t maxBody = 0;
  std::size_t maxErrorBody = 0;
  // Stream: how long the body of an answer of status 400 or above may take
  // to arrive; what came by then is kept. Zero for no limit.
  std::chrono::milliseconds errorBodyWait{0};
  // Do: the body of an answer below 400 is not wanted, so it is never read
  // (one that would never end cannot hold the request up).
  bool skipBody = false;
  // Ends the transfer at once when fired, whatever it waits for: it fails
  // with "cancelled".
  std::shared_ptr<CancelToken> cancel;
};

struct Response {
  long status = 0;
  std::string body;
};

// An answer whose body is read as it arrives.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  virtual long status() const = 0;
  // Up to size bytes of the body; 0 at its end. A transfer that breaks before
  // the end fails.
  virtual Result<size_t> read(char* buffer, size_t size) = 0;
};

// Several streamed answers moved on together from the caller's own thread.
// Each stream's body is handed to its events as it arrives, from inside
// Run; while an event works (writes to a slow output, say) nothing more is
// read, so no stream queues more than one receive buffer.
class StreamSet {
 public:
  struct Events {
    // Body bytes of an answer below status 400. False fails that stream
    // (its ended event then carries the error given by Fail, or a transfer
    // error).
    std::function<bool(std::size_t id, const char* data, std::size_t size)> data;
    // The stream ended: well (error empty), broken, or with an answer of
    // status 400 or above whose body (within the request's limits) is given.
    // Called once per stream.
    std::function<void(std::size_t id, long status, const std::string& errorBody, const std::optional<Error>& error)>
        ended;
  };
  virtual ~StreamSet() = default;
  // Starts a request, following redirects as HttpClient::Do does. The id
  // names it in the events.
  virtual std::size_t Add(const Request& request) = 0;
  // Ends a stream at once without an ended event.
  virtual void Remove(std::size_t id) = 0;
  // Moves every stream on; waits at most wait when nothing happens, and no
  // longer than until wake (a descriptor, or -1) is readable. Returns the
  // number of streams still open.
  virtual Result<std::size_t> Run(std::chrono::milliseconds wait, int wake = -1) = 0;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request and reads the whole answer. Redirects (301, 302, 303,
  // 307, 308) are followed one hop at a time, at most 10, and only within the
  // request's origin (scheme, host and port); one that leaves it fails the
  // request, naming its target, before anything is sent there. After 301, 302
  // and 303 a method other than GET or HEAD becomes a GET without a body. An
  // answer that ends inside its headers fails too. Header values holding
  // control characters are refused.
  virtual Result<Response> Do(const Request& request) = 0;
  // The same, returning once the answer's headers are in. For a status of 400
  // or above the body (within maxErrorBody and errorBodyWait) is read first.
  virtual Result<std::unique_ptr<BodyStream>> Stream(const Request& request) = 0;
  // An empty set of streams whose events go to events.
  virtual Result<std::unique_ptr<StreamSet>> Streams(StreamSet::Events events) = 0;
};

// A client that trusts the system's roots plus, when caPEM is not empty, every
// certificate it holds (ReadCAFile gives them); TLS 1.2 at least; proxies from the environment. One
// connection is kept for the requests made through Do.
// Fails when libcurl cannot be loaded, or with the text
// "holds no PEM certificate that could be parsed" when caPEM has none.
Result<std::unique_ptr<HttpClient>> NewHttpClient(const std::string& caPEM);

// "N MiB", "N KiB" or "N bytes", for messages about limits.
std::string SizeText(std::size_t bytes);

// Percent-encodes text as one path segment: nothing in it can end the segment,
// start a query, or climb ("..", ".").
std::string PathEscape(std::string_view segment);
// Percent-encodes text as a query component, spaces as "+".
std::string QueryEscape(std::string_view component);

}  // namespace tovra::net
