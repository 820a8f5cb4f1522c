/*
 * Turns catalog keys, codes and arguments into finished text and writes it to the two streams a
 * Printer holds. The line writers look up the key for the printer's Lang, pass each argument
 * through Show, and send the result out with its line end. Show picks escaping and isolation by
 * the argument's form, and escaping comes first because it would also escape the isolate marks.
 * Tables follow the same order: cells are escaped here, then handed to the table writer.
 */
#include "internal/ui/printer.h"

#include "internal/base/strings.h"
#include "internal/format/safe.h"
#include "internal/format/utf8.h"
#include "internal/ui/catalog.h"

namespace tovra::ui {

std::string Lang(std::string_view flag, const std::function<std::string(const std::string&)>& getenv) {
  // The three variables are looked up even when the flag decides. A value such as "de" matches
  // neither prefix, so the search moves on to the next source.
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

std::string Printer::Show(Arg arg) const {
  switch (arg.form()) {
    case Arg::Form::Value:
      return isolate(format::SafeText(arg.text()));
    case Arg::Form::Plain:
      return format::SafeText(arg.text());
    case Arg::Form::Lines:
      return format::SafeText(arg.text(), format::Keep::TabsAndNewlines);
    case Arg::Form::Remark:
      return isolateMessage(format::SafeText(arg.text()));
    // Own text skips both steps, so the caller answers for every byte of it.
    case Arg::Form::Own:
      return std::string(arg.text());
    case Arg::Form::OwnSaid:
      return isolateMessage(arg.text());
  }
  return {};
}

std::string Printer::words(std::string_view first, const Arg* args, size_t count) const {
  std::string text(first);
  for (size_t i = 0; i < count; ++i) {
    text += ' ';
    text += Show(args[i]);
  }
  return text;
}

// Each string becomes an Arg of the Value form, so these arguments are escaped and, in Arabic,
// isolated.
void Printer::Line(std::string_view key, std::initializer_list<Arg> args) const {
  *Out << words(T(key), args.begin(), args.size()) + '\n';
}

void Printer::Line(std::string_view key, const std::vector<std::string>& args) const {
  std::vector<Arg> values(args.begin(), args.end());
  *Out << words(T(key), values.data(), values.size()) + '\n';
}

std::string Printer::Words(std::string_view key, std::initializer_list<Arg> args) const {
  return words(T(key), args.begin(), args.size());
}

void Printer::Warn(std::string_view key, std::initializer_list<Arg> args) const {
  // The label and the message form the first part together, so the arguments still follow after
  // single spaces.
  std::string label(T("warn"));
  label += ": ";
  label += T(key);
  *Err << words(label, args.begin(), args.size()) + '\n';
}

std::string Printer::format(std::string_view pattern, std::initializer_list<Arg> args) const {
  std::string text;
  const Arg* next = args.begin();
  for (size_t at = 0;;) {
    size_t hole = pattern.find("{}", at);
    // When either the holes or the arguments run out, the rest of the pattern is copied as it
    // stands: "{} {}" with one argument keeps its second "{}".
    if (hole == std::string_view::npos || next == args.end()) {
      text += pattern.substr(at);
      return text;
    }
    text += pattern.substr(at, hole - at);
    // The search goes on in the pattern, not in the text built so far, so a "{}" inside an
    // argument is not filled.
    text += Show(*next++);
    at = hole + 2;
  }
}

// The message is not escaped here; outside text in it must be escaped by the caller.
void Printer::Fail(std::string_view message) const {
  *Err << std::string(T("error")) + ": " + isolateMessage(message) + '\n';
}

Table Printer::MakeTable(std::vector<std::size_t> least) const {
  format::TableWriter writer(std::move(least));
  // The language is read once, so set Lang before making the table.
  if (Lang == "ar") writer.IsolateCells();
  return Table(std::move(writer));
}

std::vector<std::string> Table::safe(const std::vector<std::string>& cells) {
  std::vector<std::string> out;
  out.reserve(cells.size());
  // Escaping precedes measuring, so column widths count the escaped text.
  for (const std::string& cell : cells) out.push_back(format::SafeText(cell));
  return out;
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

std::string IsolatedValue(std::string_view value) { return Isolate("ar", format::SafeText(value)); }

std::string Printer::isolate(std::string_view text) const { return ui::Isolate(Lang, text); }

std::string Printer::isolateMessage(std::string_view text) const {
  // A message that starts right to left already fits the Arabic line and needs no marks.
  if (format::StartsRightToLeft(text)) return std::string(text);
  return isolate(text);
}

std::string Printer::Render(std::string_view code, const i18n::Params& params) const {
  i18n::Params safe;
  // Only the values are escaped, before they enter the table's text; escaping the result would
  // spoil the isolates written in that text.
  for (const auto& [name, value] : params) safe.emplace(name, format::SafeText(value));
  std::string text = i18n::Render(Lang, code, safe);
  // A code no table holds comes back as it was sent.
  if (text == code) return format::SafeText(code);
  return text;
}

void Printer::KV(std::string_view key, Arg value) const {
  std::string line(T(key));
  line += ": ";
  line += Show(value);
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
    // An empty field prints "()"; without this check Arabic would put an empty pair of marks
    // there.
    if (!cause.Field.empty()) text += Show(cause.Field);
    text += ")\n";
  }
  *Err << text;
}

}  // namespace tovra::ui
