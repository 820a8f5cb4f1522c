// The answers behind the shells' completion scripts: `tovra __complete WORD...`
// names what may stand in the last word, one candidate a line with a tab and
// a description, and a last line ":N" of directives for the script. Whatever
// goes wrong, it answers with the directive line alone: a completion never
// shows an error.
#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>

#include "internal/client/client.h"
#include "internal/client/records.h"
#include "internal/cmd/env.h"
#include "internal/cmd/root.h"
#include "internal/net/http.h"

namespace tovra::cmd {
namespace {

// Directive bits, as the scripts read them. With none set the shell adds its
// own file names when no candidate fits. The scripts also honour 2, no space
// after the word.
constexpr int kNoFiles = 4;       // no file names
constexpr int kFoldersOnly = 16;  // folder names only

// The longest one completion may take, the server's answer included, and
// the most of that answer it reads: a Tab must never hang.
constexpr std::chrono::milliseconds kServerLimit{2000};
constexpr std::size_t kMaxAnswer = 1024 * 1024;
// The most candidates offered; more would flood the shell.
constexpr std::size_t kMaxCandidates = 1000;

using Clock = std::chrono::system_clock;

struct Candidate {
  std::string word, description;
};

struct Answer {
  std::vector<Candidate> candidates;
  int directive = kNoFiles;
};

// A name the server gave, offered only when the shell can insert it as it
// stands: anything that a shell could read as more than a word is left out.
bool plainName(std::string_view name) {
  if (name.empty() || name.front() == '-' || name.size() > 253) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

// A description the server gave, as one line of printable ASCII.
std::string plainText(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (out.size() >= 80) break;
    out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : ' ';
  }
  return out;
}

// The platform as the commands reach it, but with the short limit and with
// every warning and fault kept off the screen.
class Server {
 public:
  Server(const Session& session, const Reading& line, Clock::time_point deadline)
      : ctx_(quiet(session.ctx, sink_, deadline)), quiet_(ctx_), deadline_(deadline) {
    quiet_.globals.server = line.value("server");
    quiet_.globals.workspace = line.value("workspace");
    quiet_.globals.app = line.value("app");
    quiet_.globals.caFile = line.value("ca-file");
    loadConfig(quiet_);
  }

  // Runs ask with the client; false on any failure or when the time is up.
  template <class Ask>
  bool call(Ask ask) {
    auto c = api(quiet_);
    if (!c.ok()) return false;
    c->MaxAnswer = kMaxAnswer;
    return ask(*c).ok() && !late();
  }
  // Reads GET path into what Do fills.
  template <class... Into>
  bool get(const std::string& path, Into&&... into) {
    return call([&](client::Client& c) { return c.Do("GET", path, nullptr, std::forward<Into>(into)...); });
  }

  // Whether the time for the whole completion is up.
  bool late() const { return quiet_.ctx.now() >= deadline_; }

  const std::string& workspace() const { return quiet_.config.Workspace; }

 private:
  static Context quiet(const Context& outer, std::ostream& sink, Clock::time_point deadline) {
    Context ctx = outer;
    ctx.out = &sink;
    ctx.err = &sink;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - outer.now());
    ctx.requestTimeout = std::clamp(left, std::chrono::milliseconds(1), outer.requestTimeout);
    return ctx;
  }

  std::ostringstream sink_;
  Context ctx_;
  Session quiet_;
  Clock::time_point deadline_;
};

// The environments `list` shows by default.
std::vector<Candidate> environments(Server& server) {
  std::vector<Candidate> out;
  bool read = server.call([&](client::Client& c) -> Status {
    TOVRA_ASSIGN_OR_RETURN(client::json list, environmentList(c, server.workspace(), "mine"));
    TOVRA_TRY(eachEnvironment(list, [&out](client::Environment&& e) {
      if (!plainName(e.Name)) return;
      std::string about = e.Application.empty() ? e.Phase : e.Application + ", " + e.Phase;
      out.push_back({e.Name, plainText(about)});
    }));
    return OkStatus();
  });
  if (!read) return {};
  return out;
}

std::vector<Candidate> services(Server& server, const std::string& environment) {
  client::Environment env;
  if (!server.get(environmentPath(server.workspace(), environment), env, "environment") || !env.Services) return {};
  std::vector<Candidate> out;
  for (const auto& s : *env.Services) {
    if (plainName(s.Name)) out.push_back({s.Name, plainText(s.Ready ? "ready" : "not ready")});
  }
  return out;
}

// What may stand for a value of that kind and those choices.
Answer offer(const Session& session, const Reading& line, Kind kind, const std::vector<Choice>& choices,
             Clock::time_point deadline) {
  Answer a;
  for (const Choice& c : choices) a.candidates.push_back({std::string(c.word), std::string(c.about)});
  switch (kind) {
    case Kind::Text:
      break;
    case Kind::File:
      a.directive = 0;
      break;
    case Kind::Folder:
      a.directive = kFoldersOnly;
      break;
    case Kind::Environment: {
      Server server(session, line, deadline);
      a.candidates = environments(server);
      break;
    }
    case Kind::Service:
      if (!line.args.empty()) {
        Server server(session, line, deadline);
        a.candidates = services(server, line.args.front());
      }
      break;
  }
  return a;
}

// The positional word at line.args.size(): only the first has a kind.
Answer positional(const Session& session, const Reading& line, Clock::time_point deadline) {
  const Command& command = *line.command;
  if (command.rule == ArgRule::None || command.rule == ArgRule::Group ||
      ((command.rule == ArgRule::Exactly || command.rule == ArgRule::AtMost) &&
       static_cast<int>(line.args.size()) >= command.argCount)) {
    return Answer{};
  }
  if (!line.args.empty()) return Answer{};
  return offer(session, line, command.argKind, command.argChoices, deadline);
}

// The words that name the command's children, as help lists them.
std::vector<Candidate> commandWords(const Command& command) {
  std::vector<Candidate> out;
  for (const Command* child : sortedChildren(command)) out.push_back({child->name(), std::string(child->shortHelp.en)});
  return out;
}

Answer answer(const Session& session, const Command& root, const std::vector<std::string>& words,
              Clock::time_point deadline) {
  const std::string current = words.empty() ? "" : words.back();
  Reading line = ReadLine(root, std::vector<std::string>(words.begin(), words.end() - (words.empty() ? 0 : 1)));
  const Command& command = *line.command;

  if (line.pending) return offer(session, line, line.pending->kind, line.pending->choices, deadline);
  if (!line.dashes && current.starts_with("-")) {
    Answer a;
    if (auto eq = current.find('='); current.starts_with("--") && eq != std::string::npos) {
      const std::string_view name = std::string_view(current).substr(2, eq - 2);
      const auto flags = FlagsOf(command);
      auto flag = std::find_if(flags.begin(), flags.end(), [&](const Flag* f) { return f->name == name; });
      if (flag == flags.end() || (*flag)->typeName().empty()) return a;
      a = offer(session, line, (*flag)->kind, (*flag)->choices, deadline);
      for (auto& c : a.candidates) c.word = current.substr(0, eq + 1) + c.word;
      return a;
    }
    for (const Flag* flag : FlagsOf(command)) {
      if (flag->hidden) continue;
      a.candidates.push_back({"--" + flag->name, std::string(flag->help.en)});
      if (!flag->shorthand.empty() && !current.starts_with("--")) {
        a.candidates.push_back({"-" + flag->shorthand, std::string(flag->help.en)});
      }
    }
    return a;
  }
  if (command.name() == "help" && command.parent() == &root) {
    // help takes a command path.
    Reading topic = ReadLine(root, line.args);
    Answer a;
    if (topic.args.empty()) a.candidates = commandWords(*topic.command);
    return a;
  }
  Answer a = positional(session, line, deadline);
  if (line.args.empty() && !line.dashes) {
    std::vector<Candidate> children = commandWords(command);
    a.candidates.insert(a.candidates.begin(), children.begin(), children.end());
  }
  return a;
}

// One line, so that no description breaks the answer's form.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return text;
}

}  // namespace

std::unique_ptr<Command> completeCmd(Command& root) {
  auto cmd = std::make_unique<Command>("__complete [words...]", "Name what may complete the last word");
  cmd->hidden = true;
  cmd->skipPreRun = true;
  cmd->rawArgs = true;
  cmd->run = [&root](Session& session, const std::vector<std::string>& words) -> Status {
    Answer a;
    try {
      a = answer(session, root, words, session.ctx.now() + kServerLimit);
    } catch (const std::exception&) {
      a = Answer{};
    }
    const std::string current = words.empty() ? "" : words.back();
    std::string text;
    std::size_t offered = 0;
    for (const auto& c : a.candidates) {
      if (!c.word.starts_with(current)) continue;
      if (++offered > kMaxCandidates) break;
      text += oneLine(c.word);
      if (!c.description.empty()) text += "\t" + oneLine(c.description);
      text += "\n";
    }
    text += ":" + std::to_string(a.directive) + "\n";
    *session.ctx.out << text;
    return OkStatus();
  };
  return cmd;
}

}  // namespace tovra::cmd
