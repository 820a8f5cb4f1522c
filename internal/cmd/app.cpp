// Applications of a workspace (app list) and the platform's proposal for
// deploying a connected repository (app scan).
#include "internal/cmd/app.h"

#include <string>
#include <vector>

#include "internal/cmd/resources.h"
#include "internal/cmd/root.h"
#include "internal/format/table.h"
#include "internal/net/http.h"

namespace tovra::cmd {

using client::ordered_json;

namespace {

using appView = client::App;

std::string joinPorts(const std::vector<int32_t>& ports) {
  std::string out;
  for (int32_t port : ports) out += (out.empty() ? "" : ",") + std::to_string(port);
  return out;
}

Status runAppList(Session& session) {
  TOVRA_ASSIGN_OR_RETURN(auto c, api(session));
  TOVRA_ASSIGN_OR_RETURN(std::string workspace, requireWorkspace(session));
  client::json answer;
  TOVRA_TRY(c.Do("GET", workspacePath(workspace) + "/applications", nullptr, &answer));
  TOVRA_ASSIGN_OR_RETURN(auto apps, client::DecodeList<appView>(answer, "applications"));
  if (session.globals.json) {
    return printJSON(session, listJSON(apps, [](const appView& a) { return toJSON(a); }));
  }
  const ui::Printer& p = session.printer;
  if (!apps || apps->empty()) {
    p.Line("app.none");
    return OkStatus();
  }
  ui::Table table = p.MakeTable();
  auto cells = [&](const appView& a) {
    std::string name = a.Name;
    if (a.Name == session.config.App) name += " (" + std::string(p.T("app.default")) + ")";
    bool full = a.Tovra && a.Tovra->Mode == "full";
    return std::vector<std::string>{name, std::string(p.T(full ? "app.full" : "app.shared"))};
  };
  for (const auto& a : *apps) table.Measure(cells(a));
  std::string text;
  for (const auto& a : *apps) {
    text += "  ";
    table.WriteRow(text, cells(a));
  }
  *p.Out << text;
  return OkStatus();
}

Status runAppScan(Session& session, const std::string& repository, const std::string& ref) {
  TOVRA_ASSIGN_OR_RETURN(auto c, api(session));
  TOVRA_ASSIGN_OR_RETURN(std::string workspace, requireWorkspace(session));
  std::string path = workspacePath(workspace) + "/repositories/" + net::PathEscape(repository) + "/scan";
  if (!ref.empty()) path += "?ref=" + net::QueryEscape(ref);
  client::json answer;
  TOVRA_TRY(c.Do("POST", path, nullptr, &answer));
  TOVRA_ASSIGN_OR_RETURN(auto proposal, client::Decode<scanProposal>(answer, "scan proposal"));
  if (session.globals.json) return printJSON(session, toJSON(proposal));
  printProposal(session.printer, proposal);
  return OkStatus();
}

}  // namespace

std::string_view reasonText(const ui::Printer& printer, const scanReason& reason) {
  return printer.Lang == "ar" && !reason.AR.empty() ? reason.AR : reason.EN;
}

void printProposal(const ui::Printer& p, const scanProposal& proposal) {
  if (!proposal.Kind.empty()) {
    p.KV("scan.kind", proposal.Path.empty() ? proposal.Kind : proposal.Kind + " (" + proposal.Path + ")");
  } else {
    p.Line("scan.nothing");
  }
  if (proposal.Entrypoint) {
    p.KV("scan.entrypoint", proposal.Entrypoint->Service + ":" + std::to_string(proposal.Entrypoint->Port));
  }
  std::ostream& out = *p.Out;
  std::string text;
  if (proposal.Reasons) {
    for (const auto& r : *proposal.Reasons) text += p.Format("  {}\n", {ui::Plain(reasonText(p, r))});
  }
  out << text;
  if (proposal.Services && !proposal.Services->empty()) {
    out << "\n";
    p.Line("scan.services");
    text.clear();
    for (const auto& s : *proposal.Services) {
      std::string parts;
      auto add = [&](ui::Arg part) { parts += (parts.empty() ? "" : " \u00B7 ") + p.Show(part); };
      if (!s.Image.empty()) add(ui::Plain(s.Image));
      if (!s.Dockerfile.empty()) add(ui::Plain(s.Dockerfile));
      if (!s.Language.empty()) add(ui::Plain(s.Language));
      if (s.Ports && !s.Ports->empty()) add(ui::Own(joinPorts(*s.Ports)));
      if (s.Shared) add(ui::Own(p.T("scan.shared")));
      text += p.Format("  {}  {}\n", {s.Name, ui::Own(parts)});
    }
    out << text;
  }
  if (proposal.Questions && !proposal.Questions->empty()) {
    out << "\n";
    p.Line("scan.questions");
    text.clear();
    for (const auto& q : *proposal.Questions) text += p.Format("  - {}\n", {ui::Plain(reasonText(p, q))});
    out << text;
  }
}

std::unique_ptr<Command> appCmd(Session&) {
  auto group = std::make_unique<Command>("app", Text{"Work with applications", "أدِر التطبيقات"});
  group->examples = {
      {{"The applications of your workspace", "تطبيقات مساحة عملك"}, "tovra app list"},
      {{"How Tovra would deploy the repository \"shop\"", "كيف سينشر توفرا المستودع \u2066shop\u2069"}, "tovra app scan shop"},
  };
  group->args(ArgRule::Group);

  auto list = std::make_unique<Command>(
      "list", Text{"List the workspace's applications and how each one runs",
                   "اعرض تطبيقات مساحة العمل وطريقة تشغيل كل منها"});
  list->examples = {{{"The applications of your workspace", "تطبيقات مساحة عملك"}, "tovra app list"}};
  list->args(ArgRule::None);
  list->run = [](Session& session, const std::vector<std::string>&) { return runAppList(session); };
  group->add(std::move(list));

  auto ref = std::make_shared<std::string>();
  auto scan = std::make_unique<Command>(
      "scan <repository>",
      Text{"Show how Tovra would deploy a connected repository", "اعرض كيف سينشر توفرا مستودعًا متصلًا"});
  scan->longHelp = {
      "Reads a connected repository and prints what Tovra concluded: how it deploys, which services it holds, "
      "and what it could not work out. It proposes only. Nothing is changed.",
      "يقرأ مستودعًا متصلًا ويطبع ما استنتجه توفرا: كيف يُنشر، وما الخدمات التي يضمها، وما لم يتمكن من تحديده. "
      "إنه يقترح فقط، ولا يُغيَّر شيء."};
  scan->examples = {
      {{"How Tovra would deploy the repository \"shop\"", "كيف سينشر توفرا المستودع \u2066shop\u2069"}, "tovra app scan shop"},
      {{"The same for another branch", "الأمر نفسه لفرع آخر"}, "tovra app scan shop --ref feature/login"},
  };
  scan->args(ArgRule::Exactly, 1);
  scan->stringFlag(ref.get(), "ref", "", "",
                   {"branch or tag to scan (default: the repository's default)",
                    "الفرع أو الوسم المراد فحصه (الافتراضي: الفرع الافتراضي للمستودع)"});
  scan->run = [ref](Session& session, const std::vector<std::string>& args) {
    return runAppScan(session, args.front(), *ref);
  };
  group->add(std::move(scan));
  return group;
}

}  // namespace tovra::cmd
