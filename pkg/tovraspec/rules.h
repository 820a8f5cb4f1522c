// Helpers shared by the rules of the model. Private to this folder.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/strings.h"
#include "pkg/tovraspec/names.h"
#include "pkg/tovraspec/spec.h"

namespace tovra::spec {

// A path of the main file: trimmed, then refused when empty, absolute or
// holding a backslash (the trimmed text is returned); otherwise cleaned
// lexically ("a//b/./c/../d/" is "a/b/d", "" is ".") and refused when it
// leaves its folder (".." or "../x"). "." is accepted.
struct CleanPath {
  std::string path;
  bool ok = false;
};
CleanPath cleanRelative(std::string_view path);

using tovra::SortedKeys;

// The keys of a map that may be absent; none when it is.
template <class Map>
std::vector<std::string> SortedKeys(const std::optional<Map>& map) {
  return map ? tovra::SortedKeys(*map) : std::vector<std::string>{};
}

// The shared patterns, each matched against the whole text.
// Lowercase letters, digits and dashes, no dash at either end.
bool isName(std::string_view s);
// Exactly one action naming a secret, "{{ .Secret.KEY }}": the key, or none.
std::optional<std::string> secretReference(std::string_view s);

// A resource quantity: an optional sign, a decimal number and a suffix
// (Ki..Ei, n u m k M G T P E or none, or a decimal exponent such as e3).
bool isQuantity(std::string_view s);
// A quantity greater than zero.
bool isPositiveQuantity(std::string_view s);

// The rules on definitions and on the defaults of the file, each in the
// order of its entries (unsorted).
Problems validateDefinitions(const Spec& spec);
Problems validateDefaults(const Spec& spec);

// The rules on services, each service in name order, then the dependency
// cycle at "services".
Problems validateServices(const Spec& spec);
// One build section at prefix + ".build"; services resolves build.from.
Problems validateBuild(const std::string& prefix, const std::optional<Build>& build,
                       const std::map<std::string, Service>& services);
// One migrate.env map at field + "." + name.
Problems validateMigrateEnv(const std::string& field, const std::map<std::string, std::string>& env);
// One ingress section; service gives the public flag.
Problems validateIngress(const std::string& field, const Service& service, const Ingress& ingress);
// The first dependsOn cycle in name order, "b -> c -> b", or "".
std::string dependencyCycle(const std::map<std::string, Service>& services);

// The rules on profiles that need only the main file (profiles.cpp).
Problems validateProfiles(const Spec& spec);

// The extension of name lowered: from its last "." on, or "".
std::string lowerExtension(std::string_view name);

}  // namespace tovra::spec
