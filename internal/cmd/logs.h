// The logs command's parts: copying a log stream to the output as it arrives,
// optionally keeping only the lines that hold a text, and the pod table.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/client/client.h"
#include "internal/cmd/resources.h"
#include "internal/cmd/session.h"
#include "internal/net/http.h"

namespace tovra::cmd {

// A line and its line feed must fit in this many bytes when filtering.
inline constexpr size_t kLogLineLimit = 1 << 20;

// Whether a log line holds a text: both lower-cased (Unicode simple lower
// case, each byte that is not well-formed UTF-8 read as U+FFFD). One buffer
// serves every line, so matching allocates nothing per line.
class LineMatch {
 public:
  explicit LineMatch(std::string_view text);
  bool operator()(std::string_view line);

 private:
  std::string_view lowered(std::string_view text);

  std::string needle_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
};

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

// The logs command's options.
struct LogsOptions {
  std::string service, pod, container, grep;
  bool follow = false, previous = false, timestamps = false;
  int tail = 200;
  // Every container of every pod at once; the color of their sources.
  bool all = false;
  std::string color = "auto";
};

// The query of one stream, in ascending key order, each key and value
// query-escaped.
std::string logsQuery(const LogsOptions& o);

// One container of the pod table.
struct PodContainer {
  std::string pod, container, state;
  bool init = false;
};

// Every container of every pod of environment name, in the server's order.
Result<std::vector<PodContainer>> podContainers(Session& session, client::Client& c, const std::string& name);

// Whether the options ask for several streams merged: --all, or a list of
// services.
bool manyStreams(const LogsOptions& o);

// Streams several logs at once into one output, each line whole behind its
// source (logs_all.cpp).
Status logsMany(Session& session, client::Client& c, const LogsOptions& o, const std::string& name);

}  // namespace tovra::cmd
