#include "pkg/i18n/findings.h"

#include <gtest/gtest.h>

#include <set>

#include "internal/testutil/core/bidi.h"

namespace tovra::i18n {
namespace {

bool isKebab(std::string_view code) {
  if (code.empty() || code.front() == '-' || code.back() == '-') return false;
  for (char c : code) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

TEST(FindingFormatsTest, EveryRowHasBothLanguagesWithTheSamePlaceholders) {
  std::set<std::string_view> codes;
  for (const FindingFormat& f : FindingFormats()) {
    SCOPED_TRACE(std::string(f.code));
    EXPECT_TRUE(isKebab(f.code));
    EXPECT_TRUE(codes.insert(f.code).second) << "code listed twice";
    EXPECT_FALSE(f.summary.empty());
    EXPECT_FALSE(f.message.EN.empty());
    EXPECT_FALSE(f.message.AR.empty());
    std::vector<std::string> en = FindingPlaceholders(f.message.EN);
    std::vector<std::string> ar = FindingPlaceholders(f.message.AR);
    EXPECT_EQ(std::set<std::string>(en.begin(), en.end()), std::set<std::string>(ar.begin(), ar.end()));
  }
}

// Each Arabic format, its values isolated as the report isolates them, as a
// report line: no left-to-right word comes out reordered.
TEST(FindingFormatsTest, ArabicKeepsLeftToRightWordsWhole) {
  const auto isolated = [](std::string_view) { return std::string("\u2066/home/dev/shop/tovra\u2069"); };
  for (const FindingFormat& f : FindingFormats()) {
    Params params;
    for (const std::string& name : FindingPlaceholders(f.message.AR)) params[name] = "x";
    const std::string line = "خطأ \u2066tovra/tovra.yaml:3 services.api.port\u2069: " +
                             RenderFinding("ar", f.code, params, isolated);
    const auto split = testutil::MisorderedWords(line);
    EXPECT_TRUE(split.empty()) << f.code << ": " << line << "\n" << testutil::Describe(split);
  }
}

TEST(RenderFindingTest, FillsPlaceholdersOnceAndLeavesOtherBracesAlone) {
  // A value that looks like a placeholder is not filled again.
  EXPECT_EQ(RenderFinding("en", "cut-findings", {{"count", "{limit}"}, {"limit", "10"}}),
            "{limit} more findings were left out after the first 10. Fix these and check again");
  EXPECT_EQ(RenderFinding("en", "no-such-code", {}), "no-such-code");
  EXPECT_EQ(FindingPlaceholders("write {{ .Secret.NAME }} for {name}, {name} and {other}"),
            (std::vector<std::string>{"name", "other"}));
  std::string quoted = RenderFinding("ar", "cut-findings", {{"count", "3"}, {"limit", "7"}},
                                     [](std::string_view v) { return "<" + std::string(v) + ">"; });
  EXPECT_NE(quoted.find("<3>"), std::string::npos);
  EXPECT_NE(quoted.find("<7>"), std::string::npos);
}

// The Arabic of findings whose wording a reviewer mended: "expected" is
// المتوقع, the field of a URL finding is masculine, a symbolic link is رابط
// رمزي, findings past the limit were not shown (nothing was deleted).
TEST(FindingFormatsTest, MendedArabicWording) {
  const struct {
    std::string_view code, ar;
  } cases[] = {
      {"expected-list", "المتوقع قائمة"},
      {"expected-single-value-got-list", "المتوقع قيمة واحدة، والمكتوب قائمة"},
      {"expected-text-got-number", "المتوقع نص، والمكتوب رقم؛ اكتبه بين علامتي اقتباس"},
      {"expected-true-or-false", "المتوقع \u2066true\u2069 أو \u2066false\u2069، والمكتوب \u2066{value}\u2069"},
      {"url-localhost",
       "يشير إلى \u2066localhost\u2069، وهو داخل البيئة الخدمةُ نفسها؛ استخدم \u2066{{ .Service.NAME.Host }}\u2069"},
      {"build-arg-url-password",
       "يحمل كلمة مرور داخل عنوان \u2066URL\u2069، ووسائط البناء تُسجَّل في الصورة فيقرؤها كل من يستطيع سحبها. "
       "أعطِ القيمة للخدمة سرًّا في \u2066tovra.env\u2069 بدلًا من ذلك"},
      {"definition-outside-repository", "يشير {path} إلى خارج المستودع عبر رابط رمزي، لذا لن يُنشر"},
      {"cut-findings", "لم تُعرض {count} من النتائج الأخرى بعد أول {limit}. أصلح هذه ثم أعد الفحص"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code));
    const FindingFormat* f = FindFinding(c.code);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->message.AR, c.ar);
  }
}

// What a user is told to write (a whole template, a file line) stands in one
// isolate with no mark inside it, so that it can be copied and pasted as it is.
TEST(RenderFindingTest, NoMarkInsideTextMeantToBeCopied) {
  const auto isolated = [](std::string_view v) { return "\u2066" + std::string(v) + "\u2069"; };
  EXPECT_EQ(RenderFinding("ar", "env-credential", {{"name", "SECRET_KEY"}}, isolated),
            "يبدو أن \u2066SECRET_KEY\u2069 من بيانات الاعتماد، وهذا الملف محفوظ في \u2066git\u2069. اضبطه سرًّا "
            "واكتب \u2066SECRET_KEY={{ .Secret.SECRET_KEY }}\u2069");
  EXPECT_NE(RenderFinding("ar", "migrate-env-credential", {{"name", "DB_PASSWORD"}}, isolated)
                .find("\u2066DB_PASSWORD: '{{ .Secret.DB_PASSWORD }}'\u2069"),
            std::string::npos);
  // Every Arabic format, its values isolated: between the marks of the
  // format's own isolates there is no other mark.
  for (const FindingFormat& f : FindingFormats()) {
    Params params;
    for (const std::string& name : FindingPlaceholders(f.message.AR)) params[name] = "NAME";
    const std::string text = RenderFinding("ar", f.code, params, isolated);
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 3, "\u2066") == 0) {
        EXPECT_EQ(depth, 0) << f.code << ": an isolate inside an isolate: " << text;
        ++depth;
      } else if (text.compare(i, 3, "\u2069") == 0) {
        --depth;
      }
    }
  }
}

}  // namespace
}  // namespace tovra::i18n
