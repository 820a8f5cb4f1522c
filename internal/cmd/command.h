// The command tree: each command's words, help, options and argument rule, and
// the parser that finds the command a line names. The parser library stays
// inside command.cpp; command files only describe themselves here.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "internal/base/result.h"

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

struct Flag {
  std::string name;       // long name without dashes
  std::string shorthand;  // one letter, or empty
  std::string help;
  std::string defaultText;  // shown in help when not empty
  bool hidden = false;
  std::variant<std::string*, bool*, std::vector<std::string>*, int*> target;
  // A text that must read as a duration such as 90s or 1h30m.
  bool duration = false;
  std::string typeName() const;  // "string", "duration", "stringArray", "int", or "" for a switch
};

class Command {
 public:
  using Run = std::function<Status(Session&, const std::vector<std::string>& args)>;

  Command(std::string use, std::string shortHelp);

  std::string use;  // "status <name>": the first word is the command's name
  std::string shortHelp;
  std::string longHelp;
  std::vector<std::string> aliases;
  ArgRule rule = ArgRule::Any;
  int argCount = 0;
  Run run;
  // Runs without the pre-run step (no language choice from the environment, no
  // saved configuration): help and completion must work whatever the file holds.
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

  void stringFlag(std::string* target, std::string name, std::string shorthand, std::string defaultValue,
                  std::string help);
  void boolFlag(bool* target, std::string name, std::string shorthand, std::string help);
  void stringsFlag(std::vector<std::string>* target, std::string name, std::string shorthand, std::string help);
  void intFlag(int* target, std::string name, std::string shorthand, int defaultValue, std::string help);
  // The text is checked by the parser and kept as written.
  void durationFlag(std::string* target, std::string name, std::string shorthand, std::string defaultValue,
                    std::string help);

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

// Parses args (without the program name) against the tree under root, filling
// the flags' targets. Fails with the message the user reads after "Error: ".
Result<Parsed> Parse(Command& root, const std::vector<std::string>& args);

// Applies the command's argument rule.
Status CheckArgs(const Command& command, const std::vector<std::string>& args);

// The help text of a command.
std::string Help(const Command& command);

// The children that help lists: hidden ones left out, sorted by name.
std::vector<const Command*> sortedChildren(const Command& command);

// " (default ...)" as help shows a flag's default; empty without one.
std::string flagDefault(const Flag& flag);

// The manual page of a command, in the man macros of roff, from the same
// texts as its help.
std::string ManPage(const Command& command);

// A completion script for "bash", "zsh" or "fish".
Result<std::string> CompletionScript(const Command& root, std::string_view shell);

}  // namespace tovra::cmd
