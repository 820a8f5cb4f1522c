#include "internal/cmd/command.h"

#include "internal/format/duration.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <map>
#include <sstream>

namespace tovra::cmd {

std::string Flag::typeName() const {
  switch (target.index()) {
    case 0: return duration ? "duration" : "string";
    case 1: return "";
    case 2: return "stringArray";
    default: return "int";
  }
}

Command::Command(std::string u, std::string s) : use(std::move(u)), shortHelp(std::move(s)) {}

std::string Command::name() const { return use.substr(0, use.find(' ')); }

std::string Command::path() const { return parent_ ? parent_->path() + " " + name() : name(); }

Command& Command::add(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

Command* Command::find(std::string_view word) const {
  for (const auto& child : children_) {
    if (child->name() == word) return child.get();
    if (std::find(child->aliases.begin(), child->aliases.end(), word) != child->aliases.end()) return child.get();
  }
  return nullptr;
}

void Command::stringFlag(std::string* target, std::string n, std::string shorthand, std::string defaultValue,
                         std::string help) {
  *target = defaultValue;
  flags.push_back({std::move(n), std::move(shorthand), std::move(help), std::move(defaultValue), false, target});
}

void Command::boolFlag(bool* target, std::string n, std::string shorthand, std::string help) {
  *target = false;
  flags.push_back({std::move(n), std::move(shorthand), std::move(help), "", false, target});
}

void Command::stringsFlag(std::vector<std::string>* target, std::string n, std::string shorthand, std::string help) {
  target->clear();
  flags.push_back({std::move(n), std::move(shorthand), std::move(help), "", false, target});
}

void Command::durationFlag(std::string* target, std::string n, std::string shorthand, std::string defaultValue,
                           std::string help) {
  stringFlag(target, std::move(n), std::move(shorthand), std::move(defaultValue), std::move(help));
  flags.back().duration = true;
}

void Command::intFlag(int* target, std::string n, std::string shorthand, int defaultValue, std::string help) {
  *target = defaultValue;
  flags.push_back({std::move(n), std::move(shorthand), std::move(help),
                   defaultValue ? std::to_string(defaultValue) : "", false, target});
}

namespace {

std::string optionName(const Flag& flag) {
  std::string names = "--" + flag.name;
  if (!flag.shorthand.empty()) names = "-" + flag.shorthand + "," + names;
  return names;
}

// Switches and numbers reach the parser library as text and are read here, so
// that a bad value is refused in the program's own words.
struct Typed {
  const Flag* flag;
  CLI::Option* option;
  std::vector<std::string> texts;  // every value given, the last one counts
};

struct Tree {
  std::map<const CLI::App*, Command*> commands;
  std::map<const Command*, std::vector<std::string>*> args;
  std::vector<std::unique_ptr<std::vector<std::string>>> storage;
  std::vector<std::unique_ptr<Typed>> typed;
};

void registerFlag(CLI::App& app, const Flag& flag, Tree& tree) {
  std::string names = optionName(flag);
  std::visit(
      [&](auto* target) {
        using T = std::remove_pointer_t<decltype(target)>;
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int>) {
          auto& typed = *tree.typed.emplace_back(std::make_unique<Typed>(Typed{&flag, nullptr, {}}));
          // A bare switch gives the text "true".
          typed.option = std::is_same_v<T, bool> ? app.add_flag(names, typed.texts) : app.add_option(names, typed.texts);
          typed.option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
          if constexpr (std::is_same_v<T, int>) typed.option->allow_extra_args(false);
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          app.add_option(names, *target)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        } else {
          app.add_option(names, *target);
        }
      },
      flag.target);
}

Error invalidArgument(const std::string& text, const Flag& flag, const std::string& why) {
  return Error("invalid argument \"" + text + "\" for \"--" + flag.name + "\" flag: " + why);
}

// The words a switch accepts, as strconv.ParseBool reads them.
std::optional<bool> readSwitch(const std::string& text) {
  for (const char* yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == yes) return true;
  }
  for (const char* no : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

Status readNumber(const std::string& text, const Flag& flag, int& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  long long value = 0;
  auto [at, error] = std::from_chars(begin, end, value);
  if (text.empty() || error == std::errc::invalid_argument || at != end) {
    return invalidArgument(text, flag, "not a whole number");
  }
  if (error == std::errc::result_out_of_range || value < std::numeric_limits<int>::min() ||
      value > std::numeric_limits<int>::max()) {
    return invalidArgument(text, flag, "out of range");
  }
  out = static_cast<int>(value);
  return OkStatus();
}

// Fills the targets of the switches and numbers that were given.
Status readTyped(const Tree& tree) {
  for (const auto& typed : tree.typed) {
    if (typed->option->count() == 0 || typed->texts.empty()) continue;
    const std::string& text = typed->texts.back();
    if (auto* flag = std::get_if<bool*>(&typed->flag->target)) {
      auto value = readSwitch(text);
      if (!value) return invalidArgument(text, *typed->flag, "not true or false");
      **flag = *value;
    } else {
      TOVRA_TRY(readNumber(text, *typed->flag, *std::get<int*>(typed->flag->target)));
    }
  }
  return OkStatus();
}

// A switch or a number given an empty text after "=" ("--yes=", "--tail=")
// would read as the bare switch or fail in the library's words; both are
// refused before parsing. A shorthand with "=" ("-y=false") is spelled out as
// its long name, which the library reads.
Status normalize(const Command& root, const Flag& version, std::vector<std::string>& args) {
  std::map<std::string, const Flag*> byName{{version.name, &version}}, byShorthand{{version.shorthand, &version}};
  auto collect = [&](auto& self, const Command& command) -> void {
    for (const auto* list : {&command.flags, &command.persistentFlags}) {
      for (const auto& flag : *list) {
        byName.emplace(flag.name, &flag);
        if (!flag.shorthand.empty()) byShorthand.emplace(flag.shorthand, &flag);
      }
    }
    for (const auto& child : command.children()) self(self, *child);
  };
  collect(collect, root);
  for (auto& word : args) {
    if (word == "--") break;
    if (word.starts_with("---")) return Error("bad flag syntax: " + word);
    if (word.starts_with("-h=")) word = "--help" + word.substr(2);
    auto eq = word.find('=');
    if (eq == std::string::npos || word.size() < 2 || word.front() != '-') continue;
    const Flag* flag = nullptr;
    if (word.starts_with("--")) {
      auto it = byName.find(word.substr(2, eq - 2));
      if (it != byName.end()) flag = it->second;
    } else if (eq == 2) {
      auto it = byShorthand.find(word.substr(1, 1));
      if (it == byShorthand.end()) continue;
      flag = it->second;
      word = "--" + flag->name + word.substr(eq);
      eq = word.find('=');
    }
    if (flag == nullptr || eq + 1 != word.size()) continue;
    if (std::holds_alternative<bool*>(flag->target) || std::holds_alternative<int*>(flag->target)) {
      return invalidArgument("", *flag, std::holds_alternative<bool*>(flag->target) ? "not true or false"
                                                                                    : "not a whole number");
    }
  }
  return OkStatus();
}

void build(CLI::App& app, Command& command, Tree& tree) {
  tree.commands[&app] = &command;
  app.allow_extras();
  app.require_subcommand(0, 1);
  for (const auto& flag : command.flags) registerFlag(app, flag, tree);
  for (const auto& flag : command.persistentFlags) registerFlag(app, flag, tree);
  auto& args = *tree.storage.emplace_back(std::make_unique<std::vector<std::string>>());
  tree.args[&command] = &args;
  app.add_option("args", args);
  for (const auto& child : command.children()) {
    CLI::App* sub = app.add_subcommand(child->name(), child->shortHelp);
    for (const auto& alias : child->aliases) sub->alias(alias);
    build(*sub, *child, tree);
  }
}

std::vector<std::pair<CLI::App*, Command*>> chain(CLI::App& root, Tree& tree) {
  std::vector<std::pair<CLI::App*, Command*>> out{{&root, tree.commands[&root]}};
  for (CLI::App* app = &root;;) {
    auto subs = app->get_subcommands();
    if (subs.empty()) break;
    app = subs.front();
    out.emplace_back(app, tree.commands[app]);
  }
  return out;
}

size_t distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

Error unknownCommand(const Command& command, const std::string& word) {
  std::string message = "unknown command \"" + word + "\" for \"" + command.path() + "\"";
  std::vector<std::string> suggestions;
  for (const auto& child : command.children()) {
    std::string n = child->name();
    if (distance(word, n) <= 2 || (word.size() >= 2 && n.starts_with(word))) suggestions.push_back(n);
  }
  if (!suggestions.empty()) {
    message += "\n\nDid you mean this?";
    for (const auto& s : suggestions) message += "\n\t" + s;
  }
  return Error(message);
}

Error unknownFlag(const std::string& word) {
  // "-=1", "--=x": no flag name at all.
  if (word[1] == '=' || (word.starts_with("--") && (word.size() == 2 || word[2] == '=' || word[2] == '-'))) {
    return Error("bad flag syntax: " + word);
  }
  if (word.starts_with("--")) return Error("unknown flag: " + word.substr(0, word.find('=')));
  return Error("unknown shorthand flag: '" + word.substr(1, 1) + "' in " + word);
}

// The library's failures in the program's words. Values are all read as text
// (see readTyped), so what is left is a flag without its value.
Error parseError(const CLI::ParseError& e) {
  std::string what = e.what();
  // "--server: 1 required TEXT missing" and the like.
  auto colon = what.find(':');
  if (colon != std::string::npos && what.starts_with("-")) {
    return Error("flag needs an argument: " + what.substr(0, colon));
  }
  return Error("cannot read the command line: " + what);
}

}  // namespace

Result<Parsed> Parse(Command& root, const std::vector<std::string>& args) {
  CLI::App app(root.shortHelp, root.name());
  app.set_help_flag("-h,--help");
  app.fallthrough();
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  bool version = false;
  const Flag versionFlag{"version", "v", "", "", false, &version};
  Tree tree;
  registerFlag(app, versionFlag, tree);
  build(app, root, tree);

  Parsed parsed;
  std::vector<std::string> line = args;
  TOVRA_TRY(normalize(root, versionFlag, line));
  std::vector<std::string> reversed(line.rbegin(), line.rend());
  try {
    app.parse(std::move(reversed));
  } catch (const CLI::CallForHelp&) {
    parsed.help = true;
  } catch (const CLI::ParseError& e) {
    return parseError(e);
  }

  if (!parsed.help) TOVRA_TRY(readTyped(tree));
  auto found = chain(app, tree);
  parsed.command = found.back().second;
  parsed.args = *tree.args[parsed.command];

  // A word before a command word names no command of its parent.
  for (size_t i = 0; i + 1 < found.size(); ++i) {
    const auto& words = *tree.args[found[i].second];
    if (!words.empty()) return unknownCommand(*found[i].second, words.front());
  }
  for (const auto& [sub, command] : found) {
    for (const auto& word : sub->remaining()) {
      if (word != "--" && word.size() > 1 && word.front() == '-') return unknownFlag(word);
    }
  }
  for (const auto& [sub, command] : found) {
    for (const auto& flag : command->flags) {
      if (!flag.duration) continue;
      const std::string& text = *std::get<std::string*>(flag.target);
      if (auto d = format::ParseDuration(text); !d.ok()) {
        return Error("invalid argument \"" + text + "\" for \"--" + flag.name + "\" flag: " + d.error().message());
      }
    }
  }
  if (version) {
    // The version switch belongs to the root alone.
    if (parsed.command != &root) {
      bool longForm = std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return a == "--version" || a.starts_with("--version=");
      });
      return unknownFlag(longForm ? "--version" : "-v");
    }
    parsed.version = true;
  }
  return parsed;
}

Status CheckArgs(const Command& command, const std::vector<std::string>& args) {
  int n = static_cast<int>(args.size());
  char buffer[96];
  switch (command.rule) {
    case ArgRule::Any:
      return OkStatus();
    case ArgRule::Group:
    case ArgRule::None:
      if (n > 0) return unknownCommand(command, args.front());
      return OkStatus();
    case ArgRule::Exactly:
      if (n == command.argCount) return OkStatus();
      std::snprintf(buffer, sizeof buffer, "accepts %d arg(s), received %d", command.argCount, n);
      return Error(buffer);
    case ArgRule::AtMost:
      if (n <= command.argCount) return OkStatus();
      std::snprintf(buffer, sizeof buffer, "accepts at most %d arg(s), received %d", command.argCount, n);
      return Error(buffer);
    case ArgRule::AtLeast:
      if (n >= command.argCount) return OkStatus();
      std::snprintf(buffer, sizeof buffer, "requires at least %d arg(s), only received %d", command.argCount, n);
      return Error(buffer);
  }
  return OkStatus();
}

std::vector<const Command*> sortedChildren(const Command& command) {
  std::vector<const Command*> out;
  for (const auto& child : command.children()) {
    if (!child->hidden) out.push_back(child.get());
  }
  std::sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return out;
}

std::string flagDefault(const Flag& flag) {
  if (flag.defaultText.empty()) return "";
  if (flag.target.index() == 0 && !flag.duration) return " (default \"" + flag.defaultText + "\")";
  return " (default " + flag.defaultText + ")";
}

namespace {

const Command& rootOf(const Command& command) {
  const Command* c = &command;
  while (c->parent()) c = c->parent();
  return *c;
}

void writeFlags(std::ostream& out, const std::vector<Flag>& flags) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& flag : flags) {
    if (flag.hidden) continue;
    std::string left = flag.shorthand.empty() ? "      --" + flag.name : "  -" + flag.shorthand + ", --" + flag.name;
    if (auto type = flag.typeName(); !type.empty()) left += " " + type;
    rows.emplace_back(left, flag.help + flagDefault(flag));
  }
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  for (const auto& [left, right] : rows) out << left << std::string(width - left.size() + 3, ' ') << right << "\n";
}

std::vector<Flag> helpAndVersion(const Command& command) {
  static bool unused = false;
  std::vector<Flag> out{{"help", "h", "help for " + command.name(), "", false, &unused}};
  if (!command.parent()) out.push_back({"version", "v", "version for " + command.name(), "", false, &unused});
  return out;
}

}  // namespace

std::string Help(const Command& command) {
  std::ostringstream out;
  out << (command.longHelp.empty() ? command.shortHelp : command.longHelp) << "\n\n";
  out << "Usage:\n";
  std::string parentPath = command.parent() ? command.parent()->path() + " " : "";
  if (command.runnable()) out << "  " << parentPath << command.use << " [flags]\n";
  if (!command.children().empty()) out << "  " << command.path() << " [command]\n";
  if (!command.aliases.empty()) {
    out << "\nAliases:\n  " << command.name();
    for (const auto& alias : command.aliases) out << ", " << alias;
    out << "\n";
  }
  if (!command.children().empty()) {
    out << "\nAvailable Commands:\n";
    size_t width = 0;
    for (const auto* child : sortedChildren(command)) width = std::max(width, child->name().size());
    for (const auto* child : sortedChildren(command)) {
      out << "  " << child->name() << std::string(width - child->name().size() + 3, ' ') << child->shortHelp << "\n";
    }
  }
  std::vector<Flag> local = command.flags;
  for (const auto& flag : command.persistentFlags) local.push_back(flag);
  for (const auto& flag : helpAndVersion(command)) local.push_back(flag);
  std::sort(local.begin(), local.end(), [](const Flag& a, const Flag& b) { return a.name < b.name; });
  out << "\nFlags:\n";
  writeFlags(out, local);
  if (command.parent()) {
    std::vector<Flag> global = rootOf(command).persistentFlags;
    std::sort(global.begin(), global.end(), [](const Flag& a, const Flag& b) { return a.name < b.name; });
    out << "\nGlobal Flags:\n";
    writeFlags(out, global);
  }
  if (!command.children().empty()) {
    out << "\nUse \"" << command.path() << " [command] --help\" for more information about a command.\n";
  }
  return out.str();
}

}  // namespace tovra::cmd
