// Text forms of floating-point numbers. All of them use the fewest significant
// digits that read back as the same double.
#pragma once

#include <string>

namespace tovra::format {

// The shortest significant digits of a finite double d:
// |d| = 0.DIGITS × 10^point, without leading or trailing zeros; zero is the
// single digit 0 with point 1.
struct ShortestDecimal {
  bool negative = false;  // also for -0
  int count = 0;          // digits used, 1 to 17
  int point = 0;
  char digits[17] = {};
};

// Requires d finite.
ShortestDecimal Shortest(double d);

// Plain display of a number (how agent arguments show): exponent form when
// the decimal exponent is below -4 or at least 6 ("2e+06", "1e-05",
// "1.234567e+06"; at least two exponent digits), else the decimal form
// ("123456", "0.0001"). "-0" for negative zero; NaN, +Inf and -Inf as "NaN",
// "+Inf" and "-Inf".
std::string FormatG(double d);
void AppendG(std::string& out, double d);

// The agent's display of an argument value; the same text as FormatG.
inline std::string FormatV(double d) { return FormatG(d); }

// Decimal form without exponent, however large or small the number
// ("100000000000000000000", "0.0000001", "-0"). Non-finite values as FormatG.
std::string FormatF(double d);
void AppendF(std::string& out, double d);

// The JSON form of a finite double: decimal when 1e-6 <= |d| < 1e21 (and for
// zero), else exponent form with only the digits the exponent needs ("1e+21",
// "1e-7", "5e-324").
void AppendJSONFloat(std::string& out, double d);

}  // namespace tovra::format
