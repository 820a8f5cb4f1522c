// The rows of the findings table: constant views into string literals.
//
// Each Arabic text carries the same placeholders as its English text.

#include "pkg/i18n/findings.h"

namespace tovra::i18n {
namespace {

constexpr FindingFormat kRows[] = {
    {"cut-findings", "Findings past the report's limit were counted, not listed",
     {"{count} more findings were left out after the first {limit}. Fix these and check again",
      "حُذفت {count} من النتائج الأخرى بعد أول {limit}. أصلح هذه ثم أعد الفحص"}},
};

}  // namespace

std::span<const FindingFormat> FindingFormats() { return kRows; }

}  // namespace tovra::i18n
