#include "pkg/tovraspec/resolve.h"

#include "internal/format/utf8.h"
#include "internal/template/template.h"
#include "pkg/tovraspec/naming.h"
#include "pkg/tovraspec/profiles.h"
#include "pkg/tovraspec/rules.h"

namespace tovra::spec {
namespace {

const tpl::Options kTemplateOptions{.missing_key_error = true};

bool hasAction(std::string_view value) { return value.find("{{") != std::string_view::npos; }

// Removes everything up to and including the first marker, then white space.
void dropThrough(std::string& text, std::string_view marker) {
  std::size_t at = text.find(marker);
  if (at == std::string::npos) return;
  text = std::string(format::TrimUnicodeSpace(std::string_view(text).substr(at + marker.size())));
}

Problem envFileError(int line, std::string message, std::string service = {}) {
  Problem p;
  p.file = kEnvFile;
  p.line = line;
  p.message = std::move(message);
  p.service = std::move(service);
  return p;
}

Problem mainFileError(std::string field, std::string message, std::string service = {}) {
  Problem p;
  p.file = kMainFile;
  p.field = std::move(field);
  p.message = std::move(message);
  p.service = std::move(service);
  return p;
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

// Replaces the variable of the same name in place, or appends.
void setVar(std::vector<EnvVar>& list, EnvVar var) {
  for (EnvVar& existing : list) {
    if (existing.name == var.name) {
      existing = std::move(var);
      return;
    }
  }
  list.push_back(std::move(var));
}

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

tpl::Member Ref::Find(std::string_view name) const {
  using tpl::Member;
  using tpl::Value;
  if (name == "Name") return Member::Method(Value::StringView(name_));
  if (name == "Host") return Member::Method(Value::StringView(host_));
  if (name == "Port") return Member::Method(Value::Int(port_, tpl::IntType::kInt32));
  if (name == "Internal") return Member::Method(Value::StringView(internal_));
  if (name == "URL") {
    if (!url_error_.empty()) return Member::MethodError(url_error_);
    return Member::Method(Value::StringView(url_));
  }
  return Member::None();
}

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
  if (name == "Service") return Member::Field(Value::MapView(services_));
  return Member::None();
}

void templateData::Print(std::string& out) const {
  out += '{';
  for (const std::string* s : {&environment_, &owner_, &branch_, &commit_, &namespace_, &domain_}) {
    out += *s;
    out += ' ';
  }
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

nlohmann::ordered_json ToJson(const EnvVar& var) {
  nlohmann::ordered_json out;
  out["name"] = var.name;
  if (var.secret) {
    out["valueFrom"]["secretKeyRef"] = {{"name", var.secret->name}, {"key", var.secret->key}};
  } else if (!var.value.empty()) {
    out["value"] = var.value;
  }
  return out;
}

Result<std::string> render(std::string_view value, const tpl::Value& data) {
  if (!hasAction(value)) return std::string(value);
  TOVRA_ASSIGN_OR_RETURN(tpl::Template t, tpl::Template::Parse("v", value, kTemplateOptions));
  std::string out;
  TOVRA_TRY(t.Execute(data, out));
  return out;
}

Status parseTemplate(std::string_view value) {
  if (!hasAction(value)) return OkStatus();
  Result<tpl::Template> t = tpl::Template::Parse("v", value, kTemplateOptions);
  if (!t.ok()) return Error(cleanTemplateError(t.error()));
  return OkStatus();
}

std::string cleanTemplateError(std::string_view message) {
  std::string text(message);
  dropThrough(text, "template: v:1:");
  dropThrough(text, "template: v:");
  if (text.find("map has no entry for key") != std::string::npos) {
    std::size_t end = text.rfind('"');
    std::size_t begin = end == std::string::npos || end == 0 ? std::string::npos : text.rfind('"', end - 1);
    if (begin != std::string::npos) return "there is no service called " + text.substr(begin + 1, end - begin - 1);
  }
  return text;
}

std::string cleanTemplateError(const Error& error) { return cleanTemplateError(error.message()); }

Result<EnvVar> resolveVar(const std::string& name, const std::string& value, bool literal, const Context& context,
                          const tpl::Value& data) {
  if (literal) return EnvVar::Plain(name, value);
  if (std::optional<std::string> key = secretReference(value)) {
    if (context.secret_name.empty()) return Error(name + ": this application has no secrets yet");
    return EnvVar::FromSecret(name, context.secret_name, std::move(*key));
  }
  if (value.find(".Secret.") == std::string::npos) {
    Result<std::string> rendered = render(value, data);
    if (!rendered.ok()) return Error(name + ": " + cleanTemplateError(rendered.error()));
    return EnvVar::Plain(name, std::move(rendered).value());
  }
  return Error(name + ": a secret must be the whole value written {{ .Secret.NAME }}");
}

ResolvedEnv Resolve(const Env& env, const Context& context, const ResolveLimits& limits) {
  ResolvedEnv out;
  out.problems.SetLimit(limits.findings);
  const templateData data(context);
  const tpl::Value value = data.value();

  // Bytes kept in the result so far; each service holds its own copy of the
  // common list.
  std::size_t kept = 0;
  auto fits = [&](std::size_t more) { return more <= limits.valueBytes && kept <= limits.valueBytes - more; };
  auto overBudget = [&](int line, const std::string& what) {
    out.problems.push_back(envFileError(line, "the variables come to more than " +
                                                  std::to_string(limits.valueBytes) + " bytes in all, so " + what));
  };
  auto fail = [&](int line, const Error& error) {
    if (out.problems.Full()) {
      out.problems.Cut();
    } else {
      out.problems.push_back(envFileError(line, error.message()));
    }
  };

  std::vector<EnvVar> common;
  std::size_t commonBytes = 0;
  std::vector<droppedVar> setAside;
  for (const Var& var : env.common) {
    if (!var.literal) {
      if (std::optional<DroppedService> d = droppedIn(var.value, context.dropped)) {
        setAside.push_back({var, d->service, d->profile});
        continue;
      }
    }
    Result<EnvVar> resolved = resolveVar(var.key, var.value, var.literal, context, value);
    if (!resolved.ok()) {
      fail(var.line, resolved.error());
      continue;
    }
    std::size_t size = bytesOf(*resolved);
    if (!fits(commonBytes + size)) {
      overBudget(var.line, "no service's variables were resolved");
      return out;
    }
    commonBytes += size;
    common.push_back(std::move(resolved).value());
  }

  static const std::vector<Var> kNoSection;
  for (const auto& [service, info] : context.services) {
    auto found = env.sections.find(service);
    const std::vector<Var>& section = found == env.sections.end() ? kNoSection : found->second;
    auto refuse = [&](const Var& var, const std::string& dep, const std::string& profile) {
      if (out.problems.Full()) {
        out.problems.Cut();
      } else {
        out.problems.push_back(envFileError(var.line, refusedMessage(var.key, service, dep, profile), service));
      }
    };
    if (!fits(commonBytes)) {
      overBudget(0, "the variables of " + service + " and the services after it were left out");
      return out;
    }
    std::vector<EnvVar> list = common;
    kept += commonBytes;
    for (const droppedVar& d : setAside) {
      bool overridden = false;
      for (const Var& v : section) overridden = overridden || v.key == d.var.key;
      if (!overridden) refuse(d.var, d.dep, d.profile);
    }
    for (const Var& var : section) {
      if (!var.literal) {
        if (std::optional<DroppedService> d = droppedIn(var.value, context.dropped)) {
          refuse(var, d->service, d->profile);
          continue;
        }
      }
      Result<EnvVar> resolved = resolveVar(var.key, var.value, var.literal, context, value);
      if (!resolved.ok()) {
        fail(var.line, resolved.error());
        continue;
      }
      std::size_t size = bytesOf(*resolved);
      if (!fits(size)) {
        overBudget(var.line, "the variables of " + service + " and the services after it were left out");
        return out;
      }
      kept += size;
      setVar(list, std::move(resolved).value());
    }
    if (!list.empty()) out.env.emplace(service, std::move(list));
  }

  for (const auto& [name, vars] : env.sections) {
    if (context.dropped.contains(name) || context.services.contains(name) || vars.empty()) continue;
    Problem p = envFileError(vars.front().line,
                             "[" + name + "] is not a service of this application, so its variables were not used");
    p.warning = true;
    out.problems.Add(std::move(p));
  }
  return out;
}

ResolvedArgs ResolveBuildArgs(const Spec& spec, const Context& context) {
  ResolvedArgs out;
  const templateData data(context);
  const tpl::Value value = data.value();
  for (const auto& [service, s] : spec.services) {
    if (context.dropped.contains(service) || !s.build || s.build->args.empty()) continue;
    std::map<std::string, std::string>& args = out.args[service];
    for (const auto& [arg, raw] : s.build->args) {
      const std::string field = "services." + service + ".build.args." + arg;
      if (std::optional<DroppedService> d = droppedIn(raw, context.dropped)) {
        out.problems.push_back(mainFileError(field, refusedMessage(arg, service, d->service, d->profile), service));
      } else if (raw.find(".Secret") != std::string::npos) {
        out.problems.push_back(mainFileError(
            field,
            "a secret cannot be a build argument because build arguments are recorded in the image. Give the "
            "secret to the service in tovra.env instead"));
      } else if (Result<std::string> rendered = render(raw, value); !rendered.ok()) {
        out.problems.push_back(mainFileError(field, cleanTemplateError(rendered.error())));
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

ResolvedEnv ResolveMigrateEnv(const Spec& spec, const Context& context) {
  ResolvedEnv out;
  const templateData data(context);
  const tpl::Value value = data.value();
  for (const auto& [service, s] : spec.services) {
    if (context.dropped.contains(service) || !s.migrate || s.migrate->env.empty()) continue;
    std::vector<EnvVar> list;
    for (const auto& [name, raw] : s.migrate->env) {
      const std::string field = "services." + service + ".migrate.env." + name;
      if (std::optional<DroppedService> d = droppedIn(raw, context.dropped)) {
        out.problems.push_back(mainFileError(field, refusedMessage(name, service, d->service, d->profile), service));
        continue;
      }
      Result<EnvVar> resolved = resolveVar(name, raw, false, context, value);
      if (!resolved.ok()) {
        out.problems.push_back(mainFileError(field, resolved.error().message()));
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
