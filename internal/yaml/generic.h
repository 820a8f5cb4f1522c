// Generic trees: YAML read with YAML 1.1 scalar rules into JSON values, as
// converting the YAML to JSON and decoding that JSON gives them.
//
// Mappings become objects whose keys are the key texts as written (a key
// `N` stays "N", `0o17` stays "0o17"); sequences become arrays; scalars
// become null, booleans, strings or numbers, every number a 64-bit float
// (integers too). .inf and .nan stay text, since JSON has no such numbers.
// !!binary scalars become their decoded bytes. Objects are ordered by key.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "internal/base/result.h"
#include "internal/yaml/node.h"

namespace tovra::yaml {

// The generic tree of node. Fails only for a scalar whose tag its text
// cannot satisfy.
Result<nlohmann::json> ToJSON(Node node);

// The generic tree of the first document of text (null for an empty text).
// With options.refuse_duplicate_keys a key written twice in one mapping fails
// the reading.
Result<nlohmann::json> ReadJSON(std::string_view text, ParseOptions options = {});

}  // namespace tovra::yaml
