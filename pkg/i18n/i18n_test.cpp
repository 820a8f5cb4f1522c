/*
 * Runs Render against the message tables and compares the finished English or Arabic sentence byte
 * for byte. The first test sends a table of cases through filling, counted phrases and the removal
 * of what stayed unfilled; the second covers how the language tag is read. The expected texts
 * repeat the wording of the tables, so rewording one of those messages means changing the cases
 * that quote it.
 */
#include "pkg/i18n/i18n.h"

#include <gtest/gtest.h>

namespace tovra::i18n {
namespace {

// The cases rely on Render's order: counted phrases, then the other parameters, then the clean-up
// of braces, empty isolates and empty parentheses, then trimming. The clean-up cannot tell a
// value's braces from the format's. With field "x{y}z" it cuts "{y}" and then "{detail}", leaving
// "xz"; with "a}" the first "}" stands before the first "{", so it stops and "{detail}" survives.
TEST(Render, FillsPlaceholdersAndCleansWhatIsLeft) {
  struct Case {
    const char* name;
    std::string lang;
    std::string code;
    // An ordered map, so values go in by name: "detail" before "field", whatever order the row
    // lists them in.
    Params params;
    // Holds the invisible isolate marks as well, so a lost or extra pair fails the case even where
    // both texts look alike in print.
    std::string want;
  } cases[] = {
      {"no parameters drop the parentheses", "en", "tovra.api.badRequest", {}, "The request is invalid."},
      {"one parameter", "en", "tovra.api.badRequest", {{"field", "name"}}, "The request is invalid (name)."},
      {"two parameters side by side", "en", "tovra.api.badRequest", {{"field", "name"}, {"detail", ": too long"}},
       "The request is invalid (name: too long)."},
      {"forbidden with an action", "en", "tovra.api.forbidden", {{"action", "delete environment"}},
       "You are not allowed to do this (delete environment)."},
      {"forbidden without one", "en", "tovra.api.forbidden", {}, "You are not allowed to do this."},
      {"an unknown code stays as it is", "en", "tovra.api.nope", {{"x", "y"}}, "tovra.api.nope"},
      {"a closing brace from a value stops the clean-up", "en", "tovra.api.badRequest", {{"field", "a}"}},
       "The request is invalid (a}{detail})."},
      {"braces inside a value go", "en", "tovra.api.badRequest", {{"field", "x{y}z"}},
       "The request is invalid (xz)."},
      {"admission code", "en", "tovra.env.ttl.exceedsMax", {{"requested", "96h"}, {"max", "72h"}},
       "Requested TTL 96h exceeds the team maximum 72h."},
      {"values are inserted unchanged", "en", "tovra.api.conflict", {{"reason", "  spaced  "}},
       "This conflicts with the current state (  spaced  )."},
      {"Arabic holds values between isolates", "ar", "tovra.env.override.sharedService", {{"service", "api"}},
       "الخدمة \u2066api\u2069 اعتمادية مشتركة ولا يمكن استبدالها."},
      {"empty isolates go with their placeholders", "ar", "tovra.api.badRequest", {}, "الطلب غير صالح."},
      {"counted minutes, English", "en", "tovra.api.auth.tooManyAttempts", {{"minutes", "1"}},
       "Too many attempts. Try again in about 1 minute."},
      {"counted minutes, English plural", "en", "tovra.api.auth.tooManyAttempts", {{"minutes", "15"}},
       "Too many attempts. Try again in about 15 minutes."},
      {"no count", "en", "tovra.api.auth.tooManyAttempts", {}, "Too many attempts. Try again in a few minutes."},
      {"a count of nothing, English", "en", "tovra.api.auth.tooManyAttempts", {{"minutes", "0"}},
       "Too many attempts. Try again in less than a minute."},
      {"a count of nothing, Arabic", "ar", "tovra.api.auth.tooManyAttempts", {{"minutes", "0"}},
       "محاولات كثيرة جدًا. حاول مجددًا بعد أقل من دقيقة."},
      {"a count that is no number", "en", "tovra.api.auth.tooManyAttempts", {{"minutes", "5-10"}},
       "Too many attempts. Try again in about 5-10 minutes."},
      {"two minutes in Arabic", "ar", "tovra.api.auth.tooManyAttempts", {{"minutes", "2"}},
       "محاولات كثيرة جدًا. حاول مجددًا بعد دقيقتين تقريبًا."},
      {"a few minutes in Arabic", "ar", "tovra.api.auth.tooManyAttempts", {{"minutes", "3"}},
       "محاولات كثيرة جدًا. حاول مجددًا بعد 3 دقائق تقريبًا."},
      {"eleven minutes in Arabic", "ar", "tovra.api.auth.tooManyAttempts", {{"minutes", "11"}},
       "محاولات كثيرة جدًا. حاول مجددًا بعد 11 دقيقة تقريبًا."},
      {"a count that is no number, isolated in Arabic", "ar", "tovra.api.auth.tooManyAttempts",
       {{"minutes", "5-10"}}, "محاولات كثيرة جدًا. حاول مجددًا بعد \u20665-10\u2069 دقيقة تقريبًا."},
      {"environments counted", "en", "tovra.env.quota.perWorkspace",
       {{"workspace", "shop"}, {"current", "1"}, {"max", "1"}},
       "Team shop already has 1 of 1 environment in this namespace."},
      {"environments counted in Arabic", "ar", "tovra.env.quota.perUser",
       {{"owner", "dev"}, {"current", "2"}, {"max", "2"}},
       "عدد بيئات \u2066dev\u2069 الحالية \u20662\u2069، والحد المسموح به في مساحة الأسماء هذه بيئتان. احذف "
       "واحدة أولًا."},
      // One number in digits, the allowed count in words, never "1 of one environment".
      {"one environment allowed, in Arabic", "ar", "tovra.env.quota.perWorkspace",
       {{"workspace", "shop"}, {"current", "1"}, {"max", "1"}},
       "عدد بيئات الفريق \u2066shop\u2069 الحالية \u20661\u2069، والحد المسموح به في مساحة الأسماء هذه بيئة "
       "واحدة."},
      {"no environment allowed, in Arabic", "ar", "tovra.env.quota.perWorkspace",
       {{"workspace", "shop"}, {"current", "0"}, {"max", "0"}},
       "عدد بيئات الفريق \u2066shop\u2069 الحالية \u20660\u2069، والحد المسموح به في مساحة الأسماء هذه صفر."},
  };
  for (const auto& c : cases) {
    // The rows share one expectation, so this trace is what names the failing one; a mismatch does
    // not stop the rows after it.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(c.lang, c.code, c.params), c.want);
  }
}

TEST(Render, PicksArabicForAnyLanguageBeginningWithAr) {
  std::string english = Render("en", "tovra.api.notFound", {});
  // Only the first two characters are looked at, in either case, so the region after them has no
  // effect.
  std::string arabic = Render("AR-EG", "tovra.api.notFound", {});
  EXPECT_EQ(english, "Not found.");
  // Without this, the comparisons below would also hold if both languages gave the same text.
  EXPECT_NE(arabic, english);
  EXPECT_EQ(Render("ar", "tovra.api.notFound", {}), arabic);
  EXPECT_EQ(Render("fr", "tovra.api.notFound", {}), english);
  // IsArabic tests the length before it reads two characters, so an empty tag is valid input and
  // gets English.
  EXPECT_EQ(Render("", "tovra.api.notFound", {}), english);
}

}  // namespace
}  // namespace tovra::i18n
