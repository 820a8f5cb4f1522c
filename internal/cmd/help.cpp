// `tovra help`: the help of any command, found by its path.
#include "internal/cmd/root.h"

namespace tovra::cmd {

// The returned command keeps a reference to root, so root must outlive it; the tree is searched
// when the command runs, not when it is built.
std::unique_ptr<Command> helpCmd(Command& root) {
  auto cmd = std::make_unique<Command>("help [command]", Text{"Help about any command", "اعرض مساعدة أي أمر"});
  cmd->longHelp = {"Shows the help of any command: type tovra help and the words of the command.",
                   "يعرض مساعدة أي أمر: اكتب \u2066tovra help\u2069 ثم كلمات الأمر."};
  cmd->examples = {{{"The help of secret set", "مساعدة الأمر \u2066secret set\u2069"}, "tovra help secret set"}};
  cmd->skipPreRun = true;
  cmd->run = [&root](Session& session, const std::vector<std::string>& args) -> Status {
    const Command* command = &root;
    // Each word goes one level down: "secret set" finds secret, then set under it. No words leaves
    // root itself, and an unknown word ends the search before anything is printed.
    for (const auto& word : args) {
      command = command->find(word);
      if (command == nullptr) return Error(Say(session.printer.Lang, "help.unknownTopic", {word}));
    }
    *session.ctx.out << Help(*command, session.printer.Lang);
    return OkStatus();
  };
  return cmd;
}

}  // namespace tovra::cmd
