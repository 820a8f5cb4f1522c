// `tovra help`: the help of any command, found by its path.
#include "internal/cmd/root.h"

namespace tovra::cmd {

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

}  // namespace tovra::cmd
