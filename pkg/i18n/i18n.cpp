#include "pkg/i18n/i18n.h"

#include <algorithm>
#include <cctype>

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

bool isArabic(std::string_view lang) {
  return lang.size() >= 2 && std::tolower(static_cast<unsigned char>(lang[0])) == 'a' &&
         std::tolower(static_cast<unsigned char>(lang[1])) == 'r';
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

}  // namespace

std::string Render(std::string_view lang, std::string_view code, const Params& params) {
  const Message* message = find(code);
  if (message == nullptr) return std::string(code);
  std::string text(isArabic(lang) ? message->AR : message->EN);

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
  replaceAll(text, " ()", "");
  replaceAll(text, "()", "");

  return std::string(TrimSpace(text));
}

}  // namespace tovra::i18n
