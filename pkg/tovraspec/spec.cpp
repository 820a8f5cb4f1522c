/*
 * Reads the main file from YAML and checks it, collecting problems instead of stopping at the
 * first. ParseSpec turns the reader's findings into problems, then passes the value it read to
 * Validate and adds the lines and the rules' findings. Validate can also be called alone on a
 * Spec; it joins the lists of the rule functions and sorts them by field. The rule functions here
 * share no mutable state: they read the Spec and return a list of their own. Text that cannot be
 * read gives one problem and no spec, but a spec that breaks rules is still returned, so callers
 * must look at the problems too.
 */
#include "pkg/tovraspec/spec.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "internal/format/duration.h"
#include "internal/format/quote.h"
#include "internal/format/utf8.h"
#include "internal/sys/files.h"
#include "internal/yaml/scalar.h"
#include "pkg/tovraspec/ingress.h"
#include "pkg/tovraspec/resolve.h"
#include "pkg/tovraspec/rules.h"
#include "pkg/tovraspec/urls.h"

namespace tovra::spec {
namespace {

using format::Quote;

// For a message that exists only as text, without a Finding code. ParseSpec falls back to it for a
// refusal that carries no FindingDetail.
Problem mainFileError(std::string field, std::string message) {
  Problem p;
  p.file = kMainFile;
  p.field = std::move(field);
  p.message = std::move(message);
  return p;
}

Problem mainFileProblem(std::string field, Finding code, i18n::Params params = {}) {
  return MakeProblem(kMainFile, std::move(field), code, std::move(params));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Splits a quantity into whether it is one and whether it is above zero.
std::pair<bool, bool> readQuantity(std::string_view s) {
  // Reads an optional sign, digits with at most one dot, then a suffix. "0.5Gi" gives {true,
  // true}, while "0" and "-1" give {true, false}: they are quantities but not above zero. No
  // number is computed, so a long row of digits cannot overflow.
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool digits = false, nonzero = false;
  while (i < s.size() && isDigit(s[i])) {
    digits = true;
    nonzero = nonzero || s[i] != '0';
    ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) {
      digits = true;
      nonzero = nonzero || s[i] != '0';
      ++i;
    }
  }
  // Refuses "", "-" and ".", while "5." and ".5" have a digit and go on.
  if (!digits) return {false, false};
  std::string_view suffix = s.substr(i);
  bool ok = false;
  static constexpr std::string_view kSuffixes[] = {"",  "Ki", "Mi", "Gi", "Ti", "Pi", "Ei", "n", "u",
                                                   "m", "k",  "M",  "G",  "T",  "P",  "E"};
  for (std::string_view k : kSuffixes) ok = ok || suffix == k;
  // The empty suffix has matched above, so suffix[0] exists here. A lone "E" has matched too, so
  // only a longer suffix is read as an exponent: "1e3" and "1E+3" pass, "1e" and "1e+" have no
  // digit after the sign and fail.
  if (!ok && (suffix[0] == 'e' || suffix[0] == 'E')) {
    std::size_t j = 1;
    if (j < suffix.size() && (suffix[j] == '+' || suffix[j] == '-')) ++j;
    ok = j < suffix.size();
    for (; j < suffix.size(); ++j) ok = ok && isDigit(suffix[j]);
  }
  return {ok, ok && nonzero && !negative};
}

// The kind of finding the reader's issue is; none for a hook's refusal.
std::optional<Finding> findingOf(yaml::Issue issue) {
  using yaml::Issue;
  // There is no default, so a compiler that warns about unhandled enumerators can point out a new
  // Issue. A refusal leaves the switch and gives nullopt, which sends ParseSpec to the refusal's
  // own detail.
  switch (issue) {
    case Issue::kRefused: break;
    case Issue::kUnknownKey: return Finding::kUnknownKey;
    case Issue::kUnknownKeySuggestion: return Finding::kUnknownKeySuggestion;
    case Issue::kRepeatedKey: return Finding::kRepeatedKey;
    case Issue::kExpectedWholeNumber: return Finding::kExpectedWholeNumber;
    case Issue::kExpectedWholeNumberBetween: return Finding::kExpectedWholeNumberBetween;
    case Issue::kExpectedNumber: return Finding::kExpectedNumber;
    case Issue::kExpectedTrueOrFalse: return Finding::kExpectedTrueOrFalse;
    case Issue::kExpectedTextGotNumber: return Finding::kExpectedTextGotNumber;
    case Issue::kExpectedTextGotTrueOrFalse: return Finding::kExpectedTextGotTrueOrFalse;
    case Issue::kExpectedList: return Finding::kExpectedList;
    case Issue::kExpectedMapping: return Finding::kExpectedMapping;
    case Issue::kExpectedSingleValueGotList: return Finding::kExpectedSingleValueGotList;
    case Issue::kExpectedSingleValueGotMapping: return Finding::kExpectedSingleValueGotMapping;
  }
  return std::nullopt;
}

bool isDuration(std::string_view s) {
  Result<int64_t> d = format::ParseDuration(s);
  // Zero is a valid duration; a negative one is not.
  return d.ok() && *d >= 0;
}

}  // namespace

// Accepts unquoted numbers as well as text, so a plain 10 is stored as "10". The member text is
// written only after the last check, so a refused node leaves it as it was.
Status Quantity::FromYaml(yaml::Node node, const yaml::Decoder& decoder) {
  if (!node.is_scalar()) return decoder.ExpectedSingleValue(node);
  auto refuse = [&] {
    return decoder.Refuse(node, FindingError(Finding::kExpectedQuantity, {{"value", yaml::ShowValue(node.text())}}));
  };
  Result<yaml::ScalarValue> resolved = yaml::Resolve(node);
  if (!resolved.ok()) return refuse();
  const yaml::ScalarValue& v = *resolved;
  std::string value;
  switch (v.type) {
    case yaml::ScalarType::kNull:
      // A key without a value leaves the quantity untouched and is no error.
      return OkStatus();
    case yaml::ScalarType::kString:
    case yaml::ScalarType::kBinary:
      value = std::string(v.string());
      break;
    case yaml::ScalarType::kInt:
      value = std::to_string(v.int_value);
      break;
    case yaml::ScalarType::kUint:
      value = std::to_string(v.uint_value);
      break;
    case yaml::ScalarType::kFloat:
      // YAML can write infinity and not-a-number as floats, and neither is a quantity.
      if (!std::isfinite(v.float_value)) return refuse();
      value = yaml::FormatFloat(v.float_value);
      break;
    default:
      return refuse();
  }
  // Checks the form only, so "0" and "-1" get through. The demand for a size above zero is made in
  // validateDefaults.
  if (!isQuantity(value)) return refuse();
  text = std::move(value);
  return OkStatus();
}

// On refusal the path comes back trimmed but not cleaned when it is empty, absolute or holds a
// backslash, and cleaned when it leads outside.
CleanPath cleanRelative(std::string_view path) {
  std::string_view trimmed = format::TrimUnicodeSpace(path);
  if (trimmed.empty() || trimmed[0] == '/' || trimmed.find('\\') != std::string_view::npos) {
    return {std::string(trimmed), false};
  }
  std::string cleaned = sys::Clean(trimmed);
  // Looks at the cleaned path, where leading ".." parts are what leads outside. The slash in "../"
  // matters: a folder named "..a" is still inside.
  bool ok = cleaned != ".." && !cleaned.starts_with("../");
  return {std::move(cleaned), ok};
}

bool isName(std::string_view s) {
  // Dashes may stand only between letters or digits, so "a-b" passes and "-a" fails. Length is not
  // limited here; validateServices adds that for service names.
  static const RE2 pattern("^[a-z0-9]([-a-z0-9]*[a-z0-9])?$");
  return RE2::FullMatch(s, pattern);
}

bool isVariableName(std::string_view s) {
  static const RE2 pattern("^[A-Za-z_][A-Za-z0-9_]*$");
  return RE2::FullMatch(s, pattern);
}

std::optional<std::string> secretReference(std::string_view s) {
  // The whole value must be the reference: "{{ .Secret.PW }}" gives "PW", and the same reference
  // inside a URL gives nullopt. Spaces inside the braces are optional.
  static const RE2 pattern(R"(^\{\{\s*\.Secret\.([A-Za-z_][A-Za-z0-9_]*)\s*\}\}$)");
  std::string key;
  if (!RE2::FullMatch(s, pattern, &key)) return std::nullopt;
  return key;
}

bool looksLikeCredential(std::string_view name) {
  // The first group matches anywhere in the name, the second only at its end, both in any case.
  // DB_PASSWORD_FILE and API_KEY match, while TOKEN_COUNT and MONKEY do not; "key" without an
  // underscore counts only as the whole name or in "apikey".
  static const RE2 pattern("(?i)(password|passwd|secret|credential|private_?key)|(token|_key|^key|apikey)$");
  return RE2::PartialMatch(name, pattern);
}

bool isQuantity(std::string_view s) { return readQuantity(s).first; }
bool isPositiveQuantity(std::string_view s) { return readQuantity(s).second; }

Problems validateDefinitions(const Spec& spec) {
  Problems out;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < spec.definitions.size(); ++i) {
    const Definition& d = spec.definitions[i];
    const std::string prefix = "definitions[" + std::to_string(i) + "]";
    CleanPath clean = cleanRelative(d.path);
    // The folder itself, ".", is refused here, though a build context may be ".".
    if (!clean.ok || clean.path == ".") {
      out.push_back(mainFileProblem(prefix + ".path", Finding::kFolderOutsideTovra, {{"path", Quote(d.path)}}));
    } else if (seen.contains(clean.path)) {
      out.push_back(mainFileProblem(prefix + ".path", Finding::kDuplicateDefinition, {{"path", Quote(clean.path)}}));
    }
    // Stores the cleaned path, so two spellings that clean to the same path are duplicates.
    // Refused paths are stored too, but a repeat of one is refused again by the first branch and
    // never called a duplicate.
    seen.insert(clean.path);
    if (!d.kind.empty() && d.kind != kHelm && d.kind != kKustomize && d.kind != kManifests) {
      out.push_back(mainFileProblem(prefix + ".kind", Finding::kUnknownDefinitionKind, {{"kind", Quote(d.kind)}}));
    }
    // Without a kind the folder decides, which only loading can tell.
    if ((!d.values.empty() || !d.release_name.empty()) && !d.kind.empty() && d.kind != kHelm) {
      out.push_back(mainFileProblem(prefix, Finding::kHelmOnlySettings));
    }
    for (std::size_t j = 0; j < d.values.size(); ++j) {
      if (!cleanRelative(d.values[j]).ok) {
        out.push_back(mainFileProblem(prefix + ".values[" + std::to_string(j) + "]", Finding::kValuesFileOutsideChart,
                                    {{"path", Quote(d.values[j])}}));
      }
    }
    if (!d.release_name.empty() && !isName(d.release_name)) {
      out.push_back(mainFileProblem(prefix + ".releaseName", Finding::kBadReleaseName, {{"name", Quote(d.release_name)}}));
    }
  }
  return out;
}

Problems validateDefaults(const Spec& spec) {
  Problems out;
  // An empty size means that none was given. A size of "0Gi" has the right form but is refused
  // because it is not above zero.
  if (spec.storage && !spec.storage->size.empty() && !isPositiveQuantity(spec.storage->size)) {
    out.push_back(mainFileProblem("storage.size", Finding::kBadStorageSize, {{"size", Quote(spec.storage->size)}}));
  }
  if (spec.environment) {
    // Points at the strings in spec, so nothing is copied; spec outlives the loop.
    const std::pair<const char*, const std::string*> durations[] = {
        {"environment.ttl", &spec.environment->ttl},
        {"environment.sleepAfterIdle", &spec.environment->sleep_after_idle}};
    for (const auto& [field, value] : durations) {
      if (!value->empty() && !isDuration(*value)) {
        out.push_back(mainFileProblem(field, Finding::kBadDuration, {{"value", Quote(*value)}}));
      }
    }
  }
  if (!spec.entrypoint.empty()) {
    auto it = spec.services.find(spec.entrypoint);
    if (it == spec.services.end() || !it->second.public_) {
      out.push_back(mainFileProblem("entrypoint", Finding::kEntrypointNotPublic, {{"name", Quote(spec.entrypoint)}}));
    }
  }
  return out;
}

// ---- The service rules ----
// (The profile rules, validateProfiles, live in profiles.cpp.)

namespace {

// A value holding a password is checked for that alone (checkMigrateValue,
// checkBuildArgValue): the template's parse error would be a second finding
// about it, and could quote it.
Status passwordOrParse(std::string_view value) { return urlPassword(value) ? OkStatus() : parseTemplate(value); }

}  // namespace

// A build either reuses the image of another service through from or names its own context. The
// services map is needed to look up the first kind.
Problems validateBuild(const std::string& prefix, const std::optional<Build>& build,
                       const std::map<std::string, Service>& services) {
  Problems out;
  if (!build) return out;
  const std::string field = prefix + ".build";
  if (!build->from.empty()) {
    // Returns before the lookup, so from together with a target gives one finding even if the
    // named service does not exist.
    if (!build->context.empty() || !build->dockerfile.empty() || !build->target.empty() || !build->args.empty()) {
      out.push_back(mainFileProblem(field, Finding::kBuildFromWithOthers));
      return out;
    }
    auto named = services.find(build->from);
    const std::optional<Build>* other = named == services.end() ? nullptr : &named->second.build;
    // The service must exist, have a build, and that build must have a context or a from; an empty
    // build counts as not built. Only one step of reuse is allowed, so a from on the other side is
    // refused. A service that names itself finds its own from and is refused by the same rule.
    if (other != nullptr && *other && (!(*other)->context.empty() || !(*other)->from.empty())) {
      const std::string& next = (*other)->from;
      if (!next.empty()) {
        out.push_back(mainFileProblem(field + ".from", Finding::kBuildFromChain,
                                    {{"from", Quote(build->from)}, {"next", Quote(next)}}));
      }
    } else {
      out.push_back(mainFileProblem(field + ".from", Finding::kBuildFromNotBuilt, {{"from", Quote(build->from)}}));
    }
    return out;
  }
  if (build->context.empty()) {
    // The dockerfile is judged relative to the context, so without one the remaining checks are
    // skipped.
    out.push_back(mainFileProblem(field + ".context", Finding::kBuildContextMissing));
    return out;
  }
  if (!cleanRelative(build->context).ok) {
    out.push_back(mainFileProblem(field + ".context", Finding::kBuildContextOutside, {{"path", Quote(build->context)}}));
  }
  if (!build->dockerfile.empty() && !cleanRelative(build->dockerfile).ok) {
    out.push_back(mainFileProblem(field + ".dockerfile", Finding::kDockerfileOutsideContext, {{"path", Quote(build->dockerfile)}}));
  }
  for (const auto& [name, value] : build->args) {
    const std::string at = field + ".args." + name;
    const std::size_t before = out.size();
    // The name alone decides first, so DB_PASSWORD is refused even with the value '{{ .Commit }}'.
    // The search for ".Secret" comes before parsing, so a secret in a broken template is still
    // reported as a secret.
    if (looksLikeCredential(name)) {
      out.push_back(mainFileProblem(at, Finding::kBuildArgCredential));
    } else if (value.find(".Secret") != std::string::npos) {
      out.push_back(mainFileProblem(at, Finding::kBuildArgSecret));
    } else if (Status parsed = passwordOrParse(value); !parsed.ok()) {
      out.push_back(mainFileProblem(at, Finding::kTemplateError, {{"detail", parsed.error().message()}}));
    }
    // A value the rules above refused is to be rewritten anyway.
    if (out.size() == before) checkBuildArgValue(out, at, value);
  }
  return out;
}

Problems validateMigrateEnv(const std::string& field, const std::map<std::string, std::string>& env) {
  Problems out;
  for (const auto& [name, value] : env) {
    const std::string at = field + "." + name;
    // Remembers the count so that checkMigrateValue runs only for a variable that has no finding
    // of its own yet.
    const std::size_t before = out.size();
    if (!isVariableName(name)) {
      out.push_back(mainFileProblem(at, Finding::kBadVariableName));
    } else if (looksLikeCredential(name) && !value.empty() && value.find("{{") == std::string::npos) {
      out.push_back(mainFileProblem(at, Finding::kMigrateEnvCredential, {{"name", name}}));
    } else if (value.find(".Secret.") != std::string::npos && !secretReference(value)) {
      out.push_back(mainFileProblem(at, Finding::kSecretNotWholeValue));
    } else if (Status parsed = passwordOrParse(value); !parsed.ok()) {
      out.push_back(mainFileProblem(at, Finding::kTemplateError, {{"detail", parsed.error().message()}}));
    }
    if (out.size() == before) checkMigrateValue(out, at, value);
  }
  return out;
}

Problems validateIngress(const std::string& field, const Service& service, const Ingress& ingress) {
  Problems out;
  // Does not return, so the annotations are still checked on a service that is not public. An
  // empty annotations map gives no finding.
  if (!service.public_ && !ingress.annotations.empty()) {
    out.push_back(mainFileProblem(field, Finding::kIngressNotPublic));
  }
  for (const auto& [key, value] : ingress.annotations) {
    const std::string at = field + ".annotations." + key;
    if (!isQualifiedName(key)) {
      out.push_back(mainFileProblem(at, Finding::kBadAnnotationName));
    } else if (AnnotationVerdict verdict = IngressAnnotationAllowed(key, value, false); !verdict.allowed) {
      out.push_back(mainFileProblem(at, Finding::kAnnotationRefused, {{"reason", verdict.reason}}));
    }
  }
  return out;
}

// Returns the first cycle in name order, such as "b -> c -> b", or an empty string when there is
// none. The views in state and path point at strings inside services, which must not change during
// the walk.
std::string dependencyCycle(const std::map<std::string, Service>& services) {
  enum class State { kOnPath, kDone };
  // A service that is done cannot lead to a cycle. In a diamond, d is done when c reaches it after
  // b, and so it is not taken for one.
  std::map<std::string_view, State> state;  // absent: not seen
  std::vector<std::string_view> path;
  // The lambda returns a reference, so names without an entry need an empty list that outlives the
  // call.
  static const std::vector<std::string> kNone;
  auto dependsOn = [&](std::string_view name) -> const std::vector<std::string>& {
    auto it = services.find(std::string(name));
    return it == services.end() ? kNone : it->second.depends_on;
  };
  // Depth first without recursion, so that a long chain cannot exhaust the stack.
  struct Frame {
    std::string_view name;
    std::size_t next = 0;
  };
  for (const auto& [root, unused] : services) {
    if (state.contains(root)) continue;
    std::vector<Frame> stack{{root}};
    state[root] = State::kOnPath;
    path.push_back(root);
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const std::vector<std::string>& deps = dependsOn(frame.name);
      // All dependencies have been followed. path and stack hold the same names in step, so both
      // must shrink together.
      if (frame.next == deps.size()) {
        state[frame.name] = State::kDone;
        path.pop_back();
        stack.pop_back();
        continue;
      }
      // Advances next before the push below, because push_back may move the frames and leave the
      // reference frame dangling.
      std::string_view dep = deps[frame.next++];
      auto seen = state.find(dep);
      if (seen == state.end()) {
        state[dep] = State::kOnPath;
        path.push_back(dep);
        stack.push_back({dep});
      } else if (seen->second == State::kOnPath) {
        // Cuts off the way into the cycle: with a -> b -> c -> b the path is a, b, c, and the text
        // starts at b.
        auto start = std::find(path.begin(), path.end(), dep);
        std::string cycle;
        for (auto it = start; it != path.end(); ++it) {
          cycle.append(*it);
          cycle += " -> ";
        }
        cycle.append(dep);
        return cycle;
      }
    }
  }
  return "";
}

Problems validateServices(const Spec& spec) {
  Problems out;
  for (const auto& [name, service] : spec.services) {
    const std::string p = "services." + name;
    // A bad name does not end the checks; the rules below still run for that service.
    if (!isName(name) || name.size() > kMaxServiceName) {
      out.push_back(mainFileProblem(p, Finding::kBadServiceName));
    }
    out.Append(validateBuild(p, service.build, spec.services));
    // Zero means that no port was given. Port -1 on a service that is not public fails this check
    // and the next, and gives both findings.
    if (service.port != 0 && (service.port < kPortLimits.min || service.port > kPortLimits.max)) {
      out.push_back(mainFileProblem(p + ".port", Finding::kPortRange, {{"port", std::to_string(service.port)}}));
    }
    if (service.port != 0 && !service.public_) {
      out.push_back(mainFileProblem(p + ".port", Finding::kPortNotPublic));
    }
    if (service.migrate) {
      if (service.migrate->command.empty()) out.push_back(mainFileProblem(p + ".migrate.command", Finding::kMigrateCommandMissing));
      out.Append(validateMigrateEnv(p + ".migrate.env", service.migrate->env));
    }
    if (!service.scheduling.empty() && service.scheduling != "keep") {
      out.push_back(mainFileProblem(p + ".scheduling", Finding::kBadScheduling, {{"value", Quote(service.scheduling)}}));
    }
    if (service.ingress) out.Append(validateIngress(p + ".ingress", service, *service.ingress));
    // A well-formed name that no service has gives no finding here. The comparison with the
    // service's own name comes first, so a badly named service that depends on itself is reported
    // once for that entry.
    for (const std::string& dep : service.depends_on) {
      if (dep == name) {
        out.push_back(mainFileProblem(p + ".dependsOn", Finding::kDependsOnItself));
      } else if (!isName(dep)) {
        out.push_back(mainFileProblem(p + ".dependsOn", Finding::kNotAServiceName, {{"name", Quote(dep)}}));
      }
    }
    // Optional, unlike the port, so 0 replicas is a value someone wrote and lies in the range.
    if (service.replicas && (*service.replicas < kReplicasLimits.min || *service.replicas > kReplicasLimits.max)) {
      out.push_back(mainFileProblem(p + ".replicas", Finding::kReplicasRange, {{"replicas", std::to_string(*service.replicas)}}));
    }
  }
  // Runs once over the whole map and reports on the field "services". A service that depends on
  // itself therefore shows up here as well, as "a -> a".
  if (std::string cycle = dependencyCycle(spec.services); !cycle.empty()) {
    out.push_back(mainFileProblem("services", Finding::kDependencyCycle, {{"cycle", cycle}}));
  }
  return out;
}

Problems Validate(const Spec& spec) {
  Problems out;
  if (spec.version != 1) out.push_back(mainFileProblem("version", Finding::kUnsupportedVersion, {{"version", std::to_string(spec.version)}}));
  if (!spec.mode.empty() && spec.mode != kFull && spec.mode != kShared) {
    out.push_back(mainFileProblem("mode", Finding::kUnknownMode, {{"mode", Quote(spec.mode)}}));
  }
  out.Append(validateDefinitions(spec));
  out.Append(validateServices(spec));
  out.Append(validateDefaults(spec));
  out.Append(validateProfiles(spec));
  // Stable, so findings on one field keep the order in which the rules made them. Fields compare
  // as text, which puts definitions[10] before definitions[2].
  std::stable_sort(out.begin(), out.end(), [](const Problem& a, const Problem& b) { return a.field < b.field; });
  return out;
}

SpecReading ParseSpec(std::string_view data) {
  SpecReading out;
  // The reader gets the limit of the problem list; what it left out is counted in cut and carried
  // over below.
  Result<yaml::Collected<Spec>> read = yaml::ReadCollecting<Spec>(data, out.problems.limit());
  if (!read.ok()) {
    const auto* detail = read.error().detail<yaml::ParseErrorDetail>();
    Problem p = MakeProblem(kMainFile, "", Finding::kYamlSyntax,
                            {{"problem", detail != nullptr ? detail->problem() : read.error().message()}});
    if (detail != nullptr) {
      // The reader names the line after the last when the text ends too
      // soon; the last line is where an editor or CI can show it.
      const auto lines = static_cast<int>(std::count(data.begin(), data.end(), '\n') +
                                          (data.empty() || data.back() == '\n' ? 0 : 1));
      p.line = std::max(1, std::min(detail->line(), lines));
    }
    out.problems.push_back(std::move(p));
    return out;
  }
  for (yaml::Finding& f : read->findings) {
    Problem p;
    // Takes the reader's own issue first, then the code a refusal carries, then the bare message.
    // Only one branch runs, so the field is moved just once.
    if (std::optional<Finding> kind = findingOf(f.issue)) {
      p = MakeProblem(kMainFile, std::move(f.field), *kind, std::move(f.params));
    } else if (const auto* d = f.refusal.detail<FindingDetail>()) {
      p = MakeProblem(kMainFile, std::move(f.field), d->finding(), d->params());
    } else {
      p = mainFileError(std::move(f.field), std::move(f.message));
    }
    p.line = f.line;
    out.problems.Add(std::move(p));
  }
  for (std::size_t i = 0; i < read->cut; ++i) out.problems.Cut();
  // Runs even when the reader had findings, so one pass shows both kinds. Validate and PlaceLines
  // must come before the moves below, which empty the value and the lines they use.
  Problems rules = Validate(read->value);
  PlaceLines(read->lines, rules);
  out.problems.Append(rules);
  out.spec = std::move(read->value);
  out.lines = std::move(read->lines);
  return out;
}

// An empty mode means full, and Validate accepts it as such.
std::string ModeOrDefault(const Spec& spec) { return spec.mode.empty() ? kFull : spec.mode; }

std::string ModeOrDefault(const std::optional<Spec>& spec) { return spec ? ModeOrDefault(*spec) : kFull; }

}  // namespace tovra::spec
