/*
 * Converts between texts such as 1h30m and signed 64-bit nanoseconds, and rounds nanoseconds up to
 * whole seconds. Parsing eats number and unit pairs from the front, adds them up unsigned and
 * applies the sign last. Formatting fills a buffer from its end, smallest unit first, so each
 * helper takes the current start and returns the new one. The magnitude is unsigned both ways
 * because that of INT64_MIN does not fit in int64_t.
 */
#include "internal/format/duration.h"

namespace tovra::format {
namespace {

constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;  // |INT64_MIN|

// The text as the error messages show it: in double quotes, with bytes
// outside printable ASCII as \xHH.
std::string quoteForError(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c < 0x20) {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      // Doubling a backslash keeps a typed \x apart from an escaped byte.
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

Error invalid(std::string_view orig) {
  return Error("time: invalid duration " + quoteForError(orig));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Zero means an unknown unit, which ParseDuration relies on. Microseconds may be written with u,
// the micro sign U+00B5 or the Greek mu U+03BC.
uint64_t unitNanoseconds(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return 1000;
  if (u == "ms") return 1000 * 1000;
  if (u == "s") return 1000 * 1000 * 1000;
  if (u == "m") return uint64_t{60} * 1000 * 1000 * 1000;
  if (u == "h") return uint64_t{3600} * 1000 * 1000 * 1000;
  return 0;
}

}  // namespace

Result<int64_t> ParseDuration(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  // One sign covers the whole text: -1h30m is minus 90 minutes. A later one ends up in a unit, so
  // 1h-30m fails on the unknown unit h-.
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Only a single 0, signed or not, may go without a unit.
  if (s == "0") return int64_t{0};
  if (s.empty()) return invalid(text);

  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || isDigit(s[0]))) return invalid(text);

    // Whole part; anything above 2^63 cannot end in range.
    uint64_t whole = 0;
    std::size_t n = 0;
    for (; n < s.size() && isDigit(s[n]); ++n) {
      // Checked before multiplying, so that the product stays within 2^63 and adding a digit
      // cannot wrap.
      if (whole > kMaxMagnitude / 10) return invalid(text);
      whole = whole * 10 + static_cast<uint64_t>(s[n] - '0');
      if (whole > kMaxMagnitude) return invalid(text);
    }
    const bool had_whole = n > 0;
    s.remove_prefix(n);

    // Fraction: keep the digits that fit, ignore the rest.
    uint64_t frac = 0;
    // Ten to the number of digits kept: .25 gives frac 25 and scale 100.
    double scale = 1;
    bool had_frac = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool full = false;
      n = 0;
      for (; n < s.size() && isDigit(s[n]); ++n) {
        // Digits beyond the precision are still consumed, or they would be taken for the next
        // number.
        if (full) continue;
        if (frac > (kMaxMagnitude - 1) / 10) {
          full = true;
          continue;
        }
        const uint64_t next = frac * 10 + static_cast<uint64_t>(s[n] - '0');
        if (next > kMaxMagnitude) {
          full = true;
          continue;
        }
        frac = next;
        scale *= 10;
      }
      had_frac = n > 0;
      s.remove_prefix(n);
    }
    // Either side of the point may be empty, as in 1.s or .5s, but not both.
    if (!had_whole && !had_frac) return invalid(text);

    // The unit runs up to the next number.
    n = 0;
    while (n < s.size() && s[n] != '.' && !isDigit(s[n])) ++n;
    if (n == 0) return Error("time: missing unit in duration " + quoteForError(text));
    const std::string_view unit_text = s.substr(0, n);
    s.remove_prefix(n);
    const uint64_t unit = unitNanoseconds(unit_text);
    if (unit == 0) {
      return Error("time: unknown unit " + quoteForError(unit_text) + " in duration " +
                   quoteForError(text));
    }

    // Dividing first keeps whole * unit from overflowing.
    if (whole > kMaxMagnitude / unit) return invalid(text);
    uint64_t v = whole * unit;
    // For 1.5h this adds 5 * (3.6e12 / 10) = 1.8e12. The cast cuts off what is below a nanosecond,
    // so 0.5ns adds nothing.
    if (frac > 0) {
      // Doubles keep fractions of an hour exact to the nanosecond.
      v += static_cast<uint64_t>(static_cast<double>(frac) * (static_cast<double>(unit) / scale));
      if (v > kMaxMagnitude) return invalid(text);
    }
    total += v;
    if (total > kMaxMagnitude) return invalid(text);
  }
  if (neg) return static_cast<int64_t>(0 - total);  // 2^63 wraps to INT64_MIN
  // 2^63 itself fits only as a negative value.
  if (total > kMaxMagnitude - 1) return invalid(text);
  return static_cast<int64_t>(total);
}

namespace {

// Writes v's fraction of prec digits before end, leaving out trailing zeros
// (and the point when nothing is left); returns the new start and v / 10^prec.
char* putFraction(char* end, uint64_t& v, int prec) {
  // Digits come from the right, and zeros are dropped only until the first other digit: 1050 with
  // prec 3 gives .05 and leaves v at 1.
  bool printed = false;
  for (int i = 0; i < prec; ++i) {
    const auto digit = static_cast<char>(v % 10);
    printed = printed || digit != 0;
    if (printed) *--end = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (printed) *--end = '.';
  return end;
}

char* putInt(char* end, uint64_t v) {
  // The loop runs at least once, so zero is written as 0, as 1m0s needs.
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return end;
}

}  // namespace

std::string FormatDuration(int64_t ns) {
  if (ns == 0) return "0s";
  // The longest text, -2562047h47m16.854775808s, takes 25 bytes.
  char buf[40];
  char* const end = buf + sizeof buf;
  char* p = end;
  const bool neg = ns < 0;
  // Negating after the cast is defined for INT64_MIN too, where -ns would overflow.
  uint64_t u = neg ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);

  if (u < 1000 * 1000 * 1000) {
    int prec = 0;
    *--p = 's';
    if (u < 1000) {
      *--p = 'n';
    } else if (u < 1000 * 1000) {
      prec = 3;
      *--p = '\xB5';  // "µ" (U+00B5), written back to front
      *--p = '\xC2';
    } else {
      prec = 6;
      *--p = 'm';
    }
    p = putFraction(p, u, prec);
    p = putInt(p, u);
  } else {
    *--p = 's';
    // This leaves whole seconds in u. For 90 seconds, 30 is written, then u becomes 1, giving
    // 1m30s.
    p = putFraction(p, u, 9);
    p = putInt(p, u % 60);
    u /= 60;
    if (u > 0) {
      *--p = 'm';
      p = putInt(p, u % 60);
      u /= 60;
      // Larger units appear only when reached, but the smaller ones stay: an hour is 1h0m0s.
      if (u > 0) {
        *--p = 'h';
        p = putInt(p, u);
      }
    }
  }
  if (neg) *--p = '-';
  return std::string(p, end);
}

int64_t CeilSeconds(int64_t ns) {
  if (ns <= 0) return 0;
  constexpr int64_t kSecond = 1000 * 1000 * 1000;
  // Rounding after the division avoids the overflow that adding kSecond - 1 first would cause near
  // INT64_MAX; 1500000000 gives 2.
  return ns / kSecond + (ns % kSecond != 0 ? 1 : 0);
}

}  // namespace tovra::format
