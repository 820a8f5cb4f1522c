/*
 * Builds a JSON Schema for the main file by walking the C++ record types from Spec down and adding
 * to each piece what the types cannot tell. Walker turns a member type into a schema and, for a
 * record, goes through its YamlFields() in order, noting each key on the way. Records and fields
 * pass through withFact, which looks up their row in kFacts, fills in the limits and merges the
 * patch over. MainFileSchema then sets readable messages beside the patterns; this has to follow
 * the walk, since the walk is what brings the patterns in. SchemaKeys runs the same walk for its
 * keys alone.
 */
#include "pkg/tovraspec/schema.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "pkg/i18n/fill.h"
#include "pkg/tovraspec/findings.h"
#include "pkg/tovraspec/spec.h"

namespace tovra::spec {
namespace {

using Json = nlohmann::ordered_json;

// The patterns below are JSON text: a backslash of the expression is written
// twice. They follow the rules in spec.cpp and the shared name patterns.
#define TOVRA_NAME R"("^[a-z0-9]([-a-z0-9]*[a-z0-9])?$")"
// The raw literal keeps all four backslashes, JSON halves them to two, and the expression reads
// those as one literal backslash. One character at least is needed, so "" fails while "app" and
// "." pass. A path that leaves its folder, such as "../x", passes here too: the pattern looks only
// at the first character and at backslashes.
#define TOVRA_PATH R"("^[^/\\\\][^\\\\]*$")"
// The optional group around the whole body lets "" through, which TOVRA_PATH refuses.
#define TOVRA_PATH_OR_EMPTY R"("^([^/\\\\][^\\\\]*)?$")"
// Either a bare zero with an optional sign, or an optional plus and one or more pairs of number
// and unit: "0", "1h30m" and "1.5h" match, while "-1h", "30" and "3days" do not. Both code points
// in use for the micro sign are taken; they are JSON escapes that the parse decodes.
#define TOVRA_DURATION \
  R"("^([-+]?0|\\+?(([0-9]+(\\.[0-9]*)?|\\.[0-9]+)(ns|us|\u00b5s|\u03bcs|ms|s|m|h))+)$")"
// Only the tail of an expression, without JSON quotes, so that both macros below can append it to
// their own number. It ends in $, so nothing but the closing quote may follow it. "1E" and "1E3"
// both match: when E alone leaves digits over, the exponent branch takes them.
#define TOVRA_QUANTITY_SUFFIX R"((Ki|Mi|Gi|Ti|Pi|Ei|n|u|m|k|M|G|T|P|E|[eE][-+]?[0-9]+)?$)"

// The first literal opens the JSON string and the last one closes it; the adjacent literals make
// valid JSON only together.
#define TOVRA_QUANTITY R"("^[-+]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+))" TOVRA_QUANTITY_SUFFIX R"(")"
// The lookahead wants a digit from 1 to 9 among the leading digits and dots, before the suffix
// begins. "0.5Gi" finds its 5; "0Gi" and "0e3" reach the suffix first and fail. A minus sign is
// not accepted.
#define TOVRA_SIZE R"("^\\+?(?=[0-9.]*[1-9])([0-9]+(\\.[0-9]*)?|\\.[0-9]+))" TOVRA_QUANTITY_SUFFIX R"(")"
#define TOVRA_VARIABLE R"("^[A-Za-z_][A-Za-z0-9_]*$")"
// An optional dotted lowercase prefix ending in a slash, then a name that begins and ends with a
// letter or digit: "a/b" matches, "a/" and "-a" do not. Length is not checked.
#define TOVRA_ANNOTATION \
  R"("^([a-z0-9]([-a-z0-9]*[a-z0-9])?(\\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*/)?([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9]$")"

// A quantity written as text; a number is one as it is. One type at each
// level (strict validators refuse a pattern beside a list of types).
constexpr const char* kQuantity = R"({"if": {"type": "string"}, "then": {"type": "string", "pattern": )" TOVRA_QUANTITY R"(},
  "else": {"type": "number"}})";

// What an editor says when a value does not match a pattern, in place of the
// expression itself.
struct PatternMessage {
  const char* pattern;  // JSON text
  const char* message;
};
// Rows are matched by the whole pattern, so a new or changed pattern needs its row here; without
// one it carries no message and the test on readable messages fails.
constexpr PatternMessage kPatternMessages[] = {
    {TOVRA_NAME, "Use lowercase letters, digits and dashes, neither first nor last a dash, such as payments-api"},
    {TOVRA_PATH, "Use a path relative to tovra/: not beginning with / and without backslashes, such as app"},
    {TOVRA_PATH_OR_EMPTY, "Use a path relative to the repository: not beginning with / and without backslashes"},
    {TOVRA_DURATION, "Use a duration such as 30m, 72h or 1h30m"},
    {TOVRA_QUANTITY, "Use a quantity such as 500m, 128Mi or 2"},
    {TOVRA_SIZE, "Use a quantity above zero such as 1Gi or 500Mi"},
    {TOVRA_VARIABLE, "Use letters, digits and underscores, not beginning with a digit, such as DATABASE_URL"},
    {TOVRA_ANNOTATION, "Use an annotation key such as nginx.ingress.kubernetes.io/proxy-body-size"},
};

// A patch is not JSON until its placeholders are filled, and the spliced macros bring their own
// quotes. A patch under "items" merges into the item schema the type already gave, so it names no
// type; the walker makes no "propertyNames", so a patch that adds it must bring "type" along.
constexpr SchemaFact kFacts[] = {
    {"Spec", "How tovra deploys this repository into a preview environment. Check it with: tovra validate",
     R"({"required": ["version"]})"},
    {"Spec.version", "The version of this file's format; must be 1",
     R"({"enum": [1], "minimum": null, "maximum": null})"},
    {"Spec.mode",
     "full: every service is built from the branch and deployed from this folder (the default). shared: an "
     "environment shares a baseline and redeploys only the services it names",
     R"({"enum": ["full", "shared"]})"},
    {"Spec.definitions",
     "The folders under tovra/ to deploy. Left out, every sub-folder holding a Helm chart, a kustomization or "
     "Kubernetes manifests is deployed",
     "{}"},
    {"Spec.services", "Settings of the application's services, by service name",
     R"({"propertyNames": {"type": "string", "pattern": )" TOVRA_NAME R"(, "maxLength": {serviceName}}})"},
    {"Spec.storage", "Storage defaults of every environment", "{}"},
    {"Spec.environment", "Defaults of every environment", "{}"},
    {"Spec.entrypoint", "The service an environment opens on; it must be a service marked public",
     R"({"pattern": )" TOVRA_NAME "}"},
    {"Spec.profiles",
     "Groups of folders and services that only environments choosing the profile get, by profile name",
     R"({"propertyNames": {"type": "string", "pattern": )" TOVRA_NAME R"(, "maxLength": {profileName}}})"},

    {"Definition", "One folder under tovra/ to deploy", R"({"required": ["path"]})"},
    {"Definition.path", "The folder, relative to tovra/", R"({"pattern": )" TOVRA_PATH "}"},
    {"Definition.kind",
     "helm (a Helm chart), kustomize (a kustomization) or manifests (plain Kubernetes manifests). Left out, it is "
     "detected from the folder",
     R"({"enum": ["helm", "kustomize", "manifests"]})"},
    {"Definition.values", "Helm values files, relative to the chart folder; for helm only",
     R"({"items": {"pattern": )" TOVRA_PATH "}}"},
    {"Definition.releaseName", "The Helm release name; for helm only", R"({"pattern": )" TOVRA_NAME "}"},

    {"Service", "The settings of one service", "{}"},
    {"Service.build", "How the service's image is built from the repository, or which service's image it reuses",
     "{}"},
    {"Service.public", "Whether the service gets a public URL", "{}"},
    {"Service.port", "The port the public URL reaches", R"({"minimum": {portMin}, "maximum": {portMax}})"},
    {"Service.migrate", "A command run with this service's image and variables before the service starts", "{}"},
    {"Service.dependsOn", "Services this one needs", R"({"items": {"pattern": )" TOVRA_NAME "}}"},
    {"Service.replicas", "How many copies run in an environment, {replicasMin} to {replicasMax}",
     R"({"minimum": {replicasMin}, "maximum": {replicasMax}})"},
    {"Service.resources", "Resources of the service's containers, as Kubernetes writes them", "{}"},
    {"Service.scheduling", "keep, or left out", R"({"enum": ["keep"]})"},
    {"Service.ingress", "Settings of the service's public route", "{}"},

    {"Build", "How an image is built, or the service whose image is reused", "{}"},
    {"Build.context", "The folder to build, relative to the repository root",
     R"({"pattern": )" TOVRA_PATH_OR_EMPTY "}"},
    {"Build.dockerfile", "The Dockerfile, relative to the build context", R"({"pattern": )" TOVRA_PATH_OR_EMPTY "}"},
    {"Build.target", "The build stage to build", "{}"},
    {"Build.args",
     "Build arguments; values may be templates. Never a secret: build arguments are recorded in the image", "{}"},
    {"Build.from", "Another service whose image this service runs; takes no other key of build",
     R"({"pattern": )" TOVRA_NAME "}"},

    {"Migrate", "A command run before the service starts", R"({"required": ["command"]})"},
    {"Migrate.command", "The command and its arguments", R"({"minItems": 1})"},
    {"Migrate.env",
     "Variables of the migration run; values may be templates, and a secret is a whole value: "
     "'{{ .Secret.NAME }}'",
     R"({"propertyNames": {"type": "string", "pattern": )" TOVRA_VARIABLE "}}"},

    {"Ingress", "Settings of a public route", "{}"},
    {"Ingress.annotations", "Annotations added to the service's public route",
     R"({"propertyNames": {"type": "string", "pattern": )" TOVRA_ANNOTATION "}}"},

    {"Storage", "Storage defaults", "{}"},
    {"Storage.size", "The size of volumes, a quantity above zero such as 1Gi",
     R"({"pattern": )" TOVRA_SIZE "}"},

    {"EnvironmentDefaults", "Defaults of every environment", "{}"},
    {"EnvironmentDefaults.ttl", "How long an environment lives, a duration such as 72h",
     R"({"pattern": )" TOVRA_DURATION "}"},
    {"EnvironmentDefaults.sleepAfterIdle", "How long an environment may be idle before it sleeps, such as 30m",
     R"({"pattern": )" TOVRA_DURATION "}"},

    {"Profile", "A group of folders and services deployed only when an environment chooses it", "{}"},
    {"Profile.definitions", "Folders under tovra/, relative to it", R"({"items": {"pattern": )" TOVRA_PATH "}}"},
    {"Profile.services", "Service names",
     R"({"items": {"pattern": )" TOVRA_NAME R"(, "maxLength": {serviceName}}})"},

    {"ResourceRequirements", "A container's resource requirements, as Kubernetes writes them", "{}"},
    {"ResourceRequirements.limits", "The most of each resource a container may use, such as cpu: 500m", "{}"},
    {"ResourceRequirements.requests", "The amount of each resource a container asks for, such as memory: 128Mi",
     "{}"},
    {"ResourceRequirements.claims", "Dynamic resources the container uses, by the name of a claim of the pod",
     "{}"},
    {"ResourceClaim", "One dynamic resource a container uses", "{}"},
    {"ResourceClaim.name", "The name of a resource claim of the pod", "{}"},
    {"ResourceClaim.request", "The request of that claim to use", "{}"},
};

#undef TOVRA_NAME
#undef TOVRA_PATH
#undef TOVRA_PATH_OR_EMPTY
#undef TOVRA_DURATION
#undef TOVRA_QUANTITY_SUFFIX
#undef TOVRA_QUANTITY
#undef TOVRA_SIZE
#undef TOVRA_VARIABLE
#undef TOVRA_ANNOTATION

// Gives every pattern of schema its readable message, under the names the
// YAML language server (patternErrorMessage) and others (errorMessage) read.
void addPatternMessages(Json& schema) {
  if (schema.is_array()) {
    for (Json& item : schema) addPatternMessages(item);
    return;
  }
  if (!schema.is_object()) return;
  if (auto pattern = schema.find("pattern"); pattern != schema.end() && pattern->is_string()) {
    for (const PatternMessage& m : kPatternMessages) {
      if (Json::parse(m.pattern) == *pattern) {
        schema["patternErrorMessage"] = m.message;
        schema["errorMessage"] = m.message;
      }
    }
  }
  // The arrays under "enum" and "required" hold plain values and key names, not schemas, so the
  // descent leaves them out.
  for (auto& [key, value] : schema.items()) {
    if (key != "enum" && key != "required") addPatternMessages(value);
  }
}

// Returns the first row with this key, so a second row with the same key would have no effect;
// null when there is none.
const SchemaFact* findFact(std::string_view key) {
  for (const SchemaFact& f : kFacts) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

// Puts the description first, then the schema made from the type, then the
// fact's patch.
Json withFact(std::string_view key, Json made) {
  const SchemaFact* fact = findFact(key);
  // A key without a row keeps the schema of its type, only without a description. Nothing fails at
  // run time; SchemaKeys lets a test find the gap.
  if (fact == nullptr) return made;
  static const i18n::Params limits = SchemaLimits();
  Json out = Json::object();
  out["description"] = i18n::Fill(fact->description, limits);
  out.merge_patch(made);
  // Merged last so that the patch wins over the type. For Service.port the integer type's bounds
  // are replaced in place by 1 and 65535, so the order stays description, type, minimum, maximum.
  // For Spec.version the nulls remove both bounds and leave only the enum.
  out.merge_patch(Json::parse(i18n::Fill(fact->patch, limits)));
  return out;
}

using yaml::detail::IsOptional;
using yaml::detail::IsStringMap;
using yaml::detail::IsVector;

// Null empties an optional, a list or a map, as the reading does.
Json nullable(Json schema) {
  // A schema without "type" comes back as it is: the free-form one accepts null already, and the
  // quantity one keeps its types inside its branches.
  if (schema.contains("type")) {
    Json& type = schema["type"];
    // "string" becomes ["string"] and then ["string", "null"]. An optional list arrives here
    // already nullable, and the search keeps null from being added twice.
    if (type.is_string()) type = Json::array({type.get<std::string>()});
    if (std::find(type.begin(), type.end(), "null") == type.end()) type.push_back("null");
  }
  return schema;
}

// Meant for one walk: keys is never cleared, so a second walk on the same object would append the
// same keys again.
class Walker {
 public:
  std::vector<std::string> keys;

  template <class T>
  Json of() {
    // The order of the branches matters: bool has to be tested before the integers, because
    // is_integral holds for bool too and would make it a number from 0 to 1.
    if constexpr (std::is_same_v<T, std::string>) {
      return Json{{"type", "string"}};
    } else if constexpr (std::is_same_v<T, bool>) {
      return Json{{"type", "boolean"}};
    } else if constexpr (std::is_integral_v<T>) {
      Json out{{"type", "integer"}};
      // The full range of the C++ type, the widest the reading could store; a fact narrows it or
      // removes it.
      out["minimum"] = std::numeric_limits<T>::min();
      out["maximum"] = std::numeric_limits<T>::max();
      return out;
    } else if constexpr (std::is_floating_point_v<T>) {
      return Json{{"type", "number"}};
    } else if constexpr (std::is_same_v<T, Quantity>) {
      return Json::parse(kQuantity);
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
      // An empty schema accepts every value.
      return Json::object();
    } else if constexpr (IsOptional<T>::value) {
      return nullable(of<typename T::value_type>());
    } else if constexpr (IsVector<T>::value) {
      Json out{{"type", "array"}};
      out["items"] = of<typename T::value_type>();
      return nullable(std::move(out));
    } else if constexpr (IsStringMap<T>::value) {
      Json out{{"type", "object"}};
      // Describes the values only. Where the keys have a form of their own, a propertyNames patch
      // in kFacts adds it.
      out["additionalProperties"] = of<typename T::mapped_type>();
      return nullable(std::move(out));
    } else if constexpr (yaml::HasYamlFields<T>) {
      // Null leaves a record empty.
      return nullable(record<T>());
    } else {
      // The condition depends on T, so it is judged only when this branch is instantiated: a
      // record that gains a field of an unsupported type stops the build.
      static_assert(sizeof(T) == 0, "no schema for this field type: teach the walker");
    }
  }

 private:
  template <class T>
  Json record() {
    static const auto def = T::YamlFields();
    const std::string name(def.name);
    // Noted before the fields, so "Service" comes before "Service.build", and that before "Build".
    // A record is expanded in place wherever it is reached: one reached twice is listed twice, and
    // one that held itself would never end.
    keys.push_back(name);
    Json properties = Json::object();
    // The comma fold calls addField once for each field, left to right, which keeps the properties
    // in their declared order.
    std::apply([&](const auto&... field) { (addField<T>(name, field, properties), ...); }, def.fields);
    Json out{{"type", "object"}};
    out["properties"] = std::move(properties);
    out["additionalProperties"] = false;
    return withFact(name, std::move(out));
  }

  // Member, the declared type of the field without const or reference, picks the branch of of(); a
  // field that is itself a record leads back into record().
  template <class T, class F>
  void addField(const std::string& record, const F& field, Json& properties) {
    using Member = std::remove_cvref_t<decltype(std::declval<T&>().*(field.member))>;
    const std::string key = record + "." + std::string(field.key);
    keys.push_back(key);
    properties[std::string(field.key)] = withFact(key, of<Member>());
  }
};

}  // namespace

// The patches are handed out unfilled; a caller has to fill in SchemaLimits before parsing them.
std::span<const SchemaFact> SchemaFacts() { return kFacts; }

std::map<std::string, std::string> SchemaLimits() {
  // The names have to match the placeholders in kFacts letter for letter. Reading the constants
  // here keeps descriptions and bounds in step with them.
  return {{"portMin", std::to_string(kPortLimits.min)},
          {"portMax", std::to_string(kPortLimits.max)},
          {"replicasMin", std::to_string(kReplicasLimits.min)},
          {"replicasMax", std::to_string(kReplicasLimits.max)},
          {"serviceName", std::to_string(kMaxServiceName)},
          {"profileName", std::to_string(kMaxProfileName)}};
}

nlohmann::ordered_json MainFileSchema() {
  Walker walker;
  Json out = Json::object();
  out["$schema"] = "http://json-schema.org/draft-07/schema#";
  out["title"] = "tovra/tovra.yaml";
  // Merged after "$schema" and "title" so that those two stay at the top of the output.
  out.merge_patch(walker.of<Spec>());
  out["type"] = "object";  // an empty file is no main file
  addPatternMessages(out);
  return out;
}

std::vector<std::string> SchemaKeys() {
  Walker walker;
  // The schema itself is dropped; only the keys noted on the way are wanted.
  walker.of<Spec>();
  return walker.keys;
}

}  // namespace tovra::spec
