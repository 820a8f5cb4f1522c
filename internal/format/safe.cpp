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

}  // namespace

std::string SafeText(std::string_view s, Keep keep) {
  const bool keepTab = keep != Keep::Nothing;
  const bool keepNewline = keep == Keep::TabsAndNewlines;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const bool kept = (c == '\t' && keepTab) || (c == '\n' && keepNewline);
    if ((c < 0x20 && !kept) || c == 0x7F) {
      appendEscape(out, c);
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
    // U+202A..U+202E are E2 80 AA..AE; U+2066..U+2069 are E2 81 A6..A9.
    if (c == 0xE2 && i + 2 < s.size()) {
      const auto b1 = static_cast<unsigned char>(s[i + 1]);
      const auto b2 = static_cast<unsigned char>(s[i + 2]);
      if ((b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9)) {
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
