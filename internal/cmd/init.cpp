// The init command: options, the draft (internal/draft) and its report.
#include <memory>

#include "internal/cmd/root.h"
#include "internal/draft/draft.h"
#include "internal/sys/files.h"
#include "internal/ui/printer.h"

namespace tovra::cmd {
namespace {

void printInitResult(const ui::Printer& p, const draft::InitDraft& d, const draft::WriteOutcome& o) {
  for (const auto& path : o.written) p.Line("init.wrote", {path});
  for (const auto& path : o.skipped) p.Line("init.skipped", {path});
  for (const auto& dir : o.skippedFolders) p.Line("init.skippedFolder", {dir});
  for (const draft::HookMigration& m : d.migrations) {
    p.Line("init.migrate", {m.service, m.file, m.job});
  }
  if (!d.compose.empty()) {
    p.Line("init.compose", {d.compose});
    for (const auto& name : d.composeBuilt) p.Line("init.composeBuilt", {name});
    for (const auto& name : d.noPorts) p.Line("init.composeNoPorts", {name});
  }
  for (const auto& name : d.builtNoPorts) p.Line("init.builtNoPorts", {name});
  for (const auto& dir : d.charts) p.Line("init.chart", {dir});
  for (const auto& path : d.outside) p.Line("init.outside", {path});
  for (const auto& path : d.tooLarge) p.Line("init.tooLarge", {path});
  if (!d.secrets.empty()) {
    p.Line("init.secrets");
    std::string lines;
    for (const auto& name : d.secrets) lines += p.Format("  {}\n", {"tovra secret set <app> " + name});
    *p.Out << lines;
  }
  p.Line(d.files.empty() ? "init.next" : "init.nextValidate");
}

struct InitOptions {
  bool force = false;
  std::string envFile;
};

Status runInit(Session& session, const std::string& folderArg, const InitOptions& o) {
  std::string folder = resolvePath(session, folderArg);
  std::string mainFile = sys::Join(folder, "tovra/tovra.yaml");
  if (sys::Exists(mainFile) && !o.force) {
    std::string shown = sys::Clean(folderArg + "/tovra/tovra.yaml");
    return Error(session.printer.Words("init.exists", {shown}));
  }
  if (draft::NeverReadStage(o.envFile)) {
    session.printer.Warn("init.envFileNeverRead", {o.envFile});
  }
  TOVRA_ASSIGN_OR_RETURN(draft::InitDraft drafted, draft::draftInit(folder, o.envFile));
  TOVRA_ASSIGN_OR_RETURN(draft::WriteOutcome outcome,
                         draft::writeDraft(folder, drafted, o.force, session.printer.T("init.link")));
  printInitResult(session.printer, drafted, outcome);
  return OkStatus();
}

}  // namespace

std::unique_ptr<Command> initCmd(Session&) {
  auto o = std::make_shared<InitOptions>();
  auto cmd = std::make_unique<Command>(
      "init [repository folder]",
      Text{"Draft tovra/tovra.yaml and tovra/tovra.env from what is in the repository",
           "أعِدّ مسودة \u2066tovra/tovra.yaml\u2069 و\u2066tovra/tovra.env\u2069 مما في المستودع"});
  cmd->longHelp = {
      "Finds every Dockerfile and .env file and Helm migration hook and writes a first tovra.yaml and tovra.env "
      "for you to read and correct. A compose file is read once to draft a manifest for each service it runs "
      "from an image. Compose is never deployed. Nothing is sent anywhere. Check the result with tovra validate.",
      "يعثر على كل ملف \u2066Dockerfile\u2069 وكل ملف \u2066.env\u2069 وكل خطاف ترحيل في \u2066Helm\u2069، ويكتب مسودة أولى من "
      "\u2066tovra.yaml\u2069 و\u2066tovra.env\u2069 لتقرأها وتصححها. يُقرأ ملف \u2066compose\u2069 مرة واحدة لإعداد مسودة ملف "
      "بيان لكل خدمة يشغّلها من صورة، ولا يُنشر \u2066Compose\u2069 أبدًا. لا يُرسَل شيء إلى أي مكان. افحص النتيجة بالأمر "
      "\u2066tovra validate\u2069."};
  cmd->examples = {
      {{"Draft the tovra folder of the repository you are in", "أعِدّ مسودة مجلد \u2066tovra\u2069 للمستودع الذي أنت فيه"},
       "tovra init"},
      {{"Draft again over an earlier draft", "أعِدّ المسودة من جديد فوق مسودة سابقة"}, "tovra init --force"},
      {{"Draft another repository, preferring .env.test (or test.env)",
        "أعِدّ مسودة لمستودع آخر، مفضّلًا ملف \u2066.env.test\u2069 (أو \u2066test.env\u2069) لكل خدمة"},
       "tovra init ../shop --env-file test"},
  };
  cmd->args(ArgRule::AtMost, 1).takes(Kind::Folder);
  cmd->boolFlag(&o->force, "force", "",
                {"overwrite tovra.yaml and tovra.env and drafted manifests that already exist",
                 "استبدل \u2066tovra.yaml\u2069 و\u2066tovra.env\u2069 وملفات البيان المُعدّة إن كانت موجودة"});
  cmd->stringFlag(&o->envFile, "env-file", "", "development",
                  {"which of a service's env files to read when it has one per stage, such as development or local. "
                   "Those of prod, production, staging, stage, sandbox, live, preprod and uat are never read",
                   "ملف \u2066env\u2069 الذي يُقرأ للخدمة حين يكون لها ملف لكل مرحلة، مثل \u2066development\u2069 "
                   "أو \u2066local\u2069. لا تُقرأ أبدًا ملفات المراحل \u2066prod\u2069 و\u2066production\u2069 "
                   "و\u2066staging\u2069 و\u2066stage\u2069 و\u2066sandbox\u2069 و\u2066live\u2069 "
                   "و\u2066preprod\u2069 و\u2066uat\u2069"});
  cmd->run = [o](Session& session, const std::vector<std::string>& args) {
    return runInit(session, args.empty() ? "." : args[0], *o);
  };
  return cmd;
}

}  // namespace tovra::cmd
