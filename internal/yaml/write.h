// Writing generic trees back as YAML.
//
// Block style, two spaces per level, mapping keys in ascending byte order,
// sequences indented under their key. A string is written plain only when
// every YAML 1.1 reader takes it back as that same string; otherwise it is
// double-quoted with escapes (`"yes"`, `"null"`, `"1.5"`, `""`, `"8080:80"`,
// `"- x"`, `"a: b"`). Numbers are written so that a YAML 1.1 reader takes
// them as numbers of the same value (a float always with a "." and a signed
// exponent when it needs one: 1.0e+21).
//
// Reading the output with ReadJSON gives the tree back (numbers as floats).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "internal/base/result.h"

namespace tovra::yaml {

// The YAML text of value, ending in a line feed. Fails for a string that is
// not valid UTF-8 (YAML has no way to write it).
Result<std::string> Write(const nlohmann::json& value);

// Whether s must be quoted to read back as the same string.
bool NeedsQuotes(std::string_view s);

// s as a YAML double-quoted scalar (s must be valid UTF-8).
std::string DoubleQuoted(std::string_view s);

}  // namespace tovra::yaml
