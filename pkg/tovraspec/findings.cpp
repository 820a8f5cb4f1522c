#include "pkg/tovraspec/findings.h"

namespace tovra::spec {
namespace {

// The limits of kind as values for its placeholders, each counted phrase in
// lang.
i18n::Params limitsOf(const FindingKind& kind, std::string_view lang) {
  i18n::Params out;
  for (const FindingLimit& limit : kind.limits) {
    if (limit.name.empty()) continue;
    out[std::string(limit.name)] = limit.counted != nullptr
                                       ? i18n::CountText(lang, static_cast<std::uint64_t>(limit.value), *limit.counted)
                                       : std::to_string(limit.value);
  }
  return out;
}

}  // namespace

std::string_view CodeOf(Finding finding) { return KindOf(finding).code; }

const FindingKind* FindKind(std::string_view code) {
  for (const FindingKind& kind : FindingKinds()) {
    if (kind.code == code) return &kind;
  }
  return nullptr;
}

std::string RenderFinding(std::string_view lang, Finding finding, const i18n::Params& params, i18n::Quoter quote) {
  const FindingKind& kind = KindOf(finding);
  std::string_view text = i18n::IsArabic(lang) ? kind.message.AR : kind.message.EN;
  // Limits go in first and as they are: they are the rule's, not the user's.
  if (kind.limits[0].name.empty()) return i18n::Fill(text, params, quote);
  return i18n::Fill(i18n::Fill(text, limitsOf(kind, lang)), params, quote);
}

std::string FindingSummary(Finding finding) {
  const FindingKind& kind = KindOf(finding);
  return i18n::Fill(kind.summary, limitsOf(kind, "en"));
}

Error FindingError(Finding finding, i18n::Params params) {
  std::string message = RenderFinding("en", finding, params);
  return Error(std::move(message), std::make_shared<FindingDetail>(finding, std::move(params)));
}

}  // namespace tovra::spec
