// Several logs at once: every container of an environment (--all) or a list of
// services, merged line by line into one output on the command's own thread.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/cmd/env.h"
#include "internal/cmd/logs.h"
#include "internal/cmd/resources.h"
#include "internal/cmd/root.h"
#include "internal/format/json.h"
#include "internal/format/utf8.h"
#include "internal/ui/catalog.h"

namespace tovra::cmd {
namespace {

constexpr size_t kMaxStreams = 64;
// Whole lines of every stream are gathered and written together after each
// step, or when this much waits: libcurl hands bodies over 16 KiB at a time,
// and a write into a pipe for each cost more than all the reading.
constexpr size_t kBatchLimit = 1024 * 1024;

// Colors of the sources on a terminal, one after another.
constexpr const char* kColors[] = {"\x1b[36m", "\x1b[33m", "\x1b[32m", "\x1b[35m", "\x1b[34m", "\x1b[96m"};
constexpr const char* kReset = "\x1b[0m";

// What one stream reads, as the query names it.
struct Target {
  std::string service, pod, container;
  std::string key() const { return service + '\n' + pod + '\n' + container; }
};

struct Source {
  Target target;
  std::string name;    // the pod, pod/container or service, as sent
  std::string label;   // name escaped, unpadded
  std::string prefix;  // what goes before each of its lines
  std::string partial;
  std::optional<Error> failure;  // set by the reader before it stops the stream
};

std::vector<std::string> splitServices(const std::string& list) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    std::string name(format::TrimUnicodeSpace(std::string_view(list).substr(start, comma - start)));
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    if (comma == std::string::npos) return names;
    start = comma + 1;
  }
}

// The containers --all streams: the running ones that are not init
// containers, or with -c every container of that name.
std::vector<Target> chosen(const std::vector<PodContainer>& containers, const std::string& only) {
  std::vector<Target> targets;
  for (const auto& c : containers) {
    bool wanted = only.empty() ? (!c.init && c.state == "running") : c.container == only;
    if (wanted) targets.push_back({"", c.pod, c.container});
  }
  return targets;
}

// The label of a pod's stream: the pod, with the container when more than one
// container of the pod is among targets.
std::string labelOf(const Target& t, const std::vector<Target>& targets) {
  if (!t.service.empty()) return t.service;
  size_t same = std::count_if(targets.begin(), targets.end(), [&](const Target& o) { return o.pod == t.pod; });
  return same > 1 ? t.pod + "/" + t.container : t.pod;
}

class Merger {
 public:
  Merger(Session& session, client::Client& c, const LogsOptions& o, std::string name, bool color)
      : s_(session), c_(c), o_(o), name_(std::move(name)), color_(color) {
    if (!o.grep.empty()) match_.emplace(o.grep);
  }

  Status run(const std::vector<Target>& targets) {
    // Ctrl-C ends every stream at once; what the watch changed it puts back.
    std::unique_ptr<term::SignalWatch> interrupts;
    if (s_.ctx.watchSignals) {
      TOVRA_ASSIGN_OR_RETURN(interrupts, s_.ctx.watchSignals({SIGINT, SIGTERM}));
    }
    TOVRA_ASSIGN_OR_RETURN(set_, c_.Streams({[this](size_t id, const char* data, size_t size) { return take(id, data, size); },
                                              [this](size_t id, long status, const std::string& body,
                                                     const std::optional<Error>& error) { ended(id, status, body, error); }}));
    for (const auto& t : targets) open(t, labelOf(t, targets));
    bool rescans = o_.all && o_.follow;
    for (;;) {
      auto wait = std::chrono::milliseconds(1000);
      if (rescanDue_) wait = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(*rescanDue_ - s_.ctx.now()),
                                        std::chrono::milliseconds(0), wait);
      TOVRA_ASSIGN_OR_RETURN(size_t running, set_->Run(wait, interrupts ? interrupts->fd() : -1));
      flush();
      if (writeFailure_ || (interrupts && !interrupts->take().empty())) break;
      if (rescans && rescanDue_ && s_.ctx.now() >= *rescanDue_) {
        TOVRA_ASSIGN_OR_RETURN(bool joined, rescan());
        rescanDue_.reset();
        if (!joined && running == 0 && sources_.empty()) break;
        if (!joined) rescanDue_ = s_.ctx.now() + s_.ctx.pollInterval;
      }
      if (writeFailure_) break;
      if (sources_.empty() && !rescanDue_) break;
    }
    set_.reset();  // every stream ends at once
    if (writeFailure_) {
      if (writeFailure_->detail<OutputClosed>() != nullptr) return OkStatus();
      return *writeFailure_;
    }
    if (failed_) return Error("", std::make_shared<AlreadyReported>());
    return OkStatus();
  }

 private:
  void open(const Target& t, const std::string& name) {
    LogsOptions one = o_;
    one.service = t.service;
    one.pod = t.pod;
    one.container = t.container.empty() ? o_.container : t.container;
    size_t id = set_->Add(c_.StreamRequest(environmentPath(s_.config.Workspace, name_) + "/logs?" + logsQuery(one)));
    Source& source = sources_[id];
    source.target = t;
    source.name = name;
    source.label = s_.printer.Show(ui::Plain(name));
    streaming_.insert(t.key());
    width_ = std::max(width_, format::DisplayWidth(source.label));
    // Sources opened together share one width; a later one may widen it.
    for (auto& [other, src] : sources_) src.prefix = prefixOf(src.label, other);
  }

  std::string prefixOf(const std::string& label, size_t id) const {
    std::string padded = label + std::string(width_ - std::min(width_, format::DisplayWidth(label)), ' ');
    if (!color_) return padded + " | ";
    return kColors[id % std::size(kColors)] + padded + " |" + kReset + " ";
  }

  // A stream's bytes: its whole lines out at once, the rest kept.
  bool take(size_t id, const char* data, size_t size) {
    auto found = sources_.find(id);
    if (found == sources_.end() || writeFailure_) return false;
    Source& src = found->second;
    std::string_view rest(data, size);
    if (!src.partial.empty()) {
      size_t newline = rest.find('\n');
      size_t piece = newline == std::string_view::npos ? rest.size() : newline;
      if (src.partial.size() + piece >= kLogLineLimit) return tooLong(src);
      src.partial.append(rest.substr(0, piece));
      if (newline == std::string_view::npos) return true;
      line(src, src.partial);
      src.partial.clear();
      rest.remove_prefix(newline + 1);
    }
    while (!rest.empty()) {
      size_t newline = rest.find('\n');
      if (newline == std::string_view::npos) break;
      line(src, rest.substr(0, newline));
      rest.remove_prefix(newline + 1);
    }
    if (rest.size() >= kLogLineLimit) return tooLong(src);
    src.partial.assign(rest);
    return batch_.size() < kBatchLimit || flush();
  }

  bool tooLong(Source& src) {
    src.failure = Error("log line too long (over 1 MiB)");
    src.partial.clear();
    flush();
    return false;
  }

  void line(const Source& src, std::string_view text) {
    if (match_) {
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      if (!(*match_)(text)) return;
    }
    if (s_.globals.json) {
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      client::ordered_json record = {{"service", src.target.service},
                                     {"pod", src.target.pod},
                                     {"container", src.target.container.empty() ? o_.container : src.target.container},
                                     {"line", std::string(text)}};
      auto written = format::WriteJSON(record, 0);
      if (written.ok()) batch_ += *written;
      batch_ += '\n';
      return;
    }
    batch_ += src.prefix;
    batch_.append(text);
    batch_ += '\n';
  }

  bool flush() {
    if (batch_.empty()) return true;
    Status written = writeTo(*s_.ctx.out, batch_);
    batch_.clear();
    if (written.ok()) return true;
    writeFailure_ = written.error();
    return false;
  }

  void ended(size_t id, long status, const std::string& body, const std::optional<Error>& error) {
    auto found = sources_.find(id);
    if (found == sources_.end()) return;
    Source src = std::move(found->second);
    sources_.erase(found);
    streaming_.erase(src.target.key());
    if (writeFailure_) return;
    if (!src.partial.empty()) {
      line(src, src.partial);
      flush();
    }
    std::ostream& err = *s_.ctx.err;
    const std::string& lang = s_.printer.Lang;
    std::optional<std::string> problem;
    if (src.failure) {
      problem = src.failure->message();
    } else if (status >= 400) {
      // A pod that went away while followed has simply ended.
      if (!(status == 404 && o_.all && o_.follow)) {
        auto api = client::DecodeAPIError(status, body, false);
        problem = s_.printer.Render(api.Code, api.Params);
      }
    } else if (error) {
      problem = error->message();
    }
    if (problem) {
      failed_ = true;
      failedKeys_.insert(src.target.key());
      err << s_.printer.Format("{}: {}: {}\n", {ui::Own(ui::T(lang, "error")), ui::Plain(src.name), ui::OwnSaid(*problem)});
    } else if (o_.all && o_.follow) {
      err << s_.printer.Format("- {} {}\n", {src.name, ui::Own(s_.printer.T("logs.ended"))});
    }
    if (o_.all && o_.follow && !rescanDue_) rescanDue_ = s_.ctx.now() + s_.ctx.pollInterval;
  }

  // Asks the pod table again and joins the containers not streamed yet;
  // true when one joined.
  Result<bool> rescan() {
    TOVRA_ASSIGN_OR_RETURN(auto containers, podContainers(s_, c_, name_));
    auto targets = chosen(containers, o_.container);
    bool joined = false;
    for (const auto& t : targets) {
      if (streaming_.count(t.key()) || failedKeys_.count(t.key())) continue;
      if (sources_.size() >= kMaxStreams) break;
      std::string label = labelOf(t, targets);
      open(t, label);
      *s_.ctx.err << s_.printer.Format("+ {} {}\n", {label, ui::Own(s_.printer.T("logs.joined"))});
      joined = true;
    }
    return joined;
  }

  Session& s_;
  client::Client& c_;
  const LogsOptions& o_;
  std::string name_;
  bool color_;
  std::optional<LineMatch> match_;
  std::unique_ptr<net::StreamSet> set_;
  std::map<size_t, Source> sources_;
  std::set<std::string> streaming_, failedKeys_;
  size_t width_ = 0;
  std::string batch_;
  std::optional<Error> writeFailure_;
  std::optional<std::chrono::system_clock::time_point> rescanDue_;
  bool failed_ = false;
};

}  // namespace

bool manyStreams(const LogsOptions& o) { return o.all || o.service.find(',') != std::string::npos; }

Status logsMany(Session& session, client::Client& c, const LogsOptions& o, const std::string& name) {
  const std::string& lang = session.printer.Lang;
  if (o.all && (!o.service.empty() || !o.pod.empty())) return Error(std::string(ui::T(lang, "logs.allWith")));
  bool color = false;
  if (o.color == "always") {
    color = true;
  } else if (o.color == "auto") {
    color = session.ctx.stdoutIsTerminal && session.env("NO_COLOR").empty();
  } else if (o.color != "never") {
    return Error(session.printer.Words("logs.badColor", {ui::Plain(o.color)}));
  }
  std::vector<Target> targets;
  if (o.all) {
    TOVRA_ASSIGN_OR_RETURN(auto containers, podContainers(session, c, name));
    targets = chosen(containers, o.container);
  } else {
    for (auto& service : splitServices(o.service)) targets.push_back({service, "", ""});
  }
  if (targets.size() > kMaxStreams) {
    return Error(std::string(ui::T(lang, "logs.tooMany")) + " " + std::to_string(targets.size()));
  }
  if (targets.empty() && o.all) {
    // --json writes nothing but the lines of the logs.
    if (!session.globals.json) session.printer.Line("logs.noneRunning");
    return OkStatus();
  }
  return Merger(session, c, o, name, color && !session.globals.json).run(targets);
}

}  // namespace tovra::cmd
