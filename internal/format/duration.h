// Durations written as decimal numbers with units, such as 72h, 1h30m, 1.5s or
// 500ms, held as a signed count of nanoseconds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace tovra::format {

// Reads an optional sign followed by one or more numbers, each with an optional
// fraction (5, 5.25, .5 or 5.) and a unit out of ns, us, µs (U+00B5 or
// U+03BC), ms, s, m, h; the parts add up ("1h1h" is two hours). A bare 0
// (signed or not) needs no unit. Fraction digits beyond nanoseconds are
// dropped. Fails with the texts
//   time: invalid duration "TEXT"
//   time: missing unit in duration "TEXT"
//   time: unknown unit "UNIT" in duration "TEXT"
// where bytes outside printable ASCII are shown as \xHH; a total outside the
// int64 range is an invalid duration.
Result<int64_t> ParseDuration(std::string_view text);

// The shortest reading of ns in the form ParseDuration accepts: "0s" for zero;
// below one second a single unit with a fraction ("1.5µs", "999.999999ms",
// "1ns"); otherwise hours (when not 0), minutes (when the total is at least a
// minute) and seconds with a fraction ("1h0m0s", "1m30s", "1.5s").
std::string FormatDuration(int64_t ns);

// Whole seconds of ns rounded up; 0 when ns is 0 or negative.
int64_t CeilSeconds(int64_t ns);

}  // namespace tovra::format
