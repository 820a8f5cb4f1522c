// The variables an environment's services were given: env.
#include <string>
#include <vector>

#include "internal/client/client.h"
#include "internal/cmd/env.h"
#include "internal/cmd/resources.h"
#include "internal/cmd/root.h"

namespace tovra::cmd {

namespace {

// Entries print in the order the server sent them. A header is written only when the service
// differs from the entry before, so a service that comes up again later gets a second header. The
// tracker starts empty, so leading entries with no service print with no header.
Status runEnv(Session& session, const std::string& name) {
  TOVRA_ASSIGN_OR_RETURN(auto c, api(session));
  TOVRA_ASSIGN_OR_RETURN(std::string workspace, requireWorkspace(session));
  client::Environment env;
  TOVRA_TRY(c.Do("GET", environmentPath(workspace, name), nullptr, env, "environment"));
  if (session.globals.json) {
    return printJSON(session,
                     listJSON(env.Variables, [](const client::VariableEntry& v) { return client::toJSON(v); }));
  }
  // With no list, the text form prints nothing and succeeds, while the JSON form above still
  // writes null.
  if (!env.Variables) return OkStatus();
  const ui::Printer& p = session.printer;
  std::string text;
  std::string service;
  for (const auto& v : *env.Variables) {
    if (v.Service != service) {
      text += p.Format("[{}]\n", {v.Service});
      service = v.Service;
    }
    // An entry with a secret name shows the translated word for secret and that name; its value
    // field is not read, even if it is set.
    std::string shown = v.Secret.empty() ? v.Value : std::string(p.T("env.secret")) + " " + v.Secret;
    text += p.Format("  {}  ({})\n", {v.Name + "=" + shown, ui::Plain(v.From)});
  }
  *session.ctx.out << text;
  return OkStatus();
}

}  // namespace

std::unique_ptr<Command> envCmd(Session&) {
  auto cmd = std::make_unique<Command>(
      "env <name>", Text{"Show every variable each service of an environment was given",
                         "اعرض كل متغير أُعطي لكل خدمة في البيئة"});
  cmd->examples = {
      {{"What each service of login-work was given", "ما أُعطي لكل خدمة في البيئة \u2066login-work\u2069"},
       "tovra env login-work"},
  };
  cmd->args(ArgRule::Exactly, 1).takes(Kind::Environment);
  cmd->run = [](Session& session, const std::vector<std::string>& args) { return runEnv(session, args.front()); };
  return cmd;
}

}  // namespace tovra::cmd
