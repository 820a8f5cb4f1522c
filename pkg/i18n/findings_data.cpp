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

    // ---- Passwords and local addresses in values ----

    // ---- Rules of the main file ----

    // ---- The variables file and its templates ----

    // ---- Folders, definitions and profiles ----

    // ---- Checks of a whole environment ----
};

}  // namespace

std::span<const FindingFormat> FindingFormats() { return kRows; }

}  // namespace tovra::i18n
