// Commands on existing environments: list, status, down and extend, and the
// summary every environment command prints.
#include "internal/client/client.h"
#include "internal/cmd/env.h"
#include "internal/cmd/root.h"
#include "internal/net/http.h"

namespace tovra::cmd {

using client::Environment;


// In JSON mode the record goes out alone, so a script's output holds no text lines. Otherwise
// phase and owner print even when empty, while the optional fields are skipped when empty. The
// services heading prints even when the record has no service list.
Status printEnv(const Session& session, const Environment& env) {
  if (session.globals.json) return printJSON(session, client::toJSON(env));
  const ui::Printer& p = session.printer;
  p.KV("phase", env.Phase);
  p.KV("owner", env.Owner);
  if (!env.PreviewURL.empty()) p.KV("up.preview", env.PreviewURL);
  if (!env.HeaderRule.empty()) p.KV("up.header", env.HeaderRule);
  if (!env.ExpiresAt.empty()) p.KV("expires", env.ExpiresAt);
  // A missing list and an empty one both leave the line out. The names are joined with single
  // spaces, so "a" and "b" print as "a b".
  if (env.Profiles && !env.Profiles->empty()) {
    std::string joined;
    for (const auto& profile : *env.Profiles) joined += (joined.empty() ? "" : " ") + profile;
    p.KV("up.profiles", joined);
  }
  if (env.Problems) {
    for (const auto& problem : *env.Problems) p.Warn("up.problem", {ui::Remark(problem)});
  }
  std::string text = std::string(p.T("up.services")) + ":\n";
  // Any other mode, including an empty one, takes the second branch below, both for the table
  // cells and for the port-forward hint.
  bool full = env.Mode == "full";
  if (env.Services) {
    // The layout's widths 24 and 8, each with the space after it.
    ui::Table table = p.MakeTable({24 + 1, 8 + 1});
    // In full mode a service without a URL shows its host instead, followed by a space and what it
    // waits for. An empty Waiting therefore leaves a trailing space on the row. Outside full mode
    // the service's own mode is looked up as a text key, "copy" becoming "up.copy".
    auto cells = [&](const client::ServiceEntry& s) {
      if (full) return std::vector<std::string>{s.Name, (s.URL.empty() ? s.Host : s.URL) + " " + s.Waiting};
      return std::vector<std::string>{s.Name, std::string(p.T("up." + s.Mode)), s.Image};
    };
    // Every row is measured before the first is written, because one wide cell can move the
    // columns of all rows.
    for (const auto& s : *env.Services) table.Measure(cells(s));
    for (const auto& s : *env.Services) {
      text += "  ";
      // The dot and the blank each take one character, so names start in the same column whether a
      // service is ready or not.
      text += s.Ready ? "\u25CF" : " ";
      text += " ";
      table.WriteRow(text, cells(s));
    }
  }
  *p.Out << text;
  // Without a namespace there is no command to suggest. In full mode the hint points at the copy,
  // whose service name ends in the environment's name: for "demo" it is
  // svc/<service>-preview-demo.
  if (!env.Namespace.empty()) {
    const std::string& ns = env.Namespace;
    p.KV("up.portforward", full ? "kubectl -n " + ns + " port-forward svc/<service>-preview-" + env.Name + " <port>"
                                : "kubectl -n " + ns + " port-forward svc/<service> <port>");
  }
  return OkStatus();
}

// Both values are escaped, so an "&" inside a scope cannot start another parameter. An empty
// workspace drops its parameter entirely instead of sending a blank one. A null answer is kept as
// null under "environments", which lets eachEnvironment tell it from an empty list.
Result<json> environmentList(client::Client& c, const std::string& workspace, std::string_view scope) {
  std::string path = "/environments?scope=" + net::QueryEscape(scope);
  if (!workspace.empty()) path += "&workspace=" + net::QueryEscape(workspace);
  json answer;
  TOVRA_TRY(c.Do("GET", path, nullptr, &answer));
  // The answer moves into the wrapper: messages name answer.environments.
  json wrapper = json::object();
  wrapper["environments"] = std::move(answer);
  return wrapper;
}

// Returns false when the list is null and true for an empty array. The status is read after the
// walk, so `use` may already have received earlier records when a bad one turns up. Callers that
// print must make one complete pass first.
Result<bool> eachEnvironment(const json& list, const std::function<void(client::Environment&&)>& use) {
  client::Reader r(list, "answer");
  bool present = r.each<Environment>(
      "environments", [](client::Reader& er, Environment& e) { client::read(er, e); }, use);
  TOVRA_TRY(r.status());
  return present;
}

// The flag writes through the raw pointer and the run lambda holds a shared_ptr to the same
// string. That capture keeps the string alive after this function returns; without it the flag
// would write to freed memory.
std::unique_ptr<Command> listCmd(Session&) {
  auto scope = std::make_shared<std::string>();
  auto cmd = std::make_unique<Command>(
      "list", Text{"List environments (mine, shared, team, all)",
                   "اعرض البيئات: بيئاتك أو المشتركة أو بيئات الفريق أو كلها"});
  cmd->aliases = {"ls"};
  cmd->examples = {
      {{"Your own environments", "بيئاتك أنت"}, "tovra list"},
      {{"Every environment of your team", "كل بيئات فريقك"}, "tovra list --scope team"},
  };
  cmd->stringFlag(scope.get(), "scope", "", "mine",
                  {"mine | shared | team | all",
                   "\u2066mine\u2069 (بيئاتك) أو \u2066shared\u2069 (المشتركة) أو \u2066team\u2069 (الفريق) أو "
                   "\u2066all\u2069 (الكل)"})
      .offer({{"mine", "your environments"},
              {"shared", "environments shared with you"},
              {"team", "the workspace's environments"},
              {"all", "every environment you may see"}});
  cmd->run = [scope](Session& session, const std::vector<std::string>&) -> Status {
    TOVRA_ASSIGN_OR_RETURN(auto c, api(session));
    TOVRA_ASSIGN_OR_RETURN(json list, environmentList(c, session.config.Workspace, *scope));
    // Records are read one at a time, twice: once to check them all (and
    // size the columns) before anything is printed, once to print them.
    auto each = [&list](auto use) { return eachEnvironment(list, use); };
    const ui::Printer& p = session.printer;
    const std::vector<std::string> header = {std::string(p.T("list.name")), std::string(p.T("list.workspace")),
                                             std::string(p.T("list.app")), std::string(p.T("list.phase")),
                                             std::string(p.T("list.preview"))};
    auto cells = [](const Environment& e) {
      return std::vector<std::string>{e.Name, e.Workspace, e.Application, e.Phase, e.PreviewURL};
    };
    // The layout's widths 28, 12, 12 and 10, each with the space after it.
    ui::Table table = p.MakeTable({28 + 1, 12 + 1, 12 + 1, 10 + 1});
    // Headings are measured like rows, since a translated heading can be wider than the preset
    // column.
    table.MeasureHeader(header);
    size_t count = 0;
    // This first pass also counts the records and surfaces any malformed one. JSON output uses no
    // table, so measuring is skipped there.
    TOVRA_ASSIGN_OR_RETURN(bool present, each([&](Environment&& e) {
                             ++count;
                             if (!session.globals.json) table.Measure(cells(e));
                           }));
    if (session.globals.json) {
      // JSON keeps the difference between the two empty answers: null prints "null", while an
      // empty array prints "[]".
      if (!present) {
        return printJSON(session, ordered_json(nullptr));
      }
      JSONListWriter out(session);
      // The callback returns nothing, so the first write failure is kept here and later records
      // are skipped. It is checked after the pass, before the list is closed.
      Status written;
      TOVRA_TRY(each([&](Environment&& e) {
        if (written.ok()) written = out.add(client::toJSON(e));
      }));
      TOVRA_TRY(written);
      return out.end();
    }
    // Null and the empty array meet here, as neither raises the count.
    if (count == 0) {
      p.Line("list.none");
      return OkStatus();
    }
    std::string text;
    table.WriteHeader(text, header);
    TOVRA_TRY(each([&](Environment&& e) {
      table.WriteRow(text, cells(e));
      // Text goes out in chunks once it reaches 64 KiB, so a long list does not build up a second
      // full copy in memory. The check follows a complete row, and the remainder is written after
      // the loop.
      if (text.size() >= 65536) {
        *p.Out << text;
        text.clear();
      }
    }));
    *p.Out << text;
    return OkStatus();
  };
  return cmd;
}

std::unique_ptr<Command> statusCmd(Session&) {
  auto cmd = std::make_unique<Command>("status <name>", Text{"Show an environment", "اعرض بيئة"});
  cmd->examples = {
      {{"The phase, owner, expiry and services of an environment", "مرحلة البيئة ومالكها وموعد انتهائها وخدماتها"},
       "tovra status login-work"},
      {{"The same record as JSON, for a script", "البيانات نفسها بصيغة \u2066JSON\u2069 لاستخدامها في سكربت"},
       "tovra status login-work --json"},
  };
  // The exact count is what allows run to call args.front() without checking for an empty vector.
  cmd->args(ArgRule::Exactly, 1).takes(Kind::Environment);
  cmd->run = [](Session& session, const std::vector<std::string>& args) -> Status {
    TOVRA_ASSIGN_OR_RETURN(auto c, api(session));
    Environment env;
    // The last argument is the name decoding errors start with, as in "environment.name is a
    // number, not a string".
    TOVRA_TRY(c.Do("GET", environmentPath(session.config.Workspace, args.front()), nullptr, env, "environment"));
    return printEnv(session, env);
  };
  return cmd;
}

std::unique_ptr<Command> downCmd(Session&) {
  auto yes = std::make_shared<bool>(false);
  auto cmd = std::make_unique<Command>("down <name>", Text{"Delete an environment", "احذف بيئة"});
  cmd->examples = {
      {{"Delete an environment once you confirm", "احذف بيئة بعد أن تؤكد"}, "tovra down login-work"},
      {{"Delete without asking, in a script", "احذف دون سؤال، في سكربت"}, "tovra down login-work --yes"},
  };
  cmd->args(ArgRule::Exactly, 1).takes(Kind::Environment);
  cmd->boolFlag(yes.get(), "yes", "y", {"do not ask for confirmation", "لا تطلب التأكيد"});
  cmd->run = [yes](Session& session, const std::vector<std::string>& args) -> Status {
    // The client is obtained before the question, so a user who is not signed in gets that error
    // instead of a pointless prompt.
    TOVRA_ASSIGN_OR_RETURN(auto c, api(session));
    const std::string& name = args.front();
    if (!*yes) {
      // Only the first "%s" is replaced, and the inserted name is not searched again, so a name
      // containing "%s" stays as it is. A text without the mark is shown unchanged. The flush
      // matters because the prompt ends without a newline.
      std::string prompt(session.printer.T("down.confirm"));
      if (auto at = prompt.find("%s"); at != std::string::npos) prompt.replace(at, 2, session.printer.Show(name));
      *session.ctx.out << prompt << std::flush;
      std::string answer;
      // Input that ends before any answer is no decision: a script without
      // --yes must not read as if the environment were gone.
      if (!std::getline(*session.ctx.in, answer) && answer.empty()) {
        return Error(std::string(session.printer.T("down.noAnswer")));
      }
      // A bare Enter reads as an empty answer and lands here as a no. Declining is a normal
      // outcome: status 0 and no request sent.
      if (!ui::Affirmative(answer)) {
        session.printer.Line("aborted");
        return OkStatus();
      }
    }
    // With no output target the answer's body is not decoded, so a 200 with plain text works as
    // well as a 204.
    TOVRA_TRY(c.Do("DELETE", environmentPath(session.config.Workspace, name), nullptr, nullptr));
    session.printer.Line("down.deleted", {name});
    return OkStatus();
  };
  return cmd;
}

std::unique_ptr<Command> extendCmd(Session&) {
  auto by = std::make_shared<std::string>();
  auto cmd = std::make_unique<Command>("extend <name>",
                                       Text{"Extend the TTL of an environment", "مدّد مدة صلاحية بيئة"});
  cmd->examples = {
      {{"Keep an environment two more days", "أبقِ البيئة يومين إضافيين"}, "tovra extend login-work --by 48h"},
  };
  cmd->args(ArgRule::Exactly, 1).takes(Kind::Environment);
  cmd->stringFlag(by.get(), "by", "", "24h", {"duration to add", "المدة التي تُضاف"});
  cmd->run = [by](Session& session, const std::vector<std::string>& args) -> Status {
    TOVRA_ASSIGN_OR_RETURN(auto c, api(session));
    // The duration is sent as typed, "48h" for instance; nothing here parses it.
    ordered_json body = {{"by", *by}};
    Environment env;
    // "/extend" is added after environmentPath has built the path, so its slash stays a separator.
    // The expiry printed below comes from the server's answer and is not computed here.
    TOVRA_TRY(c.Do("POST", environmentPath(session.config.Workspace, args.front()) + "/extend", &body, env,
                   "environment"));
    session.printer.Line("extend.done", {env.ExpiresAt});
    return OkStatus();
  };
  return cmd;
}

}  // namespace tovra::cmd
