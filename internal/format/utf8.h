// UTF-8 decoding shared by the text formatters. Every byte that does not start
// a well-formed sequence (stray continuation bytes, overlong forms, encoded
// surrogates, code points above U+10FFFF, truncated sequences) is one invalid
// unit of its own, so callers can show or replace it byte by byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovra::format {

// The code point shown in place of bytes that are not UTF-8.
constexpr char32_t kReplacementRune = 0xFFFD;
constexpr char32_t kMaxRune = 0x10FFFF;

// Whether r is a Unicode scalar value: at most U+10FFFF and not a surrogate.
constexpr bool ValidRune(char32_t r) { return r <= kMaxRune && !(r >= 0xD800 && r <= 0xDFFF); }

struct DecodedRune {
  char32_t rune;  // the code point; the byte's value when !valid
  int size;       // bytes consumed: 1 to 4, always 1 when !valid
  bool valid;
};

// Decodes the sequence starting at s[i]; requires i < s.size().
inline DecodedRune DecodeRune(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c0 = b(i);
  if (c0 < 0x80) return {c0, 1, true};
  const std::size_t left = s.size() - i;
  const DecodedRune bad{c0, 1, false};
  const auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (left < 2 || !cont(b(i + 1))) return bad;
    return {static_cast<char32_t>(((c0 & 0x1F) << 6) | (b(i + 1) & 0x3F)), 2, true};
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (left < 3) return bad;
    const unsigned char c1 = b(i + 1);
    // E0 needs A0..BF (no overlong forms), ED needs 80..9F (no surrogates).
    const unsigned char lo = c0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c0 == 0xED ? 0x9F : 0xBF;
    if (c1 < lo || c1 > hi || !cont(b(i + 2))) return bad;
    return {static_cast<char32_t>(((c0 & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (b(i + 2) & 0x3F)), 3,
            true};
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (left < 4) return bad;
    const unsigned char c1 = b(i + 1);
    // F0 needs 90..BF (no overlong forms), F4 needs 80..8F (at most U+10FFFF).
    const unsigned char lo = c0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c0 == 0xF4 ? 0x8F : 0xBF;
    if (c1 < lo || c1 > hi || !cont(b(i + 2)) || !cont(b(i + 3))) return bad;
    return {static_cast<char32_t>(((c0 & 0x07) << 18) | ((c1 & 0x3F) << 12) |
                                  ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F)),
            4, true};
  }
  return bad;
}

// The number of code points in s, each invalid byte counting as one.
std::size_t CountRunes(std::string_view s);

// The columns s takes on a terminal: wide characters (CJK, emoji) two,
// combining marks, format controls such as the isolates U+2066 and U+2069 and
// other invisible characters none, the rest one; each invalid byte one.
std::size_t DisplayWidth(std::string_view s);

// Whether every byte of s belongs to a well-formed sequence.
bool ValidUTF8(std::string_view s);

// Appends the UTF-8 form of r; a value that is not a scalar value (see
// ValidRune) is written as U+FFFD.
void AppendRune(std::string& out, char32_t r);

// Whether the first strongly directed character of s, past any text between
// isolates (U+2066..U+2068 ... U+2069), is right to left (Hebrew, Arabic):
// whether a terminal would lay s out right to left by itself.
bool StartsRightToLeft(std::string_view s);

// Whether r is white space: the ASCII six, U+0085, U+00A0 and the Unicode
// space separators (U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000).
bool IsUnicodeSpace(char32_t r);
// s without white space (IsUnicodeSpace) at either end; bytes that are not
// well-formed UTF-8 are never white space.
std::string_view TrimUnicodeSpace(std::string_view s);

// Unicode simple lower-casing of text into out, which must hold
// 3 * text.size() bytes; returns the bytes written. A byte that is not part
// of a well-formed sequence becomes U+FFFD (three bytes), or with keepInvalid
// stays as it is. Runs of ASCII go eight bytes at a time.
std::size_t LowerInto(std::string_view text, char* out, bool keepInvalid = false);
// LowerInto into a string of its own.
std::string ToLower(std::string_view text, bool keepInvalid = false);

}  // namespace tovra::format
