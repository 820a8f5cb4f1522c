/*
 * Serves a fixed table of tools over JSON-RPC, one message a line, by turning each tool call into
 * a command line of this same program and running it in the process. A reader thread queues input
 * lines in a shared channel and cancels the running call, while the thread that called serve()
 * takes the lines in order, runs the calls and does all the writing. A call passes through
 * argument checks, a fresh configuration, a run with captured streams, and then the hiding of
 * secrets and shaping of the output. Tools that change environments enter the table only when the
 * command's flag allows them.
 */
#include "internal/cmd/mcp.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/cmd/root.h"
#include "internal/format/json.h"
#include "pkg/tovraspec/naming.h"

namespace tovra::cmd {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The revision offered, and the earlier ones accepted when a client asks for
// them: the ones the official TypeScript SDK speaks.
constexpr const char* kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05", "2024-10-07"};

// JSON-RPC error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

// What a tool runs: a command line of the program, or a refusal of the
// arguments for the assistant to correct.
struct Invocation {
  // The command comes first and, for tools that take an environment, its name second: call() reads
  // args[1] as the name that a deletion reports.
  std::vector<std::string> args;
  // Empty means the arguments were accepted. When it is set, args may be half built or hold an
  // empty name and must not be run.
  std::string refusal;
};

// How a command's output becomes the result's structured content.
enum class Shape {
  Object,    // the command's --json object as it stands
  List,      // the command's --json list, wrapped in an object under `member`
  Text,      // plain text, under `member`
  Deleted,   // {"name": ..., "deleted": true}
};

// The table entries fill this struct by position. The three flags in a row have the same type, so
// a swap of them or a field inserted between them can compile and still change what clients are
// told.
struct Tool {
  std::string name, title, description;
  // A successful result must fit outputSchema, because result() returns the command's output as
  // structured content without checking it against the schema.
  ordered_json inputSchema, outputSchema;
  // changes and destructive only shape the hints that clients see. network also decides whether
  // call() demands a sign-in before the run.
  bool changes = false, destructive = false, network = true;
  Shape shape = Shape::Object;
  // Used for List and Text only, and it must be the property name that outputSchema declares,
  // since result() wraps the output under it.
  std::string member;
  // What the cut note suggests to narrow the result with.
  std::string narrow;
  // Only translates arguments into a command line or a refusal; the run itself happens later, in
  // Server::call.
  std::function<Invocation(const json& arguments, const Session& session)> invoke;
};

// --- argument readers ---

// A string argument; nullopt when absent, a refusal when of another type.
std::optional<std::string> stringArg(const json& arguments, const char* key, std::string& refusal) {
  // An explicit null counts as absent. Absent and wrongly typed both give nullopt, so a caller
  // tells them apart by looking at refusal, which is left untouched on success.
  auto it = arguments.find(key);
  if (it == arguments.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    refusal = std::string("argument ") + key + " must be a string";
    return std::nullopt;
  }
  return it->get<std::string>();
}

// Works like stringArg for a list: absent or null gives an empty list, and a single item of
// another type refuses the whole argument instead of dropping that item.
std::vector<std::string> stringsArg(const json& arguments, const char* key, std::string& refusal) {
  std::vector<std::string> out;
  auto it = arguments.find(key);
  if (it == arguments.end() || it->is_null()) return out;
  if (!it->is_array()) {
    refusal = std::string("argument ") + key + " must be a list of strings";
    return out;
  }
  for (const auto& item : *it) {
    if (!item.is_string()) {
      refusal = std::string("argument ") + key + " must be a list of strings";
      return {};
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

// The environment name, checked by the rule names follow, so that it can
// never read as an option of the command line it is put on.
std::string nameArg(const json& arguments, std::string& refusal) {
  auto name = stringArg(arguments, "name", refusal);
  // The type error is looked at first; otherwise a name of the wrong type would be reported as
  // missing.
  if (!refusal.empty()) return "";
  if (!name || name->empty()) {
    refusal = "argument name (the environment) is required";
    return "";
  }
  if (!spec::ValidEnvironmentName(*name)) {
    refusal = "argument name is not an environment name: lowercase letters, digits and dashes";
    return "";
  }
  return *name;
}

// Adds --flag=value for each optional string argument given; the = keeps a
// value that begins with a dash a value.
void addOptional(Invocation& call, const json& arguments, const char* key, const char* flag) {
  // The first refusal stands: once one is set, later readers neither add to the command line nor
  // overwrite the message.
  if (!call.refusal.empty()) return;
  auto value = stringArg(arguments, key, call.refusal);
  // An empty string counts as not given. A grep of "-x" becomes "--grep=-x", one word that cannot
  // be taken for a flag of its own.
  if (value && !value->empty()) call.args.push_back(std::string("--") + flag + "=" + *value);
}

// Repeats the flag once for each item: profiles ["a", "b"] become "--profile=a" and "--profile=b".
// Unlike addOptional, it passes an empty item on.
void addEach(Invocation& call, const json& arguments, const char* key, const char* flag) {
  if (!call.refusal.empty()) return;
  for (const auto& value : stringsArg(arguments, key, call.refusal)) {
    call.args.push_back(std::string("--") + flag + "=" + value);
  }
}

// A folder inside the working folder, as a relative path that starts with
// "./"; nothing when it leads outside (by "..", an absolute path or a link).
std::optional<std::string> insideWorkdir(const std::string& workdir, const std::string& folder) {
  namespace fs = std::filesystem;
  fs::path given(folder.empty() ? "." : folder);
  // An empty working folder is refused too, since there would be nothing to measure "inside"
  // against.
  if (given.is_absolute() || workdir.empty()) return std::nullopt;
  // Normalising folds inner dots before the test: "a/../b" becomes "b" and goes on, while
  // "a/../../b" becomes "../b" and is refused.
  fs::path relative = given.lexically_normal();
  if (!relative.empty() && *relative.begin() == "..") return std::nullopt;
  std::error_code error;
  fs::path root = fs::weakly_canonical(fs::path(workdir), error);
  if (error) return std::nullopt;
  // Links are resolved in both root and target, so that the comparison below is between real
  // places. The weak form also accepts a folder that does not exist, leaving the command to report
  // it.
  fs::path target = fs::weakly_canonical(root / relative, error);
  if (error) return std::nullopt;
  // Catches what the text alone cannot show: with root /w and a link /w/a to /x, the target is /x
  // and the relative path "../x", which is refused.
  fs::path inside = target.lexically_relative(root);
  if (inside.empty() || *inside.begin() == "..") return std::nullopt;
  std::string text = inside.string();
  // The "./" keeps a folder whose name begins with a dash a path: "-x" is passed as "./-x". The
  // working folder itself stays ".".
  return text == "." ? std::string(".") : "./" + text;
}

// --- the tool table ---

ordered_json object(ordered_json properties, std::vector<std::string> required = {}) {
  // The "required" key is left out when no property is required, as for list_environments, where
  // an empty argument object is enough.
  ordered_json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) schema["required"] = required;
  return schema;
}

ordered_json nameSchema() {
  return {{"type", "string"}, {"description", "the environment's name"}};
}

// Describes one environment for both the single results and the items of the list. Only name and
// phase are promised, and the two lists may be null, so a command that leaves the rest out still
// fits.
ordered_json environmentSchema() {
  ordered_json text = {{"type", "string"}};
  return object({{"name", text},
                 {"workspace", text},
                 {"application", text},
                 {"owner", text},
                 {"phase", text},
                 {"previewUrl", text},
                 {"expiresAt", text},
                 {"services", {{"type", {"array", "null"}}}},
                 {"variables", {{"type", {"array", "null"}}}}},
                {"name", "phase"});
}

// The member given here must equal the member field of the same tool, because that is the key the
// list is wrapped under.
ordered_json listSchema(const std::string& member, ordered_json item) {
  return object({{member, {{"type", "array"}, {"items", std::move(item)}}}}, {member});
}

// The invocation of a command whose one argument is the environment's name.
Invocation named(const char* command, const json& arguments) {
  Invocation call{{command}, ""};
  // On a refusal this still adds an empty name. That does no harm, as call() looks at refusal
  // before it uses args.
  call.args.push_back(nameArg(arguments, call.refusal));
  return call;
}

// Builds the whole table once for each server. The tools that only read come first, and those that
// change something follow only when allowed.
std::vector<Tool> tools(bool allowChanges) {
  std::vector<Tool> list;
  ordered_json onlyName = object({{"name", nameSchema()}}, {"name"});

  list.push_back(Tool{
      "list_environments", "List environments",
      "Lists the environments of the workspace: your own (scope mine, the default), shared, the team's or all.",
      object({{"scope", {{"type", "string"}, {"enum", {"mine", "shared", "team", "all"}}, {"default", "mine"}}}}),
      listSchema("environments", environmentSchema()), false, false, true, Shape::List, "environments", "scope",
      [](const json& a, const Session&) {
        Invocation call{{"list"}, ""};
        auto scope = stringArg(a, "scope", call.refusal);
        // The schema's enum only informs the client; nothing here enforces schemas, so each lambda
        // checks its own values again.
        if (scope && !(*scope == "mine" || *scope == "shared" || *scope == "team" || *scope == "all")) {
          call.refusal = "argument scope must be mine, shared, team or all";
        }
        call.args.push_back("--scope=" + scope.value_or("mine"));
        return call;
      }});
  list.push_back(Tool{"environment_status", "Environment status",
                      "Shows one environment: its phase, owner, expiry, preview address, services and problems.",
                      onlyName, environmentSchema(), false, false, true, Shape::Object, "", "",
                      [](const json& a, const Session&) { return named("status", a); }});
  list.push_back(Tool{
      "environment_pods", "Environment pods",
      "Lists the pods of an environment with each container's state, restarts and last stop.", onlyName,
      listSchema("pods", object({{"name", {{"type", "string"}}},
                                 {"role", {{"type", "string"}}},
                                 {"status", {{"type", {"array", "null"}}}}},
                                {"name"})),
      false, false, true, Shape::List, "pods", "", [](const json& a, const Session&) { return named("logs", a); }});
  // Shares the "logs" command with environment_pods: the bare name lists pods, and a service or
  // pod makes it read a log. Its output stays plain text, so call() adds no --json.
  list.push_back(Tool{
      "environment_logs", "Environment logs",
      "Reads the last lines of the log of a service or pod of an environment (never follows). Give service or "
      "pod; tail is 0 to 1000 lines (default 200); grep keeps the lines holding a text, ignoring case; previous "
      "reads the run before the last restart.",
      object({{"name", nameSchema()},
              {"service", {{"type", "string"}}},
              {"pod", {{"type", "string"}}},
              {"container", {{"type", "string"}}},
              {"tail", {{"type", "integer"}, {"minimum", 0}, {"maximum", 1000}, {"default", 200}}},
              {"grep", {{"type", "string"}}},
              {"previous", {{"type", "boolean"}}}},
             {"name"}),
      object({{"log", {{"type", "string"}}}}, {"log"}), false, false, true, Shape::Text, "log",
      "tail, grep, service, pod or container", [](const json& a, const Session&) {
        Invocation call = named("logs", a);
        addOptional(call, a, "service", "service");
        addOptional(call, a, "pod", "pod");
        addOptional(call, a, "container", "container");
        addOptional(call, a, "grep", "grep");
        if (!call.refusal.empty()) return call;
        // Without a target the command line would be the one that lists pods, and that listing
        // would come back as the log. The finished args are searched rather than the arguments, so
        // an empty service or pod counts as not given. A grep text cannot pass for a target, since
        // its word begins with "--grep=".
        if (std::none_of(call.args.begin(), call.args.end(), [](const std::string& s) {
              return s.starts_with("--service=") || s.starts_with("--pod=");
            })) {
          call.refusal = "give service or pod (environment_pods lists them)";
          return call;
        }
        int tail = 200;
        if (auto it = a.find("tail"); it != a.end() && !it->is_null()) {
          // The type is tested before the value is read, so 200.5 and "200" are refused. The range
          // is checked as long long, before narrowing to int: 4294967301 is refused instead of
          // possibly turning into 5.
          if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 1000) {
            call.refusal = "argument tail must be a whole number from 0 to 1000";
            return call;
          }
          tail = it->get<int>();
        }
        // Always passed, so the 200 that the schema gives as the default holds whatever the
        // command's own default is.
        call.args.push_back("--tail=" + std::to_string(tail));
        if (auto it = a.find("previous"); it != a.end() && !it->is_null()) {
          if (!it->is_boolean()) {
            call.refusal = "argument previous must be true or false";
            return call;
          }
          if (it->get<bool>()) call.args.push_back("--previous");
        }
        return call;
      }});
  list.push_back(Tool{"environment_variables", "Environment variables",
                      "Lists every variable each service of an environment was given; secrets by name only.",
                      onlyName, listSchema("variables", {{"type", "object"}}), false, false, true, Shape::List,
                      "variables", "", [](const json& a, const Session&) { return named("env", a); }});
  list.push_back(Tool{
      "validate_project", "Validate the tovra folder",
      "Checks the tovra folder of a repository inside the current working folder by every rule the platform "
      "applies, and shows the services, their addresses and each variable an environment would get. Reads only "
      "files; nothing is sent.",
      object({{"folder",
               {{"type", "string"},
                {"description", "the repository, relative to the working folder (default: the working folder)"}}}}),
      object({{"mode", {{"type", "string"}}},
              {"definitions", {{"type", {"array", "null"}}}},
              {"services", {{"type", {"array", "null"}}}},
              {"env", {{"type", "object"}}},
              {"problems", {{"type", {"array", "null"}}}}},
             {"mode", "problems"}),
      false, false, false, Shape::Object, "", "", [](const json& a, const Session& session) {
        Invocation call{{"validate"}, ""};
        auto folder = stringArg(a, "folder", call.refusal);
        if (!call.refusal.empty()) return call;
        // The folder is measured against the server's working folder, and a missing argument means
        // that folder itself.
        auto inside = insideWorkdir(session.ctx.workdir, folder.value_or("."));
        if (!inside) {
          call.refusal = "argument folder must be a folder inside the current working folder";
          return call;
        }
        call.args.push_back(*inside);
        return call;
      }});
  // Without permission the table ends here. The tools below are then neither listed nor found by
  // call(), which answers them as unknown, so this one line holds back every change.
  if (!allowChanges) return list;

  list.push_back(Tool{
      "create_environment", "Create an environment",
      "Creates an environment of the application for a branch (ref; default the working folder's branch) with "
      "an optional time to live (ttl, such as 48h) and optional profiles of the tovra folder. Does not wait for it "
      "to be ready: environment_status tells.",
      object({{"name", nameSchema()},
              {"ref", {{"type", "string"}}},
              {"ttl", {{"type", "string"}}},
              {"profiles", {{"type", "array"}, {"items", {{"type", "string"}}}}}},
             {"name"}),
      environmentSchema(), true, false, true, Shape::Object, "", "", [](const json& a, const Session&) {
        Invocation call = named("up", a);
        addOptional(call, a, "ref", "ref");
        addOptional(call, a, "ttl", "ttl");
        addEach(call, a, "profiles", "profile");
        // Calls run one at a time on the thread that answers, so waiting for the environment here
        // would hold up every later request, pings included.
        call.args.push_back("--wait=false");
        return call;
      }});
  list.push_back(Tool{
      "sync_environment", "Sync an environment",
      "Puts new images into an environment's copies (set: service=image) or builds services again from the "
      "branch (build: service names), and restarts them.",
      object({{"name", nameSchema()},
              {"set", {{"type", "array"}, {"items", {{"type", "string"}}}}},
              {"build", {{"type", "array"}, {"items", {{"type", "string"}}}}}},
             {"name"}),
      environmentSchema(), true, false, true, Shape::Object, "", "", [](const json& a, const Session&) {
        Invocation call = named("sync", a);
        addEach(call, a, "set", "set");
        addEach(call, a, "build", "build");
        return call;
      }});
  list.push_back(Tool{"extend_environment", "Extend an environment",
                      "Adds time to an environment's life (by, such as 24h, the default).",
                      object({{"name", nameSchema()}, {"by", {{"type", "string"}, {"default", "24h"}}}}, {"name"}),
                      object({{"log", {{"type", "string"}}}}, {"log"}), true, false, true, Shape::Text, "log", "",
                      [](const json& a, const Session&) {
                        Invocation call = named("extend", a);
                        addOptional(call, a, "by", "by");
                        return call;
                      }});
  list.push_back(Tool{"delete_environment", "Delete an environment",
                      "Deletes an environment and everything in it. It cannot be undone.", onlyName,
                      object({{"name", {{"type", "string"}}}, {"deleted", {{"type", "boolean"}}}}, {"name", "deleted"}),
                      true, true, true, Shape::Deleted, "", "", [](const json& a, const Session&) {
                        Invocation call = named("down", a);
                        // The run has an empty input and no terminal, so nobody could answer a
                        // question; the consent has to be on the command line.
                        call.args.push_back("--yes");
                        return call;
                      }});
  return list;
}

ordered_json describe(const Tool& tool) {
  ordered_json out = {{"name", tool.name},
                      {"title", tool.title},
                      {"description", tool.description},
                      {"inputSchema", tool.inputSchema},
                      {"outputSchema", tool.outputSchema}};
  ordered_json annotations = {{"title", tool.title}, {"readOnlyHint", !tool.changes}};
  // Given only for tools that change something, where a client that finds the hint missing assumes
  // the worst. Creating, syncing and extending therefore say false outright.
  if (tool.changes) annotations["destructiveHint"] = tool.destructive;
  annotations["openWorldHint"] = tool.network;
  out["annotations"] = std::move(annotations);
  return out;
}

// --- results ---

ordered_json textContent(const std::string& text) {
  return ordered_json::array({{{"type", "text"}, {"text", text}}});
}

// A failed or refused tool call is still a successful JSON-RPC response, marked isError, so that
// the assistant can read the text and try again. Protocol faults go through Server::fail instead.
ordered_json errorResult(const std::string& text) {
  return {{"content", textContent(text)}, {"isError", true}};
}

// Cuts text to at most limit bytes with the note, on a character boundary.
std::string cut(const std::string& text, std::size_t limit, const std::string& note) {
  // Room is kept for the note and its line break: with a limit of 10 and a note of 3 bytes, 6
  // bytes of text stay and the result is exactly 10. If the first dropped byte continues a UTF-8
  // character, the cut moves back to that character's start. The text must be longer than limit,
  // as the callers check.
  std::size_t keep = note.size() + 1 < limit ? limit - note.size() - 1 : 0;
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  return text.substr(0, keep) + "\n" + note;
}

// Replaces every occurrence of secret in text.
void hide(std::string& text, const std::string& secret, const std::string& with) {
  // An empty string is found at every position, so without this test the loop would insert the
  // replacement without end.
  if (secret.empty()) return;
  // The search goes on behind the inserted text, so a replacement is never itself searched.
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + with.size())) {
    text.replace(at, secret.size(), with);
  }
}

// Applies hideText to every string value inside value.
template <class F>
void hideStrings(ordered_json& value, const F& hideText) {
  if (value.is_string()) {
    hideText(value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    // Goes down through arrays and objects alike and edits the strings in place, so the structure
    // stays as it was parsed.
    for (auto& item : value) hideStrings(item, hideText);
  }
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// One run of a tool, with streams of its own: the server's output carries
// protocol messages only.
struct Call {
  // Its stream pointers are set to the members below, so a Call must stay where it is once call()
  // has wired it up.
  Context ctx;
  std::istringstream in;
  std::ostringstream out, err;
  // The environment a deletion names.
  std::string subject;
  int status = 0;
};

// The id a cancellation notification names; nothing when the line is not one.
std::optional<json> cancelledId(const std::string& line) {
  // Most lines are not: only those that could be are parsed here.
  if (line.find("notifications/cancelled") == std::string::npos) return std::nullopt;
  // Parsing with exceptions off gives a discarded value for broken JSON, which fails the object
  // test. The method is compared again because the words may merely appear inside, say, a grep
  // argument.
  json message = json::parse(line, nullptr, false);
  if (!message.is_object() || message.value("method", json()) != "notifications/cancelled") return std::nullopt;
  auto params = message.find("params");
  if (params == message.end() || !params->is_object()) return std::nullopt;
  json id = params->value("requestId", json());
  // Only strings and whole numbers can be ids here. A null is turned away, so it can never match
  // the null that Channel::running holds between calls.
  if (!id.is_string() && !id.is_number_integer()) return std::nullopt;
  return id;
}

// Lines read from the input, shared with the reader thread, which also
// cancels the running call when a cancellation of it arrives.
struct Channel {
  // Guards lines, ended, running and cancel. It is not held while a command runs or a line is
  // being read, or a cancellation could not get through in time.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> lines;
  bool ended = false;
  json running;                              // the id of the call under way
  std::shared_ptr<net::CancelToken> cancel;  // and what withdraws it
};

class Server {
 public:
  Server(Session& session, bool allowChanges)
      : session_(session), tools_(tools(allowChanges)), channel_(std::make_shared<Channel>()) {}

  // The input is a stream, which cannot be waited on beside the sockets of a
  // call, so a thread of its own reads it; calls run on this thread.
  Status serve() {
    // The thread takes its own share of the channel and a copy of the stream pointer, and does not
    // touch the Server itself.
    std::thread reader([channel = channel_, in = session_.ctx.in] {
      std::string line;
      while (std::getline(*in, line)) {
        auto withdrawn = cancelledId(line);
        std::lock_guard lock(channel->mu);
        // The id is compared and the token cancelled under one lock, so a late cancellation cannot
        // hit the call that follows. A cancellation that matches no running call is queued like
        // any other line, for startCall to find or handle() to drop.
        if (withdrawn && channel->cancel && *withdrawn == channel->running) {
          channel->cancel->Cancel();
          continue;
        }
        channel->lines.push_back(std::move(line));
        channel->cv.notify_all();
      }
      // Set under the lock after the last line is queued, so the waiting thread either sees it in
      // its condition or is woken by the notification.
      std::lock_guard lock(channel->mu);
      channel->ended = true;
      channel->cv.notify_all();
    });
    for (;;) {
      std::string line;
      {
        std::unique_lock lock(channel_->mu);
        channel_->cv.wait(lock, [&] { return !channel_->lines.empty() || channel_->ended; });
        // Woken with nothing queued, the input must have ended. Lines still waiting at that point
        // are handled first, so requests sent just before the end get their turn.
        if (channel_->lines.empty()) break;
        line = std::move(channel_->lines.front());
        channel_->lines.pop_front();
      }
      // Runs with the lock released: a tool call takes the same mutex, which is not recursive, and
      // the reader needs it to go on queueing.
      handle(line);
    }
    // The loop ends only after the reader has set ended, so this wait is short. Destroying the
    // thread unjoined would terminate the program.
    reader.join();
    return OkStatus();
  }

 private:
  // Only the thread inside serve() gets here, so messages cannot mix and no lock is needed. Each
  // is flushed at once, because a client at the other end of a pipe waits for the whole line.
  void send(const ordered_json& message) {
    std::string text;
    if (!format::AppendJSON(text, message, 0).ok()) return;
    *session_.ctx.out << text << '\n' << std::flush;
  }

  void reply(const json& id, ordered_json result) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
  }

  void fail(const json& id, int code, const std::string& message) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
  }

  // Sorts a line by what may be answered: blank lines, responses and well-formed notifications get
  // silence, malformed messages an error, and requests one reply, unless they are withdrawn.
  void handle(const std::string& line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;
    json message = json::parse(line, nullptr, false);
    if (message.is_discarded()) {
      *session_.ctx.err << "mcp: a line that is not JSON was answered with a parse error\n";
      fail(nullptr, kParseError, "Parse error");
      return;
    }
    // A JSON array ends here as well, so a batch gets one error and none of its members is run.
    if (!message.is_object()) {
      fail(nullptr, kInvalidRequest, "Invalid Request");
      return;
    }
    auto idIt = message.find("id");
    bool hasId = idIt != message.end();
    json id = hasId ? *idIt : json(nullptr);
    // An id that is present but null, fractional or structured makes the message invalid, and the
    // error then carries a null id. A missing id makes it a notification.
    bool validId = hasId && (id.is_string() || id.is_number_integer());
    auto methodIt = message.find("method");
    // Looks like an answer to a request. This server sends none, so there is nothing to match it
    // with, and replying with an error would be answering an answer.
    if (methodIt == message.end() && (message.contains("result") || message.contains("error"))) return;
    if (message.value("jsonrpc", json()) != "2.0" || methodIt == message.end() || !methodIt->is_string() ||
        (hasId && !validId)) {
      fail(validId ? id : json(nullptr), kInvalidRequest, "Invalid Request");
      return;
    }
    const std::string method = *methodIt;
    json params = message.value("params", json::object());
    // Tested before params, because a notification must get no answer even when its params are
    // malformed.
    if (!hasId) return;  // notifications: initialized, or a cancellation of nothing running
    if (!params.is_object()) {
      fail(id, kInvalidParams, "params must be an object");
      return;
    }
    if (method == "initialize") return reply(id, initialize(params));
    if (method == "ping") return reply(id, ordered_json::object());
    if (method == "tools/list") {
      ordered_json list = ordered_json::array();
      for (const Tool& tool : tools_) list.push_back(describe(tool));
      return reply(id, {{"tools", std::move(list)}});
    }
    if (method == "tools/call") return call(id, params);
    fail(id, kMethodNotFound, "Method not found");
  }

  // Agrees on a protocol revision: a client asking for "2025-03-26" gets it back, while one asking
  // for an unknown revision, or for none, is offered the first in the list and may decide for
  // itself.
  ordered_json initialize(const json& params) {
    std::string asked = params.value("protocolVersion", json()).is_string() ? params["protocolVersion"].get<std::string>()
                                                                             : "";
    std::string version = kProtocolVersions[0];
    for (const char* known : kProtocolVersions) {
      if (asked == known) version = known;
    }
    return {{"protocolVersion", version},
            {"capabilities", {{"tools", {{"listChanged", false}}}}},
            {"serverInfo", {{"name", "tovra"}, {"title", "Tovra"}, {"version", std::string(programVersion())}}},
            {"instructions",
             "Tools of Tovra preview environments, with the user's saved sign-in. Environment names are lowercase "
             "letters, digits and dashes."}};
  }

  // The order matters: the tool is found and its arguments checked before the configuration is
  // read, the sign-in comes next, and only then does the call become cancellable and run.
  void call(const json& id, const json& params) {
    auto nameIt = params.find("name");
    const Tool* tool = nullptr;
    if (nameIt != params.end() && nameIt->is_string()) {
      for (const Tool& t : tools_) {
        if (t.name == nameIt->get<std::string>()) tool = &t;
      }
    }
    // A wrong tool name is a fault of the request and gets a JSON-RPC error; wrong arguments for a
    // known tool come back as a result the assistant can correct.
    if (tool == nullptr) {
      fail(id, kInvalidParams, "Unknown tool: " + (nameIt != params.end() && nameIt->is_string()
                                                       ? nameIt->get<std::string>()
                                                       : std::string("(no name)")));
      return;
    }
    json arguments = params.value("arguments", json::object());
    if (!arguments.is_object()) return reply(id, errorResult("arguments must be an object"));
    Invocation invocation = tool->invoke(arguments, session_);
    if (!invocation.refusal.empty()) return reply(id, errorResult(invocation.refusal));

    // A fresh reading of the configuration: the user may sign in while the
    // server runs.
    Session now(quietContext());
    now.globals = session_.globals;
    loadConfig(now);
    // validate_project reads only files and has network false, so it works without a sign-in.
    if (tool->network && !signedIn(now).ok()) return reply(id, errorResult("not signed in: run tovra login"));

    Call run;
    // Starts from the server's context to keep the working folder and the rest, then replaces
    // whatever could reach the real streams, the terminal or a browser. A stray byte on the real
    // output would break the protocol.
    run.ctx = session_.ctx;
    run.ctx.in = &run.in;
    run.ctx.out = &run.out;
    run.ctx.err = &run.err;
    run.ctx.stdinIsTerminal = run.ctx.stdoutIsTerminal = run.ctx.stderrIsTerminal = false;
    run.ctx.consoleFd = -1;
    run.ctx.openBrowser = [](const std::string&) {};
    // A new token for each call, shared with the channel, so a cancellation of one call leaves no
    // trace in the next.
    run.ctx.cancel = std::make_shared<net::CancelToken>();
    // Meaningful only for a deletion, where args is "down", the name and "--yes"; the other shapes
    // do not read it.
    run.subject = invocation.args.size() > 1 ? invocation.args[1] : "";
    std::vector<std::string> args = globalArgs();
    args.insert(args.end(), invocation.args.begin(), invocation.args.end());
    // result() parses the output of Object and List tools, so those must print JSON. Text is
    // passed on as printed, and a deletion's result is built from the name alone.
    if (tool->shape != Shape::Text && tool->shape != Shape::Deleted) args.push_back("--json");

    // The client withdrew the request while it was waiting in the queue: nothing is run and
    // nothing is answered.
    if (!startCall(id, run.ctx.cancel)) return;
    run.status = Execute(run.ctx, args);
    {
      // After this block the reader can no longer reach the token, so the check of cancelled()
      // that follows is final. A cancellation arriving later is queued and dropped as a
      // notification.
      std::lock_guard lock(channel_->mu);
      channel_->running = nullptr;
      channel_->cancel.reset();
    }
    // A withdrawn request is never answered.
    if (run.ctx.cancel->cancelled()) return;
    reply(id, result(*tool, run, now));
  }

  // Makes id the running call, withdrawn by cancel from now on; false when a
  // cancellation of it is already waiting among the lines read.
  bool startCall(const json& id, const std::shared_ptr<net::CancelToken>& cancel) {
    // The search and the registration share one lock, which leaves no gap: a cancellation was
    // either queued before and is found here, or it is read afterwards and finds the call
    // registered.
    std::lock_guard lock(channel_->mu);
    auto& lines = channel_->lines;
    for (auto it = lines.begin(); it != lines.end(); ++it) {
      if (auto withdrawn = cancelledId(*it); withdrawn && *withdrawn == id) {
        lines.erase(it);
        return false;
      }
    }
    channel_->running = id;
    channel_->cancel = cancel;
    return true;
  }

  // Turns a finished run into the tool's result. Secrets are hidden before anything is sent, and
  // every path that yields no usable content ends in an error result.
  ordered_json result(const Tool& tool, Call& run, const Session& now) {
    std::string out = run.out.str(), err = run.err.str();
    auto hideAll = [&now](std::string& text) {
      hide(text, now.config.Token, "[token]");
      hide(text, now.savedToken, "[token]");
      // The resolved path goes before the plain one. Where the plain path is the tail of the
      // resolved one, the other order would replace only that tail and leave the folders in front
      // of it readable.
      hide(text, resolvePath(now, configPath(now)), "[configuration file]");
      hide(text, configPath(now), "[configuration file]");
    };
    hideAll(err);
    // JSON is hidden in its strings, so that what is replaced never breaks it.
    if (tool.shape == Shape::Text) hideAll(out);
    // Remarks of a successful run go to the server's own error stream, away from the protocol.
    // Those of a failed run are kept as the first choice for the error text.
    if (!err.empty() && run.status == 0) *session_.ctx.err << err;
    ordered_json content;
    bool ok = run.status == 0;
    switch (tool.shape) {
      case Shape::Text:
        content = {{tool.member, out}};
        break;
      case Shape::Deleted:
        content = {{"name", run.subject}, {"deleted", true}};
        break;
      default: {
        ordered_json parsed = ordered_json::parse(out, nullptr, false);
        if (parsed.is_discarded()) hideAll(out);
        hideStrings(parsed, hideAll);
        // The folder check prints its report and fails for findings that are
        // errors: the report is the result.
        if (!parsed.is_discarded() && parsed.is_object() && tool.name == "validate_project") ok = true;
        // Leaves content null, which the test after the switch turns into an error result.
        if (!ok || parsed.is_discarded()) break;
        if (tool.shape == Shape::List) {
          // A command with nothing to list may print null, while the schema promises an array:
          // "null" for pods becomes {"pods": []}.
          content = {{tool.member, parsed.is_null() ? ordered_json::array() : std::move(parsed)}};
        } else {
          content = std::move(parsed);
        }
      }
    }
    if (!ok || content.is_null()) {
      std::string text = trimmed(err.empty() ? out : err);
      // Needed although err is hidden already: when err is empty the text is the raw output, and
      // output that parsed as JSON was hidden only in its parsed copy.
      hideAll(text);
      if (text.empty()) text = "the command failed without saying why";
      if (text.size() > kMcpMaxResultText) text = cut(text, kMcpMaxResultText, "[cut at 64 KiB]");
      return errorResult(text);
    }
    std::string text;
    if (tool.shape == Shape::Text) {
      text = out;
    } else {
      (void)format::AppendJSON(text, content, 2);
    }
    // The limit is measured on the text, whose indented JSON repeats the structured content. The
    // note names the arguments that would narrow the result, if the tool has such arguments.
    if (text.size() > kMcpMaxResultText) {
      std::string how = tool.narrow.empty() ? "ask for less" : "narrow it with " + tool.narrow;
      // A client rejects a tool with an output schema whose result lacks
      // structured content unless the result is an error: a cut result is one.
      return errorResult(cut(text, kMcpMaxResultText, "[cut at 64 KiB: " + how + "]"));
    }
    // The same data goes out twice, as text for clients that show only content and as structured
    // content for those that read the schema.
    return {{"content", textContent(text)}, {"structuredContent", std::move(content)}, {"isError", false}};
  }

  // The options of the server's own command line that each call passes on.
  std::vector<std::string> globalArgs() const {
    // Calls run as if typed anew, so the options the server was started with must be repeated.
    // Empty ones are left out, so that they do not stand as given but blank; the language is
    // always passed.
    const Globals& g = session_.globals;
    std::vector<std::string> args = {"--lang=" + session_.printer.Lang};
    if (!g.server.empty()) args.push_back("--server=" + g.server);
    if (!g.workspace.empty()) args.push_back("--workspace=" + g.workspace);
    if (!g.app.empty()) args.push_back("--app=" + g.app);
    if (!g.caFile.empty()) args.push_back("--ca-file=" + g.caFile);
    return args;
  }

  // The server's context with its messages going nowhere: the configuration
  // is read again for each call, and a fault in it was told at start.
  const Context& quietContext() {
    // The context and its stream are members, so they outlive the Session that call() builds from
    // them. The text gathered by the previous call is cleared here, or it would pile up for as
    // long as the server runs.
    quiet_ = session_.ctx;
    quiet_.err = &discard_;
    discard_.str("");
    return quiet_;
  }

  Session& session_;
  // Not changed after construction, which keeps the pointer that call() takes into it valid for
  // the whole run.
  std::vector<Tool> tools_;
  std::shared_ptr<Channel> channel_;
  Context quiet_;
  std::ostringstream discard_;
};

}  // namespace

// Blocks until the input ends and the queued lines are dealt with. Failures of single calls are
// told to the client and do not change the status returned.
Status ServeMcp(Session& session, bool allowChanges) {
  Server server(session, allowChanges);
  return server.serve();
}

std::unique_ptr<Command> mcpCmd(Session&) {
  // Shared because the flag parser gets a bare pointer to it while run needs the value later: the
  // copy held by run keeps it alive after this function returns.
  auto allowChanges = std::make_shared<bool>(false);
  auto cmd = std::make_unique<Command>(
      "mcp", Text{"Serve coding assistants as a Model Context Protocol tool server on standard input and output",
                  "خادم أدوات \u2066Model Context Protocol\u2069 للمساعدات البرمجية عبر الدخل والخرج القياسيين"});
  cmd->longHelp = {
      "Speaks the Model Context Protocol (JSON-RPC, one message a line) on standard input and output, with your "
      "saved sign-in. The tools read environments (list, status, pods, logs, variables) and check the tovra folder "
      "of a repository inside the working folder. With --allow-changes the assistant may also create, sync, "
      "extend and delete environments; its client asks you before a deletion. Secrets, sign-in and the terminal "
      "are never tools.\n"
      "\n"
      "Register it with your assistant as a server started by the command:\n"
      "  {\"command\": \"tovra\", \"args\": [\"mcp\"]}",
      "يتحدث بروتوكول \u2066Model Context Protocol\u2069 (\u2066JSON-RPC\u2069، رسالة في كل سطر) عبر الدخل والخرج "
      "القياسيين، بتسجيل دخولك المحفوظ. تقرأ أدواته البيئات (القائمة والحالة ووحدات \u2066Pod\u2069 والسجلات "
      "والمتغيرات) وتفحص مجلد \u2066tovra\u2069 في مستودع داخل مجلد العمل. ومع \u2066--allow-changes\u2069 يستطيع "
      "المساعد أيضًا إنشاء البيئات ومزامنتها وتمديدها وحذفها، ويسألك عميله قبل أي حذف. الأسرار وتسجيل الدخول "
      "وواجهة الأوامر ليست أدوات أبدًا.\n"
      "\n"
      "سجّله لدى مساعدك خادمًا يبدأ بالأمر:\n"
      "  {\"command\": \"tovra\", \"args\": [\"mcp\"]}"};
  cmd->examples = {
      {{"Let an assistant read your environments", "اسمح لمساعد بقراءة بيئاتك"}, "tovra mcp"},
      {{"Let it create and delete them too", "واسمح له بإنشائها وحذفها أيضًا"}, "tovra mcp --allow-changes"},
  };
  cmd->args(ArgRule::None);
  cmd->boolFlag(allowChanges.get(), "allow-changes", "",
                {"offer the tools that create, sync, extend and delete environments",
                 "اعرض الأدوات التي تنشئ البيئات وتزامنها وتمددها وتحذفها"});
  // The value is read when the command runs, not when it is built, since the flags have not been
  // parsed at that point.
  cmd->run = [allowChanges](Session& session, const std::vector<std::string>&) {
    return ServeMcp(session, *allowChanges);
  };
  return cmd;
}

}  // namespace tovra::cmd
