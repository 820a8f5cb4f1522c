// Plural forms: which form of a counted word a number takes, in English and
// Arabic. Arabic has six: no thing, one, two, a few (3-10), many (11-99) and
// the rest, where for numbers past 100 the last two digits decide again
// (103 takes the few form, 111 the many form, 100, 101 and 102 the rest).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovra::i18n {

enum class PluralCategory { Zero, One, Two, Few, Many, Other };

PluralCategory ArabicPlural(std::uint64_t n);
// English: one for 1, other for every other number (0 included).
PluralCategory EnglishPlural(std::uint64_t n);

// The forms of one counted phrase in one language. "{n}" in a form stands for
// the number's digits. An empty form falls back to other; English fills one
// and other, and zero only where nothing is said in words.
struct PluralForms {
  std::string_view zero;
  std::string_view one;
  std::string_view two;
  std::string_view few;
  std::string_view many;
  std::string_view other;
};

// The form n takes in lang ("ar..." in any case picks the Arabic rules,
// anything else the English), with "{n}" replaced by n.
std::string CountText(std::string_view lang, std::uint64_t n, const PluralForms& forms);

// A counted phrase in both languages.
struct CountedText {
  PluralForms en;
  PluralForms ar;
};

std::string CountText(std::string_view lang, std::uint64_t n, const CountedText& text);

// The number a text holds when it is nothing but decimal digits (at most 18),
// which is how counts arrive inside message parameters.
bool ParseCount(std::string_view text, std::uint64_t& n);

}  // namespace tovra::i18n
