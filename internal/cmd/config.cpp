/*
 * Builds the `config` command tree: the bare command and `show` print the settings in force,
 * `path` prints where they are stored, and `set` changes one and saves. The handlers share the
 * session, whose config holds the values they read and change. `set` edits that copy first and
 * then writes it out whole, so anything else already merged into it is saved along with the new
 * value.
 */
#include "internal/base/strings.h"
#include "internal/cmd/root.h"
#include "internal/ui/catalog.h"

namespace tovra::cmd {
namespace {

// Both forms read the same session values but treat empty ones differently: JSON keeps each
// member, so a script sees a fixed shape, while the text form leaves empty settings out.
Status runConfigShow(Session& session) {
  const ui::Printer& p = session.printer;
  const Config& c = session.config;
  if (session.globals.json) {
    // The token itself is never shown, only whether there is one.
    return printJSON(session, nlohmann::ordered_json{{"server", c.Server},
                                              {"signedIn", !c.Token.empty()},
                                              {"user", c.User},
                                              {"workspace", c.Workspace},
                                              {"application", c.App},
                                              {"caFile", effectiveCAFile(session)},
                                              {"file", configPath(session)}});
  }
  // The file holds what a server sent at sign-in (the user's address, say).
  auto show = [&](std::string_view key, std::string_view value) {
    // With nothing saved only the signed-in line and the file line remain, because their values
    // are never empty.
    if (!value.empty()) p.KV(key, value);
  };
  show("config.server", c.Server);
  show("config.signedIn", p.T(c.Token.empty() ? "config.no" : "config.yes"));
  show("config.user", c.User);
  show("config.workspace", c.Workspace);
  show("config.application", c.App);
  // Asked of the helper rather than read from the config, since an option or the environment can
  // override the saved path.
  show("config.caFile", effectiveCAFile(session));
  show("config.file", configPath(session));
  return OkStatus();
}

// Stores the value exactly as given, with no trimming or checking; an empty value clears the
// setting. Only the key ignores case, so `SERVER` and `server` are the same.
Status runConfigSet(Session& session, const std::string& key, const std::string& value) {
  std::string k = ToLowerASCII(key);
  Config& c = session.config;
  if (k == "workspace") {
    c.Workspace = value;
  } else if (k == "app" || k == "application") {
    c.App = value;
  } else if (k == "server") {
    c.Server = value;
  } else {
    const ui::Printer& p = session.printer;
    // Returns before saveConfig, so a mistyped key leaves the file untouched.
    return Error(p.Format("{}: {}", {ui::Own(p.T("config.unknownKey")), "workspace, application, server"}));
  }
  return saveConfig(session);
}

}  // namespace

std::unique_ptr<Command> configCmd(Session&) {
  // Captures nothing, so the copies kept by `config` and `config show` stay valid after configCmd
  // returns.
  auto show = [](Session& session, const std::vector<std::string>&) { return runConfigShow(session); };

  auto cmd = std::make_unique<Command>(
      "config", Text{"Show or change the saved configuration", "اعرض الإعدادات المحفوظة أو غيّرها"});
  cmd->examples = {
      {{"What is saved: server, workspace, application", "المحفوظ: الخادم ومساحة العمل والتطبيق"}, "tovra config"},
      {{"Where that file is", "مكان ذلك الملف"}, "tovra config path"},
  };
  cmd->args(ArgRule::None);
  cmd->run = show;

  auto showCmd = std::make_unique<Command>(
      "show", Text{"Print the current configuration (the token is never printed)",
                   "اطبع الإعدادات الحالية (لا يُطبع رمز الدخول أبدًا)"});
  showCmd->examples = {{{"The configuration in force", "الإعدادات السارية"}, "tovra config show"}};
  showCmd->args(ArgRule::None);
  showCmd->run = show;
  cmd->add(std::move(showCmd));

  auto pathCmd =
      std::make_unique<Command>("path", Text{"Print the path of the configuration file", "اطبع مسار ملف الإعدادات"});
  pathCmd->examples = {{{"Where the configuration is saved", "مكان حفظ الإعدادات"}, "tovra config path"}};
  pathCmd->args(ArgRule::None);
  // Prints the bare path without a label, so that a script can use the output directly.
  pathCmd->run = [](Session& session, const std::vector<std::string>&) -> Status {
    *session.ctx.out << configPath(session) << "\n";
    return OkStatus();
  };
  cmd->add(std::move(pathCmd));

  auto setCmd = std::make_unique<Command>(
      "set <key> <value>", Text{"Set workspace, application or server", "اضبط مساحة العمل أو التطبيق أو الخادم"});
  setCmd->examples = {
      {{"Make \"shop\" the workspace commands use", "اجعل \u2066shop\u2069 مساحة العمل التي تستخدمها الأوامر"},
       "tovra config set workspace shop"},
      {{"And storefront the application", "واجعل \u2066storefront\u2069 التطبيق"},
       "tovra config set application storefront"},
  };
  // The handler below indexes args[0] and args[1] without a check of its own and relies on this
  // rule. The keys listed here must stay among those runConfigSet accepts; its short form `app` is
  // left out.
  setCmd->args(ArgRule::Exactly, 2)
      .takes(Kind::Text, {{"workspace", "the workspace (team) commands use"},
                          {"application", "the application commands use"},
                          {"server", "the Tovra address"}});
  setCmd->run = [](Session& session, const std::vector<std::string>& args) {
    return runConfigSet(session, args[0], args[1]);
  };
  cmd->add(std::move(setCmd));
  return cmd;
}

}  // namespace tovra::cmd
