// A fake platform API server for command tests: it listens on 127.0.0.1 on its
// own threads, answers with replies the test scripts in order, records every
// request, and fails the test for unexpected requests and unused replies.
//
//   FakeServer server;                  // or FakeServer server(ca) for HTTPS
//   server.expect("GET", "/api/v1/me").json(R"({"email":"ana@example.com"})");
//   ... run the command against server.url() ...
//   EXPECT_EQ(server.requests()[0].headers.get("Authorization"), "Bearer t");
//
// Requests must arrive in the scripted order. One that does not match the next
// scripted reply (or comes when nothing is left) is answered with status 599 and
// a body naming it, and is reported by verify(), as is any reply never asked
// for. A request the server cannot parse is reported too, and its connection
// closed. The destructor stops the server and calls verify().
//
// Replies may also be streamed chunk by chunk (stream()), held until released
// (hold()), delayed, or cut off (disconnect()); WebSocket upgrades are scripted
// with expectWebSocket(). Waits that tests make on the server (waitStarted,
// waitArrived, next, ...) are bounded by a time limit and return false or
// nothing when it passes; they end as soon as the event happens.
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/testutil/fake/headers.h"
#include "internal/testutil/fake/tls.h"
#include "internal/testutil/fake/wait.h"

namespace tovra::testutil {

// One request as the server received it.
struct Request {
  std::string method;
  // Path and query exactly as sent.
  std::string target;
  Headers headers;
  std::string body;
  // Which accepted connection carried it, counting from 1.
  int connection = 0;

  std::string path() const;   // target up to "?"
  std::string query() const;  // target after "?", or empty
  std::string describe() const { return method + " " + target; }
};

// One message of a WebSocket session.
struct WsMessage {
  bool binary = false;
  std::string data;

  friend bool operator==(const WsMessage&, const WsMessage&) = default;
};

namespace fake_detail {
struct Core;
struct Expectation;
struct StreamState;
struct HoldState;
struct WsState;
}  // namespace fake_detail

// A reply whose body the test writes piece by piece, sent with chunked transfer
// encoding; each write() goes out at once as one chunk.
class StreamReply {
 public:
  void write(std::string chunk);
  // Ends the body properly; the connection stays open for further requests.
  void end();
  // Cuts the connection in the middle of the body.
  void abort();
  // Whether the request arrived and the status and headers were sent.
  bool waitStarted(std::chrono::milliseconds within = kWaitLimit) const;

 private:
  friend class Reply;
  StreamReply(std::shared_ptr<fake_detail::Core> core, std::shared_ptr<fake_detail::StreamState> state)
      : core_(std::move(core)), state_(std::move(state)) {}
  std::shared_ptr<fake_detail::Core> core_;
  std::shared_ptr<fake_detail::StreamState> state_;
};

// A reply that is not sent until the test releases it.
class HeldReply {
 public:
  void release();
  // Whether the request arrived (and now waits for release()).
  bool waitArrived(std::chrono::milliseconds within = kWaitLimit) const;
  // Whether the client closed the connection while the reply was held.
  bool waitClientGone(std::chrono::milliseconds within = kWaitLimit) const;

 private:
  friend class Reply;
  HeldReply(std::shared_ptr<fake_detail::Core> core, std::shared_ptr<fake_detail::HoldState> state)
      : core_(std::move(core)), state_(std::move(state)) {}
  std::shared_ptr<fake_detail::Core> core_;
  std::shared_ptr<fake_detail::HoldState> state_;
};

// The scripted answer to one expected request. By default status 200 with an
// empty body. Setters may be chained.
class Reply {
 public:
  Reply& status(int code);
  // Adds a header field. "Connection: close" makes the server close the
  // connection after this reply.
  Reply& header(std::string name, std::string value);
  // A JSON body (Content-Type: application/json); the text is sent unchanged.
  Reply& json(std::string text);
  // The same from any JSON value with dump(), such as nlohmann::json.
  template <class J>
  requires requires(const J& value) {
    { value.dump() } -> std::convertible_to<std::string>;
  }
  Reply& json(const J& value) { return json(std::string(value.dump())); }
  // A plain-text body (Content-Type: text/plain; charset=utf-8).
  Reply& text(std::string body);
  // A body with no Content-Type of its own (add one with header()).
  Reply& body(std::string bytes);
  // Waits this long after the request arrived before answering; prefer hold()
  // where the test can release the reply itself.
  Reply& delay(std::chrono::milliseconds wait);

  // Holds the reply until the handle releases it (or the server stops).
  HeldReply hold();
  // Sends the status and headers, then the body as the handle writes it
  // (Content-Type text/plain unless a header says otherwise).
  StreamReply stream();
  // Closes the connection without answering.
  void disconnect();
  // Sends these bytes as the whole answer, however malformed (a status line
  // and headers cut short, say), then closes the connection.
  void raw(std::string bytes);

 private:
  friend class FakeServer;
  Reply(std::shared_ptr<fake_detail::Core> core, std::shared_ptr<fake_detail::Expectation> exp)
      : core_(std::move(core)), exp_(std::move(exp)) {}
  std::shared_ptr<fake_detail::Core> core_;
  std::shared_ptr<fake_detail::Expectation> exp_;
};

// A scripted WebSocket endpoint. The steps (send, sendBinary, receive, close,
// drop) run in the order they were added, starting once the upgrade has been
// accepted; steps added later run after those. Messages from the client are
// collected all along, whatever the steps are.
class WebSocket {
 public:
  WebSocket& send(std::string text);
  WebSocket& sendBinary(std::string bytes);
  // Waits until the client has sent one more message than earlier receive
  // steps consumed. If none comes within the limit, verify() reports it and the
  // script goes on.
  WebSocket& receive(std::chrono::milliseconds within = kWaitLimit);
  // Starts the closing handshake with this status code.
  WebSocket& close(std::uint16_t code = 1000, std::string reason = {});
  // Cuts the connection without a closing handshake.
  WebSocket& drop();
  // Writes bytes as they are (a hand-made frame, such as one that breaks the
  // protocol), then reads nothing more and keeps the connection open until
  // the server stops. Steps added after it do not run.
  WebSocket& sendRaw(std::string bytes);
  // Sends a close frame with this status code (a reason of at most 123
  // bytes) and ends TCP at once, without waiting for the client's answer;
  // over TLS without a close_notify.
  WebSocket& closeAbruptly(std::uint16_t code = 1000, std::string reason = {});
  // Refuses the upgrade: answers with this status and body instead of 101.
  // Must be set before the client connects.
  WebSocket& refuse(int status, std::string body, std::string contentType = "application/json");

  // Whether the upgrade was accepted.
  bool waitOpen(std::chrono::milliseconds within = kWaitLimit) const;
  // The next message from the client that next() has not returned yet.
  std::optional<WsMessage> next(std::chrono::milliseconds within = kWaitLimit);
  // Every message received so far.
  std::vector<WsMessage> messages() const;
  // Whether the session is over (closed, dropped or refused).
  bool waitClosed(std::chrono::milliseconds within = kWaitLimit) const;
  // The status code of the client's close frame, if the client sent one.
  std::optional<std::uint16_t> clientCloseCode() const;

 private:
  friend class FakeServer;
  WebSocket(std::shared_ptr<fake_detail::Core> core, std::shared_ptr<fake_detail::WsState> state)
      : core_(std::move(core)), state_(std::move(state)) {}
  std::shared_ptr<fake_detail::Core> core_;
  std::shared_ptr<fake_detail::WsState> state_;
};

class FakeServer {
 public:
  // Plain HTTP.
  FakeServer();
  // HTTPS with the authority's server certificate.
  explicit FakeServer(const TestCA& ca);
  // HTTPS with any certificate, such as TestCA::untrusted().
  explicit FakeServer(const TlsIdentity& identity);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", without a slash.
  std::string url() const;
  int port() const;

  // The next request must have this method and exactly this target (path and query).
  Reply expect(std::string method, std::string target);
  // The next request must have this method and a target that begins with prefix.
  Reply expectPrefix(std::string method, std::string prefix);
  // The next request must satisfy match; description names it in reports.
  // match runs on a server thread with the server's lock held: it must not
  // call the server.
  Reply expectIf(std::string description, std::function<bool(const Request&)> match);
  // The next request must be a WebSocket upgrade of exactly this target.
  WebSocket expectWebSocket(std::string target);

  // Every request received so far, in order, expected or not.
  std::vector<Request> requests() const;
  // Whether at least count requests have arrived.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds within = kWaitLimit) const;
  // Connections accepted so far (a client that reuses its connection makes one).
  int connections() const;
  // TLS handshakes that failed so far, for instance because the client refused
  // the certificate.
  int handshakeFailures() const;
  // Whether at least count handshakes have failed.
  bool waitForHandshakeFailures(int count, std::chrono::milliseconds within = kWaitLimit) const;

  // Reports, with ADD_FAILURE, every unexpected request and every scripted
  // reply not used so far; each is reported once.
  void verify();
  // Stops listening and ends every connection; held and streamed replies are
  // abandoned. The destructor does this too.
  void stop();

 private:
  class Impl;
  Reply add(std::shared_ptr<fake_detail::Expectation> exp);
  std::shared_ptr<fake_detail::Core> core_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovra::testutil
