/*
 * Counts, measures, checks, trims and lowers UTF-8 text, and encodes single runes. The readers
 * walk the bytes with DecodeRune and move on by the size it reports, so they rely on that size
 * being at least one to come to an end. Invalid bytes don't stop the counting or lowering;
 * ValidUTF8 returns false at them and trimming stops there.
 */
#include "internal/format/utf8.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <utf8proc.h>

namespace tovra::format {

std::size_t CountRunes(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    const auto c = static_cast<unsigned char>(s[i]);
    i += c < 0x80 ? 1 : static_cast<std::size_t>(DecodeRune(s, i).size);
  }
  return n;
}

std::size_t DisplayWidth(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Printable ASCII is one column each; control bytes go the long way and get their width from
    // utf8proc.
    if (c >= 0x20 && c < 0x7F) {
      ++n;
      ++i;
      continue;
    }
    const DecodedRune r = DecodeRune(s, i);
    n += r.valid ? static_cast<std::size_t>(utf8proc_charwidth(static_cast<utf8proc_int32_t>(r.rune))) : 1;
    i += static_cast<std::size_t>(r.size);
  }
  return n;
}

// The first strong letter outside every isolate decides. In U+2066 "api" U+2069 followed by an
// Arabic letter, the Latin letters are passed over and the answer is true. Text with no such
// letter gives false.
bool StartsRightToLeft(std::string_view s) {
  int isolated = 0;
  for (std::size_t i = 0; i < s.size();) {
    const DecodedRune r = DecodeRune(s, i);
    i += static_cast<std::size_t>(r.size);
    if (!r.valid) continue;
    switch (utf8proc_get_property(static_cast<utf8proc_int32_t>(r.rune))->bidi_class) {
      case UTF8PROC_BIDI_CLASS_LRI:
      case UTF8PROC_BIDI_CLASS_RLI:
      case UTF8PROC_BIDI_CLASS_FSI:
        ++isolated;
        break;
      case UTF8PROC_BIDI_CLASS_PDI:
        // A closing mark without an opener is ignored; a negative depth would hide the letters
        // after it.
        if (isolated > 0) --isolated;
        break;
      case UTF8PROC_BIDI_CLASS_L:
        if (isolated == 0) return false;
        break;
      case UTF8PROC_BIDI_CLASS_R:
      case UTF8PROC_BIDI_CLASS_AL:
        if (isolated == 0) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

bool ValidUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const DecodedRune r = DecodeRune(s, i);
    if (!r.valid) return false;
    i += static_cast<std::size_t>(r.size);
  }
  return true;
}

void AppendRune(std::string& out, char32_t r) {
  // Replacing first means the branches below only see runes that ValidRune accepts.
  if (!ValidRune(r)) r = kReplacementRune;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    // U+00E9 becomes C3 A9: the top bits 3 go into C0, the low six bits 29 into 80.
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// Zero-width characters such as U+200B and U+FEFF are not spaces here, so TrimUnicodeSpace leaves
// them.
bool IsUnicodeSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view TrimUnicodeSpace(std::string_view s) {
  while (!s.empty()) {
    const DecodedRune d = DecodeRune(s, 0);
    if (!d.valid || !IsUnicodeSpace(d.rune)) break;
    s.remove_prefix(static_cast<std::size_t>(d.size));
  }
  while (!s.empty()) {
    // Step back to the start of the last rune.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const DecodedRune d = DecodeRune(s, start);
    // The rune must reach exactly to the end. In a space followed by a stray byte 80, the step
    // back lands on the space, but its size 1 is not 2, so nothing is cut.
    if (!d.valid || static_cast<std::size_t>(d.size) != s.size() - start || !IsUnicodeSpace(d.rune)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

// The caller provides the room, since nothing here checks the end of out: three times text.size()
// is enough, as one invalid byte can turn into the three bytes of U+FFFD. Returns the number of
// bytes written.
std::size_t LowerInto(std::string_view text, char* out, bool keepInvalid) {
  char* w = out;
  std::size_t i = 0;
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  while (i < text.size()) {
    // Eight ASCII bytes at a time: add 0x20 to each byte in 'A'..'Z'.
    if (i + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      // With no high bit set, the sums below stay under 0x100 in each byte, so nothing carries
      // into a neighbour and byte order does not matter.
      if ((word & (kOnes * 0x80)) == 0) {
        uint64_t aboveZ = word + kOnes * (0x7F - 'Z');
        uint64_t fromA = word + kOnes * (0x80 - 'A');
        // The high bit of a byte is now set just for 'A'..'Z': 'A' + 0x3F reaches 0x80, while 'Z'
        // + 0x25 stops at 0x7F. Shifted right by two, it is the 0x20 that turns 'M' (4D) into 'm'
        // (6D).
        uint64_t upper = fromA & ~aboveZ & (kOnes * 0x80);
        word |= upper >> 2;
        std::memcpy(w, &word, 8);
        w += 8;
        i += 8;
        continue;
      }
    }
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      *w++ = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      ++i;
      continue;
    }
    DecodedRune r = DecodeRune(text, i);
    // Only one byte is copied, and decoding tries again at the next.
    if (!r.valid && keepInvalid) {
      *w++ = text[i++];
      continue;
    }
    utf8proc_int32_t lower = r.valid ? utf8proc_tolower(static_cast<utf8proc_int32_t>(r.rune)) : 0xFFFD;
    w += utf8proc_encode_char(lower, reinterpret_cast<utf8proc_uint8_t*>(w));
    i += static_cast<std::size_t>(r.size);
  }
  return static_cast<std::size_t>(w - out);
}

std::string ToLower(std::string_view text, bool keepInvalid) {
  // Sized for the worst case, then cut to what was written.
  std::string out(text.size() * 3, '\0');
  out.resize(LowerInto(text, out.data(), keepInvalid));
  return out;
}

}  // namespace tovra::format
