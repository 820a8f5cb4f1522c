// The logs command: a container's log streamed from the server, or the table of
// an environment's pods and containers.
#include "internal/cmd/logs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "internal/cmd/env.h"
#include "internal/cmd/resources.h"
#include "internal/cmd/root.h"
#include "internal/format/table.h"
#include "internal/format/utf8.h"

namespace tovra::cmd {

using client::ordered_json;

namespace {

// Starting size of the filter's buffer. A line that does not fit doubles it, 64 KiB to 128 KiB and
// on, so kLogLineLimit (1 MiB) is reached after four doublings.
constexpr size_t kReadSize = 64 * 1024;
// As much as the transport takes in at once, so a read never leaves a rest.
constexpr size_t kCopySize = 128 * 1024;



// A read of 0 bytes is the end of the stream. What each read brought is written before the next
// one, since that read may wait for a long time on a followed log.
Status copyAll(std::ostream& out, net::BodyStream& in) {
  std::vector<char> buffer(kCopySize);
  for (;;) {
    TOVRA_ASSIGN_OR_RETURN(auto n, in.read(buffer.data(), buffer.size()));
    if (n == 0) return OkStatus();
    TOVRA_TRY(writeTo(out, std::string_view(buffer.data(), n)));
  }
}

// Keeps the lines that hold needle (already lower-cased).
class LineFilter {
 public:
  LineFilter(std::ostream& out, std::string_view grep) : out_(out), match_(grep) {}

  // Bytes between start and end have been read but not yet handled. Matching lines gather in
  // pending_ and go out in one write per round, before the read that may block.
  Status run(net::BodyStream& in) {
    std::string buffer(kReadSize, '\0');
    size_t start = 0, end = 0;
    for (;;) {
      // Every whole line in the buffer, then out with them before waiting.
      while (const void* found = std::memchr(buffer.data() + start, '\n', end - start)) {
        size_t newline = static_cast<size_t>(static_cast<const char*>(found) - buffer.data());
        line(std::string_view(buffer.data() + start, newline - start));
        start = newline + 1;
      }
      TOVRA_TRY(flush());
      // The unfinished line moves to the front so the next read gets all the free space behind it:
      // with start 10 and end 14, four bytes go to 0 and end becomes 4. The two ranges may
      // overlap, hence memmove.
      if (start > 0) {
        std::memmove(buffer.data(), buffer.data() + start, end - start);
        end -= start;
        start = 0;
      }
      // A full buffer here holds one line without its line feed, and the next read would have no
      // room. At 1 MiB it gives up, so the longest line that passes is 1048575 bytes plus its line
      // feed.
      if (end == buffer.size()) {
        if (buffer.size() >= kLogLineLimit) return Error("log line too long (over 1 MiB)");
        buffer.resize(std::min(buffer.size() * 2, kLogLineLimit));
      }
      TOVRA_ASSIGN_OR_RETURN(auto n, in.read(buffer.data() + end, buffer.size() - end));
      if (n == 0) break;
      end += n;
    }
    // The move to the front has already run in this round, so a last line without a line feed
    // starts at 0.
    if (end > 0) line(std::string_view(buffer.data(), end));
    return flush();
  }

 private:
  // Drops a single carriage return: "ok\r" is matched and written as "ok". The text goes out in
  // its own case, because matching works on a lower-cased copy.
  void line(std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (!match_(text)) return;
    pending_.append(text);
    pending_ += '\n';
  }

  // pending_ is emptied even when the write fails. run() returns that error at once, so the lines
  // are not tried again.
  Status flush() {
    if (pending_.empty()) return OkStatus();
    Status written = writeTo(out_, pending_);
    pending_.clear();
    return written;
  }

  std::ostream& out_;
  LineMatch match_;
  std::string pending_;
};

using containerStatus = client::ContainerStatus;
using podStatus = client::Pod;

// The previous run comes first: reason "OOMKilled" with exit code 137 gives "OOMKilled exit 137".
// Without it, a container now terminated with code 2 gives "exit 2", while code 0 leaves the cell
// empty.
std::string lastStop(const containerStatus& c) {
  if (!c.LastReason.empty() && c.LastExitCode) return c.LastReason + " exit " + std::to_string(*c.LastExitCode);
  if (c.State == "terminated" && c.ExitCode && *c.ExitCode != 0) return "exit " + std::to_string(*c.ExitCode);
  return "";
}

}  // namespace

// The order of the keys comes from the order of these statements, so a new key must be put in at
// its alphabetical place. follow and tail are sent even at their defaults: service "api" alone
// gives "follow=false&service=api&tail=200". grep, all and color are applied on this side and
// never sent.
std::string logsQuery(const LogsOptions& o) {
  std::vector<std::pair<const char*, std::string>> pairs;
  if (!o.container.empty()) pairs.emplace_back("container", o.container);
  pairs.emplace_back("follow", o.follow ? "true" : "false");
  if (!o.pod.empty()) pairs.emplace_back("pod", o.pod);
  if (o.previous) pairs.emplace_back("previous", "true");
  if (!o.service.empty()) pairs.emplace_back("service", o.service);
  pairs.emplace_back("tail", std::to_string(o.tail));
  if (o.timestamps) pairs.emplace_back("timestamps", "true");
  std::string query;
  for (const auto& [key, value] : pairs) {
    if (!query.empty()) query += '&';
    query += key;
    query += '=';
    query += net::QueryEscape(value);
  }
  return query;
}

namespace {

Status runLogs(Session& session, const LogsOptions& o, const std::string& name) {
  TOVRA_ASSIGN_OR_RETURN(auto c, api(session));
  // Must come before the test for an empty service and pod: --all names neither and would
  // otherwise print the pod table.
  if (manyStreams(o)) return logsMany(session, c, o, name);
  if (o.service.empty() && o.pod.empty()) return listPods(session, c, name);
  TOVRA_ASSIGN_OR_RETURN(auto stream, c.Stream(environmentPath(session.config.Workspace, name) + "/logs?" + logsQuery(o)));
  Status copied = copyLines(*session.ctx.out, *stream, o.grep);
  // A reader that closes the pipe early, as head does, has what it wanted, so the command ends
  // with success.
  if (!copied.ok() && copied.error().detail<OutputClosed>() != nullptr) return OkStatus();
  return copied;
}

}  // namespace

// The needle is copied into its own string because the view from lowered() points into buffer_,
// which the next line overwrites.
LineMatch::LineMatch(std::string_view text) { needle_ = std::string(lowered(text)); }

// The result is valid until the next call. Three bytes per input byte are enough for the worst
// case, where each ill-formed byte turns into U+FFFD, three bytes in UTF-8.
std::string_view LineMatch::lowered(std::string_view text) {
  if (capacity_ < text.size() * 3) {
    // At least doubles, so slowly growing lines seldom allocate: after 100 bytes (capacity 300), a
    // line of 120 needs 360 and gets 600. The old content is not carried over, as each call fills
    // the buffer anew.
    capacity_ = std::max(text.size() * 3, capacity_ * 2);
    buffer_ = std::make_unique<char[]>(capacity_);
  }
  return {buffer_.get(), format::LowerInto(text, buffer_.get())};
}

bool LineMatch::operator()(std::string_view line) {
  std::string_view lower = lowered(line);
  if (lower.size() < needle_.size()) return false;  // an empty line has no buffer to search
  // Searches by length, so a zero byte inside a log line does not end the search.
  return ::memmem(lower.data(), lower.size(), needle_.data(), needle_.size()) != nullptr;
}

Status copyLines(std::ostream& out, net::BodyStream& in, std::string_view grep) {
  // This path knows no lines, so kLogLineLimit does not apply to it.
  if (grep.empty()) return copyAll(out, in);
  return LineFilter(out, grep).run(in);
}

Status listPods(Session& session, client::Client& c, const std::string& name) {
  client::json answer;
  TOVRA_TRY(c.Do("GET", environmentPath(session.config.Workspace, name) + "/pods", nullptr, &answer));
  TOVRA_ASSIGN_OR_RETURN(auto pods, client::DecodeList<podStatus>(answer, "pods"));
  // Comes before the check for no pods, so --json answers with JSON for an empty environment too,
  // not with the message.
  if (session.globals.json) {
    return printJSON(session, listJSON(pods, [](const podStatus& p) { return toJSON(p); }));
  }
  const ui::Printer& p = session.printer;
  if (!pods || pods->empty()) {
    p.Line("logs.noPods");
    return OkStatus();
  }
  ui::Table table = p.MakeTable();
  table.AddHeader({std::string(p.T("logs.col.pod")), std::string(p.T("logs.col.container")), std::string(p.T("logs.col.state")),
             std::string(p.T("logs.col.restarts")), std::string(p.T("logs.col.lastStop"))});
  for (const auto& pod : *pods) {
    // A pod without container statuses adds no row.
    if (!pod.Status) continue;
    for (const auto& container : *pod.Status) {
      // A reason says more than the state and takes its place: a container "waiting" for
      // "CrashLoopBackOff" shows the latter.
      table.Add({pod.Name, container.Init ? container.Name + " (init)" : container.Name,
                 container.Reason.empty() ? container.State : container.Reason, std::to_string(container.Restarts),
                 lastStop(container)});
    }
  }
  std::string text;
  table.RenderTo(text);
  *p.Out << text;
  p.Line("logs.hint", {"tovra logs " + name + " --pod <pod> -c <container> -f"});
  return OkStatus();
}

// Flattens the answer to one entry per container. Nothing is filtered here: state and init are
// passed on so that the caller can choose. An answer without a list gives an empty vector, not an
// error. With --all -f this is asked again whenever the merger looks for new pods.
Result<std::vector<PodContainer>> podContainers(Session& session, client::Client& c, const std::string& name) {
  client::json answer;
  TOVRA_TRY(c.Do("GET", environmentPath(session.config.Workspace, name) + "/pods", nullptr, &answer));
  TOVRA_ASSIGN_OR_RETURN(auto pods, client::DecodeList<podStatus>(answer, "pods"));
  std::vector<PodContainer> containers;
  if (!pods) return containers;
  for (const auto& pod : *pods) {
    if (!pod.Status) continue;
    for (const auto& status : *pod.Status) containers.push_back({pod.Name, status.Name, status.State, status.Init});
  }
  return containers;
}

std::unique_ptr<Command> logsCmd(Session&) {
  // The flags below are given addresses inside this object, and the run function holds a share of
  // it, so it outlives this function.
  auto o = std::make_shared<LogsOptions>();
  auto cmd = std::make_unique<Command>(
      "logs <name>",
      Text{"Stream logs of your own environment. With no --service or --pod it lists every pod and container",
           "تابع سجلات بيئتك مباشرة. دون \u2066--service\u2069 أو \u2066--pod\u2069 يعرض كل وحدات \u2066Pod\u2069 وحاوياتها"});
  cmd->examples = {
      {{"List the pods and containers of an environment", "اعرض وحدات \u2066Pod\u2069 والحاويات في بيئة"},
       "tovra logs login-work"},
      {{"Follow the log of the service \"api\"", "تابع سجل الخدمة \u2066api\u2069 مباشرة"}, "tovra logs login-work -s api -f"},
      {{"Why did api crash? The run before its last restart",
        "لماذا تعطلت \u2066api\u2069؟ اعرض التشغيل الذي سبق آخر إعادة تشغيل"},
       "tovra logs login-work -s api --previous"},
  };
  cmd->args(ArgRule::Exactly, 1).takes(Kind::Environment);
  cmd->stringFlag(&o->service, "service", "s", "", {"service name", "اسم الخدمة"}).names(Kind::Service);
  cmd->stringFlag(&o->pod, "pod", "", "",
                  {"pod name (default: the service's running pod)", "اسم وحدة \u2066Pod\u2069 (الافتراضي: وحدة \u2066Pod\u2069 العاملة للخدمة)"});
  cmd->stringFlag(&o->container, "container", "c", "",
                  {"container name, init containers included (default: the first)",
                   "اسم الحاوية، وحاويات التهيئة منها (الافتراضي: الأولى)"});
  cmd->boolFlag(&o->follow, "follow", "f", {"follow the log", "تابع السجل أولًا بأول"});
  cmd->boolFlag(&o->previous, "previous", "p",
                {"the run before the last restart, where a crash explains itself",
                 "التشغيل الذي سبق آخر إعادة تشغيل، حيث يظهر سبب التعطل"});
  cmd->boolFlag(&o->timestamps, "timestamps", "", {"prefix every line with its time", "ابدأ كل سطر بوقته"});
  cmd->stringFlag(&o->grep, "grep", "", "",
                  {"show only lines containing this text, ignoring case",
                   "اعرض الأسطر التي تحتوي هذا النص فقط، دون تمييز بين الأحرف الكبيرة والصغيرة"});
  cmd->intFlag(&o->tail, "tail", "", 200, {"lines to show", "عدد الأسطر المعروضة"});
  cmd->boolFlag(&o->all, "all", "", {"every running container of every pod at once", "كل الحاويات العاملة في كل وحدات \u2066Pod\u2069 معًا"});
  // The value is checked in logsMany alone; a single stream and the pod table do not look at it.
  cmd->stringFlag(&o->color, "color", "", "auto",
                  {"colors: auto (on a terminal), always or never",
                   "الألوان: \u2066auto\u2069 (على الطرفية) أو \u2066always\u2069 أو \u2066never\u2069"});
  // args.front() relies on the rule of exactly one argument set above.
  cmd->run = [o](Session& session, const std::vector<std::string>& args) { return runLogs(session, *o, args.front()); };
  return cmd;
}

}  // namespace tovra::cmd
