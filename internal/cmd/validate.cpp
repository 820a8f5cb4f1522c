// validate: the folder check report.
#include "internal/cmd/validate.h"

#include <filesystem>
#include <set>

#include "internal/cmd/root.h"
#include "internal/format/quote.h"
#include "internal/format/safe.h"
#include "internal/ui/catalog.h"
#include "internal/ui/printer.h"
#include "pkg/tovraspec/ci_formats.h"
#include "pkg/tovraspec/ingress.h"
#include "pkg/tovraspec/load.h"
#include "pkg/tovraspec/naming.h"
#include "pkg/tovraspec/profiles.h"
#include "pkg/tovraspec/resolve.h"
#include "pkg/tovraspec/urls.h"
#include "pkg/tovraspec/workloads.h"

namespace tovra::cmd {
namespace {

struct validateOptions {
  std::string environment;
  std::string domain;
  std::vector<std::string> profiles;
  std::string format;  // as given; empty means text, or json with --json
};

constexpr const char* kFormats[] = {"text", "json", "github", "sarif"};

// The output form that --format and --json ask for together.
Result<std::string> outputForm(const Session& session, const validateOptions& options) {
  const ui::Printer& printer = session.printer;
  const std::string& given = options.format;
  if (!given.empty() && std::find(std::begin(kFormats), std::end(kFormats), given) == std::end(kFormats)) {
    return Error(std::string(printer.T("validate.badFormat")) + ": " + printer.Isolate(format::Quote(given)));
  }
  if (session.globals.json) {
    if (!given.empty() && given != "json") {
      return Error(Say(printer.Lang, "validate.formatClash", {given}));
    }
    return std::string("json");
  }
  return given.empty() ? std::string("text") : given;
}

// A path of the model ("tovra/app") under the repository, for the disk.
std::string onDisk(const std::string& repository, const std::string& path) {
  return (std::filesystem::path(repository) / std::filesystem::path(path)).string();
}

nlohmann::ordered_json toJson(const spec::Definition& d) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["path"] = d.path;
  if (!d.kind.empty()) out["kind"] = d.kind;
  if (!d.values.empty()) out["values"] = d.values;
  if (!d.release_name.empty()) out["releaseName"] = d.release_name;
  return out;
}

nlohmann::ordered_json toJson(const validateService& s) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = s.name;
  if (!s.build.empty()) out["build"] = s.build;
  if (!s.uses.empty()) out["uses"] = s.uses;
  if (!s.url.empty()) out["url"] = s.url;
  out["host"] = s.host;
  out["source"] = s.source;
  return out;
}

// Adds a member whose name the object does not hold yet (the names come from
// a map). Setting it by name would look the name up among all the members
// first: quadratic for a large object.
void appendMember(nlohmann::ordered_json& object, const std::string& name, nlohmann::ordered_json value) {
  auto& members = object.get_ref<nlohmann::ordered_json::object_t&>();
  static_cast<nlohmann::ordered_json::object_t::Container&>(members).emplace_back(name, std::move(value));
}

// A list as JSON, or null when it is empty.
template <class T>
nlohmann::ordered_json listOrNull(const std::vector<T>& items) {
  if (items.empty()) return nullptr;
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const T& item : items) out.push_back(toJson(item));
  return out;
}


// The repository's folder as the CI forms place files: relative to the
// current folder when it lies inside it, "" when it is the current folder or
// lies outside it (paths then stay relative to the repository).
std::string ciBase(const Session& session, const std::string& folder) {
  namespace fs = std::filesystem;
  fs::path path = fs::path(folder).lexically_normal();
  if (path.is_absolute()) {
    if (session.ctx.workdir.empty()) return "";
    path = path.lexically_relative(fs::path(session.ctx.workdir).lexically_normal());
  }
  std::string base = path.generic_string();
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty() || base == "." || base == ".." || base.starts_with("../")) return "";
  return base;
}

Status printCiForm(Session& session, const std::string& form, const spec::Problems& problems,
                   const std::string& base) {
  if (form == "github") return writeOut(session, spec::GithubAnnotations(problems, base));
  return printJSON(session, spec::Sarif(problems, programVersion(), base));
}

Status runValidate(Session& session, const validateOptions& options, const std::vector<std::string>& args) {
  const ui::Printer& printer = session.printer;
  const std::string folder = args.empty() ? "." : args[0];
  TOVRA_ASSIGN_OR_RETURN(const std::string form, outputForm(session, options));
  if (!spec::ValidEnvironmentName(options.environment)) {
    return Error(std::string(printer.T("validate.badEnv")) + ": " + printer.Isolate(format::Quote(options.environment)));
  }
  Result<validateReport> report =
      buildValidateReport(resolvePath(session, folder), options.environment, options.domain, options.profiles);
  if (!report.ok()) {
    const bool missing = spec::IsMissingFolder(report.error());
    std::string where = (std::filesystem::path(folder) / "tovra").lexically_normal().string();
    // CI uploads what the forms for it write: a report that says why, not an empty file.
    if (form == "github" || form == "sarif") {
      std::string text = missing ? ui::Say("en", "validate.noFolder") + " " + format::SafeText(where)
                                 : report.error().message();
      spec::Problem failure = spec::MakeProblem(spec::kFolder, "", spec::Finding::kNotChecked, {{"detail", text}});
      TOVRA_TRY(printCiForm(session, form, spec::Problems{failure}, ciBase(session, folder)));
    }
    if (missing) {
      return Error(std::string(printer.T("validate.noFolder")) + " " + printer.Isolate(format::SafeText(where)));
    }
    return report.error();
  }
  // Programs read the other forms: they stay in English whatever the language.
  if (form == "json") {
    TOVRA_TRY(printJSON(session, ToJson(*report)));
  } else if (form == "github" || form == "sarif") {
    TOVRA_TRY(printCiForm(session, form, report->problems, ciBase(session, folder)));
  } else {
    printValidateReport(session, *report, options.environment);
  }
  std::size_t errors = report->problems.Errors().size();
  if (errors == 0) return OkStatus();
  return Error(std::string(printer.T("validate.failed")) + ": " + printer.Count("validate.errorCount", errors));
}

}  // namespace


nlohmann::ordered_json ToJson(const validateReport& report) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["mode"] = report.mode;
  out["definitions"] = listOrNull(report.definitions);
  out["services"] = listOrNull(report.services);
  nlohmann::ordered_json env = nlohmann::ordered_json::object();
  for (const auto& [service, vars] : report.env) {
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    for (const auto& [name, value] : vars) appendMember(values, name, value);
    appendMember(env, service, std::move(values));
  }
  out["env"] = std::move(env);
  out["problems"] = report.problems.empty() ? nlohmann::ordered_json(nullptr) : spec::ToJson(report.problems);
  if (!report.profiles.empty()) out["profiles"] = report.profiles;
  if (!report.skipped.empty()) {
    nlohmann::ordered_json skipped = nlohmann::ordered_json::object();
    for (const auto& [name, profile] : report.skipped) appendMember(skipped, name, profile);
    out["skipped"] = std::move(skipped);
  }
  return out;
}

Result<validateReport> buildValidateReport(const std::string& repository, const std::string& environment,
                                           const std::string& domain, const std::vector<std::string>& profiles,
                                           const validateLimits& limits) {
  TOVRA_ASSIGN_OR_RETURN(spec::Loaded loaded, spec::LoadWith(repository, ""));
  validateReport report;
  report.problems.SetLimit(limits.findings);
  report.problems.Append(loaded.problems);
  // Only a failed override leaves no project, and there is none here.
  const spec::Project project = loaded.project ? std::move(*loaded.project) : spec::Project{};
  const spec::Spec& mainFile = project.spec;

  spec::Selected selected = spec::Select(project, profiles);
  spec::Selection& selection = selected.selection;
  report.problems.Append(selected.problems);
  report.mode = spec::ModeOrDefault(mainFile);
  report.definitions = selection.definitions;
  report.profiles = selection.profiles;

  // Each manifests folder is read once.
  std::map<std::string, std::vector<spec::Workload>> workloads;
  auto workloadsOf = [&](const spec::Definition& d) -> const std::vector<spec::Workload>& {
    auto it = workloads.find(d.path);
    if (it == workloads.end()) it = workloads.emplace(d.path, spec::ManifestWorkloads(onDisk(repository, d.path), repository)).first;
    return it->second;
  };

  std::set<std::string> kept;
  for (const spec::Definition& d : selection.definitions) {
    if (d.kind != spec::kManifests) continue;
    for (const spec::Workload& w : workloadsOf(d)) {
      kept.insert(w.name);
      // The cluster would refuse it, and the name reaches the report's lines.
      if (!spec::isSubdomain(w.name)) {
        report.problems.Add(spec::MakeProblem(d.path, "", spec::Finding::kBadWorkloadName, {{"name", format::Quote(w.name)}}));
      }
    }
  }
  // Workloads of skipped folders are dropped with them, unless a kept folder
  // defines them too.
  for (const spec::Definition& d : project.definitions) {
    auto skipped = selection.skipped.find(d.path);
    if (skipped == selection.skipped.end() || d.kind != spec::kManifests) continue;
    for (const spec::Workload& w : workloadsOf(d)) {
      if (!selection.dropped.contains(w.name) && !kept.contains(w.name)) selection.dropped[w.name] = skipped->second;
    }
  }
  report.problems.Append(spec::CheckDependencies(selection, mainFile));
  for (const auto& [path, profile] : selection.skipped) report.skipped[path] = profile;
  for (const auto& [name, profile] : selection.dropped) report.skipped[name] = profile;

  std::map<std::string, spec::ServiceInfo> services;
  std::map<std::string, std::string> sources;
  bool otherKinds = false;
  for (const spec::Definition& d : selection.definitions) {
    if (d.kind != spec::kManifests) {
      otherKinds = true;
      continue;
    }
    for (const spec::Workload& w : workloadsOf(d)) {
      services[w.name] = spec::ServiceInfo{w.port, false, ""};
      sources[w.name] = d.path;
    }
  }
  for (const auto& [name, service] : mainFile.services) {
    if (selection.dropped.contains(name)) continue;
    spec::ServiceInfo& info = services[name];
    if (service.port != 0) info.port = service.port;
    info.public_ = service.public_;
    if (sources[name].empty()) sources[name] = spec::kMainFile;
  }
  for (const auto& [name, profile] : selection.dropped) services.erase(name);

  // With a Helm chart or kustomization deployed, a service the folder does
  // not show may well be defined there: the finding becomes a warning that
  // says so.
  auto maybeInChart = [&](spec::Problem& p, spec::Finding kind) {
    if (otherKinds) p.Recode(kind);
  };
  for (const auto& entry : mainFile.services) {
    // Named apart: a lambda may not capture a structured binding before clang 16.
    const std::string& name = entry.first;
    const auto& service = entry.second;
    if (selection.dropped.contains(name)) continue;
    auto check = [&](const std::string& dep, const std::string& field) {
      if (dep.empty() || dep == name || services.contains(dep)) return;
      spec::Problem p = spec::MakeProblem(spec::kMainFile, "services." + name + "." + field, spec::Finding::kUnknownService,
                                          {{"name", format::Quote(dep)}});
      maybeInChart(p, spec::Finding::kUnknownServiceMaybeChart);
      report.problems.Add(std::move(p));
    };
    for (const std::string& dep : service.depends_on) check(dep, "dependsOn");
    if (service.build) check(service.build->from, "build.from");
  }

  spec::Context context;
  context.environment = environment;
  context.owner = "you";
  context.branch = "your-branch";
  context.commit = "0000000";
  context.domain = domain;
  context.services = services;
  context.secret_name = "application-secrets";
  context.dropped = selection.dropped;
  const std::size_t room = limits.findings - std::min(limits.findings, report.problems.size());
  spec::ResolvedEnv resolved = spec::Resolve(project.env, context, {room, limits.valueBytes});
  for (spec::Problem& p : resolved.problems) {
    if (p.code == spec::Finding::kVariableUnknownService) maybeInChart(p, spec::Finding::kVariableUnknownServiceMaybeChart);
  }
  report.problems.Append(resolved.problems);
  for (const auto& [service, vars] : resolved.env) {
    std::map<std::string, std::string>& shown = report.env[service];
    // The listing reaches CI logs: a password in a value shows as ***.
    for (const spec::EnvVar& v : vars) {
      shown[v.name] = v.secret ? "secret:" + v.secret->key : spec::withoutPasswords(v.value, "***");
    }
  }

  for (const auto& [name, info] : services) {
    validateService s;
    s.name = name;
    s.host = spec::ObjectName(name, environment);
    s.source = sources[name];
    if (auto it = mainFile.services.find(name); it != mainFile.services.end() && it->second.build) {
      s.build = it->second.build->context;
      s.uses = it->second.build->from;
    }
    // Without a domain there is no address to show.
    if (info.public_) {
      if (std::string host = spec::PublicHost(name, environment, domain); !host.empty()) s.url = "https://" + host;
    }
    report.services.push_back(std::move(s));
  }
  spec::PlaceLines(project.lines, report.problems);
  if (report.problems.cut() > 0) report.problems.push_back(spec::CutFindings(report.problems));
  return report;
}

namespace {

// A value inside an Arabic finding: safe for the terminal, then isolated
// (SafeText would escape the isolates themselves).
std::string isolatedValue(std::string_view value) { return ui::Isolate("ar", format::SafeText(value)); }

}  // namespace

void printValidateReport(const Session& session, const validateReport& report, const std::string& environment) {
  const ui::Printer& printer = session.printer;
  std::ostream& out = *session.ctx.out;
  auto isolate = [&](std::string_view s) { return printer.Isolate(format::SafeText(s)); };

  printer.KV("validate.mode", format::SafeText(report.mode));
  if (!report.profiles.empty()) {
    std::string names;
    for (const std::string& p : report.profiles) names += (names.empty() ? "" : " ") + p;
    printer.KV("validate.profiles", format::SafeText(names));
  }
  printer.Line("validate.definitions");
  for (const spec::Definition& d : report.definitions) out << "  " << isolate(d.path) << "  " << format::SafeText(d.kind) << "\n";
  if (!report.skipped.empty()) {
    printer.Line("validate.skipped");
    for (const std::string& name : SortedKeys(report.skipped)) {
      out << "  " << printer.Isolate(format::SafeText(name) + "  " + format::SafeText(report.skipped.at(name))) << "\n";
    }
  }
  if (!report.services.empty()) {
    out << "\n";
    printer.Line("validate.services", {isolate(environment)});
    for (const validateService& s : report.services) {
      std::string line = "  " + isolate(s.name) + "  " + format::SafeText(s.host);
      if (!s.url.empty()) line += " \u00b7 " + format::SafeText(s.url);
      if (!s.build.empty()) line += " \u00b7 " + std::string(printer.T("validate.built")) + " " + isolate(s.build);
      if (!s.uses.empty()) line += " \u00b7 " + std::string(printer.T("validate.uses")) + " " + isolate(s.uses);
      out << line << "\n";
    }
  }
  if (!report.env.empty()) {
    out << "\n";
    printer.Line("validate.env");
    for (const std::string& service : SortedKeys(report.env)) {
      out << "  [" << isolate(service) << "]\n";
      const auto& vars = report.env.at(service);
      for (const std::string& name : SortedKeys(vars)) {
        out << "    " << printer.Isolate(format::SafeText(name) + "=" + format::SafeText(vars.at(name))) << "\n";
      }
    }
  }
  out << "\n";
  if (report.problems.empty()) {
    printer.Line("validate.ok");
    return;
  }
  for (const spec::Problem& p : report.problems) {
    out << printer.T(p.warning ? "validate.warning" : "validate.error") << " ";
    if (printer.Lang == "ar") {
      out << isolate(p.Where()) << ": " << p.Message(printer.Lang, isolatedValue) << "\n";
    } else {
      out << isolate(p.Error()) << "\n";
    }
  }
}

std::unique_ptr<Command> validateCmd(Session&) {
  auto options = std::make_shared<validateOptions>();
  auto command = std::make_unique<Command>(
      "validate [repository folder]",
      Text{"Check the tovra folder and show what an environment would get",
           "افحص مجلد \u2066tovra\u2069 واعرض ما ستحصل عليه البيئة"});
  command->longHelp = {
      "Reads tovra/tovra.yaml and tovra/tovra.env in a checked-out repository, checks every rule Tovra applies, and "
      "prints the services, their URLs and each variable as one environment would see it. Nothing is sent anywhere.",
      "يقرأ \u2066tovra/tovra.yaml\u2069 و\u2066tovra/tovra.env\u2069 في المستودع على جهازك، ويفحص كل قاعدة "
      "يطبقها توفرا، ثم يطبع الخدمات وروابطها وكل متغير كما ستراه بيئة واحدة. لا يُرسَل شيء إلى أي مكان."};
  command->examples = {
      {{"Check the repository you are in", "افحص المستودع الذي أنت فيه"}, "tovra validate"},
      {{"Check another checkout as the environment login-work would get it",
        "افحص مستودعًا آخر على جهازك كما ستحصل عليه البيئة \u2066login-work\u2069"},
       "tovra validate ../shop --env login-work"},
      {{"Include the services of the optional profile \"search\"",
        "مع خدمات المجموعة الاختيارية \u2066search\u2069"},
       "tovra validate --profile search"},
  };
  command->args(ArgRule::AtMost, 1);
  command->stringFlag(&options->environment, "env", "", "preview",
                      {"environment name to show the result for", "اسم البيئة التي تُعرض النتيجة لها"});
  command->stringFlag(&options->domain, "domain", "", kExampleDomain,
                      {"preview domain to build URLs with", "نطاق المعاينة الذي تُبنى به الروابط"});
  command->stringsFlag(&options->profiles, "profile", "",
                       {"validate as an environment that chose this profile (repeatable)",
                        "افحص كبيئة اختارت هذه المجموعة الاختيارية (يمكن تكراره)"});
  command->stringFlag(&options->format, "format", "", "",
                      {"output form: text, json (as --json), github (annotations for GitHub Actions) or sarif "
                       "(default text)",
                       "شكل المخرجات: \u2066text\u2069 أو \u2066json\u2069 (مثل \u2066--json\u2069) أو "
                       "\u2066github\u2069 (ملاحظات لـ \u2066GitHub Actions\u2069) أو \u2066sarif\u2069 "
                       "(الافتراضي: \u2066text\u2069)"});
  command->run = [options](Session& session, const std::vector<std::string>& args) {
    return runValidate(session, *options, args);
  };
  return command;
}

}  // namespace tovra::cmd
