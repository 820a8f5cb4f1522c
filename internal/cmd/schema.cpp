// schema: the JSON Schema of tovra/tovra.yaml, for editors.
#include "internal/cmd/root.h"

#include <nlohmann/json.hpp>

#include "pkg/tovraspec/schema.h"

namespace tovra::cmd {

// The session parameter has no name because building the command takes nothing from it. The
// callback captures nothing either and works on the session it is handed when the command runs.
std::unique_ptr<Command> schemaCmd(Session&) {
  auto cmd = std::make_unique<Command>(
      "schema", Text{"Print the JSON Schema of tovra/tovra.yaml for your editor",
                     "اطبع هيكل \u2066JSON Schema\u2069 للملف \u2066tovra/tovra.yaml\u2069 لمحررك"});
  cmd->longHelp = {
      "Prints a JSON Schema (draft-07) of tovra/tovra.yaml, so that an editor with a YAML language server "
      "completes, describes and checks its keys as you type; tovra validate still checks much more.\n\n"
      "Save it next to the file and make this comment the first line of tovra/tovra.yaml:\n\n"
      "  # yaml-language-server: $schema=./tovra.schema.json",
      "يطبع هيكل \u2066JSON Schema\u2069 (\u2066draft-07\u2069) للملف \u2066tovra/tovra.yaml\u2069، فيُكمل "
      "المحرر الذي فيه خادم لغة \u2066YAML\u2069 مفاتيحه ويشرحها ويفحصها أثناء الكتابة؛ ويبقى الأمر "
      "\u2066tovra validate\u2069 أوسع فحصًا منه بكثير.\n\n"
      "احفظه بجانب الملف واجعل هذا التعليق أول سطر في \u2066tovra/tovra.yaml\u2069:\n\n"
      "  # yaml-language-server: $schema=./tovra.schema.json"};
  cmd->examples = {
      {{"Save the schema next to the main file", "احفظ الهيكل بجانب الملف الرئيسي"},
       "tovra schema > tovra/tovra.schema.json"},
  };
  // A shell redirect is not an argument, so "tovra schema > tovra/tovra.schema.json" still meets
  // this rule.
  cmd->args(ArgRule::None);
  // Unlike the secret commands, this one gets no API client: the schema comes from
  // spec::MainFileSchema(), and the status of printJSON becomes that of the command.
  cmd->run = [](Session& session, const std::vector<std::string>&) -> Status {
    return printJSON(session, spec::MainFileSchema());
  };
  return cmd;
}

}  // namespace tovra::cmd
