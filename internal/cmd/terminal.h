// The terminal command: an audited shell in one container of a service copy,
// carried over a WebSocket between the console and the API server.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/base/result.h"
#include "internal/net/websocket.h"
#include "internal/term/signals.h"

namespace tovra::cmd {

class Session;

// The shell's WebSocket address: the server with its trailing "/" removed and
// https:// or http:// (in any case) turned into wss:// or ws://, then
// /api/v1/environments/<workspace>/<name>/terminal?service=..&pod=..&container=..
// with the names percent-encoded. pod and container are always present.
std::string terminalAddress(std::string_view server, std::string_view workspace, std::string_view name,
                            std::string_view service, std::string_view pod, std::string_view container);

// The client's messages, one JSON text each.
std::string inputMessage(std::string_view bytes);
std::string resizeMessage(std::uint16_t cols, std::uint16_t rows);

// Set when SIGINT or SIGTERM arrived during the command; the session then
// ends cleanly.
struct Interrupted {
  std::atomic<bool> fired{false};
};

// Runs an open session until the server closes it, the connection fails or an
// interrupt closes it: standard input (raw when it is a console) goes to the
// server, the server's messages go to standard output unchanged. Nothing for a
// clean end (interrupt, or close status 1000), else the read's error. The
// console's mode is back and the session's tasks are over when it returns.
Status runTerminal(Session& session, net::WebSocket& conn, const Interrupted& interrupted);

// Sends a resize message with the console's size each time resizes reports
// SIGWINCH, until stopFd becomes readable or a send fails.
void watchResize(net::WebSocket& conn, int consoleFd, term::SignalWatch& resizes, int stopFd);

}  // namespace tovra::cmd
