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
  void Line(std::string_view key, std::initializer_list<std::string_view> args = {}) const;
  void Line(std::string_view key, const std::vector<std::string>& args) const;
  // "Warning:", the text of key and the arguments, on Err.
  void Warn(std::string_view key, std::initializer_list<std::string_view> args = {}) const;
  // "label: value" on Out; in Arabic the value is isolated.
  void KV(std::string_view key, std::string_view value) const;
  // text between kLRI and kPDI in Arabic, where names and values must keep
  // their direction inside right-to-left lines; text unchanged in English,
  // where the marks would only end up in what people copy and scripts read.
  std::string Isolate(std::string_view text) const;
  // A message that may be English or Arabic, put after an Arabic label:
  // isolated in Arabic unless it reads right to left itself (an Arabic text,
  // whose left-to-right words carry their own isolates). "--force is set"
  // after "خطأ:" would otherwise show as "force is set--".
  std::string IsolateMessage(std::string_view text) const;
  // The message of an API or admission code in the printer's language. What
  // the server sent (parameter values, an unknown code) is escaped; the
  // table's own text, isolates included, stays as written.
  std::string Render(std::string_view code, const i18n::Params& params) const;
  // "Error: message" and one line per cause, on Err. What the server sent
  // (parameters, unknown codes, fields) is shown escaped.
  void Error(std::string_view code, const i18n::Params& params, const std::vector<i18n::Cause>& causes) const;

 private:
  void words(std::ostream& stream, std::string_view first, std::string_view second,
             const std::string_view* args, size_t count) const;
};

}  // namespace tovra::ui
