// Helpers shared by the commands on a workspace's resources (env, secret, app,
// registry) and by logs: the workspace a request needs, JSON
// output that reports a failed write, and the reading of answer lists.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/client/records.h"
#include "internal/cmd/session.h"

namespace tovra::cmd {

// The current workspace; the noworkspace message when none is set.
Result<std::string> requireWorkspace(const Session& session);

// "/workspaces/WORKSPACE" with the workspace as one escaped path segment.
std::string workspacePath(const std::string& workspace);

// The error of a write that standard output refused, from errno as the write
// left it.
Error writeError(int savedErrno);

// Marks a write that failed because nobody reads the output any more, such as
// a pipe into head that has closed. A log stream then ends quietly.
struct OutputClosed : ErrorDetail {};

// Writes text to out at once and flushes it; fails with writeError, carrying
// OutputClosed when the reader has gone (EPIPE).
Status writeTo(std::ostream& out, std::string_view text);

// A list as JSON: null when the server sent none.
template <class T, class F>
client::ordered_json listJSON(const std::optional<std::vector<T>>& items, F convert) {
  if (!items) return nullptr;
  client::ordered_json out = client::ordered_json::array();
  for (const auto& item : *items) out.push_back(convert(item));
  return out;
}

}  // namespace tovra::cmd
