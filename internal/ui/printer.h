// The printer: how a message of the catalog reaches standard output or standard
// error, in the run's language.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/format/table.h"
#include "internal/ui/catalog.h"
#include "pkg/i18n/i18n.h"

namespace tovra::ui {

// The run's language from --lang, then TOVRA_LANG, LC_ALL and LANG: the first
// that begins with "ar" or "en" (in any case) decides; "en" when none does.
// getenv returns the empty text for an unset variable.
std::string Lang(std::string_view flag, const std::function<std::string(const std::string&)>& getenv);

// Whether a typed answer to a confirmation prompt means yes.
bool Affirmative(std::string_view answer);

// Left-to-right isolate and pop directional isolate: they keep names, paths and
// addresses readable inside right-to-left text.
inline constexpr std::string_view kLRI = "\u2066";
inline constexpr std::string_view kPDI = "\u2069";

// text between kLRI and kPDI when lang is exactly "ar"; text unchanged
// otherwise, where the marks would only end up in what people copy and
// scripts read.
std::string Isolate(std::string_view lang, std::string_view text);

// A value inside an Arabic text: escaped, then isolated (escaping afterwards
// would escape the isolates themselves).
std::string IsolatedValue(std::string_view value);

class Table;

class Printer {
 public:
  Printer(std::ostream& out, std::ostream& err) : Out(&out), Err(&err) {}

  // Empty until the language is chosen; anything but "ar" prints English.
  std::string Lang;
  std::ostream* Out;
  std::ostream* Err;

  std::string_view T(std::string_view key) const;
  // The counted phrase of key for n ("9 أخطاء").
  std::string Count(std::string_view key, std::uint64_t n) const;

  // The text of key followed by each argument, joined by single spaces, on Out.
  void Line(std::string_view key, std::initializer_list<Arg> args = {}) const;
  void Line(std::string_view key, const std::vector<std::string>& args) const;
  // What Line writes, without the line end: the text of an error.
  std::string Words(std::string_view key, std::initializer_list<Arg> args = {}) const;
  // "Warning:", the text of key and the arguments, on Err.
  void Warn(std::string_view key, std::initializer_list<Arg> args = {}) const;
  // "label: value" on Out.
  void KV(std::string_view key, Arg value) const;
  // The program's own pattern with each "{}" replaced by the next argument:
  // the lines of a report ("  {}  {}"). Only a literal can be a pattern.
  template <std::size_t N>
  std::string Format(const char (&pattern)[N], std::initializer_list<Arg> args) const {
    return format(std::string_view(pattern, N - 1), args);
  }
  // Format(pattern, args) and a line end, on Out.
  template <std::size_t N>
  void Print(const char (&pattern)[N], std::initializer_list<Arg> args = {}) const {
    *Out << format(std::string_view(pattern, N - 1), args) + '\n';
  }
  // One argument as the printer writes it.
  std::string Show(Arg arg) const;

  // The message of an API or admission code in the printer's language. What
  // the server sent (parameter values, an unknown code) is escaped; the
  // table's own text, isolates included, stays as written.
  std::string Render(std::string_view code, const i18n::Params& params) const;
  // "Error: message" and one line per cause, on Err. What the server sent
  // (parameters, unknown codes, fields) is shown escaped.
  void Error(std::string_view code, const i18n::Params& params, const std::vector<i18n::Cause>& causes) const;
  // "Error: message" on Err, for a message the program made.
  void Fail(std::string_view message) const;

  // A table whose cells are values: escaped and, in Arabic, each isolated.
  Table MakeTable(std::vector<std::size_t> least = {}) const;

 private:
  std::string format(std::string_view pattern, std::initializer_list<Arg> args) const;
  std::string isolate(std::string_view text) const;
  std::string isolateMessage(std::string_view text) const;
  // first, then each argument after a space, as the printer writes it.
  std::string words(std::string_view first, const Arg* args, size_t count) const;
};

// format::TableWriter for values from outside: every cell escaped, and in
// Arabic each cell isolated with the padding outside.
class Table {
 public:
  explicit Table(format::TableWriter writer) : writer_(std::move(writer)) {}

  void Add(const std::vector<std::string>& cells) { writer_.AddCells(safe(cells)); }
  void Measure(const std::vector<std::string>& cells) { writer_.Measure(safe(cells)); }
  void WriteRow(std::string& out, const std::vector<std::string>& cells) const { writer_.WriteRow(out, safe(cells)); }
  void RenderTo(std::string& out) const { writer_.RenderTo(out); }
  // The program's own cells, a table's header: written as they stand.
  void AddHeader(const std::vector<std::string>& cells) { writer_.AddCells(cells); }
  void MeasureHeader(const std::vector<std::string>& cells) { writer_.Measure(cells); }
  void WriteHeader(std::string& out, const std::vector<std::string>& cells) const { writer_.WriteRow(out, cells); }

 private:
  static std::vector<std::string> safe(const std::vector<std::string>& cells);
  format::TableWriter writer_;
};

}  // namespace tovra::ui
