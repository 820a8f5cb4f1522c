// The main file tovra/tovra.yaml: its records, its strict reading and the
// rules that concern the file as a whole.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/result.h"
#include "internal/yaml/record.h"
#include "pkg/tovraspec/problems.h"

namespace tovra::spec {

// Kinds of deployable folder.
inline constexpr const char* kHelm = "helm";
inline constexpr const char* kKustomize = "kustomize";
inline constexpr const char* kManifests = "manifests";

// Modes of an environment.
inline constexpr const char* kFull = "full";
inline constexpr const char* kShared = "shared";

// One deployable folder. In the main file path is relative to tovra/; after
// loading it is relative to the repository with the tovra/ prefix.
struct Definition {
  std::string path;
  std::string kind;  // helm, kustomize or manifests; detected when empty
  std::vector<std::string> values;
  std::string release_name;

  static auto YamlFields() {
    using yaml::Field;
    return yaml::Record("Definition", Field("path", &Definition::path), Field("kind", &Definition::kind),
                        Field("values", &Definition::values),
                        Field("releaseName", &Definition::release_name));
  }
  friend bool operator==(const Definition&, const Definition&) = default;
};

struct Build {
  std::string context;
  std::string dockerfile;
  std::string target;
  std::map<std::string, std::string> args;
  std::string from;

  static auto YamlFields() {
    using yaml::Field;
    return yaml::Record("Build", Field("context", &Build::context), Field("dockerfile", &Build::dockerfile),
                        Field("target", &Build::target), Field("args", &Build::args),
                        Field("from", &Build::from));
  }
};

struct Migrate {
  std::vector<std::string> command;
  std::map<std::string, std::string> env;

  static auto YamlFields() {
    using yaml::Field;
    return yaml::Record("Migrate", Field("command", &Migrate::command), Field("env", &Migrate::env));
  }
};

struct Ingress {
  std::map<std::string, std::string> annotations;

  static auto YamlFields() {
    return yaml::Record("Ingress", yaml::Field("annotations", &Ingress::annotations));
  }
};

// A resource quantity such as 100m or 1Gi, kept as written. Reads from a
// text or a number; anything that is not a quantity fails the reading.
struct Quantity {
  std::string text;
  Status FromYaml(yaml::Node node, const yaml::Decoder& decoder);
};

struct ResourceClaim {
  std::string name;
  std::string request;

  static auto YamlFields() {
    using yaml::Field;
    return yaml::Record("ResourceClaim", Field("name", &ResourceClaim::name),
                        Field("request", &ResourceClaim::request));
  }
};

// A container's resource requirements. No rule looks inside.
struct Resources {
  std::map<std::string, Quantity> limits;
  std::map<std::string, Quantity> requests;
  std::vector<ResourceClaim> claims;

  static auto YamlFields() {
    using yaml::Field;
    return yaml::Record("ResourceRequirements", Field("limits", &Resources::limits),
                        Field("requests", &Resources::requests), Field("claims", &Resources::claims));
  }
};

struct Service {
  std::optional<Build> build;
  bool public_ = false;
  std::int32_t port = 0;  // 0: not given
  std::optional<Migrate> migrate;
  std::vector<std::string> depends_on;
  std::optional<std::int32_t> replicas;
  std::optional<Resources> resources;
  std::string scheduling;
  std::optional<Ingress> ingress;

  static auto YamlFields() {
    using yaml::Field;
    return yaml::Record("Service", Field("build", &Service::build), Field("public", &Service::public_),
                        Field("port", &Service::port), Field("migrate", &Service::migrate),
                        Field("dependsOn", &Service::depends_on), Field("replicas", &Service::replicas),
                        Field("resources", &Service::resources), Field("scheduling", &Service::scheduling),
                        Field("ingress", &Service::ingress));
  }
};

struct Storage {
  std::string size;

  static auto YamlFields() { return yaml::Record("Storage", yaml::Field("size", &Storage::size)); }
};

struct EnvironmentDefaults {
  std::string ttl;
  std::string sleep_after_idle;

  static auto YamlFields() {
    using yaml::Field;
    return yaml::Record("EnvironmentDefaults", Field("ttl", &EnvironmentDefaults::ttl),
                        Field("sleepAfterIdle", &EnvironmentDefaults::sleep_after_idle));
  }
};

struct Profile {
  std::vector<std::string> definitions;
  std::vector<std::string> services;

  static auto YamlFields() {
    using yaml::Field;
    return yaml::Record("Profile", Field("definitions", &Profile::definitions),
                        Field("services", &Profile::services));
  }
};

// The whole main file.
struct Spec {
  std::int64_t version = 0;
  std::string mode;  // full, shared, or empty for full
  std::vector<Definition> definitions;
  std::map<std::string, Service> services;
  std::optional<Storage> storage;
  std::optional<EnvironmentDefaults> environment;
  std::string entrypoint;
  std::map<std::string, Profile> profiles;

  static auto YamlFields() {
    using yaml::Field;
    return yaml::Record("Spec", Field("version", &Spec::version), Field("mode", &Spec::mode),
                        Field("definitions", &Spec::definitions), Field("services", &Spec::services),
                        Field("storage", &Spec::storage), Field("environment", &Spec::environment),
                        Field("entrypoint", &Spec::entrypoint), Field("profiles", &Spec::profiles));
  }
};

// The outcome of reading the main file: no spec when it is not YAML at all.
struct SpecReading {
  std::optional<Spec> spec;
  Problems problems;
  FieldLines lines;  // of the fields written in it
};

// Reads the bytes of the main file strictly and goes on past what it cannot
// take: each key the records do not define, key written twice in one
// mapping and value of the wrong type is a problem at its field and line,
// and the field counts as absent (a list item or map entry is left out; of
// repeated keys the first stands). Then Validate's findings on the Spec so
// read, with lines placed. A syntax error gives no Spec and one problem
// with its line and no field. An empty text reads as an empty Spec (and so
// fails the version rule).
SpecReading ParseSpec(std::string_view data);

// Every finding of the rules on the file, sorted by field (a stable sort:
// findings with the same field keep the order the rules made them in).
Problems Validate(const Spec& spec);

// The mode, or "full" when it is empty or there is no spec.
std::string ModeOrDefault(const Spec& spec);
std::string ModeOrDefault(const std::optional<Spec>& spec);

}  // namespace tovra::spec
