#include "internal/format/utf8.h"

namespace tovra::format {

std::size_t CountRunes(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    const auto c = static_cast<unsigned char>(s[i]);
    i += c < 0x80 ? 1 : static_cast<std::size_t>(DecodeRune(s, i).size);
  }
  return n;
}

}  // namespace tovra::format
