// Laying a YAML document over the main file before it is read, so that one
// environment can change settings without touching the repository.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "internal/base/result.h"

namespace tovra::spec {

// Reads main (possibly empty) and override leniently as generic maps, merges
// override over main with mergeMaps and writes the result as YAML with keys
// in ascending order. Fails with "tovra/tovra.yaml: " or "the override: "
// before the reader's text (its detail kept), or with the writer's error.
Result<std::string> Merge(std::string_view main, std::string_view override);

// A new map: base, with each key of over merged in. Two mappings merge key by
// key; a null in over removes the key; any other value of over replaces the
// value of base (lists are not joined).
nlohmann::json mergeMaps(const nlohmann::json& base, const nlohmann::json& over);

}  // namespace tovra::spec
