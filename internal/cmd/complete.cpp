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

// What the words before the last one say.
struct Line {
  const Command* command = nullptr;
  std::vector<std::string> args;              // positional words
  std::vector<std::pair<std::string, std::string>> values;  // flag name, value as given
  const Flag* pending = nullptr;              // the flag the last word is the value of
  bool dashes = false;                        // "--" was given: no more flags
};

const Flag kHelp{"help", "h", "help for this command", "", false, static_cast<bool*>(nullptr)};
const Flag kVersion{"version", "v", "version for tovra", "", false, static_cast<bool*>(nullptr)};

// Every flag the command takes: its own, those its ancestors pass down, help,
// and the version switch on the root.
std::vector<const Flag*> flagsOf(const Command& command) {
  std::vector<const Flag*> flags;
  for (const auto& flag : command.flags) flags.push_back(&flag);
  for (const Command* c = &command; c; c = c->parent()) {
    for (const auto& flag : c->persistentFlags) flags.push_back(&flag);
  }
  flags.push_back(&kHelp);
  if (!command.parent()) flags.push_back(&kVersion);
  return flags;
}

const Flag* findFlag(const Command& command, std::string_view name, bool shortName) {
  for (const Flag* flag : flagsOf(command)) {
    if ((shortName ? flag->shorthand : flag->name) == name) return flag;
  }
  return nullptr;
}

bool takesValue(const Flag& flag) { return !flag.typeName().empty(); }

Line read(const Command& root, const std::vector<std::string>& words) {
  Line line;
  line.command = &root;
  for (const std::string& word : words) {
    if (line.pending) {
      line.values.emplace_back(line.pending->name, word);
      line.pending = nullptr;
    } else if (!line.dashes && word == "--") {
      line.dashes = true;
    } else if (!line.dashes && word.starts_with("--")) {
      auto eq = word.find('=');
      const Flag* flag = findFlag(*line.command, std::string_view(word).substr(2, eq - 2), false);
      if (!flag || !takesValue(*flag)) continue;
      if (eq == std::string::npos) {
        line.pending = flag;
      } else {
        line.values.emplace_back(flag->name, word.substr(eq + 1));
      }
    } else if (!line.dashes && word.size() > 1 && word.front() == '-') {
      // A cluster of short switches; the first that takes a value takes the
      // rest of the word, or the next word.
      for (std::size_t i = 1; i < word.size(); ++i) {
        const Flag* flag = findFlag(*line.command, std::string_view(word).substr(i, 1), true);
        if (!flag) break;
        if (!takesValue(*flag)) continue;
        if (i + 1 < word.size()) {
          line.values.emplace_back(flag->name, word.substr(i + 1));
        } else {
          line.pending = flag;
        }
        break;
      }
    } else if (const Command* child = line.args.empty() && !line.dashes ? line.command->find(word) : nullptr;
               child && !child->hidden) {
      line.command = child;
    } else {
      line.args.push_back(word);
    }
  }
  return line;
}

std::string valueOf(const Line& line, std::string_view name) {
  std::string value;
  for (const auto& [flag, given] : line.values) {
    if (flag == name) value = given;
  }
  return value;
}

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
  Server(const Session& session, const Line& line, Clock::time_point deadline)
      : ctx_(quiet(session.ctx, sink_, deadline)), quiet_(ctx_), deadline_(deadline) {
    quiet_.globals.server = valueOf(line, "server");
    quiet_.globals.workspace = valueOf(line, "workspace");
    quiet_.globals.app = valueOf(line, "app");
    quiet_.globals.caFile = valueOf(line, "ca-file");
    loadConfig(quiet_);
  }

  // Reads GET path into what Do fills; false on any failure.
  template <class... Into>
  bool get(const std::string& path, Into&&... into) {
    auto c = api(quiet_);
    if (!c.ok()) return false;
    c->MaxAnswer = kMaxAnswer;
    return c->Do("GET", path, nullptr, std::forward<Into>(into)...).ok() && !late();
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
  std::string path = "/environments?scope=mine";
  if (!server.workspace().empty()) path += "&workspace=" + net::QueryEscape(server.workspace());
  client::json answer;
  if (!server.get(path, &answer) || answer.is_null()) return {};
  client::json wrapper = {{"environments", answer}};
  client::Reader r(wrapper, "answer");
  std::optional<std::vector<client::Environment>> list;
  r.list("environments", list, [](client::Reader& er, client::Environment& e) { client::read(er, e); });
  if (!r.status().ok() || !list || server.late()) return {};
  std::vector<Candidate> out;
  for (const auto& e : *list) {
    if (!plainName(e.Name)) continue;
    std::string about = e.Application.empty() ? e.Phase : e.Application + ", " + e.Phase;
    out.push_back({e.Name, plainText(about)});
  }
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

std::vector<Candidate> fixed(std::initializer_list<Candidate> list) { return list; }

// The values of a flag's option.
Answer flagValues(const Session& session, const Line& line, const Flag& flag, Clock::time_point deadline) {
  Answer a;
  if (flag.name == "lang") {
    a.candidates = fixed({{"en", "English"}, {"ar", "Arabic"}});
  } else if (flag.name == "scope" && line.command->name() == "list") {
    a.candidates = fixed({{"mine", "your environments"},
                          {"shared", "environments shared with you"},
                          {"team", "the workspace's environments"},
                          {"all", "every environment you may see"}});
  } else if (flag.name == "format" && line.command->name() == "validate") {
    a.candidates = fixed({{"text", "the report for people"},
                          {"json", "the report for programs"},
                          {"github", "GitHub Actions annotations"},
                          {"sarif", "a SARIF 2.1.0 log for code scanning"}});
  } else if (flag.name == "ca-file") {
    a.directive = 0;
  } else if (flag.name == "service" && !line.args.empty()) {
    Server server(session, line, deadline);
    a.candidates = services(server, line.args.front());
  }
  return a;
}

// Whether the command is one of these, each named by its words under the root.
bool commandIs(const Command& command, std::initializer_list<std::string_view> paths) {
  const std::string path = command.path();
  const std::string_view words = std::string_view(path).substr(std::min(path.size(), path.find(' ') + 1));
  return std::any_of(paths.begin(), paths.end(), [&](std::string_view p) { return words == p; });
}

// The positional word at line.args.size().
Answer positional(const Session& session, const Line& line, Clock::time_point deadline) {
  Answer a;
  const Command& command = *line.command;
  if (command.rule == ArgRule::None || command.rule == ArgRule::Group ||
      ((command.rule == ArgRule::Exactly || command.rule == ArgRule::AtMost) &&
       static_cast<int>(line.args.size()) >= command.argCount)) {
    return a;
  }
  if (!line.args.empty()) return a;
  if (commandIs(command, {"status", "down", "extend", "sync", "logs", "terminal", "agent", "env"})) {
    Server server(session, line, deadline);
    a.candidates = environments(server);
  } else if (commandIs(command, {"validate", "init"})) {
    a.directive = kFoldersOnly;
  } else if (commandIs(command, {"completion"})) {
    a.candidates = fixed({{"bash", ""}, {"zsh", ""}, {"fish", ""}});
  } else if (commandIs(command, {"config set"})) {
    a.candidates = fixed({{"workspace", "the workspace (team) commands use"},
                          {"application", "the application commands use"},
                          {"server", "the Tovra address"}});
  }
  return a;
}

Answer answer(const Session& session, const Command& root, const std::vector<std::string>& words,
              Clock::time_point deadline) {
  const std::string current = words.empty() ? "" : words.back();
  Line line = read(root, std::vector<std::string>(words.begin(), words.end() - (words.empty() ? 0 : 1)));
  const Command& command = *line.command;

  if (line.pending) return flagValues(session, line, *line.pending, deadline);
  if (!line.dashes && current.starts_with("-")) {
    Answer a;
    if (auto eq = current.find('='); current.starts_with("--") && eq != std::string::npos) {
      const Flag* flag = findFlag(command, std::string_view(current).substr(2, eq - 2), false);
      if (!flag || !takesValue(*flag)) return a;
      a = flagValues(session, line, *flag, deadline);
      for (auto& c : a.candidates) c.word = current.substr(0, eq + 1) + c.word;
      return a;
    }
    for (const Flag* flag : flagsOf(command)) {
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
    Line topic = read(root, line.args);
    Answer a;
    if (topic.args.empty()) {
      for (const Command* child : sortedChildren(*topic.command)) a.candidates.push_back({child->name(), std::string(child->shortHelp.en)});
    }
    return a;
  }
  Answer a = positional(session, line, deadline);
  if (line.args.empty() && !line.dashes) {
    std::vector<Candidate> words;
    for (const Command* child : sortedChildren(command)) words.push_back({child->name(), std::string(child->shortHelp.en)});
    a.candidates.insert(a.candidates.begin(), words.begin(), words.end());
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
