#include "internal/format/safe.h"

#include <cstdint>

namespace tovra::format {
namespace {

void appendEscape(std::string& out, std::uint32_t rune) {
  static const char kHex[] = "0123456789abcdef";
  if (rune == '\t') {
    out += "\\t";
  } else if (rune == '\n') {
    out += "\\n";
  } else if (rune == '\r') {
    out += "\\r";
  } else {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(rune >> shift) & 0xF];
  }
}

// The length of the white space at s[i] that a CI runner trims from the start
// of a line (its trim knows Unicode spaces), 0 when there is none.
std::size_t runnerSpace(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned c = at(0);
  if (c == ' ' || c == '\t') return 1;
  if (c == 0xC2 && at(1) == 0xA0) return 2;                                   // U+00A0
  if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;                  // U+1680
  if (c == 0xE2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xAF)) return 3;  // U+2000..200A, U+202F
  if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;                  // U+205F
  if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;                  // U+3000
  if (c == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return 3;                  // U+FEFF
  return 0;
}

// Whether the three bytes E2 b1 b2 are a control SafeText escapes: the
// bidirectional marks and embeddings U+200E, U+200F, U+202A..U+202E, the
// isolates U+2066..U+2069, and the separators U+2028, U+2029 that some
// viewers take for line ends.
bool escapedE2(unsigned char b1, unsigned char b2) {
  if (b1 == 0x80) return b2 == 0x8E || b2 == 0x8F || (b2 >= 0xA8 && b2 <= 0xAE);
  return b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9;
}

}  // namespace

std::string SafeText(std::string_view s, Keep keep) {
  const bool keepTab = keep != Keep::Nothing;
  const bool keepNewline = keep == Keep::TabsAndNewlines;
  std::string out;
  out.reserve(s.size());
  // Until something but white space is written, the text may begin a line.
  bool lineStart = true;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const bool kept = (c == '\t' && keepTab) || (c == '\n' && keepNewline);
    if ((c < 0x20 && !kept) || c == 0x7F) {
      appendEscape(out, c);
      lineStart = false;
      ++i;
      continue;
    }
    if (c == '\n') {
      out += s[i++];
      lineStart = true;
      continue;
    }
    if (lineStart) {
      if (const std::size_t n = runnerSpace(s, i); n > 0) {
        out.append(s.substr(i, n));
        i += n;
        continue;
      }
      lineStart = false;
      // A CI runner runs a line that begins with "::" after white space.
      if (s.substr(i, 2) == "::") {
        appendEscape(out, ':');
        ++i;
        continue;
      }
    }
    // ... and, in its older form, a line with "##[" anywhere.
    if (c == '#' && s.substr(i, 3) == "##[") {
      appendEscape(out, '#');
      ++i;
      continue;
    }
    // C1 controls: U+0080..U+009F, written C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      if (c1 >= 0x80 && c1 <= 0x9F) {
        appendEscape(out, c1);
        i += 2;
        continue;
      }
    }
    if (c == 0xE2 && i + 2 < s.size()) {
      const auto b1 = static_cast<unsigned char>(s[i + 1]);
      const auto b2 = static_cast<unsigned char>(s[i + 2]);
      if (escapedE2(b1, b2)) {
        appendEscape(out, 0x2000u + ((b1 & 0x3Fu) << 6) + (b2 & 0x3Fu));
        i += 3;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

}  // namespace tovra::format
