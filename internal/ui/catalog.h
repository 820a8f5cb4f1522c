// The command-line message catalog: every text a person reads, in English and Arabic.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "pkg/i18n/plural.h"

namespace tovra::ui {

// One value handed to the printer. Text from outside the program (a server's
// answer, a repository's file, the command line) is the default form: escaped
// for the terminal (format::SafeText, tabs included) and, in Arabic, isolated.
// The other forms are asked for by name, so each exception can be found.
class Arg {
 public:
  enum class Form : unsigned char {
    Value,    // escaped, isolated in Arabic
    Plain,    // escaped: a value inside a left-to-right line
    Lines,    // escaped but for tabs and line ends: a text of several lines
    Remark,   // escaped, isolated in Arabic unless it reads right to left
    Own,      // as it stands: the program's own text, already safe
    OwnSaid,  // the program's own message, isolated unless it reads right to left
  };

  Arg(std::string_view value) : text_(value) {}
  Arg(const std::string& value) : text_(value) {}
  Arg(const char* value) : text_(value) {}
  Arg(std::string_view text, Form form) : text_(text), form_(form) {}

  std::string_view text() const { return text_; }
  Form form() const { return form_; }

 private:
  std::string_view text_;
  Form form_ = Form::Value;
};

inline Arg Plain(std::string_view value) { return {value, Arg::Form::Plain}; }
inline Arg Lines(std::string_view text) { return {text, Arg::Form::Lines}; }
// A sentence from outside, such as a server's description of a problem.
inline Arg Remark(std::string_view text) { return {text, Arg::Form::Remark}; }
// The program's own words: catalog texts, counts, messages the printer made.
inline Arg Own(std::string_view text) { return {text, Arg::Form::Own}; }
// A message the program made (an error's text, a rendered code), which may be
// English or Arabic: after an Arabic label "--force is set" would otherwise
// show as "force is set--".
inline Arg OwnSaid(std::string_view text) { return {text, Arg::Form::OwnSaid}; }

struct CatalogRow {
  std::string_view key;
  std::string_view en;
  std::string_view ar;
};

// All rows, keys unique. Built into the program; constant.
std::span<const CatalogRow> CatalogRows();

// Phrases that count something ("9 errors"), in the forms each language
// needs; keys unique and apart from the rows' keys.
struct CountedRow {
  std::string_view key;
  i18n::CountedText text;
};

std::span<const CountedRow> CountedRows();

// The phrase of key for n in lang ("ar" picks Arabic, anything else English);
// the key itself when the catalog has no such phrase.
std::string Count(std::string_view lang, std::string_view key, std::uint64_t n);

// The text of key in lang ("ar" picks Arabic, anything else English);
// the key itself when the catalog has no such key.
std::string_view T(std::string_view lang, std::string_view key);

// The text of key in lang with its %s and %d filled by args in order; a
// placeholder without an argument stays as written. The texts isolate their
// placeholders themselves, so values are escaped (Lines keeping line ends)
// and never isolated again; Own and OwnSaid text goes in as it stands.
std::string Say(std::string_view lang, std::string_view key, std::initializer_list<Arg> args = {});

}  // namespace tovra::ui
