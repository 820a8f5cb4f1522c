/*
 * Turns the variables file and the main file's build arguments and migration variables into final
 * values for each service. Resolve works out the common variables once, copies them for each
 * service and lays the service's own section over the copy; the two functions for the main file
 * walk its services instead. All three build a templateData from the Context, holding one Ref per
 * service, and ask droppedIn about a template before rendering it. Failures become problems beside
 * whatever did resolve, and in Resolve a spent size or work budget ends the run early.
 */
#include "pkg/tovraspec/resolve.h"

#include <unordered_set>

#include "internal/base/position_index.h"
#include "internal/format/utf8.h"
#include "internal/template/template.h"
#include "pkg/tovraspec/naming.h"
#include "pkg/tovraspec/profiles.h"
#include "pkg/tovraspec/rules.h"
#include "pkg/tovraspec/urls.h"

namespace tovra::spec {
namespace {

// Makes a lookup of an absent map key fail instead of printing a placeholder. missingService
// depends on that error to recognise an unknown service.
const tpl::Options kTemplateOptions{.missing_key_error = true};

// Text without an opening brace pair cannot hold a template action, so callers skip the parser for
// it.
bool hasAction(std::string_view value) { return value.find("{{") != std::string_view::npos; }

// Removes everything up to and including the first marker, then white space.
void dropThrough(std::string& text, std::string_view marker) {
  std::size_t at = text.find(marker);
  if (at == std::string::npos) return;
  // The trimmed view points into text, so a new string is built from it before text is
  // overwritten.
  text = std::string(format::TrimUnicodeSpace(std::string_view(text).substr(at + marker.size())));
}

// The finding of an error of resolveVar about file at field.
Problem problemOf(std::string file, std::string field, const Error& error) {
  // An error that carries a FindingDetail keeps its own code and parameters. Any other becomes a
  // general template error with its message as the detail.
  const FindingDetail* d = error.detail<FindingDetail>();
  if (d == nullptr) return MakeProblem(std::move(file), std::move(field), Finding::kTemplateError, {{"detail", error.message()}});
  return MakeProblem(std::move(file), std::move(field), d->finding(), d->params());
}

// The field stays empty because a place in the variables file is given by its line.
Problem envFileProblem(int line, Finding code, i18n::Params params) {
  Problem p = MakeProblem(kEnvFile, "", code, std::move(params));
  p.line = line;
  return p;
}

// The engine's error without the template's name and line 1.
std::string strippedTemplateError(std::string_view message) {
  std::string text(message);
  dropThrough(text, "template: v:1:");
  dropThrough(text, "template: v:");
  return text;
}

// The key whose map entry is missing, when that is what the engine says:
// a service the value names that the environment does not have.
std::optional<std::string> missingService(const std::string& text) {
  if (text.find("map has no entry for key") == std::string::npos) return std::nullopt;
  std::size_t end = text.rfind('"');
  // The key is the text between the last two quotes, so 'no entry for key "db"' gives db. The test
  // for 0 keeps end - 1 from wrapping round and searching the whole text again.
  std::size_t begin = end == std::string::npos || end == 0 ? std::string::npos : text.rfind('"', end - 1);
  if (begin == std::string::npos) return std::nullopt;
  return text.substr(begin + 1, end - begin - 1);
}

// A common variable that names a service the profile choice left out.
struct droppedVar {
  Var var;
  std::string dep;
  std::string profile;
};

// What a resolved variable costs a report: its name and its value or key.
std::size_t bytesOf(const EnvVar& var) {
  return var.name.size() + (var.secret ? var.secret->name.size() + var.secret->key.size() : var.value.size());
}

// A service's list with the place of each name in it, so that setting a
// variable costs the same however long the list is.
class VarList {
  // Declared first: the members below use it.
  auto nameAt() const {
    // The index reads names through this by position, so the name at a place in list must not
    // change. set keeps to that by replacing a variable with one of the same name.
    return [this](std::size_t i) -> const std::string& { return list[i].name; };
  }

 public:
  // Resolve moves this out when the service is done. The positions in the index no longer match
  // after that, so set must not be called again.
  EnvVars list;

  explicit VarList(const EnvVars& common) : list(common) {
    for (std::size_t i = 0; i < list.size(); ++i) at.insert(list[i].name, i, nameAt());
  }

  // Replaces the variable of var's name in its place, or appends var.
  void set(EnvVar var) {
    // list.size() is the place a new name will get, so the append below must follow at once. With
    // A and B in the list, setting A replaces place 0 and setting C takes place 2.
    auto [place, fresh] = at.insert(var.name, list.size(), nameAt());
    if (fresh) {
      list.push_back(std::move(var));
    } else {
      list[place] = std::move(var);
    }
  }

 private:
  PositionIndex at;
};

}  // namespace

Ref::Ref(std::string name, const ServiceInfo& info, std::string environment, std::string domain)
    : name_(std::move(name)),
      dns_name_(info.dns_name),
      environment_(std::move(environment)),
      domain_(std::move(domain)),
      port_(info.port),
      public_(info.public_) {
  host_ = ObjectName(dns_name_.empty() ? name_ : dns_name_, environment_);
  internal_ = "http://" + host_;
  if (port_ != 0) internal_ += ":" + std::to_string(port_);
  // The domain is checked first: without one no service has a URL.
  if (domain_.empty()) {
    // The reason is stored, not raised, so a service without a URL can still be referred to by its
    // other members. An empty url_error_ is what marks url_ as usable.
    url_error_ = "no preview domain is configured for this installation";
  } else if (!public_) {
    url_error_ = name_ + " is not public. Mark it public in tovra.yaml or use .Service." + name_ + ".Internal";
  } else {
    url_ = "https://" + PublicHost(name_, environment_, domain_);
  }
}

Result<std::string> Ref::URL() const {
  if (!url_error_.empty()) return Error(url_error_);
  return url_;
}

// What a template can read from a service. The strings are handed out as views of this object's
// members, so the Ref must outlive the values. The DNS name, environment and domain cannot be read
// from here.
tpl::Member Ref::Find(std::string_view name) const {
  using tpl::Member;
  using tpl::Value;
  if (name == "Name") return Member::Method(Value::StringView(name_));
  if (name == "Host") return Member::Method(Value::StringView(host_));
  if (name == "Port") return Member::Method(Value::Int(port_, tpl::IntType::kInt32));
  if (name == "Internal") return Member::Method(Value::StringView(internal_));
  if (name == "URL") {
    // Fails the template with the stored reason when URL is asked for.
    if (!url_error_.empty()) return Member::MethodError(url_error_);
    return Member::Method(Value::StringView(url_));
  }
  return Member::None();
}

// An empty string still gets its space: name api, no DNS name, environment e1, domain d, port 80
// and public prints "{api  e1 d 80 true}". Derived members such as the host and URL are left out.
void Ref::Print(std::string& out) const {
  out += '{';
  for (const std::string* s : {&name_, &dns_name_, &environment_, &domain_}) {
    out += *s;
    out += ' ';
  }
  out += std::to_string(port_);
  out += public_ ? " true}" : " false}";
}

templateData::templateData(const Context& context)
    : environment_(context.environment),
      owner_(context.owner),
      branch_(context.branch),
      commit_(context.commit),
      namespace_(context.namespace_),
      domain_(context.domain) {
  for (const auto& [name, info] : context.services) {
    // The Refs are built once here and shared by all templates run on this data.
    services_.emplace(name, tpl::Value::Of(std::make_shared<const Ref>(name, info, environment_, domain_)));
  }
}

tpl::Member templateData::Find(std::string_view name) const {
  using tpl::Member;
  using tpl::Value;
  if (name == "Environment") return Member::Field(Value::StringView(environment_));
  if (name == "Owner") return Member::Field(Value::StringView(owner_));
  if (name == "Branch") return Member::Field(Value::StringView(branch_));
  if (name == "Commit") return Member::Field(Value::StringView(commit_));
  if (name == "Namespace") return Member::Field(Value::StringView(namespace_));
  if (name == "Domain") return Member::Field(Value::StringView(domain_));
  // As a map, this makes an unknown service fail with the missing key error that missingService
  // reads. An unknown top-level name takes the None path below instead.
  if (name == "Service") return Member::Field(Value::MapView(services_));
  return Member::None();
}

void templateData::Print(std::string& out) const {
  out += '{';
  for (const std::string* s : {&environment_, &owner_, &branch_, &commit_, &namespace_, &domain_}) {
    out += *s;
    out += ' ';
  }
  // Services print as "map[a:{...} b:{...}]", with a space between entries and none at the ends.
  out += "map[";
  bool first = true;
  for (const auto& [name, ref] : services_) {
    if (!first) out += ' ';
    first = false;
    out += name;
    out += ':';
    ref.AsObject().Print(out);
  }
  out += "]}";
}

nlohmann::ordered_json ToJSON(const EnvVar& var) {
  nlohmann::ordered_json out;
  out["name"] = var.name;
  if (var.secret) {
    out["valueFrom"]["secretKeyRef"] = {{"name", var.secret->name}, {"key", var.secret->key}};
  } else if (!var.value.empty()) {
    // An empty plain value is left out, giving just the name. Kubernetes reads a variable without
    // a value as the empty string.
    out["value"] = var.value;
  }
  return out;
}

Result<std::string> render(std::string_view value, const tpl::Value& data, const tpl::ExecLimits& limits) {
  if (!hasAction(value)) return std::string(value);
  // The name "v" is the one strippedTemplateError looks for, so the two must change together.
  TOVRA_ASSIGN_OR_RETURN(tpl::Template t, tpl::Template::Parse("v", value, kTemplateOptions));
  std::string out;
  TOVRA_TRY(t.Execute(data, out, limits));
  return out;
}

// Parses without running, so it finds bad syntax but not a reference to an unknown service, which
// shows up on execution.
Status parseTemplate(std::string_view value) {
  if (!hasAction(value)) return OkStatus();
  Result<tpl::Template> t = tpl::Template::Parse("v", value, kTemplateOptions);
  if (!t.ok()) return Error(cleanTemplateError(t.error()));
  return OkStatus();
}

std::string cleanTemplateError(std::string_view message) {
  std::string text = strippedTemplateError(message);
  if (std::optional<std::string> service = missingService(text)) {
    // Gives finished English text. The resolving functions below call the two helpers themselves
    // instead, to keep the finding's code and parameters.
    return RenderFinding("en", Finding::kTemplateUnknownService, {{"service", *service}});
  }
  return text;
}

std::string cleanTemplateError(const Error& error) { return cleanTemplateError(error.message()); }

Result<EnvVar> resolveVar(const std::string& name, const std::string& value, bool literal, const Context& context,
                          const tpl::Value& data, const tpl::ExecLimits& limits) {
  // Comes first so that braces or a secret reference in a literal stay as written.
  if (literal) return EnvVar::Plain(name, value);
  // Must come before rendering: a value that is a secret reference becomes a pointer to a key in
  // the environment's secret, and its text is not run as a template.
  if (std::optional<std::string> key = secretReference(value)) {
    if (context.secret_name.empty()) return FindingError(Finding::kNoSecretsYet, {{"name", name}});
    return EnvVar::FromSecret(name, context.secret_name, std::move(*key));
  }
  // Reached when the value is not itself a secret reference. One that still contains .Secret.
  // among other text skips rendering and is refused at the end.
  if (value.find(".Secret.") == std::string::npos) {
    Result<std::string> rendered = render(value, data, limits);
    if (!rendered.ok()) {
      std::string text = strippedTemplateError(rendered.error().message());
      if (std::optional<std::string> service = missingService(text)) {
        return FindingError(Finding::kVariableUnknownService, {{"name", name}, {"service", *service}});
      }
      return FindingError(Finding::kVariableTemplateError, {{"name", name}, {"detail", text}});
    }
    return EnvVar::Plain(name, std::move(rendered).value());
  }
  return FindingError(Finding::kVariableSecretNotWhole, {{"name", name}});
}

// Takes env by value because it is used up on the way: the common list is cleared after use and
// sections are emptied from the front.
ResolvedEnv Resolve(Env env, const Context& context, const ResolveLimits& limits) {
  ResolvedEnv out;
  out.problems.SetLimit(limits.findings);
  // Must outlive value, which templates read it through.
  const templateData data(context);
  const tpl::Value value = data.value();

  // Bytes kept in the result so far; each service holds its own copy of the
  // common list.
  std::size_t kept = 0;
  // Written without adding kept and more, so the sum cannot overflow, and the first test keeps the
  // subtraction from wrapping. With a limit of 100 and 90 kept, 10 more fits and 11 does not.
  auto fits = [&](std::size_t more) { return more <= limits.valueBytes && kept <= limits.valueBytes - more; };
  // After service, or before any service when it is empty.
  auto overBudget = [&](int line, const std::string& service) {
    // Callers return straight after this, so services already finished stay in the result and the
    // one being worked on does not.
    const std::string limit = std::to_string(limits.valueBytes);
    out.problems.push_back(service.empty() ? envFileProblem(line, Finding::kVariablesTooLarge, {{"limit", limit}})
                                           : envFileProblem(line, Finding::kVariablesTooLargeAfter,
                                                            {{"limit", limit}, {"service", service}}));
  };
  auto fail = [&](int line, const Error& error) {
    // Once the list is full, no further Problem is built.
    if (out.problems.Full()) {
      out.problems.Cut();
    } else {
      Problem p = problemOf(kEnvFile, "", error);
      p.line = line;
      out.problems.push_back(std::move(p));
    }
  };

  // The work all values' templates may still do.
  std::size_t workLeft = limits.totalWork;
  bool spent = false;
  auto resolveOne = [&](const Var& var) -> Result<EnvVar> {
    if (workLeft == 0) {
      // Tells the callers to stop. An ordinary failure also comes back as an error, but after that
      // one they go on to the next variable.
      spent = true;
      return FindingError(Finding::kTemplatesTooCostly, {{"name", var.key}, {"limit", std::to_string(limits.totalWork)}});
    }
    tpl::ExecUsage used;
    tpl::ExecLimits exec;
    exec.max_output = limits.valueOutput;
    // A value gets its own limit or what is left of the total, whichever is less: 100 allowed with
    // 30 left gives 30.
    exec.max_work = std::min(limits.valueWork, workLeft);
    exec.usage = &used;
    Result<EnvVar> resolved = resolveVar(var.key, var.value, var.literal, context, value, exec);
    // Charged for failed templates too. The min keeps the unsigned count from wrapping below zero
    // when a template reports more work than was left.
    workLeft -= std::min(workLeft, used.work);
    // A password in the value was reported once by the file's check; the
    // template's own error would be a second finding about it, and could
    // quote it. The value is listed as written.
    if (!resolved.ok() && urlPassword(var.value)) return EnvVar::Plain(var.key, var.value);
    return resolved;
  };

  EnvVars common;
  std::size_t commonBytes = 0;
  std::vector<droppedVar> setAside;
  for (const Var& var : env.common) {
    if (!var.literal) {
      if (std::optional<DroppedService> d = droppedIn(var.value, context.dropped)) {
        // Not reported yet, because a service may set the same name in its own section and then
        // never needs this value.
        setAside.push_back({var, d->service, d->profile});
        continue;
      }
    }
    Result<EnvVar> resolved = resolveOne(var);
    if (!resolved.ok()) {
      fail(var.line, resolved.error());
      if (spent) return out;
      continue;
    }
    std::size_t size = bytesOf(*resolved);
    // kept is still 0 here, so this asks whether a single copy of the common list fits.
    if (!fits(commonBytes + size)) {
      overBudget(var.line, "");
      return out;
    }
    commonBytes += size;
    common.push_back(std::move(resolved).value());
  }
  // setAside holds copies of its variables, so the originals can be let go before the list is
  // copied per service.
  env.common = {};

  Vars noSection;
  for (const auto& [service, info] : context.services) {
    auto found = env.sections.find(service);
    Vars& section = found == env.sections.end() ? noSection : found->second;
    auto refuse = [&](const Var& var, const std::string& dep, const std::string& profile) {
      if (out.problems.Full()) {
        out.problems.Cut();
      } else {
        Problem p = refusal(kEnvFile, "", var.key, service, dep, profile);
        p.line = var.line;
        out.problems.push_back(std::move(p));
      }
    };
    if (!fits(commonBytes)) {
      overBudget(0, service);
      return out;
    }
    VarList list(common);
    kept += commonBytes;
    if (!setAside.empty()) {
      std::unordered_set<std::string_view> inSection;
      // These are views of the section's keys, so the set must be done with before the loop below
      // starts removing variables.
      for (const Var& v : section) inSection.insert(v.key);
      for (const droppedVar& d : setAside) {
        // Refused once per service that does not override the name, so one common variable can
        // give several problems.
        if (!inSection.contains(d.var.key)) refuse(d.var, d.dep, d.profile);
      }
    }
    // Each variable is let go once resolved.
    for (; !section.empty(); section.pop_front()) {
      const Var& var = section.front();
      if (!var.literal) {
        if (std::optional<DroppedService> d = droppedIn(var.value, context.dropped)) {
          refuse(var, d->service, d->profile);
          continue;
        }
      }
      Result<EnvVar> resolved = resolveOne(var);
      if (!resolved.ok()) {
        fail(var.line, resolved.error());
        if (spent) return out;
        continue;
      }
      std::size_t size = bytesOf(*resolved);
      if (!fits(size)) {
        overBudget(var.line, service);
        return out;
      }
      // A replaced common variable stays counted, so kept is an upper bound: a common A of 10
      // bytes overridden by one of 12 counts as 22.
      kept += size;
      list.set(std::move(resolved).value());
    }
    // A service without variables gets no entry.
    if (!list.list.empty()) out.env.emplace(service, std::move(list.list));
  }

  for (const auto& [name, vars] : env.sections) {
    // A section for a dropped service is no mistake and passes silently. The test for empty also
    // guards the front() below.
    if (context.dropped.contains(name) || context.services.contains(name) || vars.empty()) continue;
    out.problems.Add(envFileProblem(vars.front().line, Finding::kUnusedSection, {{"name", name}}));
  }
  return out;
}

ResolvedArgs ResolveBuildArgs(const Spec& spec, const Context& context) {
  ResolvedArgs out;
  const templateData data(context);
  const tpl::Value value = data.value();
  for (const auto& [service, s] : spec.services) {
    if (context.dropped.contains(service) || !s.build || s.build->args.empty()) continue;
    // The entry is made before any argument is resolved, so a service whose arguments all fail
    // still appears, with an empty map.
    std::map<std::string, std::string>& args = out.args[service];
    for (const auto& [arg, raw] : s.build->args) {
      const std::string field = "services." + service + ".build.args." + arg;
      if (std::optional<DroppedService> d = droppedIn(raw, context.dropped)) {
        out.problems.push_back(refusal(kMainFile, field, arg, service, d->service, d->profile));
      } else if (raw.find(".Secret") != std::string::npos) {
        // Build arguments take no secret at all, not even the whole-value reference that
        // resolveVar accepts for variables.
        out.problems.push_back(MakeProblem(kMainFile, field, Finding::kRenderedBuildArgSecret));
      } else if (Result<std::string> rendered = render(raw, value); !rendered.ok()) {
        std::string text = strippedTemplateError(rendered.error().message());
        std::optional<std::string> missing = missingService(text);
        out.problems.push_back(missing ? MakeProblem(kMainFile, field, Finding::kTemplateUnknownService, {{"service", *missing}})
                                       : MakeProblem(kMainFile, field, Finding::kTemplateError, {{"detail", text}}));
      } else {
        args[arg] = std::move(rendered).value();
      }
    }
  }
  return out;
}

ResolvedArgs ResolveBuildArgs(const std::optional<Spec>& spec, const Context& context) {
  return spec ? ResolveBuildArgs(*spec, context) : ResolvedArgs{};
}

// Works like ResolveBuildArgs, but through resolveVar, so a migration variable may come from the
// secret. A variable that fails is reported and left out while the service's others are kept.
ResolvedEnv ResolveMigrateEnv(const Spec& spec, const Context& context) {
  ResolvedEnv out;
  const templateData data(context);
  const tpl::Value value = data.value();
  for (const auto& [service, s] : spec.services) {
    if (context.dropped.contains(service) || !s.migrate || s.migrate->env.empty()) continue;
    EnvVars list;
    for (const auto& [name, raw] : s.migrate->env) {
      const std::string field = "services." + service + ".migrate.env." + name;
      if (std::optional<DroppedService> d = droppedIn(raw, context.dropped)) {
        out.problems.push_back(refusal(kMainFile, field, name, service, d->service, d->profile));
        continue;
      }
      // Main file values have no literal form here, so false is passed and each is treated as a
      // possible template.
      Result<EnvVar> resolved = resolveVar(name, raw, false, context, value);
      if (!resolved.ok()) {
        out.problems.push_back(problemOf(kMainFile, field, resolved.error()));
        continue;
      }
      list.push_back(std::move(resolved).value());
    }
    if (!list.empty()) out.env.emplace(service, std::move(list));
  }
  return out;
}

ResolvedEnv ResolveMigrateEnv(const std::optional<Spec>& spec, const Context& context) {
  return spec ? ResolveMigrateEnv(*spec, context) : ResolvedEnv{};
}

}  // namespace tovra::spec
