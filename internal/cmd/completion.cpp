// Shell completion scripts, generated from the command tree so that they never
// fall behind it.
#include <functional>
#include <sstream>

#include "internal/cmd/command.h"

namespace tovra::cmd {
namespace {

std::string nodeId(const Command& command) {
  if (!command.parent()) return "root";
  std::string id = command.parent()->parent() ? nodeId(*command.parent()) + "_" : "";
  return id + command.name();
}

void walk(const Command& command, const std::function<void(const Command&)>& visit) {
  visit(command);
  for (const auto& child : command.children()) {
    if (!child->hidden) walk(*child, visit);
  }
}

// Every word that may follow the command: subcommands, then its flags, the
// global flags and --help.
std::vector<std::string> candidates(const Command& command, const Command& root) {
  std::vector<std::string> words;
  for (const auto& child : command.children()) {
    if (!child->hidden) words.push_back(child->name());
  }
  for (const auto& flag : command.flags) words.push_back("--" + flag.name);
  for (const auto& flag : root.persistentFlags) words.push_back("--" + flag.name);
  words.push_back("--help");
  if (&command == &root) words.push_back("--version");
  return words;
}

// Transitions from a command to a child by its name or an alias, as
// "parent/word) node=child ;;" lines.
void transitions(std::ostream& out, const Command& root, std::string_view assign) {
  walk(root, [&](const Command& command) {
    for (const auto& child : command.children()) {
      if (child->hidden) continue;
      out << "      " << nodeId(command) << "/" << child->name();
      for (const auto& alias : child->aliases) out << "|" << nodeId(command) << "/" << alias;
      out << ") " << assign << nodeId(*child) << " ;;\n";
    }
  });
}

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::string bash(const Command& root) {
  std::ostringstream out;
  std::string fn = "_" + root.name();
  out << "# bash completion for " << root.name() << "\n"
      << fn << "() {\n"
      << "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" node=root word i words=\"\"\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    word=\"${COMP_WORDS[i]}\"\n"
      << "    case \"$node/$word\" in\n";
  transitions(out, root, "node=");
  out << "    esac\n  done\n  case \"$node\" in\n";
  walk(root, [&](const Command& command) {
    out << "    " << nodeId(command) << ") words=\"" << join(candidates(command, root)) << "\" ;;\n";
  });
  out << "  esac\n"
      << "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
      << "}\n"
      << "complete -o default -F " << fn << " " << root.name() << "\n";
  return out.str();
}

std::string zsh(const Command& root) {
  std::ostringstream out;
  std::string fn = "_" + root.name();
  out << "#compdef " << root.name() << "\n"
      << fn << "() {\n"
      << "  local node=root word i\n"
      << "  local -a candidates\n"
      << "  for ((i = 2; i < CURRENT; i++)); do\n"
      << "    word=${words[i]}\n"
      << "    case \"$node/$word\" in\n";
  transitions(out, root, "node=");
  out << "    esac\n  done\n  case \"$node\" in\n";
  walk(root, [&](const Command& command) {
    out << "    " << nodeId(command) << ") candidates=(" << join(candidates(command, root)) << ") ;;\n";
  });
  out << "  esac\n"
      << "  compadd -a candidates\n"
      << "  _files\n"
      << "}\n"
      << "if [ \"$funcstack[1]\" = \"" << fn << "\" ]; then\n  " << fn << " \"$@\"\nelse\n  compdef " << fn << " "
      << root.name() << "\nfi\n";
  return out.str();
}

std::string fishQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string fish(const Command& root) {
  std::ostringstream out;
  std::string name = root.name();
  out << "# fish completion for " << name << "\n";
  for (const auto& flag : root.persistentFlags) {
    out << "complete -c " << name << " -l " << flag.name;
    if (!flag.shorthand.empty()) out << " -s " << flag.shorthand;
    if (!flag.typeName().empty()) out << " -r";
    out << " -d " << fishQuote(flag.help) << "\n";
  }
  walk(root, [&](const Command& command) {
    std::string condition;
    if (&command == &root) {
      condition = "__fish_use_subcommand";
    } else {
      condition = "__fish_seen_subcommand_from " + command.name();
      for (const auto& alias : command.aliases) condition += " " + alias;
    }
    if (!command.children().empty()) {
      std::string siblings;
      for (const auto& child : command.children()) {
        if (!child->hidden) siblings += " " + child->name();
      }
      std::string when = &command == &root ? condition : condition + "; and not __fish_seen_subcommand_from" + siblings;
      for (const auto& child : command.children()) {
        if (child->hidden) continue;
        out << "complete -c " << name << " -f -n " << fishQuote(when) << " -a " << child->name() << " -d "
            << fishQuote(child->shortHelp) << "\n";
      }
    }
    if (&command == &root) return;
    for (const auto& flag : command.flags) {
      out << "complete -c " << name << " -n " << fishQuote(condition) << " -l " << flag.name;
      if (!flag.shorthand.empty()) out << " -s " << flag.shorthand;
      if (!flag.typeName().empty()) out << " -r";
      out << " -d " << fishQuote(flag.help) << "\n";
    }
  });
  return out.str();
}

}  // namespace

Result<std::string> CompletionScript(const Command& root, std::string_view shell) {
  if (shell == "bash") return bash(root);
  if (shell == "zsh") return zsh(root);
  if (shell == "fish") return fish(root);
  return Error("unsupported shell \"" + std::string(shell) + "\": use bash, zsh or fish");
}

}  // namespace tovra::cmd
