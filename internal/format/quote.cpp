/*
 * Writes text as quoted literals in which anything not printable shows as an escape. AppendQuote
 * copies runs of plain ASCII, decodes the rest one code point at a time and leaves the choice of
 * escape to appendEscaped, which AppendQuoteRune shares with a different delimiter. IsPrintable
 * decides for both what may stay as it is. CanBackquote stands apart: it only scans, and stops at
 * the first code point that rules the text out.
 */
#include "internal/format/quote.h"

#include <utf8proc.h>

#include "internal/format/utf8.h"

namespace tovra::format {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, char32_t v, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out.push_back(kHex[(v >> shift) & 0xF]);
  }
}

bool plainAscii(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// One code point of a literal delimited by `quote`.
void appendEscaped(std::string& out, char32_t r, char quote, bool ascii_only) {
  // Tested before IsPrintable, which accepts these characters and would let them through without a
  // backslash.
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(r));
    return;
  }
  // ascii_only matters only from 0x80 up; below that IsPrintable alone decides.
  if (r < 0x80 ? IsPrintable(r) : !ascii_only && IsPrintable(r)) {
    AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < 0x20 || r == 0x7F) {
    out += "\\x";
    appendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

}  // namespace

bool IsPrintable(char32_t rune) {
  // Answered without the category, since the space is a separator there and would be refused.
  if (rune < 0x80) return rune >= 0x20 && rune < 0x7F;
  if (rune > kMaxRune) return false;
  const utf8proc_category_t cat = utf8proc_category(static_cast<utf8proc_int32_t>(rune));
  // Relies on the order of utf8proc's enum: letters, marks, numbers, punctuation and symbols lie
  // together from LU to SO, with unassigned before them and separators, controls and private use
  // after.
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_SO;
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  AppendQuote(out, s);
  return out;
}

void AppendQuote(std::string& out, std::string_view s, bool ascii_only) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // Copy runs of ordinary ASCII in one go.
    std::size_t j = i;
    while (j < s.size() && plainAscii(static_cast<unsigned char>(s[j]))) ++j;
    out.append(s.data() + i, j - i);
    i = j;
    if (i == s.size()) break;

    const DecodedRune r = DecodeRune(s, i);
    if (!r.valid) {
      out += "\\x";
      // For an invalid byte r.rune holds the byte itself, so two digits are enough: 0xFF gives
      // \xff.
      appendHex(out, r.rune, 2);
    } else if (r.rune >= 0x80 && !ascii_only && IsPrintable(r.rune)) {
      out.append(s.data() + i, static_cast<std::size_t>(r.size));
    } else {
      appendEscaped(out, r.rune, '"', ascii_only);
    }
    i += static_cast<std::size_t>(r.size);
  }
  out.push_back('"');
}

void AppendQuoteRune(std::string& out, char32_t r, bool ascii_only) {
  out.push_back('\'');
  appendEscaped(out, ValidRune(r) ? r : kReplacementRune, '\'', ascii_only);
  out.push_back('\'');
}

bool CanBackquote(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const DecodedRune r = DecodeRune(s, i);
    // U+FEFF is refused anywhere in the text, not just at the start.
    if (!r.valid || r.rune == 0xFEFF) return false;
    if ((r.rune < 0x20 && r.rune != '\t') || r.rune == '`' || r.rune == 0x7F) return false;
    i += static_cast<std::size_t>(r.size);
  }
  return true;
}

}  // namespace tovra::format
