// The registries a workspace pushes built images to, and a live check of one.
#include <string>
#include <vector>

#include "internal/cmd/resources.h"
#include "internal/cmd/root.h"
#include "internal/format/table.h"
#include "internal/net/http.h"

namespace tovra::cmd {

using client::ordered_json;

namespace {

using registryView = client::Registry;
using registryTest = client::RegistryTest;

// Fetches the workspace's registries and prints them as JSON or as a table. A failed step returns
// its error before anything is printed.
Status runList(Session& session) {
  TOVRA_ASSIGN_OR_RETURN(auto c, api(session));
  TOVRA_ASSIGN_OR_RETURN(std::string workspace, requireWorkspace(session));
  client::json answer;
  TOVRA_TRY(c.Do("GET", workspacePath(workspace) + "/registries", nullptr, &answer));
  TOVRA_ASSIGN_OR_RETURN(auto registries, client::DecodeList<registryView>(answer, "registries"));
  // Decided before the empty check, so JSON output never turns into the "none" message meant for
  // people.
  if (session.globals.json) {
    return printJSON(session, listJSON(registries, [](const registryView& r) { return toJSON(r); }));
  }
  const ui::Printer& p = session.printer;
  // An absent list and an empty one are shown the same way, and the test for absence must come
  // first because the list is dereferenced after it.
  if (!registries || registries->empty()) {
    p.Line("registry.none");
    return OkStatus();
  }
  ui::Table table = p.MakeTable();
  // Both passes below build their rows here, so the widths measured are those of the text written,
  // including the default marker after the name.
  auto cells = [&](const registryView& r) {
    std::string name = r.Name;
    if (r.Default) name += " (" + std::string(p.T("registry.default")) + ")";
    return std::vector<std::string>{name, r.URL, r.AuthKind};
  };
  // Column widths depend on every row, so all rows are measured before the first one is written.
  for (const auto& r : *registries) table.Measure(cells(r));
  std::string text;
  for (const auto& r : *registries) {
    text += "  ";
    table.WriteRow(text, cells(r));
  }
  *p.Out << text;
  return OkStatus();
}

// Asks the server to test the registry and reports its verdict.
Status runTest(Session& session, const std::string& name) {
  TOVRA_ASSIGN_OR_RETURN(auto c, api(session));
  TOVRA_ASSIGN_OR_RETURN(std::string workspace, requireWorkspace(session));
  client::json answer;
  // Escaping keeps the name a single path segment: a slash in it cannot change which endpoint is
  // called.
  TOVRA_TRY(c.Do("POST", workspacePath(workspace) + "/registries/" + net::PathEscape(name) + "/test", nullptr,
                 &answer));
  TOVRA_ASSIGN_OR_RETURN(registryTest test, client::Decode<registryTest>(answer, "registry test"));
  if (session.globals.json) {
    return printJSON(session, client::toJSON(test));
  }
  const ui::Printer& p = session.printer;
  // A message, not a value: in Arabic it keeps its own direction, so it is
  // isolated only when it is a code no table holds.
  p.Print("{}: {}", {ui::Own(p.T("registry.result")), ui::OwnSaid(p.Render(test.Message, {}))});
  // Anonymous access is only a warning; whether the command fails depends on OK alone.
  if (test.Anonymous) p.Warn("registry.anonymous");
  // Comes last, so the server's message and the warning are already printed when the command
  // fails.
  if (!test.OK) return Error(std::string(p.T("registry.failed")));
  return OkStatus();
}

}  // namespace

// The session is unused here: each run function receives it when the command is executed.
std::unique_ptr<Command> registryCmd(Session&) {
  auto group = std::make_unique<Command>(
      "registry", Text{"Registries this workspace pushes built images to",
                       "أدِر سجلات الصور التي تُدفع إليها الصور المبنية لمساحة العمل هذه"});
  group->examples = {
      {{"The registries of your workspace", "سجلات الصور في مساحة عملك"}, "tovra registry list"},
      {{"Check that the registry \"main\" works", "تحقق من أن سجل الصور \u2066main\u2069 يعمل"}, "tovra registry test main"},
  };
  group->args(ArgRule::Group);

  auto list = std::make_unique<Command>(
      "list", Text{"List the workspace's registries", "اعرض سجلات الصور في مساحة العمل"});
  list->examples = {{{"The registries of your workspace", "سجلات الصور في مساحة عملك"}, "tovra registry list"}};
  list->args(ArgRule::None);
  list->run = [](Session& session, const std::vector<std::string>&) { return runList(session); };
  // Ownership moves to the group, so the subcommand must be fully set up before this line.
  group->add(std::move(list));

  auto test = std::make_unique<Command>(
      "test <name>", Text{"Check that the registry is reachable and the credential works",
                          "تحقق من إمكانية الوصول إلى سجل الصور ومن صلاحية بيانات الاعتماد"});
  test->examples = {
      {{"Check that the registry \"main\" works", "تحقق من أن سجل الصور \u2066main\u2069 يعمل"}, "tovra registry test main"},
  };
  // runTest takes args.front(), which needs the one argument this rule guarantees.
  test->args(ArgRule::Exactly, 1);
  test->run = [](Session& session, const std::vector<std::string>& args) { return runTest(session, args.front()); };
  group->add(std::move(test));
  return group;
}

}  // namespace tovra::cmd
