// The rows of the findings table: constant views into string literals.
//
// Each Arabic text carries the same placeholders as its English text.

#include "pkg/i18n/findings.h"

namespace tovra::i18n {
namespace {

// Each group keeps its rows under its own heading.
constexpr FindingFormat kRows[] = {
    // ---- The report itself ----
    {"cut-findings", "Findings past the report's limit were counted, not listed",
     {"{count} more findings were left out after the first {limit}. Fix these and check again",
      "حُذفت {count} من النتائج الأخرى بعد أول {limit}. أصلح هذه ثم أعد الفحص"}},

    // ---- Reading the main file: syntax, unknown and repeated keys, types ----
    {"yaml-syntax", "The main file is not valid YAML and could not be read at all",
     {"is not valid YAML: {problem}",
      "ليس \u2066YAML\u2069 صالحًا: \u2066{problem}\u2069"}},
    {"unknown-key", "A key that this part of the main file does not define",
     {"unknown key {key}",
      "مفتاح غير معروف \u2066{key}\u2069"}},
    {"unknown-key-suggestion", "A key that this part of the main file does not define, close to one it does",
     {"unknown key {key}; did you mean {suggestion}?",
      "مفتاح غير معروف \u2066{key}\u2069؛ هل تقصد \u2066{suggestion}\u2069؟"}},
    {"repeated-key", "A key written twice in one mapping; the first one stands",
     {"{key} is set twice; the first is on line {first}",
      "المفتاح \u2066{key}\u2069 مكتوب مرتين؛ الأول في السطر {first}"}},
    {"expected-whole-number", "A value that is not a whole number where one is needed",
     {"expected a whole number, got {value}",
      "يُنتظر عدد صحيح، والمكتوب \u2066{value}\u2069"}},
    {"expected-whole-number-between", "A whole number too large or too small for its field",
     {"expected a whole number between {min} and {max}, got {value}",
      "يُنتظر عدد صحيح بين \u2066{min}\u2069 و\u2066{max}\u2069، والمكتوب \u2066{value}\u2069"}},
    {"expected-number", "A value that is not a number where one is needed",
     {"expected a number, got {value}",
      "يُنتظر رقم، والمكتوب \u2066{value}\u2069"}},
    {"expected-true-or-false", "A value that is not true or false where one is needed",
     {"expected true or false, got {value}",
      "يُنتظر \u2066true\u2069 أو \u2066false\u2069، والمكتوب \u2066{value}\u2069"}},
    {"expected-text-got-number", "A number where text is needed",
     {"expected text, got a number; write it in quotes",
      "يُنتظر نص، والمكتوب رقم؛ اكتبه بين علامتي تنصيص"}},
    {"expected-text-got-true-or-false", "true or false where text is needed",
     {"expected text, got true or false; write it in quotes",
      "يُنتظر نص، والمكتوب \u2066true\u2069 أو \u2066false\u2069؛ اكتبه بين علامتي تنصيص"}},
    {"expected-list", "Something other than a list where a list is needed",
     {"expected a list",
      "تُنتظر قائمة"}},
    {"expected-mapping", "Something other than keys and values where they are needed",
     {"expected a mapping",
      "يُنتظر جدول من المفاتيح والقيم"}},
    {"expected-single-value-got-list", "A list where a single value is needed",
     {"expected a single value, got a list",
      "تُنتظر قيمة واحدة، والمكتوب قائمة"}},
    {"expected-single-value-got-mapping", "Keys and values where a single value is needed",
     {"expected a single value, got a mapping",
      "تُنتظر قيمة واحدة، والمكتوب جدول من المفاتيح والقيم"}},
    {"expected-quantity", "A resource amount that is not a quantity",
     {"expected a quantity such as 500m or 1Gi, got {value}",
      "يُنتظر مقدار مثل \u2066500m\u2069 أو \u20661Gi\u2069، والمكتوب \u2066{value}\u2069"}},

    // ---- Passwords and local addresses in values ----

    // ---- Rules of the main file ----

    // ---- The variables file and its templates ----

    // ---- Folders, definitions and profiles ----

    // ---- Checks of a whole environment ----
};

}  // namespace

std::span<const FindingFormat> FindingFormats() { return kRows; }

}  // namespace tovra::i18n
