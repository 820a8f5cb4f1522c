#include "internal/format/utf8.h"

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

}  // namespace tovra::format
