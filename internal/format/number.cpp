/*
 * Builds several text forms of a double from one source: Shortest takes the digits and the place
 * of the decimal point out of to_chars output, and appendFixed or appendExponent lays them out.
 * The forms differ in when they switch to an exponent and in how many exponent digits they demand.
 * NaN and infinities have no digits, so AppendG and AppendF deal with them before calling
 * Shortest, while the JSON form leaves that check to its caller.
 */
#include "internal/format/number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tovra::format {
namespace {

// NaN and infinities: appends their text and returns true.
bool appendSpecial(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
  } else if (std::isinf(d)) {
    out += d > 0 ? "+Inf" : "-Inf";
  } else {
    return false;
  }
  return true;
}

void appendExponent(std::string& out, const ShortestDecimal& dec, int min_exp_digits) {
  if (dec.negative) out.push_back('-');
  out.push_back(dec.digits[0]);
  if (dec.count > 1) {
    out.push_back('.');
    out.append(dec.digits + 1, static_cast<std::size_t>(dec.count - 1));
  }
  int exp = dec.point - 1;
  out.push_back('e');
  out.push_back(exp < 0 ? '-' : '+');
  if (exp < 0) exp = -exp;
  char buf[8];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, exp);
  (void)ec;
  // Pads to the minimum: exponent 6 becomes 06 with a minimum of 2 and stays 6 with a minimum of
  // 1.
  for (auto n = end - buf; n < min_exp_digits; ++n) out.push_back('0');
  out.append(buf, end);
}

void appendFixed(std::string& out, const ShortestDecimal& dec) {
  if (dec.negative) out.push_back('-');
  const auto count = static_cast<std::size_t>(dec.count);
  // The point lies before the first digit: 123 with point -3 gives 0.000123.
  if (dec.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-dec.point), '0');
    out.append(dec.digits, count);
    return;
  }
  const auto point = static_cast<std::size_t>(dec.point);
  // No fraction is left: the digit 2 with point 6 is filled up with five zeros to 200000.
  if (count <= point) {
    out.append(dec.digits, count);
    out.append(point - count, '0');
    return;
  }
  out.append(dec.digits, point);
  out.push_back('.');
  out.append(dec.digits + point, count - point);
}

}  // namespace

ShortestDecimal Shortest(double d) {
  // The shortest scientific form, "-d.ddde+XX", holds the digits we want.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  (void)ec;
  ShortestDecimal dec;
  const char* p = buf;
  if (*p == '-') {
    dec.negative = true;
    ++p;
  }
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') dec.digits[dec.count++] = *p;
  }
  int exp = 0;
  if (p != end) {
    ++p;
    // from_chars does not accept a leading plus sign.
    if (*p == '+') ++p;
    std::from_chars(p, end, exp);
  }
  dec.point = exp + 1;
  if (dec.count == 1 && dec.digits[0] == '0') dec.point = 1;
  return dec;
}

void AppendG(std::string& out, double d) {
  if (appendSpecial(out, d)) return;
  const ShortestDecimal dec = Shortest(d);
  const int exp = dec.point - 1;
  // 1000000 has the digit 1 and point 7, so exp is 6 and it shows as 1e+06; 999999 has exp 5 and
  // is written in full.
  if (exp < -4 || exp >= 6) {
    appendExponent(out, dec, 2);
  } else {
    appendFixed(out, dec);
  }
}

std::string FormatG(double d) {
  std::string out;
  AppendG(out, d);
  return out;
}

void AppendF(std::string& out, double d) {
  if (appendSpecial(out, d)) return;
  appendFixed(out, Shortest(d));
}

std::string FormatF(double d) {
  std::string out;
  AppendF(out, d);
  return out;
}

void AppendJSONFloat(std::string& out, double d) {
  const double a = std::fabs(d);
  const ShortestDecimal dec = Shortest(d);
  // Zero is below 1e-6 too, and without the first test would come out as 0e+0.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    appendExponent(out, dec, 1);
  } else {
    appendFixed(out, dec);
  }
}

}  // namespace tovra::format
