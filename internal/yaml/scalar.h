// YAML 1.1 typing of scalars, and the texts of numbers.
//
// Only plain untagged scalars are typed by their look: y/Y/yes/Yes/YES,
// n/no, on, off, true, false (those three case forms each) are booleans;
// "", ~, null, Null, NULL are null; decimal, 0x hex, 0o and leading-zero
// octal, 0b binary integers (underscores ignored, signs allowed) are
// integers; decimal floats with optional exponent and .inf/.nan forms are
// floats. Everything else, timestamps and sexagesimal numbers included,
// stays text. Quoted and block scalars are text. The tags !!str, !!bool,
// !!int, !!float, !!null, !!binary and !!timestamp are honoured; unknown tags
// leave the text as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "internal/base/result.h"
#include "internal/yaml/node.h"

namespace tovra::yaml {

enum class ScalarType : std::uint8_t { kNull, kBool, kInt, kUint, kFloat, kString, kBinary };

struct ScalarValue {
  ScalarType type = ScalarType::kNull;
  bool boolean = false;
  std::int64_t int_value = 0;    // kInt
  std::uint64_t uint_value = 0;  // kUint: above the int64 range
  double float_value = 0;        // kInt, kUint and kFloat: the value as a double
  std::string_view text;         // kString: the text; otherwise the scalar as written
  std::string decoded;           // kBinary: the decoded bytes

  std::string_view string() const { return type == ScalarType::kBinary ? std::string_view(decoded) : text; }
  bool is_number() const {
    return type == ScalarType::kInt || type == ScalarType::kUint || type == ScalarType::kFloat;
  }
};

// The typed value of a scalar node. Fails only for a tag the text cannot
// satisfy ("cannot decode !!str `abc` as a !!int").
Result<ScalarValue> Resolve(Node scalar);

// The YAML 1.1 type that a plain untagged scalar of this text would get.
ScalarValue ResolvePlain(std::string_view text);

// Shortest decimal form of value without exponent: 8080, 1.5, 0.0000001,
// 1000000000000000000000, -0.
std::string FormatFloat(double value);

// The text of a scalar of a generic tree: a string itself, a boolean
// "true"/"false", a number its FormatFloat form (integers their decimal
// form); none for null, lists and maps.
std::optional<std::string> ScalarText(const nlohmann::json& value);

}  // namespace tovra::yaml
