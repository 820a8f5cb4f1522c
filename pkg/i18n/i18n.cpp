#include "pkg/i18n/i18n.h"

#include <algorithm>

#include "internal/base/strings.h"

namespace tovra::i18n {
namespace {

const Message* find(std::string_view code) {
  // The admission table wins should a code ever stand in both.
  for (auto table : {AdmissionMessages(), APIMessages()}) {
    for (const auto& row : table) {
      if (row.code == code) return &row.message;
    }
  }
  return nullptr;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

// The phrase of a counted parameter: the form its number takes; a value that
// is no number stands in the general form as it is (isolated in Arabic).
std::string counted(std::string_view lang, const CountedParam& row, const Params& params) {
  const bool arabic = IsArabic(lang);
  auto it = params.find(std::string(row.param));
  if (it == params.end()) return std::string(arabic ? row.unknown.AR : row.unknown.EN);
  std::uint64_t n = 0;
  if (ParseCount(it->second, n)) return CountText(lang, n, row.text);
  std::string text(arabic ? row.text.ar.other : row.text.en.other);
  replaceAll(text, "{n}", arabic ? "\u2066" + it->second + "\u2069" : it->second);
  return text;
}

}  // namespace

bool IsArabic(std::string_view lang) {
  return lang.size() >= 2 && (lang[0] == 'a' || lang[0] == 'A') && (lang[1] == 'r' || lang[1] == 'R');
}

std::string Render(std::string_view lang, std::string_view code, const Params& params) {
  const Message* message = find(code);
  if (message == nullptr) return std::string(code);
  std::string text(IsArabic(lang) ? message->AR : message->EN);

  for (const auto& row : CountedParams()) {
    if (row.code == code) replaceAll(text, "{" + std::string(row.param) + "}", counted(lang, row, params));
  }
  for (const auto& [name, value] : params) {
    replaceAll(text, "{" + name + "}", value);
  }
  // Placeholders nobody filled go, together with whatever sits between the
  // first "{" and the first "}" after it.
  for (;;) {
    size_t open = text.find('{');
    size_t close = text.find('}');
    if (open == std::string::npos || close == std::string::npos || close < open) break;
    text.erase(open, close - open + 1);
  }
  replaceAll(text, "\u2066\u2069", "");
  replaceAll(text, " ()", "");
  replaceAll(text, "()", "");

  return std::string(TrimSpace(text));
}

}  // namespace tovra::i18n
