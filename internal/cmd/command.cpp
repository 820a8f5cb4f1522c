#include "internal/cmd/command.h"

#include "internal/format/duration.h"
#include "internal/format/quote.h"
#include "internal/format/suggest.h"
#include "internal/format/utf8.h"
#include "internal/ui/catalog.h"
#include "internal/ui/printer.h"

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

Command::Command(std::string u, Text s) : use(std::move(u)), shortHelp(s) {}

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

Flag& Command::stringFlag(std::string* target, std::string n, std::string shorthand, std::string defaultValue,
                          Text help) {
  *target = defaultValue;
  return flags.emplace_back(Flag{std::move(n), std::move(shorthand), help, std::move(defaultValue), false, target});
}

Flag& Command::boolFlag(bool* target, std::string n, std::string shorthand, Text help, bool defaultValue) {
  *target = defaultValue;
  return flags.emplace_back(Flag{std::move(n), std::move(shorthand), help, defaultValue ? "true" : "", false, target});
}

Flag& Command::stringsFlag(std::vector<std::string>* target, std::string n, std::string shorthand, Text help) {
  target->clear();
  return flags.emplace_back(Flag{std::move(n), std::move(shorthand), help, "", false, target});
}

Flag& Command::durationFlag(std::string* target, std::string n, std::string shorthand, std::string defaultValue,
                            Text help) {
  Flag& flag = stringFlag(target, std::move(n), std::move(shorthand), std::move(defaultValue), help);
  flag.duration = true;
  return flag;
}

Flag& Command::intFlag(int* target, std::string n, std::string shorthand, int defaultValue, Text help) {
  *target = defaultValue;
  return flags.emplace_back(Flag{std::move(n), std::move(shorthand), help,
                                 defaultValue ? std::to_string(defaultValue) : "", false, target});
}

namespace {

// The parser's own switches, as completion describes them.
const Flag kHelp{"help", "h", "help for this command", "", false, static_cast<bool*>(nullptr)};
const Flag kVersion{"version", "v", "version for tovra", "", false, static_cast<bool*>(nullptr)};

const Flag* findFlag(const Command& command, std::string_view name, bool shortName) {
  for (const Flag* flag : FlagsOf(command)) {
    if ((shortName ? flag->shorthand : flag->name) == name) return flag;
  }
  return nullptr;
}

bool takesValue(const Flag& flag) { return !flag.typeName().empty(); }

}  // namespace

std::vector<const Flag*> FlagsOf(const Command& command) {
  std::vector<const Flag*> flags;
  for (const auto& flag : command.flags) flags.push_back(&flag);
  for (const Command* c = &command; c; c = c->parent()) {
    for (const auto& flag : c->persistentFlags) flags.push_back(&flag);
  }
  flags.push_back(&kHelp);
  if (!command.parent()) flags.push_back(&kVersion);
  return flags;
}

std::string Reading::value(std::string_view flagName) const {
  std::string found;
  for (const auto& [flag, given] : values) {
    if (flag->name == flagName) found = given;
  }
  return found;
}

Reading ReadLine(const Command& root, const std::vector<std::string>& words) {
  Reading line;
  line.command = &root;
  for (const std::string& word : words) {
    if (line.pending) {
      line.values.emplace_back(line.pending, word);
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
        line.values.emplace_back(flag, word.substr(eq + 1));
      }
    } else if (!line.dashes && word.size() > 1 && word.front() == '-') {
      // A cluster of short switches; the first that takes a value takes the
      // rest of the word, or the next word.
      for (std::size_t i = 1; i < word.size(); ++i) {
        const Flag* flag = findFlag(*line.command, std::string_view(word).substr(i, 1), true);
        if (!flag) break;
        if (!takesValue(*flag)) continue;
        if (i + 1 < word.size()) {
          line.values.emplace_back(flag, word.substr(i + 1));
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

// why is the key of the reason.
Error invalidArgument(std::string_view lang, const std::string& text, const Flag& flag, std::string_view why) {
  return Error(Say(lang, "parse.invalidValue", {text, flag.name, ui::Own(ui::T(lang, why))}));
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

Status readNumber(std::string_view lang, const std::string& text, const Flag& flag, int& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  long long value = 0;
  auto [at, error] = std::from_chars(begin, end, value);
  if (text.empty() || error == std::errc::invalid_argument || at != end) {
    return invalidArgument(lang, text, flag, "parse.notNumber");
  }
  if (error == std::errc::result_out_of_range || value < std::numeric_limits<int>::min() ||
      value > std::numeric_limits<int>::max()) {
    return invalidArgument(lang, text, flag, "parse.outOfRange");
  }
  out = static_cast<int>(value);
  return OkStatus();
}

// Fills the targets of the switches and numbers that were given.
Status readTyped(const Tree& tree, std::string_view lang) {
  for (const auto& typed : tree.typed) {
    if (typed->option->count() == 0 || typed->texts.empty()) continue;
    const std::string& text = typed->texts.back();
    if (auto* flag = std::get_if<bool*>(&typed->flag->target)) {
      auto value = readSwitch(text);
      if (!value) return invalidArgument(lang, text, *typed->flag, "parse.notSwitch");
      **flag = *value;
    } else {
      TOVRA_TRY(readNumber(lang, text, *typed->flag, *std::get<int*>(typed->flag->target)));
    }
  }
  return OkStatus();
}

// A switch or a number given an empty text after "=" ("--yes=", "--tail=")
// would read as the bare switch or fail in the library's words; both are
// refused before parsing, as is an empty text for a flag that needs one. A shorthand with "=" ("-y=false") is spelled out as
// its long name, which the library reads.
Status normalize(const Command& root, const Flag& version, std::vector<std::string>& args, std::string_view lang) {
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
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string& word = args[i];
    if (word == "--") break;
    if (word.starts_with("--") && i + 1 < args.size() && args[i + 1].empty()) {
      auto it = byName.find(word.substr(2));
      if (it != byName.end() && it->second->nonEmpty) return invalidArgument(lang, "", *it->second, "parse.empty");
    }
    if (word.starts_with("---")) return Error(Say(lang, "parse.badSyntax", {word}));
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
    if (flag->nonEmpty) return invalidArgument(lang, "", *flag, "parse.empty");
    if (std::holds_alternative<bool*>(flag->target) || std::holds_alternative<int*>(flag->target)) {
      return invalidArgument(lang, "", *flag,
                             std::holds_alternative<bool*>(flag->target) ? "parse.notSwitch" : "parse.notNumber");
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
    CLI::App* sub = app.add_subcommand(child->name(), std::string(child->shortHelp.en));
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

// The line after an error about what was typed: where the usage is shown.
std::string usageHint(const Command& command, std::string_view lang) {
  return Say(lang, "parse.usageHint", {command.path()});
}

Error unknownCommand(const Command& command, const std::string& word, std::string_view lang) {
  std::string message = Say(lang, "parse.unknownCommand", {word, command.path()});
  std::vector<std::string> names;
  for (const auto& child : command.children()) names.push_back(child->name());
  const std::vector<std::string> suggestions = format::Suggestions(word, names);
  if (!suggestions.empty()) {
    message += "\n\n" + std::string(ui::T(lang, suggestions.size() == 1 ? "parse.didYouMeanOne" : "parse.didYouMean"));
    for (const auto& s : suggestions) message += "\n\t" + s;
    message += "\n";
  }
  return Error(message + "\n" + usageHint(command, lang));
}

Error unknownFlag(const Command& command, const std::string& word, std::string_view lang) {
  std::string message;
  // "-=1", "--=x": no flag name at all.
  if (word[1] == '=' || (word.starts_with("--") && (word.size() == 2 || word[2] == '=' || word[2] == '-'))) {
    message = Say(lang, "parse.badSyntax", {word});
  } else if (word.starts_with("--")) {
    message = Say(lang, "parse.unknownFlag", {word.substr(0, word.find('='))});
  } else {
    message = Say(lang, "parse.unknownShorthand", {word.substr(1, 1), word});
  }
  return Error(message + "\n" + usageHint(command, lang));
}

// The required words of the usage line ("status <name>") that the given
// count leaves out, as written there ("<name>").
std::string missingArgs(const Command& command, std::size_t given) {
  std::vector<std::string> named;
  std::istringstream words(command.use);
  std::string word;
  words >> word;  // the command's name
  while (words >> word) {
    if (!word.starts_with("[")) named.push_back(word);
  }
  std::string out;
  for (std::size_t i = given; i < named.size() && i < static_cast<std::size_t>(command.argCount); ++i) {
    out += (out.empty() ? "" : " ") + named[i];
  }
  return out;
}

// A count error: the rule, then what is missing when the usage names it.
Error countError(const Command& command, std::string_view key, std::size_t given, std::string_view lang) {
  std::string message =
      Say(lang, key, {std::to_string(command.argCount), std::to_string(given)});
  if (std::string missing = missingArgs(command, given); !missing.empty()) {
    message += Say(lang, "parse.missing", {missing});
  }
  return Error(message + "\n" + usageHint(command, lang));
}

// The library's failures in the program's words. Values are all read as text
// (see readTyped), so what is left is a flag without its value.
Error parseError(const CLI::ParseError& e, std::string_view lang) {
  std::string what = e.what();
  // "--server: 1 required TEXT missing" and the like.
  auto colon = what.find(':');
  if (colon != std::string::npos && what.starts_with("-")) {
    return Error(Say(lang, "parse.needsValue", {what.substr(0, colon)}));
  }
  return Error(Say(lang, "parse.unreadable", {what}));
}

// A value outside the choices of a flag that takes no other, refused in the
// flag's own words; the default is always taken.
Status checkChoice(const Flag& flag, std::string_view lang) {
  if (flag.refusal.empty()) return OkStatus();
  auto check = [&](const std::string& text) -> Status {
    if (text == flag.defaultText) return OkStatus();
    for (const Choice& choice : flag.choices) {
      if (choice.word == text) return OkStatus();
    }
    return Error(std::string(ui::T(lang, flag.refusal)) + ": " + ui::Isolate(lang, format::Quote(text)));
  };
  if (const auto* text = std::get_if<std::string*>(&flag.target)) return check(**text);
  if (const auto* texts = std::get_if<std::vector<std::string>*>(&flag.target)) {
    for (const std::string& text : **texts) TOVRA_TRY(check(text));
  }
  return OkStatus();
}

}  // namespace

Result<Parsed> Parse(Command& root, const std::vector<std::string>& args, std::string_view lang) {
  CLI::App app(std::string(root.shortHelp.en), root.name());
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
  TOVRA_TRY(normalize(root, versionFlag, line, lang));
  std::vector<std::string> reversed(line.rbegin(), line.rend());
  try {
    app.parse(std::move(reversed));
  } catch (const CLI::CallForHelp&) {
    parsed.help = true;
  } catch (const CLI::ParseError& e) {
    return parseError(e, lang);
  }

  if (!parsed.help) TOVRA_TRY(readTyped(tree, lang));
  auto found = chain(app, tree);
  parsed.command = found.back().second;
  parsed.args = *tree.args[parsed.command];

  // A word before a command word names no command of its parent.
  for (size_t i = 0; i + 1 < found.size(); ++i) {
    const auto& words = *tree.args[found[i].second];
    if (!words.empty()) return unknownCommand(*found[i].second, words.front(), lang);
  }
  for (const auto& [sub, command] : found) {
    for (const auto& word : sub->remaining()) {
      if (word != "--" && word.size() > 1 && word.front() == '-') return unknownFlag(*found.back().second, word, lang);
    }
  }
  for (const auto& [sub, command] : found) {
    for (const auto& flag : command->flags) {
      if (!flag.duration) continue;
      const std::string& text = *std::get<std::string*>(flag.target);
      if (!format::ParseDuration(text).ok()) return invalidArgument(lang, text, flag, "parse.notDuration");
    }
    // Help is shown whatever the values: the command never reads them.
    if (parsed.help) continue;
    for (const auto* list : {&command->flags, &command->persistentFlags}) {
      for (const auto& flag : *list) TOVRA_TRY(checkChoice(flag, lang));
    }
  }
  if (version) {
    // The version switch belongs to the root alone.
    if (parsed.command != &root) {
      bool longForm = std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return a == "--version" || a.starts_with("--version=");
      });
      return unknownFlag(*parsed.command, longForm ? "--version" : "-v", lang);
    }
    parsed.version = true;
  }
  return parsed;
}

Status CheckArgs(const Command& command, const std::vector<std::string>& args, std::string_view lang) {
  int n = static_cast<int>(args.size());
  switch (command.rule) {
    case ArgRule::Any:
      return OkStatus();
    case ArgRule::Group:
    case ArgRule::None:
      if (n > 0) return unknownCommand(command, args.front(), lang);
      return OkStatus();
    case ArgRule::Exactly:
      if (n == command.argCount) return OkStatus();
      return countError(command, "parse.exactly", args.size(), lang);
    case ArgRule::AtMost:
      if (n <= command.argCount) return OkStatus();
      return countError(command, "parse.atMost", args.size(), lang);
    case ArgRule::AtLeast:
      if (n >= command.argCount) return OkStatus();
      return countError(command, "parse.atLeast", args.size(), lang);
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

std::string flagDefault(const Flag& flag, std::string_view lang) {
  if (flag.defaultText.empty()) return "";
  const bool quoted = flag.target.index() == 0 && !flag.duration;
  return " " + Say(lang, "help.default", {quoted ? "\"" + flag.defaultText + "\"" : flag.defaultText});
}

namespace {

const Command& rootOf(const Command& command) {
  const Command* c = &command;
  while (c->parent()) c = c->parent();
  return *c;
}

// The words of one line of prose. A space inside an isolate or a template
// action ("{{ .Secret.NAME }}") does not part words, so that wrapping never
// leaves an isolate open at the end of a line nor splits what is typed whole.
std::vector<std::string_view> proseWords(std::string_view text) {
  std::vector<std::string_view> words;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with(ui::kLRI) || rest.starts_with("{{")) {
      ++depth;
      ++i;  // past the second brace; an isolate is three bytes, none a space
    } else if ((rest.starts_with(ui::kPDI) || rest.starts_with("}}")) && depth > 0) {
      --depth;
      ++i;
    } else if (text[i] == ' ' && depth == 0) {
      if (i > start) words.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < text.size()) words.push_back(text.substr(start));
  return words;
}

// text in lines of at most width columns; a word wider than that stands alone.
std::vector<std::string> wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t used = 0;
  for (std::string_view word : proseWords(text)) {
    const std::size_t w = format::DisplayWidth(word);
    if (!line.empty() && used + 1 + w > width) {
      lines.push_back(std::move(line));
      line.clear();
      used = 0;
    }
    if (!line.empty()) {
      line += ' ';
      ++used;
    }
    line += word;
    used += w;
  }
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

// Paragraphs wrapped, each as written between empty lines; lines that begin
// with two spaces (command lines, lists) kept as they stand.
void writeProse(std::ostream& out, std::string_view text) {
  std::string paragraph;
  auto flush = [&] {
    if (paragraph.empty()) return;
    for (const auto& line : wrap(paragraph, kHelpWidth)) out << line << "\n";
    paragraph.clear();
  };
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(from, end - from);
    if (line.empty()) {
      flush();
      out << "\n";
    } else if (line.starts_with("  ")) {
      flush();
      out << line << "\n";
    } else {
      if (!paragraph.empty()) paragraph += ' ';
      paragraph += line;
    }
    from = end + 1;
  }
  flush();
}

// Right-to-left isolate: an Arabic cell keeps its order whatever stands
// before it on the line and whichever direction the display gives the line.
constexpr std::string_view kRLI = "\u2067";

// Rows of a name column and a description that wraps beside it. In Arabic
// each cell stands in an isolate of its direction, every wrapped line of the
// description too, with the indent and the padding outside the marks: on a
// line that begins with an option the display would otherwise run the
// Arabic after it left to right, or, forced right to left, split the option.
void writeRows(std::ostream& out, const std::vector<std::pair<std::string, std::string>>& rows,
               std::string_view lang) {
  const bool arabic = lang == "ar";
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, format::DisplayWidth(row.first));
  width += 3;
  for (const auto& [left, right] : rows) {
    const auto lines = wrap(right, kHelpWidth > width + 20 ? kHelpWidth - width : 20);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string lead = i == 0 ? left : "";
      const std::size_t indent = std::min(lead.find_first_not_of(' '), lead.size());
      out << lead.substr(0, indent);
      if (arabic && indent < lead.size()) {
        out << ui::kLRI << std::string_view(lead).substr(indent) << ui::kPDI;
      } else {
        out << std::string_view(lead).substr(indent);
      }
      out << std::string(width - format::DisplayWidth(lead), ' ');
      if (arabic && !lines[i].empty()) {
        out << kRLI << lines[i] << ui::kPDI;
      } else {
        out << lines[i];
      }
      out << "\n";
    }
  }
}

// A flag's row of help: its name to sort by, its names and kind, its help.
struct FlagRow {
  std::string name, left, right;
};

FlagRow flagRow(const Flag& flag, std::string_view lang) {
  std::string left = flag.shorthand.empty() ? "      --" + flag.name : "  -" + flag.shorthand + ", --" + flag.name;
  if (auto type = flag.typeName(); !type.empty()) left += " " + type;
  return {flag.name, left, std::string(flag.help.in(lang)) + flagDefault(flag, lang)};
}

void writeFlags(std::ostream& out, std::vector<FlagRow> flags, std::string_view lang) {
  std::sort(flags.begin(), flags.end(), [](const FlagRow& a, const FlagRow& b) { return a.name < b.name; });
  std::vector<std::pair<std::string, std::string>> rows;
  for (auto& flag : flags) rows.emplace_back(std::move(flag.left), std::move(flag.right));
  writeRows(out, rows, lang);
}

std::vector<FlagRow> flagRows(const std::vector<Flag>& flags, std::string_view lang) {
  std::vector<FlagRow> rows;
  for (const auto& flag : flags) {
    if (!flag.hidden) rows.push_back(flagRow(flag, lang));
  }
  return rows;
}

// The examples, each a comment saying what it does above the line itself, so
// that the block can be copied into a shell as it stands.
void writeExamples(std::ostream& out, const std::vector<Example>& examples, std::string_view lang) {
  for (std::size_t i = 0; i < examples.size(); ++i) {
    if (i > 0) out << "\n";
    for (const auto& line : wrap(examples[i].what.in(lang), kHelpWidth - 4)) out << "  # " << line << "\n";
    out << "  " << examples[i].line << "\n";
  }
}

}  // namespace

std::string Help(const Command& command, std::string_view lang) {
  std::ostringstream out;
  writeProse(out, (command.longHelp.empty() ? command.shortHelp : command.longHelp).in(lang));
  out << "\n" << ui::T(lang, "help.usage") << "\n";
  std::string parentPath = command.parent() ? command.parent()->path() + " " : "";
  if (command.runnable()) out << "  " << parentPath << command.use << " [flags]\n";
  if (!command.children().empty()) out << "  " << command.path() << " [command]\n";
  if (!command.aliases.empty()) {
    out << "\n" << ui::T(lang, "help.aliases") << "\n  " << command.name();
    for (const auto& alias : command.aliases) out << ", " << alias;
    out << "\n";
  }
  if (!command.examples.empty()) {
    out << "\n" << ui::T(lang, "help.examples") << "\n";
    writeExamples(out, command.examples, lang);
  }
  if (!command.children().empty()) {
    out << "\n" << ui::T(lang, "help.commands") << "\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto* child : sortedChildren(command)) {
      rows.emplace_back("  " + child->name(), std::string(child->shortHelp.in(lang)));
    }
    writeRows(out, rows, lang);
  }
  std::vector<FlagRow> local = flagRows(command.flags, lang);
  for (auto& row : flagRows(command.persistentFlags, lang)) local.push_back(std::move(row));
  // help and version are the parser's own switches.
  local.push_back({"help", "  -h, --help", Say(lang, "help.flagHelp", {command.name()})});
  if (!command.parent()) local.push_back({"version", "  -v, --version", Say(lang, "help.flagVersion", {command.name()})});
  out << "\n" << ui::T(lang, "help.flags") << "\n";
  writeFlags(out, std::move(local), lang);
  if (command.parent()) {
    out << "\n" << ui::T(lang, "help.globalFlags") << "\n";
    writeFlags(out, flagRows(rootOf(command).persistentFlags, lang), lang);
  }
  if (!command.children().empty()) out << "\n" << Say(lang, "help.more", {command.path()}) << "\n";
  return out.str();
}

}  // namespace tovra::cmd
