/*
 * Turns the text of one YAML scalar into a typed value, and turns numbers back into text. Resolve
 * looks at a node's tag and style; untagged plain text and the tags !!bool, !!int and !!float go
 * through ResolvePlain, which picks the candidate types from the first character and falls back to
 * a string. The number helpers write to the result just on success, so a failed attempt leaves it
 * clean for the next one. The text in a result is a view of the input, which has to outlive it.
 * ScalarText and FormatFloat work the other way, from JSON values to text.
 */
#include "internal/yaml/scalar.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <nlohmann/json.hpp>

namespace tovra::yaml {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNullWord(std::string_view t) { return t == "~" || t == "null" || t == "Null" || t == "NULL"; }

std::optional<bool> BoolWord(std::string_view t) {
  static constexpr std::string_view kTrue[] = {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"};
  static constexpr std::string_view kFalse[] = {"n",     "N",     "no", "No", "NO",  "false",
                                                "False", "FALSE", "off", "Off", "OFF"};
  for (std::string_view w : kTrue) {
    if (t == w) return true;
  }
  for (std::string_view w : kFalse) {
    if (t == w) return false;
  }
  return std::nullopt;
}

std::optional<double> SpecialFloat(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t == ".inf" || t == ".Inf" || t == ".INF") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  return std::nullopt;
}

// Takes no sign, unlike the infinities above: "-.nan" stays a string.
bool IsNanWord(std::string_view t) { return t == ".nan" || t == ".NaN" || t == ".NAN"; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Above each base in use, so the d >= base test in ParseInteger rejects the character.
  return 99;
}

// Integers as the number syntax with base prefixes reads them (underscores
// already removed): optional sign, then 0x/0o/0b, a leading 0 for octal, or
// decimal.
bool ParseInteger(std::string_view t, ScalarValue& out) {
  bool negative = false;
  bool signed_text = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    signed_text = true;
    t.remove_prefix(1);
  }
  if (t.empty()) return false;
  int base = 10;
  // The size test leaves a lone "0" to the decimal path; it would otherwise lose its one digit as
  // an octal prefix.
  if (t.size() > 1 && t[0] == '0') {
    char p = t[1];
    if (p == 'x' || p == 'X') {
      base = 16;
      t.remove_prefix(2);
    } else if (p == 'o' || p == 'O') {
      base = 8;
      t.remove_prefix(2);
    } else if (p == 'b' || p == 'B') {
      base = 2;
      t.remove_prefix(2);
    } else {
      // "017" gives 15. "08" fails at the digit 8, and ResolveNumber then takes it as the float 8.
      base = 8;
      t.remove_prefix(1);
    }
    if (t.empty()) return false;
  }
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : t) {
    int d = DigitValue(c);
    if (d >= base) return false;
    // Tests before multiplying, since unsigned arithmetic would wrap silently. In base 10 with
    // value 1844674407370955161, the digit 5 still fits and gives the uint64 maximum, while 6 is
    // refused.
    if (value > (kMax - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) return false;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (value > kInt64Max + 1) return false;
    out.type = ScalarType::kInt;
    // The magnitude 2^63 does not fit in int64, so it cannot be cast and then negated; the minimum
    // is assigned directly.
    out.int_value = value == kInt64Max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(value);
    out.float_value = static_cast<double>(out.int_value);
    return true;
  }
  if (value <= kInt64Max) {
    out.type = ScalarType::kInt;
    out.int_value = static_cast<std::int64_t>(value);
    out.float_value = static_cast<double>(value);
    return true;
  }
  // An explicit sign rules out the uint64 range: "+9223372036854775808" is left to the float path,
  // while the same digits without the plus become kUint.
  if (signed_text) return false;
  out.type = ScalarType::kUint;
  out.uint_value = value;
  out.float_value = static_cast<double>(value);
  return true;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool LooksLikeFloat(std::string_view t) {
  // One index moves through the whole text and must reach its end. This check has to come before
  // ParseFloat, because from_chars would also accept words such as "inf" and "nan".
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < t.size() && IsDigit(t[i])) ++i;
    return i - start;
  };
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < t.size() && t[i] == '.') {
      ++i;
      digits();
    }
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == t.size();
}

// Parses a text that LooksLikeFloat. Too large a value is no float (it
// stays text); too small a one is zero.
bool ParseFloat(std::string_view t, double& out) {
  bool negative = !t.empty() && t[0] == '-';
  // from_chars does not accept a leading plus, so the sign is taken off here and put back at the
  // end.
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  double value = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // On this error from_chars leaves value unchanged and reports the same code for too large and
  // too small.
  if (ec == std::errc::result_out_of_range) {
    // The decimal magnitude tells overflow from underflow.
    std::size_t e = t.find_first_of("eE");
    std::string_view mantissa = t.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view ex = t.substr(e + 1);
      bool neg = !ex.empty() && ex[0] == '-';
      if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.remove_prefix(1);
      for (char c : ex) {
        // The cap keeps a very long exponent from overflowing; it is still far beyond the range of
        // a double.
        exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
      }
      if (neg) exponent = -exponent;
    }
    std::size_t dot = mantissa.find('.');
    std::string_view whole = mantissa.substr(0, dot);
    std::size_t lead = whole.find_first_not_of('0');
    long long magnitude = 0;
    if (lead != std::string_view::npos) {
      // Power of ten of the first nonzero digit: "123e400" gives 3 - 0 - 1 + 400 = 402, an
      // overflow.
      magnitude = static_cast<long long>(whole.size() - lead) - 1 + exponent;
    } else {
      std::string_view frac = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
      std::size_t nz = frac.find_first_not_of('0');
      // With no nonzero digit before the dot, the zeros after it count down: "0.001e-400" gives
      // -400 - 2 - 1 = -403, an underflow.
      magnitude = exponent - static_cast<long long>(nz == std::string_view::npos ? frac.size() : nz) - 1;
    }
    if (magnitude >= 0) return false;
    value = 0;
  } else if (ec != std::errc() || ptr != t.data() + t.size()) {
    return false;
  }
  // Negating also works for an underflow: "-1e-400" becomes -0.0.
  out = negative ? -value : value;
  return true;
}

// Numbers of a plain scalar: integers first, then floats.
bool ResolveNumber(std::string_view text, ScalarValue& out) {
  // Owns the characters that t views once underscores are removed, so it must live as long as t.
  std::string stripped;
  std::string_view t = text;
  if (text.find('_') != std::string_view::npos) {
    stripped.reserve(text.size());
    for (char c : text) {
      if (c != '_') stripped += c;
    }
    t = stripped;
  }
  // Integers come first because a text like "12" also matches the float syntax. "1e5" fails here
  // at the e, which is no decimal digit, and goes on to the float test.
  if (ParseInteger(t, out)) return true;
  if (LooksLikeFloat(t) && ParseFloat(t, out.float_value)) {
    out.type = ScalarType::kFloat;
    return true;
  }
  // The special words are matched against the original text, so an underscore inside them makes a
  // string.
  if (std::optional<double> special = SpecialFloat(text)) {
    out.type = ScalarType::kFloat;
    out.float_value = *special;
    return true;
  }
  if (IsNanWord(text)) {
    out.type = ScalarType::kFloat;
    out.float_value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return false;
}

// Collects six bits per symbol and emits a byte whenever eight are there. "aGVs" carries 24 bits
// and gives the three bytes "hel". Whitespace is skipped, so block scalars may wrap the data. On
// failure out may hold the bytes decoded so far.
bool DecodeBase64(std::string_view text, std::string& out) {
  out.clear();
  std::uint32_t buffer = 0;
  int bits = 0;
  bool padding = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '+') {
      v = 62;
    } else if (c == '/') {
      v = 63;
    } else if (c == '=') {
      padding = true;
      continue;
    } else {
      return false;
    }
    // Once a "=" has been seen, no further data symbol may follow.
    if (padding) return false;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  // Two or four bits may be left over from a final short group; six mean a single symbol that
  // cannot make up a byte.
  return bits < 6;
}

// Keeps an error message on one line and short: at most 40 input bytes, line feeds as a visible
// \n, other control characters as spaces.
std::string Shown(std::string_view text) {
  constexpr std::size_t kMax = 40;
  std::string out;
  for (char c : text.substr(0, kMax)) {
    if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += ' ';
    } else {
      out += c;
    }
  }
  if (text.size() > kMax) out += "...";
  return out;
}

Error CannotDecode(Node node, std::string_view tag) {
  return MakeError(node.line(), "cannot decode !!str `" + Shown(node.text()) + "` as a " + std::string(tag));
}

}  // namespace

ScalarValue ResolvePlain(std::string_view text) {
  ScalarValue out;
  out.text = text;
  if (text.empty()) return out;  // null
  char c = text[0];
  switch (c) {
    case '~':
    case 'n':
    case 'N':
      // A word that is not null falls through to the booleans, since "n" and "no" share the first
      // letter with "null".
      if (IsNullWord(text)) return out;
      [[fallthrough]];
    case 'y':
    case 'Y':
    case 't':
    case 'T':
    case 'f':
    case 'F':
    case 'o':
    case 'O':
      if (std::optional<bool> b = BoolWord(text)) {
        out.type = ScalarType::kBool;
        out.boolean = *b;
        return out;
      }
      break;
    case '+':
    case '-':
    case '.':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      // Each case label must cover the first characters its parser accepts. A leading underscore
      // is not listed, so "_1" is a string although "1_" is the integer 1.
      if (ResolveNumber(text, out)) return out;
      break;
    default:
      break;
  }
  out.type = ScalarType::kString;
  return out;
}

Result<ScalarValue> Resolve(Node scalar) {
  std::string_view tag = scalar.tag();
  std::string_view text = scalar.text();
  if (tag.empty()) {
    // Quoting or block style turns off typing by look: 'yes' in quotes is a string.
    if (scalar.style() == Style::kPlain) return ResolvePlain(text);
    ScalarValue out;
    out.type = ScalarType::kString;
    out.text = text;
    return out;
  }
  if (tag == "!!bool") {
    // An explicit tag types the text by its look whatever the style, so !!bool 'yes' is true
    // although quoted.
    ScalarValue out = ResolvePlain(text);
    if (out.type != ScalarType::kBool) return CannotDecode(scalar, tag);
    return out;
  }
  if (tag == "!!int") {
    ScalarValue out = ResolvePlain(text);
    if (out.type != ScalarType::kInt && out.type != ScalarType::kUint) return CannotDecode(scalar, tag);
    return out;
  }
  if (tag == "!!float") {
    ScalarValue out = ResolvePlain(text);
    if (!out.is_number()) return CannotDecode(scalar, tag);
    // Integers pass too; their float_value is already filled in, so changing the type is enough.
    out.type = ScalarType::kFloat;
    return out;
  }
  if (tag == "!!null") {
    if (!text.empty() && !IsNullWord(text)) return CannotDecode(scalar, tag);
    ScalarValue out;
    out.text = text;
    return out;
  }
  if (tag == "!!binary") {
    ScalarValue out;
    out.type = ScalarType::kBinary;
    out.text = text;
    // text keeps the base64 form, and string() returns the decoded bytes for this type.
    if (!DecodeBase64(text, out.decoded)) {
      return MakeError(scalar.line(), "!!binary value contains invalid base64 data");
    }
    return out;
  }
  // !!str, !!timestamp, "!" and tags this reader does not know: the text.
  ScalarValue out;
  out.type = ScalarType::kString;
  out.text = text;
  return out;
}

std::string FormatFloat(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // Without a precision to_chars gives the shortest digits that read back as the same double. They
  // are then laid out again without the exponent.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (s[0] == '-') {
    out += '-';
    s.remove_prefix(1);
  }
  std::size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // Parsing starts after the plus, which from_chars would refuse; a minus is left for it to read.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
  int n = static_cast<int>(digits.size());
  // The digits end before the decimal point: 8080 comes as 8.08e+03, so "808" with exponent 3 gets
  // 3 - 2 = 1 zero.
  if (exponent >= n - 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent - (n - 1)), '0');
  } else if (exponent >= 0) {
    // The point falls inside the digits: "15" with exponent 0 is split into "1" and "5".
    out += digits.substr(0, static_cast<std::size_t>(exponent + 1));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(exponent + 1));
  } else {
    out += "0.";
    // 1e-07 needs 7 - 1 = 6 zeros between the point and the digit, giving 0.0000001.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

std::optional<std::string> ScalarText(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return value.get_ref<const std::string&>();
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return FormatFloat(value.get<double>());
    default:
      return std::nullopt;
  }
}

}  // namespace tovra::yaml
