// The command tree: each command's words, help, options and argument rule, and
// the parser that finds the command a line names. The parser library stays
// inside command.cpp; command files only describe themselves here.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/base/result.h"
#include "internal/ui/catalog.h"

namespace tovra::cmd {

class Session;

// How a command treats positional words.
enum class ArgRule {
  Any,      // extra words accepted and not used
  None,     // any word is an unknown command
  Exactly,  // exactly n
  AtMost,   // at most n
  AtLeast,  // at least n
  Group,    // holds subcommands only; alone it prints its help, a word is an unknown command
};

// A help text in English and Arabic, written side by side where the command
// is described. Both are string literals (the views are never owned). An
// English literal alone converts to it, so a text still waiting for its
// Arabic builds and reads as English; the help tests name every such text.
struct Text {
  std::string_view en;
  std::string_view ar;

  constexpr Text() = default;
  constexpr Text(const char* english) : en(english) {}
  constexpr Text(const char* english, const char* arabic) : en(english), ar(arabic) {}

  bool empty() const { return en.empty(); }
  // The Arabic when lang is "ar" and there is one, else the English.
  std::string_view in(std::string_view lang) const { return lang == "ar" && !ar.empty() ? ar : en; }
};

// One line of a command's Examples: what it does, in both languages, and the
// command line itself, which reads the same in both.
struct Example {
  Text what;
  std::string_view line;
};

// One value a flag or an argument takes, and what it means, in English:
// completion shows the meaning beside the word.
struct Choice {
  std::string_view word;
  std::string_view about;
};

// What a value names, so that completion can offer what fits: free text (the
// shell offers nothing), a file, a folder, one of the caller's environments,
// or a service of the environment that the command's first argument names.
enum class Kind { Text, File, Folder, Environment, Service };

struct Flag {
  std::string name;       // long name without dashes
  std::string shorthand;  // one letter, or empty
  Text help;
  std::string defaultText;  // shown in help when not empty
  bool hidden = false;
  std::variant<std::string*, bool*, std::vector<std::string>*, int*> target;
  // A text that must read as a duration such as 90s or 1h30m.
  bool duration = false;
  // An empty text given ("--token ''") is refused rather than read as absent.
  bool nonEmpty = false;
  // The values completion offers, each with its meaning.
  std::vector<Choice> choices;
  // A catalog text set by only(): the parser refuses any value outside the
  // choices with it, followed by the value quoted.
  std::string_view refusal;
  Kind kind = Kind::Text;
  std::string typeName() const;  // "string", "duration", "stringArray", "int", or "" for a switch

  Flag& offer(std::vector<Choice> values) {
    choices = std::move(values);
    return *this;
  }
  // The choices are the only values taken; refusalKey names the refusal text.
  Flag& only(std::vector<Choice> values, std::string_view refusalKey) {
    refusal = refusalKey;
    return offer(std::move(values));
  }
  Flag& names(Kind k) {
    kind = k;
    return *this;
  }
};

class Command {
 public:
  using Run = std::function<Status(Session&, const std::vector<std::string>& args)>;

  Command(std::string use, Text shortHelp);

  std::string use;  // "status <name>": the first word is the command's name
  Text shortHelp;
  // Paragraphs separated by an empty line; the help printer wraps them.
  // Lines that begin with two spaces are kept as they stand.
  Text longHelp;
  // One to three command lines, shown under Examples.
  std::vector<Example> examples;
  std::vector<std::string> aliases;
  ArgRule rule = ArgRule::Any;
  int argCount = 0;
  // What the first positional word names, and the values completion offers
  // for it; the command checks the word itself.
  Kind argKind = Kind::Text;
  std::vector<Choice> argChoices;
  Run run;
  // Runs without the pre-run step (no saved configuration): help and
  // completion must work whatever the file holds.
  bool skipPreRun = false;
  // Left out of help, completion and manual pages (commands for tools).
  bool hidden = false;
  // Named first on the line, it gets every later word as written: the parser
  // reads none of them as an option (completion hands over a half-typed line).
  bool rawArgs = false;
  std::vector<Flag> flags;
  std::vector<Flag> persistentFlags;

  std::string name() const;
  Command* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Command>>& children() const { return children_; }
  // "tovra config show"
  std::string path() const;
  bool runnable() const { return static_cast<bool>(run) && rule != ArgRule::Group; }

  Command& add(std::unique_ptr<Command> child);
  Command& args(ArgRule r, int n = 0) {
    rule = r;
    argCount = n;
    return *this;
  }

  Command& takes(Kind kind, std::vector<Choice> choices = {}) {
    argKind = kind;
    argChoices = std::move(choices);
    return *this;
  }

  Flag& stringFlag(std::string* target, std::string name, std::string shorthand, std::string defaultValue,
                   Text help);
  // A switch that is on unless turned off shows its default in help.
  Flag& boolFlag(bool* target, std::string name, std::string shorthand, Text help, bool defaultValue = false);
  Flag& stringsFlag(std::vector<std::string>* target, std::string name, std::string shorthand, Text help);
  Flag& intFlag(int* target, std::string name, std::string shorthand, int defaultValue, Text help);
  // The text is checked by the parser and kept as written.
  Flag& durationFlag(std::string* target, std::string name, std::string shorthand, std::string defaultValue,
                     Text help);

  // A child by name or alias.
  Command* find(std::string_view word) const;

 private:
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
};

// What parsing a command line found.
struct Parsed {
  Command* command = nullptr;  // the deepest command the words name
  std::vector<std::string> args;
  bool help = false;     // --help or -h was given
  bool version = false;  // --version or -v on the root
};

// A command line as the tree reads it, without checking anything: the
// command its words name, its positional words, and the values its flags
// were given. It chooses the language before the line is parsed (so that
// the parser's errors and help speak it) and tells completion what stands
// before the word being completed.
struct Reading {
  const Command* command = nullptr;
  std::vector<std::string> args;  // positional words
  // Each flag given that takes a value, with the value as given.
  std::vector<std::pair<const Flag*, std::string>> values;
  const Flag* pending = nullptr;  // the last word was a flag still waiting for its value
  bool dashes = false;            // "--" was given: no more flags

  // The last value given to the flag of that name; empty without one.
  std::string value(std::string_view flagName) const;
};

// Words that name no flag of the command at that point are positional words
// or skipped (unknown options); a flag that takes a value takes the next word
// whatever it is, as the parser does.
Reading ReadLine(const Command& root, const std::vector<std::string>& words);

// Every flag the command takes: its own, those its ancestors pass down, help,
// and the version switch on the root.
std::vector<const Flag*> FlagsOf(const Command& command);

// Parses args (without the program name) against the tree under root, filling
// the flags' targets. Fails with the message the user reads after "Error: ",
// in lang.
Result<Parsed> Parse(Command& root, const std::vector<std::string>& args, std::string_view lang = "");

// Applies the command's argument rule; the message is in lang.
Status CheckArgs(const Command& command, const std::vector<std::string>& args, std::string_view lang = "");

// The help text of a command in lang, wrapped at kHelpWidth columns.
std::string Help(const Command& command, std::string_view lang = "");
inline constexpr std::size_t kHelpWidth = 80;

// The catalog text of key with its %s and %d filled by args in order.
using ui::Say;

// The children that help lists: hidden ones left out, sorted by name.
std::vector<const Command*> sortedChildren(const Command& command);

// " (default ...)" as help shows a flag's default; empty without one.
std::string flagDefault(const Flag& flag, std::string_view lang = "");

// The manual page of a command, in the man macros of roff, from the same
// texts as its help.
std::string ManPage(const Command& command, std::string_view date);

// A completion script for "bash", "zsh" or "fish".
Result<std::string> CompletionScript(const Command& root, std::string_view shell);

}  // namespace tovra::cmd
