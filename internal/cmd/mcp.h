// A Model Context Protocol tool server over standard input and output, so a
// coding assistant can read (and, when allowed, change) environments and check
// the project folder with the user's saved sign-in.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "internal/base/result.h"
#include "internal/cmd/command.h"
#include "internal/cmd/session.h"

namespace tovra::cmd {

std::unique_ptr<Command> mcpCmd(Session& session);

// Longest text of one tool result; a longer one is cut and told how to narrow.
inline constexpr std::size_t kMcpMaxResultText = 64 * 1024;

// Serves JSON-RPC messages, one per line of the session's input, until the
// input ends. Changing tools are offered only when allowChanges is set.
Status ServeMcp(Session& session, bool allowChanges);

}  // namespace tovra::cmd
