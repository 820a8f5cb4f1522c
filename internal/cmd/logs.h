// The logs command's parts: copying a log stream to the output as it arrives,
// optionally keeping only the lines that hold a text, and the pod table.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "internal/base/result.h"
#include "internal/client/client.h"
#include "internal/cmd/session.h"
#include "internal/net/http.h"

namespace tovra::cmd {

// A line and its line feed must fit in this many bytes when filtering.
inline constexpr size_t kLogLineLimit = 1 << 20;

// Marks a copy that ended because nobody reads the output any more, such as a
// pipe into head that has closed. The command ends quietly then.
struct OutputClosed : ErrorDetail {};

// Copies in to out until the stream ends, writing and flushing what has
// arrived before each wait for more, so a followed log shows every line at
// once. With an empty grep the bytes go through unchanged. Otherwise only the
// lines whose lower-cased form (Unicode simple lower case, each byte that is not
// well-formed UTF-8 read as U+FFFD) holds the lower-cased grep are written,
// each followed by one line feed; a line ends at a line feed with any carriage
// return before it dropped, and a last line without one still counts. Returns
// the stream's error, "log line too long (over 1 MiB)" for a line that does not
// fit kLogLineLimit, or the output's write error (carrying OutputClosed when
// the output was a pipe whose reader has gone).
Status copyLines(std::ostream& out, net::BodyStream& in, std::string_view grep);

// Fetches the pods of environment name in the current workspace and prints
// them: as JSON with --json, else a table of every container and a hint on
// streaming one of them.
Status listPods(Session& session, client::Client& c, const std::string& name);

}  // namespace tovra::cmd
