// validate: the folder check report.
#include "internal/cmd/validate.h"

#include <filesystem>
#include <set>
#include <stdexcept>

#include "internal/cmd/root.h"
#include "internal/format/json.h"
#include "internal/format/quote.h"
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

struct ValidateOptions {
  std::string environment;
  std::string domain;
  std::vector<std::string> profiles;
  std::string format;  // as given; empty means text, or json with --json
};

// The output form that --format (one of its choices, as the parser checked)
// and --json ask for together.
Result<std::string> outputForm(const Session& session, const ValidateOptions& options) {
  const ui::Printer& printer = session.printer;
  const std::string& given = options.format;
  // With --json the only format accepted beside it is json: "--json --format text" is a clash
  // although text is the default, because a format that was typed is never overruled silently.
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
  // The path has to be relative, since joining an absolute one with / discards the repository
  // part.
  return (std::filesystem::path(repository) / std::filesystem::path(path)).string();
}

// Optional members are left out when empty rather than written as "". The ordered JSON type keeps
// members in the order they are assigned here, so moving a line changes the output.
nlohmann::ordered_json toJSON(const spec::Definition& d) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["path"] = d.path;
  if (!d.kind.empty()) out["kind"] = d.kind;
  if (!d.values.empty()) out["values"] = d.values;
  if (!d.release_name.empty()) out["releaseName"] = d.release_name;
  return out;
}

// Name, host and source are written for every service; build, uses and url only when the service
// has them.
nlohmann::ordered_json toJSON(const validateService& s) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = s.name;
  if (!s.build.empty()) out["build"] = s.build;
  if (!s.uses.empty()) out["uses"] = s.uses;
  if (!s.url.empty()) out["url"] = s.url;
  out["host"] = s.host;
  out["source"] = s.source;
  return out;
}

// JSON written to standard output as it is made, the text printJSON writes
// for the whole value: objects are opened and closed around members written
// one at a time, and the text goes out every 64 KiB. The first failure ends
// the writing and is what end() returns.
class JSONStream {
 public:
  explicit JSONStream(const Session& session) : session_(session) {}

  // Each open pushes a level on empty_, whose size is also the current indentation depth. Every
  // open therefore needs its close before end().
  void open() {
    text_ += '{';
    empty_.push_back(true);
  }
  // The name of the next member of the object open; its value follows.
  void key(std::string_view name) {
    // The first member of an object follows a bare line break, later ones a comma and a line
    // break. With two objects open the name is indented by four spaces.
    text_ += empty_.back() ? "\n" : ",\n";
    empty_.back() = false;
    text_.append(2 * empty_.size(), ' ');
    format::AppendJSONString(text_, name);
    text_ += ": ";
  }
  void value(const nlohmann::ordered_json& value) {
    // The current depth is passed on so that the inner lines of a nested value line up with the
    // members already written. After a failure nothing more is serialized.
    if (status_.ok()) status_ = format::AppendJSON(text_, value, 2, empty_.size());
    spill();
  }
  // Writes the text straight into the buffer, without building a JSON value for it first; the
  // environment variables use this path.
  void string(std::string_view value) {
    format::AppendJSONString(text_, value);
    spill();
  }
  void member(std::string_view name, const nlohmann::ordered_json& v) {
    key(name);
    value(v);
  }
  void close() {
    // The flag must be read before the level is popped. Popping before indenting puts the brace at
    // the depth of the object's own key, and an object that got no members closes on the same line
    // as {}.
    const bool empty = empty_.back();
    empty_.pop_back();
    if (!empty) {
      text_ += '\n';
      text_.append(2 * empty_.size(), ' ');
    }
    text_ += '}';
  }
  // Call this once, after the outermost close: it adds the final line break and writes what is
  // still buffered. Without it the tail of the report is lost, and earlier failures go unnoticed
  // because the other methods return nothing.
  Status end() {
    text_ += '\n';
    if (status_.ok()) status_ = writeOut(session_, text_);
    return status_;
  }

 private:
  // Runs only after a complete value, so one piece can exceed 64 KiB. The buffer is emptied even
  // after a failure, which keeps it from growing through the rest of a long report.
  void spill() {
    if (text_.size() < 65536) return;
    if (status_.ok()) status_ = writeOut(session_, text_);
    text_.clear();
  }

  // Held by reference: the session must outlive the stream.
  const Session& session_;
  std::string text_;
  std::vector<bool> empty_;  // of each object open, outermost first
  // Keeps the first failure, since each step that could set it runs only while it is still ok.
  Status status_;
};

// A list as JSON, or null when it is empty.
template <class T>
nlohmann::ordered_json listOrNull(const std::vector<T>& items) {
  // The toJSON overload is picked by the element type, so a new kind of list needs its own
  // overload above.
  if (items.empty()) return nullptr;
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const T& item : items) out.push_back(toJSON(item));
  return out;
}


// The repository's folder as the CI forms place files: relative to the
// current folder when it lies inside it, "" when it is the current folder or
// lies outside it (paths then stay relative to the repository).
std::string ciBase(const Session& session, const std::string& folder) {
  namespace fs = std::filesystem;
  // The comparison is on path text only; links on disk are not followed. With the current folder
  // /w, the argument /w/svc gives "svc", while /other becomes "../other" and gives "". A relative
  // argument is already relative to the current folder and skips the conversion.
  fs::path path = fs::path(folder).lexically_normal();
  if (path.is_absolute()) {
    if (session.ctx.workdir.empty()) return "";
    path = path.lexically_relative(fs::path(session.ctx.workdir).lexically_normal());
  }
  std::string base = path.generic_string();
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The test looks for "../" with its slash, so a folder whose name merely starts with two dots
  // still counts as inside.
  if (base.empty() || base == "." || base == ".." || base.starts_with("../")) return "";
  return base;
}

// Callers pass only "github" or "sarif": whatever is not "github" is written as SARIF.
Status printCiForm(Session& session, const std::string& form, const spec::Problems& problems,
                   const std::string& base) {
  if (form == "github") return writeOut(session, spec::GithubAnnotations(problems, base));
  return printJSON(session, spec::Sarif(problems, programVersion(), base));
}

// Settles the output form and the environment name before touching the disk, builds the report,
// prints it in that form, and only then turns its errors into a failing result. A run with
// findings thus delivers the full report and still fails.
Status runValidate(Session& session, const ValidateOptions& options, const std::vector<std::string>& args) {
  const ui::Printer& printer = session.printer;
  const std::string folder = args.empty() ? "." : args[0];
  TOVRA_ASSIGN_OR_RETURN(const std::string form, outputForm(session, options));
  // The name goes into every service host below, so a bad one is refused before any folder is
  // read.
  if (!spec::ValidEnvironmentName(options.environment)) {
    return Error(printer.Format("{}: {}", {ui::Own(printer.T("validate.badEnv")), format::Quote(options.environment)}));
  }
  // The resolved path is used for reading only. Messages and the CI base keep the folder as the
  // user typed it.
  Result<validateReport> report =
      buildValidateReport(resolvePath(session, folder), options.environment, options.domain, options.profiles);
  if (!report.ok()) {
    const bool missing = spec::IsMissingFolder(report.error());
    std::string where = (std::filesystem::path(folder) / "tovra").lexically_normal().string();
    // CI uploads what the forms for it write: a report that says why, not an empty file.
    if (form == "github" || form == "sarif") {
      // Works on a copy of the printer: the CI report gets English text, while the error returned
      // further down still uses the session's language.
      ui::Printer english = printer;
      english.Lang = "en";
      std::string text = missing ? english.Words("validate.noFolder", {where}) : report.error().message();
      // The failure becomes a single finding on the folder itself, with the reason in its detail
      // parameter, so it goes through the same writer as ordinary findings.
      spec::Problem failure = spec::MakeProblem(spec::kFolder, "", spec::Finding::kNotChecked, {{"detail", text}});
      TOVRA_TRY(printCiForm(session, form, spec::Problems{failure}, ciBase(session, folder)));
    }
    if (missing) {
      return Error(printer.Words("validate.noFolder", {where}));
    }
    return report.error();
  }
  // Programs read the other forms: they stay in English whatever the language.
  if (form == "json") {
    TOVRA_TRY(printValidateJSON(session, *report));
  } else if (form == "github" || form == "sarif") {
    TOVRA_TRY(printCiForm(session, form, report->problems, ciBase(session, folder)));
  } else {
    printValidateReport(session, *report, options.environment);
  }
  // Only what Errors() returns decides the outcome, not the length of the whole problem list. The
  // report is already out by now, so the message just adds the count.
  std::size_t errors = report->problems.Errors().size();
  if (errors == 0) return OkStatus();
  return Error(std::string(printer.T("validate.failed")) + ": " + printer.Count("validate.errorCount", errors));
}

}  // namespace


const std::string& ShownVars::at(std::string_view name) const {
  // The binary search relies on vars being sorted by name, which buildValidateReport ensures
  // before it stores them. The search stops at the first name not less than the wanted one, so
  // equality has to be checked separately; a missing name throws.
  auto it = std::lower_bound(vars.begin(), vars.end(), name,
                             [](const spec::EnvVar& v, std::string_view n) { return v.name < n; });
  if (it == vars.end() || it->name != name) throw std::out_of_range("no variable " + std::string(name));
  return it->value;
}

// The env part, which can be long, is streamed one variable at a time, while the other members are
// built whole and then written. Failures stay inside the stream until end() returns them.
Status printValidateJSON(const Session& session, const validateReport& report) {
  JSONStream out(session);
  out.open();
  out.member("mode", report.mode);
  out.member("definitions", listOrNull(report.definitions));
  out.member("services", listOrNull(report.services));
  out.key("env");
  out.open();
  for (const auto& [service, shown] : report.env) {
    out.key(service);
    out.open();
    for (const spec::EnvVar& v : shown.vars) {
      out.key(v.name);
      out.string(v.value);
    }
    out.close();
  }
  out.close();
  // Problems are always present, as null when there are none, whereas profiles and skipped
  // disappear when empty. An empty env is {} and not null, since it is opened and closed
  // regardless.
  out.member("problems", report.problems.empty() ? nlohmann::ordered_json(nullptr) : spec::ToJSON(report.problems));
  if (!report.profiles.empty()) out.member("profiles", report.profiles);
  if (!report.skipped.empty()) {
    out.key("skipped");
    out.open();
    for (const auto& [name, profile] : report.skipped) out.member(name, profile);
    out.close();
  }
  out.close();
  return out.end();
}

// Loads the folder, applies the chosen profiles, collects the services from manifests and the main
// file, checks references between them, and resolves each variable. Problems in the folder's
// content are collected in the report; the returned error is for a folder that could not be loaded
// at all. The order matters: the dropped names must be complete before dependencies are checked,
// and the services before variables are resolved.
Result<validateReport> buildValidateReport(const std::string& repository, const std::string& environment,
                                           const std::string& domain, const std::vector<std::string>& profiles,
                                           const ValidateLimits& limits) {
  TOVRA_ASSIGN_OR_RETURN(spec::Loaded loaded, spec::LoadWith(repository, ""));
  validateReport report;
  // Set before the first Append so that the findings from loading count against the limit too.
  report.problems.SetLimit(limits.findings);
  report.problems.Append(loaded.problems);
  // Only a failed override leaves no project, and there is none here.
  spec::Project project = loaded.project ? std::move(*loaded.project) : spec::Project{};
  // A reference into project, used until the end of the function. Only project.env is moved out
  // later, which leaves this part intact.
  const spec::Spec& mainFile = project.spec;

  spec::Selected selected = spec::Select(project, profiles);
  spec::Selection& selection = selected.selection;
  report.problems.Append(selected.problems);
  report.mode = spec::ModeOrDefault(mainFile);
  report.definitions = selection.definitions;
  report.profiles = selection.profiles;

  // Each manifests folder is read once.
  std::map<std::string, std::vector<spec::Workload>> workloads;
  // Returning a reference is sound because inserting into a std::map does not move the entries
  // already there. The key is the definition's path, so the three loops that ask for a folder
  // share one reading.
  auto workloadsOf = [&](const spec::Definition& d) -> const std::vector<spec::Workload>& {
    auto it = workloads.find(d.path);
    if (it == workloads.end()) it = workloads.emplace(d.path, spec::ManifestWorkloads(onDisk(repository, d.path), repository)).first;
    return it->second;
  };

  // Collects the names from every selected manifests folder first, since the next loop needs the
  // full set to tell whether a skipped workload is defined elsewhere.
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
    // This goes through all definitions of the project, not just the selected ones, because
    // skipped folders are missing from the selection.
    auto skipped = selection.skipped.find(d.path);
    if (skipped == selection.skipped.end() || d.kind != spec::kManifests) continue;
    for (const spec::Workload& w : workloadsOf(d)) {
      // The first folder to drop a name decides which profile is shown for it. If worker is
      // defined in a skipped folder and in a kept one, it is in kept and stays.
      if (!selection.dropped.contains(w.name) && !kept.contains(w.name)) selection.dropped[w.name] = skipped->second;
    }
  }
  // Has to follow the loop above, which adds the skipped folders' workloads to selection.dropped.
  report.problems.Append(spec::CheckDependencies(selection, mainFile));
  // Folder paths and service names share one map. Should a name equal a path, the service's
  // profile is the one that remains.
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
      // Starts with the workload's port and not public; the main file may change both below. If
      // two folders define the same name, the later definition replaces the earlier.
      services[w.name] = spec::ServiceInfo{w.port, false, ""};
      sources[w.name] = d.path;
    }
  }
  for (const auto& [name, service] : mainFile.services) {
    if (selection.dropped.contains(name)) continue;
    // Creates the entry when no manifest defines the service, so one that exists only in the main
    // file is listed as well.
    spec::ServiceInfo& info = services[name];
    // A port of 0 means the main file sets none: a workload port of 8080 survives it, while a port
    // of 9000 in the main file replaces it.
    if (service.port != 0) info.port = service.port;
    info.public_ = service.public_;
    // A service found in manifests keeps that folder as its source; the main file is named only
    // when no folder defined it.
    if (sources[name].empty()) sources[name] = spec::kMainFile;
  }
  // The manifests loop adds workloads without looking at the dropped names, so they are taken out
  // here, before anything checks against or lists the services.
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
    // An empty name is let through because build.from is optional, and a service naming itself is
    // not looked up. For api depending on an unknown db, the finding is placed at
    // services.api.dependsOn.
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
  // Copied, not moved: the listing at the end still goes through services.
  context.services = services;
  context.secret_name = "application-secrets";
  context.dropped = selection.dropped;
  // Resolving may add only as many findings as the limit has left: with a limit of 100 and 30
  // found, 70 remain. The min keeps the unsigned subtraction from wrapping to a huge number when
  // the list is already at or over the limit.
  const std::size_t room = limits.findings - std::min(limits.findings, report.problems.size());
  spec::ResolvedEnv resolved = spec::Resolve(std::move(project.env), context, {room, limits.valueBytes});
  // The codes are changed before the findings are appended, so the report receives them in their
  // final form.
  for (spec::Problem& p : resolved.problems) {
    if (p.code == spec::Finding::kVariableUnknownService) maybeInChart(p, spec::Finding::kVariableUnknownServiceMaybeChart);
  }
  report.problems.Append(resolved.problems);
  // Each list becomes the shown one in place: a long one is never held twice.
  for (auto& [service, vars] : resolved.env) {
    for (spec::EnvVar& v : vars) {
      // The listing reaches CI logs: a password in a value shows as ***.
      v.value = v.secret ? "secret:" + v.secret->key : spec::withoutPasswords(v.value, "***");
      // The key was copied into the value just above, so the reference can go: a secret with the
      // key token is listed as secret:token. Clearing it earlier would lose the key.
      v.secret = nullptr;
    }
    // ShownVars::at searches this list by halves and depends on this order.
    std::sort(vars.begin(), vars.end(), [](const spec::EnvVar& a, const spec::EnvVar& b) { return a.name < b.name; });
    report.env[service].vars = std::move(vars);
  }

  // The map yields the names in order, so the services come out sorted by name.
  for (const auto& [name, info] : services) {
    validateService s;
    s.name = name;
    s.host = spec::ObjectName(name, environment);
    s.source = sources[name];
    // Looks the name up with find because many services may exist only in manifests, and the main
    // file must not gain entries.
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
  // Runs once all checks have added their findings, so each can be given its line.
  spec::PlaceLines(project.lines, report.problems);
  // The note about findings that were cut goes in last, when their number can no longer change.
  if (report.problems.cut() > 0) report.problems.push_back(spec::CutFindings(report.problems));
  return report;
}

// Prints the report for people, section by section; skipped, services and variables vanish with
// their headings when empty, while the definitions heading always appears. It returns nothing, and
// failing on errors is left to runValidate.
void printValidateReport(const Session& session, const validateReport& report, const std::string& environment) {
  const ui::Printer& printer = session.printer;
  std::ostream& out = *session.ctx.out;

  printer.KV("validate.mode", report.mode);
  if (!report.profiles.empty()) {
    std::string names;
    for (const std::string& p : report.profiles) names += (names.empty() ? "" : " ") + p;
    printer.KV("validate.profiles", names);
  }
  printer.Line("validate.definitions");
  for (const spec::Definition& d : report.definitions) printer.Print("  {}  {}", {d.path, ui::Plain(d.kind)});
  if (!report.skipped.empty()) {
    printer.Line("validate.skipped");
    for (const std::string& name : SortedKeys(report.skipped)) {
      // Name and profile are joined into one argument, so the printer treats them as a single
      // value.
      printer.Print("  {}", {name + "  " + report.skipped.at(name)});
    }
  }
  if (!report.services.empty()) {
    out << "\n";
    printer.Line("validate.services", {environment});
    for (const validateService& s : report.services) {
      // The line grows by optional parts, each with its own leading separator, so a service
      // without URL, build or uses ends right after its host.
      std::string line = printer.Format("  {}  {}", {s.name, ui::Plain(s.host)});
      if (!s.url.empty()) line += printer.Format(" \u00b7 {}", {ui::Plain(s.url)});
      if (!s.build.empty()) line += printer.Format(" \u00b7 {} {}", {ui::Own(printer.T("validate.built")), s.build});
      if (!s.uses.empty()) line += printer.Format(" \u00b7 {} {}", {ui::Own(printer.T("validate.uses")), s.uses});
      out << line << "\n";
    }
  }
  if (!report.env.empty()) {
    out << "\n";
    printer.Line("validate.env");
    for (const auto& [service, shown] : report.env) {
      printer.Print("  [{}]", {service});
      for (const spec::EnvVar& v : shown.vars) printer.Print("    {}", {v.name + "=" + v.value});
    }
  }
  out << "\n";
  if (report.problems.empty()) {
    printer.Line("validate.ok");
    return;
  }
  for (const spec::Problem& p : report.problems) {
    ui::Arg label = ui::Own(printer.T(p.warning ? "validate.warning" : "validate.error"));
    // Arabic puts the line together from label, place and message, so that the values inside the
    // message can be isolated from the right-to-left text. Other languages take the ready-made
    // text of the problem.
    if (printer.Lang == "ar") {
      printer.Print("{} {}: {}", {label, p.Where(), ui::Own(p.Message(printer.Lang, ui::IsolatedValue))});
    } else {
      printer.Print("{} {}", {label, p.Error()});
    }
  }
}

std::unique_ptr<Command> validateCmd(Session&) {
  // The flags below keep raw pointers into this object. The run function holds a shared pointer to
  // it, which keeps it alive as long as the command can be parsed or run.
  auto options = std::make_shared<ValidateOptions>();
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
  command->args(ArgRule::AtMost, 1).takes(Kind::Folder);
  command->stringFlag(&options->environment, "env", "", "preview",
                      {"environment name to show the result for", "اسم البيئة التي تُعرض النتيجة لها"});
  command->stringFlag(&options->domain, "domain", "", kExampleDomain,
                      {"preview domain to build URLs with", "نطاق المعاينة الذي تُبنى به الروابط"});
  command->stringsFlag(&options->profiles, "profile", "",
                       {"validate as an environment that chose this profile (repeatable)",
                        "افحص كبيئة اختارت هذه المجموعة الاختيارية (يمكن تكراره)"});
  // The default is empty instead of "text" so that outputForm can tell a format that was typed
  // from none at all; otherwise a plain --json would look like a clash.
  command->stringFlag(&options->format, "format", "", "",
                      {"output form: text, json (as --json), github (annotations for GitHub Actions) or sarif "
                       "(default text)",
                       "شكل المخرجات: \u2066text\u2069 أو \u2066json\u2069 (مثل \u2066--json\u2069) أو "
                       "\u2066github\u2069 (ملاحظات لـ \u2066GitHub Actions\u2069) أو \u2066sarif\u2069 "
                       "(الافتراضي: \u2066text\u2069)"})
      .only({{"text", "the report for people"},
             {"json", "the report for programs"},
             {"github", "GitHub Actions annotations"},
             {"sarif", "a SARIF 2.1.0 log for code scanning"}},
            "validate.badFormat");
  // Captures the shared pointer by value, because the local variable is gone once this function
  // returns.
  command->run = [options](Session& session, const std::vector<std::string>& args) {
    return runValidate(session, *options, args);
  };
  return command;
}

}  // namespace tovra::cmd
