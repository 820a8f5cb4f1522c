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

}  // namespace

bool IsPrintable(char32_t rune) {
  if (rune < 0x80) return rune >= 0x20 && rune < 0x7F;
  if (rune > 0x10FFFF) return false;
  const utf8proc_category_t cat = utf8proc_category(static_cast<utf8proc_int32_t>(rune));
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_SO;
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  AppendQuote(out, s);
  return out;
}

void AppendQuote(std::string& out, std::string_view s) {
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
      appendHex(out, r.rune, 2);
    } else if (r.rune == '"' || r.rune == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r.rune));
    } else if (r.rune >= 0x80 && IsPrintable(r.rune)) {
      out.append(s.data() + i, static_cast<std::size_t>(r.size));
    } else {
      switch (r.rune) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r.rune < 0x20 || r.rune == 0x7F) {
            out += "\\x";
            appendHex(out, r.rune, 2);
          } else if (r.rune < 0x10000) {
            out += "\\u";
            appendHex(out, r.rune, 4);
          } else {
            out += "\\U";
            appendHex(out, r.rune, 8);
          }
      }
    }
    i += static_cast<std::size_t>(r.size);
  }
  out.push_back('"');
}

}  // namespace tovra::format
