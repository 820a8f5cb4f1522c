#include "pkg/i18n/fill.h"

#include <algorithm>

namespace tovra::i18n {
namespace {

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The length of the placeholder name starting at text[i] (just past a "{")
// when a "}" closes it, else 0.
std::size_t placeholderAt(std::string_view text, std::size_t i) {
  std::size_t end = i;
  while (end < text.size() && isNameChar(text[end])) ++end;
  if (end == i || end == text.size() || text[end] != '}') return 0;
  return end - i;
}

}  // namespace

std::string Fill(std::string_view text, const Params& params, Quoter quote) {
  std::string out;
  out.reserve(text.size() + 32);
  // Isolates of the format open around the place (a whole template a user
  // copies, such as "NAME={{ .Secret.NAME }}"): a value there goes in without
  // the quoter's own isolate, so that no mark lands inside what is copied.
  int isolated = 0;
  constexpr std::string_view kLRI = "\u2066", kRLI = "\u2067", kFSI = "\u2068", kPDI = "\u2069";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with(kLRI) || rest.starts_with(kRLI) || rest.starts_with(kFSI)) {
      ++isolated;
    } else if (rest.starts_with(kPDI) && isolated > 0) {
      --isolated;
    }
    if (text[i] == '{') {
      if (std::size_t n = placeholderAt(text, i + 1); n > 0) {
        auto value = params.find(std::string(text.substr(i + 1, n)));
        if (value != params.end()) {
          std::string put = quote != nullptr ? quote(value->second) : value->second;
          if (isolated > 0 && put.size() >= kLRI.size() + kPDI.size() && std::string_view(put).starts_with(kLRI) &&
              std::string_view(put).ends_with(kPDI)) {
            put = put.substr(kLRI.size(), put.size() - kLRI.size() - kPDI.size());
          }
          out += put;
          i += n + 1;
          continue;
        }
      }
    }
    out += text[i];
  }
  return out;
}

std::vector<std::string> Placeholders(std::string_view format) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '{') continue;
    if (std::size_t n = placeholderAt(format, i + 1); n > 0) {
      std::string name(format.substr(i + 1, n));
      if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
      i += n + 1;
    }
  }
  return out;
}

}  // namespace tovra::i18n
