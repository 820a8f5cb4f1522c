// Small ASCII text helpers used across the program.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

inline bool IsASCIISpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Lower-cases ASCII letters only; other bytes stay as they are.
inline std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// s without ASCII white space at either end.
inline std::string_view TrimSpace(std::string_view s) {
  size_t begin = 0, end = s.size();
  while (begin < end && IsASCIISpace(s[begin])) ++begin;
  while (end > begin && IsASCIISpace(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

// Whether s holds a control character: C0 (tab included), DEL, or C1 written
// as UTF-8. Such text must never reach a header line or a terminal unescaped.
inline bool HasControl(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < s.size()) {
      auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

// Whether s is printable ASCII only (space to tilde): the only text a token
// may be, so that it is sent exactly as it was received.
inline bool IsPrintableASCII(std::string_view s) {
  for (char c : s) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

// The keys of a string-keyed map in ascending byte order.
template <class Map>
std::vector<std::string> SortedKeys(const Map& map) {
  std::vector<std::string> keys;
  keys.reserve(map.size());
  for (const auto& entry : map) keys.push_back(entry.first);
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace tovra
