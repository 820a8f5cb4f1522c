/*
 * Pins how a count becomes words: which Arabic plural category a number falls in, which form of a
 * message is then chosen and filled, and which strings are accepted as a count at all. The cases
 * go from ArabicPlural alone to CountText, which combines a language, a number and a set of forms;
 * kMinutes supplies those forms for the main table. The tests share no changing state, so their
 * order does not matter.
 */
#include "pkg/i18n/plural.h"

#include <gtest/gtest.h>

namespace tovra::i18n {
namespace {

// "minutes" in both languages, the way a message counts them.
constexpr CountedText kMinutes{
    {.one = "{n} minute", .other = "{n} minutes"},
    {.zero = "أقل من دقيقة",
     .one = "دقيقة واحدة",
     .two = "دقيقتين",
     .few = "{n} دقائق",
     .many = "{n} دقيقة",
     .other = "{n} دقيقة"},
};

// 0, 1 and 2 have categories of their own as whole numbers; beyond them n % 100 decides: 3 to 10
// is Few, 11 to 99 is Many, and 0 to 2 is Other. So 102 is Other although 2 is Two, and 1011
// leaves 11, which is Many.
TEST(Plural, ArabicCategoriesFollowTheLastTwoDigits) {
  using enum PluralCategory;
  struct Case {
    std::uint64_t n;
    PluralCategory want;
  } cases[] = {
      {0, Zero},    {1, One},     {2, Two},     {3, Few},     {10, Few},    {11, Many},    {99, Many},
      {100, Other}, {101, Other}, {102, Other}, {103, Few},   {110, Few},   {111, Many},   {199, Many},
      {200, Other}, {1000, Other}, {1003, Few}, {1011, Many},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(ArabicPlural(c.n), c.want);
  }
}

// The English forms leave zero unset, so 0 reads "0 minutes" through other. Arabic 101 must show
// its number, unlike 1, whose form has no {n}. "AR-EG" checks that neither upper case nor a region
// suffix hides the language.
TEST(Plural, CountTextPicksTheFormAndPutsInTheNumber) {
  struct Case {
    const char* lang;
    std::uint64_t n;
    const char* want;
  } cases[] = {
      {"ar", 0, "أقل من دقيقة"},  {"ar", 1, "دقيقة واحدة"}, {"ar", 2, "دقيقتين"},
      {"ar", 3, "3 دقائق"},       {"ar", 10, "10 دقائق"},   {"ar", 11, "11 دقيقة"},
      {"ar", 99, "99 دقيقة"},     {"ar", 100, "100 دقيقة"}, {"ar", 101, "101 دقيقة"},
      {"AR-EG", 103, "103 دقائق"}, {"en", 0, "0 minutes"},  {"en", 1, "1 minute"},
      {"en", 2, "2 minutes"},     {"en", 101, "101 minutes"}, {"", 1, "1 minute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(c.n));
    EXPECT_EQ(CountText(c.lang, c.n, kMinutes), c.want);
  }
}

TEST(Plural, EmptyFormsFallBackToOther) {
  // Arabic puts 2 in Two and 0 in Zero, and both forms are unset here, so other is used; its
  // second {n} checks that replacement does not stop at the first.
  const PluralForms forms{.one = "one", .other = "{n} of {n}"};
  EXPECT_EQ(CountText("ar", 2, forms), "2 of 2");
  EXPECT_EQ(CountText("ar", 1, forms), "one");
  EXPECT_EQ(CountText("ar", 0, forms), "0 of 0");
}

TEST(Plural, ParseCountTakesOnlyDigits) {
  std::uint64_t n = 7;
  EXPECT_TRUE(ParseCount("15", n));
  EXPECT_EQ(n, 15u);
  for (const char* text : {"", "-1", "1.5", " 3", "3m", "1234567890123456789"}) {
    // Reset before each refusal, so that a parser which stores a partial result, such as 3 from
    // "3m", fails the check on n below. The 19-digit text would still fit in 64 bits, so the limit
    // tested here is tighter than the type's own.
    n = 7;
    EXPECT_FALSE(ParseCount(text, n)) << text;
    EXPECT_EQ(n, 7u);
  }
}

}  // namespace
}  // namespace tovra::i18n
