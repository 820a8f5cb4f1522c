#include "internal/ui/printer.h"

#include "internal/base/strings.h"
#include "internal/format/safe.h"
#include "internal/format/utf8.h"
#include "internal/ui/catalog.h"

namespace tovra::ui {

std::string Lang(std::string_view flag, const std::function<std::string(const std::string&)>& getenv) {
  std::string candidates[] = {std::string(flag), getenv("TOVRA_LANG"), getenv("LC_ALL"), getenv("LANG")};
  for (const auto& candidate : candidates) {
    std::string value = ToLowerASCII(candidate);
    if (value.starts_with("ar")) return "ar";
    if (value.starts_with("en")) return "en";
  }
  return "en";
}

bool Affirmative(std::string_view answer) {
  std::string value = ToLowerASCII(TrimSpace(answer));
  return value == "y" || value == "yes" || value == "\u0646" || value == "\u0646\u0639\u0645";
}

std::string_view Printer::T(std::string_view key) const { return ui::T(Lang, key); }

std::string Printer::Count(std::string_view key, std::uint64_t n) const { return ui::Count(Lang, key, n); }

void Printer::words(std::ostream& stream, std::string_view first, std::string_view second,
                    const std::string_view* args, size_t count) const {
  std::string line(first);
  if (!second.empty()) {
    line += ' ';
    line += second;
  }
  for (size_t i = 0; i < count; ++i) {
    line += ' ';
    line += args[i];
  }
  line += '\n';
  stream << line;
}

void Printer::Line(std::string_view key, std::initializer_list<std::string_view> args) const {
  words(*Out, T(key), {}, args.begin(), args.size());
}

void Printer::Line(std::string_view key, const std::vector<std::string>& args) const {
  std::vector<std::string_view> views(args.begin(), args.end());
  words(*Out, T(key), {}, views.data(), views.size());
}

void Printer::Warn(std::string_view key, std::initializer_list<std::string_view> args) const {
  std::string label(T("warn"));
  label += ':';
  words(*Err, label, T(key), args.begin(), args.size());
}

std::string Isolate(std::string_view lang, std::string_view text) {
  if (lang != "ar") return std::string(text);
  std::string out;
  out.reserve(text.size() + kLRI.size() + kPDI.size());
  out += kLRI;
  out += text;
  out += kPDI;
  return out;
}

std::string Printer::Isolate(std::string_view text) const { return ui::Isolate(Lang, text); }

std::string Printer::IsolateMessage(std::string_view text) const {
  if (format::StartsRightToLeft(text)) return std::string(text);
  return Isolate(text);
}

std::string Printer::Render(std::string_view code, const i18n::Params& params) const {
  i18n::Params safe;
  for (const auto& [name, value] : params) safe.emplace(name, format::SafeText(value));
  std::string text = i18n::Render(Lang, code, safe);
  // A code no table holds comes back as it was sent.
  if (text == code) return format::SafeText(code);
  return text;
}

void Printer::KV(std::string_view key, std::string_view value) const {
  std::string line(T(key));
  line += ": ";
  line += Isolate(value);
  line += '\n';
  *Out << line;
}

void Printer::Error(std::string_view code, const i18n::Params& params, const std::vector<i18n::Cause>& causes) const {
  std::string text(T("error"));
  text += ": ";
  text += Render(code, params);
  text += '\n';
  for (const auto& cause : causes) {
    text += T("cause");
    text += ' ';
    text += Render(cause.Code, cause.Params);
    text += " (";
    if (!cause.Field.empty()) text += Isolate(format::SafeText(cause.Field));
    text += ")\n";
  }
  *Err << text;
}

}  // namespace tovra::ui
