// JSON text for people and programs to read back: strings escaped so that the
// text is also safe inside HTML (<, > and & as \u003c, \u003e, \u0026) and
// inside JavaScript source (U+2028, U+2029 escaped), numbers in their shortest
// exact form, objects in the order the value holds their members: sorted for
// nlohmann::json, declaration order for nlohmann::ordered_json.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace tovra::format {

// value as JSON. indent 0 gives the compact form (no white space at all);
// indent n > 0 puts every array item and object member on its own line,
// indented by n spaces per level, with ": " after keys; empty arrays and
// objects stay "[]" and "{}". There is no newline after the value.
// Fails with "json: unsupported value: NaN" (or +Inf, -Inf) for a number that
// JSON cannot hold, and for binary values.
Result<std::string> WriteJSON(const nlohmann::json& value, int indent);
Result<std::string> WriteJSON(const nlohmann::ordered_json& value, int indent);

// The same text appended to out. On failure out keeps what was written before
// the offending value. depth is the level the value stands at inside a larger
// text written piece by piece (its lines are indented for that level).
Status AppendJSON(std::string& out, const nlohmann::json& value, int indent, std::size_t depth = 0);
Status AppendJSON(std::string& out, const nlohmann::ordered_json& value, int indent, std::size_t depth = 0);

// s as a JSON string, quotes included. ", \ and LF, CR, TAB get their short
// escapes; other controls, <, > and &, U+2028 and U+2029 become \u00XX or
// \u20XX; each byte that is not part of well-formed UTF-8 becomes \ufffd;
// everything else is written as it is.
void AppendJSONString(std::string& out, std::string_view s);

}  // namespace tovra::format
