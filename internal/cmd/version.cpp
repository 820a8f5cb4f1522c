#include "internal/cmd/root.h"

namespace tovra::cmd {
namespace {

// The names the platform's toolchains use for the build target.
constexpr const char* kOS =
#if defined(__linux__)
    "linux";
#elif defined(__APPLE__)
    "darwin";
#elif defined(_WIN32)
    "windows";
#else
    "unknown";
#endif

constexpr const char* kArch =
#if defined(__x86_64__) || defined(_M_X64)
    "amd64";
#elif defined(__aarch64__)
    "arm64";
#elif defined(__i386__)
    "386";
#elif defined(__arm__)
    "arm";
#else
    "unknown";
#endif

constexpr const char* kToolchain =
#if defined(__clang__)
    "clang " __clang_version__;
#elif defined(__GNUC__)
    "g++ " __VERSION__;
#else
    "unknown compiler";
#endif

}  // namespace

std::string_view programVersion() { return TOVRA_VERSION; }

std::string versionLine() {
  return "tovra " + std::string(programVersion()) + " (" + kOS + "/" + kArch + ", " + kToolchain + ")\n";
}

std::unique_ptr<Command> versionCmd(Session&) {
  auto cmd = std::make_unique<Command>("version", "Print the CLI version");
  cmd->args(ArgRule::None);
  cmd->run = [](Session& session, const std::vector<std::string>&) -> Status {
    *session.ctx.out << versionLine();
    return OkStatus();
  };
  return cmd;
}

std::unique_ptr<Command> helpCmd(Command& root) {
  auto cmd = std::make_unique<Command>("help [command]", "Help about any command");
  cmd->longHelp = "Help provides help for any command in the application.\nSimply type tovra help [path to command] for full details.";
  cmd->skipPreRun = true;
  cmd->run = [&root](Session& session, const std::vector<std::string>& args) -> Status {
    const Command* command = &root;
    for (const auto& word : args) {
      command = command->find(word);
      if (command == nullptr) return Error("unknown help topic \"" + word + "\"");
    }
    *session.ctx.out << Help(*command);
    return OkStatus();
  };
  return cmd;
}

std::unique_ptr<Command> completionCmd(Command& root) {
  auto cmd = std::make_unique<Command>("completion <bash|zsh|fish>", "Generate the autocompletion script for the specified shell");
  cmd->longHelp =
      "Generate the autocompletion script for tovra for the specified shell.\n\n"
      "  bash:  source <(tovra completion bash)\n"
      "  zsh:   tovra completion zsh > \"${fpath[1]}/_tovra\"\n"
      "  fish:  tovra completion fish > ~/.config/fish/completions/tovra.fish";
  cmd->args(ArgRule::Exactly, 1);
  cmd->skipPreRun = true;
  cmd->run = [&root](Session& session, const std::vector<std::string>& args) -> Status {
    auto script = CompletionScript(root, args.front());
    if (!script.ok()) return script.error();
    *session.ctx.out << *script;
    return OkStatus();
  };
  return cmd;
}

}  // namespace tovra::cmd
