// schema: the JSON Schema of tovra/tovra.yaml, for editors.
#include "internal/cmd/root.h"

#include <nlohmann/json.hpp>

#include "pkg/tovraspec/schema.h"

namespace tovra::cmd {

std::unique_ptr<Command> schemaCmd(Session&) {
  auto cmd = std::make_unique<Command>("schema", "Print the JSON Schema of tovra/tovra.yaml for your editor");
  cmd->longHelp =
      "Prints a JSON Schema (draft-07) of tovra/tovra.yaml, so that an editor with a YAML language server "
      "completes, describes and checks its keys as you type; tovra validate still checks much more. Save it next to "
      "the file with tovra schema > tovra/tovra.schema.json and make this comment the first line of "
      "tovra/tovra.yaml: # yaml-language-server: $schema=./tovra.schema.json";
  cmd->args(ArgRule::None);
  cmd->run = [](Session& session, const std::vector<std::string>&) -> Status {
    printJSON(session, spec::MainFileSchema());
    return OkStatus();
  };
  return cmd;
}

}  // namespace tovra::cmd
