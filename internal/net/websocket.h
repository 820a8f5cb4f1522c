// A WebSocket client for the interactive shell: ws:// and wss://, one extra
// set of handshake headers (the bearer token), no subprotocol and no
// compression. Blocking calls that any thread may make; one read at a time,
// sends from several threads at once. Boost.Beast stays inside websocket.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/net/http.h"

namespace tovra::net {

struct WebSocketOptions {
  // "ws://host[:port]/path?query" or "wss://..."; the scheme in any case.
  std::string url;
  // Added to the opening handshake, such as Authorization.
  std::vector<Header> headers;
  // PEM certificates trusted besides the system's roots (wss only). A text
  // that holds none fails Connect with "holds no PEM certificate that could
  // be parsed".
  std::string caPEM;
  // Longest message accepted from the server; a longer one fails Read.
  std::size_t readMessageMax = 32768;
  // How much of a refused upgrade's body is kept, and how long it is read.
  std::size_t refusedBodyMax = 1024;
  std::chrono::milliseconds refusedBodyWait{3000};
  // Limit for the whole opening: resolving, connecting, TLS and the upgrade.
  // Zero for none.
  std::chrono::milliseconds handshakeTimeout{30000};
};

struct WebSocketMessage {
  bool binary = false;
  std::string data;
};

// Carried by the error of Connect when the server answered the upgrade with
// another status than 101.
class WebSocketRefused : public ErrorDetail {
 public:
  int status = 0;
  // At most refusedBodyMax bytes of the answer's body (transfer coding removed).
  std::string body;
};

// Carried by the error of Read when the server ended the connection with a
// closing handshake.
class WebSocketClosed : public ErrorDetail {
 public:
  std::uint16_t code = 0;
  std::string reason;
};

class WebSocket {
 public:
  explicit WebSocket(WebSocketOptions options);
  // Closes the connection at once if it is still open. No call may still be
  // running in another thread.
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Resolves, connects, shakes hands (TLS, then the upgrade). Fails with the
  // transport's error (a TLS one names why the certificate was refused),
  // "websocket: bad handshake (HTTP N)" carrying WebSocketRefused, or a
  // time-out after handshakeTimeout; Close() ends the wait too. Headers
  // holding control characters are refused.
  Status Connect();
  // The next whole message; text ones hold the bytes as sent, whether they
  // are UTF-8 or not. A closing handshake from the server fails it with an
  // error carrying WebSocketClosed; once the closing frames are exchanged, or
  // the server broke the protocol, the connection ends without waiting for
  // the server to end TCP or TLS.
  Result<WebSocketMessage> Read();
  // Sends one text message; returns once it was written or failed. Safe from
  // any thread, also while Read waits in another.
  Status SendText(std::string text);
  // Ends the connection at once, without a closing handshake; waiting and
  // later calls fail. Safe from any thread, any number of times.
  void Close();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovra::net
