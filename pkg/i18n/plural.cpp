/*
 * Turns a count into the wording its number needs. CountText picks a category by the rules of the
 * language, takes the matching form and writes the digits over each "{n}"; ParseCount goes the
 * other way, reading a parameter's text as a number before a form can be chosen.
 */
#include "pkg/i18n/plural.h"

#include "pkg/i18n/i18n.h"

namespace tovra::i18n {

PluralCategory ArabicPlural(std::uint64_t n) {
  if (n == 0) return PluralCategory::Zero;
  if (n == 1) return PluralCategory::One;
  if (n == 2) return PluralCategory::Two;
  // The whole number was matched against 0, 1 and 2 above, so 102 leaves 2 here and ends as Other,
  // not Two.
  const std::uint64_t last = n % 100;
  if (last >= 3 && last <= 10) return PluralCategory::Few;
  if (last >= 11) return PluralCategory::Many;
  return PluralCategory::Other;
}

PluralCategory EnglishPlural(std::uint64_t n) { return n == 1 ? PluralCategory::One : PluralCategory::Other; }

std::string CountText(std::string_view lang, std::uint64_t n, const PluralForms& forms) {
  std::string_view form;
  switch (IsArabic(lang) ? ArabicPlural(n) : EnglishPlural(n)) {
    case PluralCategory::Zero: form = forms.zero; break;
    case PluralCategory::One: form = forms.one; break;
    case PluralCategory::Two: form = forms.two; break;
    case PluralCategory::Few: form = forms.few; break;
    case PluralCategory::Many: form = forms.many; break;
    // Leaves form empty, so the fallback below supplies the other form.
    case PluralCategory::Other: break;
  }
  // English has no plural form for nothing, but a phrase may still say it
  // in words ("less than a minute").
  if (n == 0 && !forms.zero.empty()) form = forms.zero;
  if (form.empty()) form = forms.other;
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t mark = form.find("{n}", at);
    // With no mark left, mark - at is a huge count, which substr cuts to the rest of the form.
    out += form.substr(at, mark - at);
    if (mark == std::string_view::npos) break;
    out += digits;
    at = mark + 3;
  }
  return out;
}

std::string CountText(std::string_view lang, std::uint64_t n, const CountedText& text) {
  return CountText(lang, n, IsArabic(lang) ? text.ar : text.en);
}

bool ParseCount(std::string_view text, std::uint64_t& n) {
  // Eighteen digits stay below 10^18, so the sum below cannot overflow 64 bits; leading zeros
  // count towards the limit.
  if (text.empty() || text.size() > 18) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Written only on success: after a false return the caller's n is unchanged.
  n = value;
  return true;
}

}  // namespace tovra::i18n
