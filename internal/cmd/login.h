// Pieces of the sign-in that tests reach directly.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "internal/base/result.h"
#include "internal/cmd/session.h"
#include "internal/net/loopback.h"

namespace tovra::cmd {

// A session token has the shape of a signed three-part token: two dots.
bool looksLikeSession(std::string_view token);

// 32 random bytes as unpadded base64url (43 characters).
Result<std::string> newState();

// The names and values of a query or an application/x-www-form-urlencoded
// body; the first value of a repeated name counts, malformed pairs are dropped.
std::map<std::string, std::string> parseForm(std::string_view text);

// Where the browser and the console each leave one token; the first to
// arrive is the one used.
struct TokenSlots {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<std::string> browser;
  std::optional<std::string> console;
  std::optional<std::string> first;
  // Never waits; a slot already holding a token keeps it.
  void offer(std::optional<std::string>& slot, std::string token);
};

// The handler of the listener: /callback with the right state hands its token over.
net::LoopbackServer::Handler loginCallback(std::string state, std::shared_ptr<TokenSlots> slots);

Result<std::string> browserLogin(Session& session, const std::string& server);
Result<std::string> exchangeSetupToken(Session& session, const std::string& server, const std::string& setupToken);

// xdg-open (open on macOS) with the address as its one argument, not waited for.
void openBrowser(const std::string& url);

}  // namespace tovra::cmd
