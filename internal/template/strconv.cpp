// Character classes, literals and the number syntax of the language; UTF-8
// and quoting come from the format library.
#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "internal/format/utf8.h"
#include "internal/template/detail.h"

namespace tovra::tpl::detail {

namespace {

// Classifies runes, turns quoted literals into the bytes they stand for, reads integers and
// floats, and prints doubles in printf-like formats. Unquote strips the quotes and feeds the rest
// to UnquoteChar, which consumes one character and hands back the tail. ParseInt takes off the
// sign and relies on ParseUint; integer and float parsing both skip underscores while reading and
// check their placement afterwards with underscoreOK. AppendFloat settles NaN, infinities and the
// sign first, so its helpers can assume a finite, non-negative value. Calls share no mutable
// state.
constexpr char kLowerHex[] = "0123456789abcdef";

int category(char32_t r) { return utf8proc_category(static_cast<utf8proc_int32_t>(r)); }

// Setting bit 0x20 folds ASCII capitals onto small letters, but it alters other characters too
// ('@' becomes '`'), so the result is only meaningful when compared with letters.
char lower(char c) { return static_cast<char>(c | 0x20); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }

// Digit separators must stand between digits (a base prefix counts as one).
bool underscoreOK(std::string_view s) {
  // Holds the kind of the previous character: '^' for the start, '0' for a digit or base prefix,
  // '_' for a separator, '!' for anything else. "1_000" passes, while "_1", "1__0" and "1_.5"
  // fail.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    // Counting the prefix as a digit is what lets "0x_1F" through.
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if (isDigit(s[i]) || (hex && isHex(s[i]))) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  // A separator at the very end has no digit after it.
  return saw != '_';
}

}  // namespace

// ---- character classes ----

bool IsGraphicLetter(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  if (r > format::kMaxRune) return false;
  int c = category(r);
  // This range test relies on utf8proc numbering its letter categories consecutively from LU to
  // LO. Marks, numbers and the underscore are not letters here.
  return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_LO;
}

// Accepts decimal digits of other scripts as well, such as U+0660. The number parsers below use
// the ASCII-only isDigit, so a rune accepted here may still be a syntax error there.
bool IsDecimalDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  if (r > format::kMaxRune) return false;
  return category(r) == UTF8PROC_CATEGORY_ND;
}

// ---- literals ----

std::optional<UnquotedChar> UnquoteChar(std::string_view s, char quote) {
  if (s.empty()) return std::nullopt;
  char c = s[0];
  // A bare closing quote inside the body is an error. With any other value for quote, both quote
  // characters pass through as ordinary text.
  if (c == quote && (quote == '\'' || quote == '"')) return std::nullopt;
  if (static_cast<unsigned char>(c) >= 0x80) {
    const format::DecodedRune d = DecodeOrReplace(s, 0);
    return UnquotedChar{d.rune, true, s.substr(static_cast<size_t>(d.size))};
  }
  if (c != '\\') return UnquotedChar{static_cast<char32_t>(c), false, s.substr(1)};
  if (s.size() <= 1) return std::nullopt;
  c = s[1];
  // From here on s starts after the backslash and the escape letter, so the cases below remove
  // only the digits they read.
  s.remove_prefix(2);
  char32_t value = 0;
  bool multibyte = false;
  switch (c) {
    case 'a':
      value = '\a';
      break;
    case 'b':
      value = '\b';
      break;
    case 'f':
      value = '\f';
      break;
    case 'n':
      value = '\n';
      break;
    case 'r':
      value = '\r';
      break;
    case 't':
      value = '\t';
      break;
    case 'v':
      value = '\v';
      break;
    case 'x':
    case 'u':
    case 'U': {
      size_t n = c == 'x' ? 2 : c == 'u' ? 4 : 8;
      if (s.size() < n) return std::nullopt;
      uint32_t v = 0;
      for (size_t j = 0; j < n; ++j) {
        char h = s[j];
        if (!isHex(h)) return std::nullopt;
        v = v << 4 | static_cast<uint32_t>(isDigit(h) ? h - '0' : lower(h) - 'a' + 10);
      }
      s.remove_prefix(n);
      if (c != 'x') {
        if (!format::ValidRune(v)) return std::nullopt;
        multibyte = true;
      }
      value = v;
      break;
    }
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
      uint32_t v = static_cast<uint32_t>(c - '0');
      // An octal escape has exactly three digits, the first already being in c.
      if (s.size() < 2) return std::nullopt;
      for (size_t j = 0; j < 2; ++j) {
        if (s[j] < '0' || s[j] > '7') return std::nullopt;
        v = (v << 3) | static_cast<uint32_t>(s[j] - '0');
      }
      s.remove_prefix(2);
      // Three octal digits can reach 511, but the escape stands for one byte: \377 is 255 and
      // passes, \400 is 256 and fails.
      if (v > 255) return std::nullopt;
      value = v;
      break;
    }
    case '\\':
      value = '\\';
      break;
    case '\'':
    case '"':
      // Only the quote that delimits the literal may be escaped, so \' is rejected inside double
      // quotes.
      if (c != quote) return std::nullopt;
      value = static_cast<char32_t>(c);
      break;
    default:
      return std::nullopt;
  }
  return UnquotedChar{value, multibyte, s};
}

std::optional<std::string> Unquote(std::string_view s) {
  size_t n = s.size();
  // A lone quote character would otherwise match itself as both opening and closing quote.
  if (n < 2) return std::nullopt;
  char quote = s[0];
  if (quote != s[n - 1]) return std::nullopt;
  s = s.substr(1, n - 2);
  // Raw literals know no escapes: backslashes and newlines are kept as they are, and carriage
  // returns are dropped.
  if (quote == '`') {
    if (s.find('`') != std::string_view::npos) return std::nullopt;
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
      if (c != '\r') out += c;
    }
    return out;
  }
  if (quote != '"' && quote != '\'') return std::nullopt;
  if (s.find('\n') != std::string_view::npos) return std::nullopt;
  // Without escapes or inner quotes the body can be copied unchanged, provided it is valid UTF-8
  // and, in single quotes, exactly one rune. Whatever fails these tests falls through to the loop
  // below.
  if (s.find('\\') == std::string_view::npos && s.find(quote) == std::string_view::npos) {
    if (quote == '"' && format::ValidUTF8(s)) return std::string(s);
    if (quote == '\'' && !s.empty()) {
      const format::DecodedRune d = format::DecodeRune(s, 0);
      if (d.valid && static_cast<size_t>(d.size) == s.size()) return std::string(s);
    }
  }
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto c = UnquoteChar(s, quote);
    if (!c) return std::nullopt;
    s = c->tail;
    // Code points below 0x80 and raw byte escapes are written as one byte. Encoding the latter as
    // runes would turn \xff into more than the byte asked for.
    if (c->value < 0x80 || !c->multibyte) {
      out += static_cast<char>(c->value);
    } else {
      format::AppendRune(out, c->value);
    }
    // Single quotes hold one character, so nothing may remain after the first.
    if (quote == '\'' && !s.empty()) return std::nullopt;
  }
  return out;
}

// ---- numbers ----

NumStatus ParseUint(std::string_view s, uint64_t& out) {
  // No sign is accepted here. On a syntax error out stays 0; on overflow it is set to UINT64_MAX.
  out = 0;
  if (s.empty()) return NumStatus::kSyntax;
  std::string_view s0 = s;
  unsigned base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      // A plain leading zero means octal: "017" is 15 and "08" fails on the 8. "0" alone leaves
      // nothing to loop over and gives 0, while a bare "0x" also lands here and fails because x is
      // no octal digit.
      base = 8;
      s.remove_prefix(1);
    }
  }
  bool underscores = false;
  uint64_t n = 0;
  // The smallest n for which n * base no longer fits. In base 10 it is 1844674407370955162, and
  // ten times that exceeds UINT64_MAX by 5.
  const uint64_t cutoff = UINT64_MAX / base + 1;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (isDigit(c)) {
      d = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      d = static_cast<unsigned>(lower(c) - 'a' + 10);
    } else {
      return NumStatus::kSyntax;
    }
    // Letters were mapped up to z as 35, so this one test rejects every digit the base does not
    // have.
    if (d >= base) return NumStatus::kSyntax;
    if (n >= cutoff) {
      out = UINT64_MAX;
      return NumStatus::kRange;
    }
    n *= base;
    uint64_t n1 = n + d;
    // The product fits, but adding the digit can still wrap around, which shows as a sum smaller
    // than n.
    if (n1 < n) {
      out = UINT64_MAX;
      return NumStatus::kRange;
    }
    n = n1;
  }
  // Checked against s0, which still has its prefix, since a separator may directly follow it.
  if (underscores && !underscoreOK(s0)) return NumStatus::kSyntax;
  out = n;
  return NumStatus::kOk;
}

// Unlike ParseUint, leaves out at 0 when the number is out of range.
NumStatus ParseInt(std::string_view s, int64_t& out) {
  out = 0;
  if (s.empty()) return NumStatus::kSyntax;
  bool neg = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  uint64_t un;
  NumStatus st = ParseUint(s, un);
  if (st == NumStatus::kSyntax) return st;
  // Magnitude of the lowest int64_t. "-9223372036854775808" is accepted, but the same digits
  // without the minus are out of range.
  constexpr uint64_t cutoff = uint64_t{1} << 63;
  if (!neg && un >= cutoff) return NumStatus::kRange;
  if (neg && un > cutoff) return NumStatus::kRange;
  if (st == NumStatus::kRange) return st;
  // Negating in unsigned arithmetic avoids signed overflow: for un = 2^63 the result is 2^63
  // again, which converts to INT64_MIN.
  out = neg ? static_cast<int64_t>(0 - un) : static_cast<int64_t>(un);
  return NumStatus::kOk;
}

NumStatus ParseFloat(std::string_view s, double& out) {
  out = 0;
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i + 1 < s.size() && s[i] == '0' && lower(s[i + 1]) == 'x') {
    hex = true;
    i += 2;
  }
  // The literal without sign, prefix and separators, for from_chars.
  std::string clean;
  bool underscores = false;
  bool sawdot = false;
  bool sawdigits = false;
  // A decimal mantissa's magnitude, to tell overflow from underflow.
  long lead_exp = 0;
  bool nonzero = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c == '.') {
      if (sawdot) break;
      sawdot = true;
      clean += '.';
      continue;
    }
    if (isDigit(c) || (hex && isHex(c))) {
      sawdigits = true;
      // Together these lines keep the mantissa in the form 0.d... times base^lead_exp, with d
      // nonzero: "123" gives 3 and "0.001" gives -2.
      if (c != '0') nonzero = true;
      if (!sawdot && nonzero) ++lead_exp;
      if (sawdot && !nonzero) --lead_exp;
      clean += c;
      continue;
    }
    break;
  }
  if (!sawdigits) return NumStatus::kSyntax;
  long exp = 0;
  char exp_char = hex ? 'p' : 'e';
  if (i < s.size() && lower(s[i]) == exp_char) {
    ++i;
    if (i >= s.size()) return NumStatus::kSyntax;
    int esign = 1;
    if (s[i] == '+') {
      ++i;
    } else if (s[i] == '-') {
      ++i;
      esign = -1;
    }
    if (i >= s.size() || !isDigit(s[i])) return NumStatus::kSyntax;
    long e = 0;
    for (; i < s.size() && (isDigit(s[i]) || s[i] == '_'); ++i) {
      if (s[i] == '_') {
        underscores = true;
        continue;
      }
      // Stops growing once e has six digits, so a very long exponent cannot overflow while
      // remaining far beyond what a double can hold.
      if (e < 100000) e = e * 10 + (s[i] - '0');
    }
    exp = e * esign;
  } else if (hex) {
    // A hex float must have its p exponent; "0x1.8" alone is a syntax error.
    return NumStatus::kSyntax;
  }
  if (underscores && !underscoreOK(s.substr(0, i))) return NumStatus::kSyntax;
  if (i != s.size()) return NumStatus::kSyntax;
  // The exponent is written even when it is 0, and from_chars wants hex digits without their 0x.
  clean += hex ? 'p' : 'e';
  clean += std::to_string(exp);
  double v = 0;
  auto [ptr, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), v,
                                   hex ? std::chars_format::hex : std::chars_format::general);
  if (ptr != clean.data() + clean.size()) return NumStatus::kSyntax;
  if (ec == std::errc::result_out_of_range) {
    // Too small rounds to zero; too large is an error.
    long magnitude = hex ? lead_exp * 4 + exp : lead_exp + exp;
    if (!nonzero || magnitude < 0) {
      out = neg ? -0.0 : 0.0;
      return NumStatus::kOk;
    }
    out = neg ? -HUGE_VAL : HUGE_VAL;
    return NumStatus::kRange;
  }
  if (ec != std::errc()) return NumStatus::kSyntax;
  if (std::isinf(v)) return NumStatus::kRange;
  out = neg ? -v : v;
  return NumStatus::kOk;
}

// ---- float formatting ----

namespace {

// The decimal digits of |v| (no leading zeros, "0" for zero) and the position
// of the decimal point: value = 0.digits * 10^dp.
struct DecimalDigits {
  std::string digits;
  // Zero is stored as empty digits with dp 0, which the formatters test for. 1234 is digits "1234"
  // with dp 4.
  int dp;
};

DecimalDigits decimalDigits(double v, int significant /* -1: shortest */) {
  // Room for every digit asked for, the sign, the point and the exponent.
  std::string buf(static_cast<size_t>(std::max(significant, 0)) + 32, '\0');
  char* first = buf.data();
  char* last = first + buf.size();
  std::to_chars_result r = significant < 0
                               ? std::to_chars(first, last, v, std::chars_format::scientific)
                               : std::to_chars(first, last, v, std::chars_format::scientific,
                                               significant > 0 ? significant - 1 : 0);
  std::string_view text(first, static_cast<size_t>(r.ptr - first));
  size_t e = text.find('e');
  DecimalDigits d;
  for (char c : text.substr(0, e)) {
    if (c != '.') d.digits += c;
  }
  int exp = 0;
  // from_chars does not accept a leading plus, so it is stepped over.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exp);
  // The text has one digit before its point, whereas DecimalDigits has none, hence the shift by
  // one.
  d.dp = exp + 1;
  // Trailing zeros carry no information (and 0 has none at all).
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits == "0") {
    d.digits.clear();
    d.dp = 0;
  }
  return d;
}

void appendExponent(std::string& out, char e, int exp) {
  out += e;
  out += exp < 0 ? '-' : '+';
  if (exp < 0) exp = -exp;
  if (exp < 10) out += '0';
  out += std::to_string(exp);
}

// %e: d.ddddde±dd
void fmtE(std::string& out, const DecimalDigits& d, int prec, char e) {
  out += d.digits.empty() ? '0' : d.digits[0];
  if (prec > 0) {
    out += '.';
    int i = 1;
    // Stored digits have lost their trailing zeros, so copy what exists and let the loop below pad
    // up to prec.
    int m = std::min(static_cast<int>(d.digits.size()), prec + 1);
    if (i < m) {
      out.append(d.digits, static_cast<size_t>(i), static_cast<size_t>(m - i));
      i = m;
    }
    for (; i <= prec; ++i) out += '0';
  }
  int exp = d.digits.empty() ? 0 : d.dp - 1;
  appendExponent(out, e, exp);
}

// %f: ddddd.ddddd
void fmtF(std::string& out, const DecimalDigits& d, int prec) {
  int nd = static_cast<int>(d.digits.size());
  if (d.dp > 0) {
    int m = std::min(nd, d.dp);
    out.append(d.digits, 0, static_cast<size_t>(m));
    for (; m < d.dp; ++m) out += '0';
  } else {
    out += '0';
  }
  if (prec > 0) {
    out += '.';
    for (int i = 1; i <= prec; ++i) {
      // Index of the digit at the i-th decimal place; outside the stored digits it is a zero. For
      // 0.05 (digits "5", dp -1) i = 1 gives -1 and prints 0, i = 2 gives 0 and prints 5.
      int j = d.dp + i - 1;
      out += (j >= 0 && j < nd) ? d.digits[static_cast<size_t>(j)] : '0';
    }
  }
}

void fmtX(std::string& out, double v, int prec, char fmt) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  int exp = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mant = bits & ((uint64_t{1} << 52) - 1);
  if (exp == 0) {
    // Subnormals share the exponent of the smallest normal numbers but lack the implicit leading
    // bit.
    ++exp;
  } else {
    mant |= uint64_t{1} << 52;
  }
  exp -= 1023;
  if (mant == 0) exp = 0;
  // Puts the leading bit at position 60, with fifteen hex digits below it. The loop then
  // normalizes subnormals so that the digit before the point is 1.
  mant <<= 60 - 52;
  while (mant != 0 && (mant & (uint64_t{1} << 60)) == 0) {
    mant <<= 1;
    --exp;
  }
  if (prec >= 0 && prec < 15) {
    unsigned shift = static_cast<unsigned>(prec * 4);
    uint64_t extra = (mant << shift) & ((uint64_t{1} << 60) - 1);
    mant >>= 60 - shift;
    // Rounds half to even: extra holds the dropped bits scaled so that 2^59 is one half, and an
    // odd mant tips a tie upwards. 1.5 with prec 0 becomes 2, carries into bit 61 and prints as
    // 0x1p+01.
    if ((extra | (mant & 1)) > (uint64_t{1} << 59)) ++mant;
    mant <<= 60 - shift;
    if (mant & (uint64_t{1} << 61)) {
      mant >>= 1;
      ++exp;
    }
  }
  const char* hex = fmt == 'X' ? "0123456789ABCDEF" : kLowerHex;
  out += '0';
  out += fmt;
  out += static_cast<char>('0' + ((mant >> 60) & 1));
  mant <<= 4;
  if (prec < 0 && mant != 0) {
    out += '.';
    while (mant != 0) {
      out += hex[(mant >> 60) & 15];
      mant <<= 4;
    }
  } else if (prec > 0) {
    out += '.';
    for (int i = 0; i < prec; ++i) {
      out += hex[(mant >> 60) & 15];
      mant <<= 4;
    }
  }
  out += fmt == 'X' ? 'P' : 'p';
  out += exp < 0 ? '-' : '+';
  if (exp < 0) exp = -exp;
  if (exp < 10) out += '0';
  out += std::to_string(exp);
}

}  // namespace

void AppendFloat(std::string& out, double v, char fmt, int prec) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  // signbit also catches negative zero, which a comparison with 0 would miss.
  bool neg = std::signbit(v);
  if (std::isinf(v)) {
    out += neg ? "-Inf" : "+Inf";
    return;
  }
  if (neg) {
    out += '-';
    v = -v;
  }
  switch (fmt) {
    case 'b': {
      uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      int exp = static_cast<int>((bits >> 52) & 0x7FF);
      uint64_t mant = bits & ((uint64_t{1} << 52) - 1);
      if (exp == 0) {
        ++exp;
      } else {
        mant |= uint64_t{1} << 52;
      }
      // Removes the bias and the 52 fraction bits, so the value is the integer mant times 2^exp:
      // 1.0 prints as 4503599627370496p-52.
      exp += -1023 - 52;
      out += std::to_string(mant);
      out += 'p';
      if (exp >= 0) out += '+';
      out += std::to_string(exp);
      return;
    }
    case 'x':
    case 'X':
      fmtX(out, v, prec, fmt);
      return;
    case 'e':
    case 'E': {
      // One digit stands before the point, so prec decimals need prec + 1 significant digits.
      DecimalDigits d = decimalDigits(v, prec < 0 ? -1 : prec + 1);
      if (prec < 0) prec = std::max(static_cast<int>(d.digits.size()) - 1, 0);
      fmtE(out, d, prec, fmt);
      return;
    }
    case 'f':
    case 'F': {
      if (prec >= 0) {
        // Exact rounding to a number of decimals.
        std::string buf(static_cast<size_t>(prec) + 400, '\0');
        auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, prec);
        out.append(buf.data(), static_cast<size_t>(r.ptr - buf.data()));
        return;
      }
      DecimalDigits d = decimalDigits(v, -1);
      fmtF(out, d, std::max(static_cast<int>(d.digits.size()) - d.dp, 0));
      return;
    }
    case 'g':
    case 'G': {
      bool shortest = prec < 0;
      if (prec == 0) prec = 1;
      DecimalDigits d = decimalDigits(v, shortest ? -1 : prec);
      int nd = static_cast<int>(d.digits.size());
      int eprec = prec;
      if (eprec > nd && nd >= d.dp) eprec = nd;
      // The shortest form switches to an exponent from 10^6 upwards: 100000 stays as it is,
      // 1234567 becomes 1.234567e+06.
      if (shortest) eprec = 6;
      int exp = d.dp - 1;
      if (nd == 0) exp = 0;  // zero prints as 0
      if (exp < -4 || exp >= eprec) {
        if (shortest || prec > nd) prec = nd;
        fmtE(out, d, std::max(prec - 1, 0), fmt == 'G' ? 'E' : 'e');
        return;
      }
      // Cutting prec to the digits present drops trailing zeros: 2.5 with prec 4 has nd 2 and dp
      // 1, so one decimal is printed.
      if (shortest || prec > d.dp) prec = nd;
      fmtF(out, d, std::max(prec - d.dp, 0));
      return;
    }
    default:
      out += '%';
      out += fmt;
  }
}

}  // namespace tovra::tpl::detail
