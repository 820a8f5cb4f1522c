#include "pkg/tovraspec/findings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "internal/testutil/core/bidi.h"
#include "internal/yaml/issue.h"

namespace tovra::spec {
namespace {

bool isKebab(std::string_view code) {
  if (code.empty() || code.front() == '-' || code.back() == '-') return false;
  for (char c : code) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

using i18n::Params;
using i18n::Placeholders;

TEST(FindingFormatsTest, EveryRowHasBothLanguagesWithTheSamePlaceholders) {
  std::set<std::string_view> codes;
  for (const FindingKind& f : FindingKinds()) {
    SCOPED_TRACE(std::string(f.code));
    EXPECT_TRUE(isKebab(f.code));
    EXPECT_TRUE(codes.insert(f.code).second) << "code listed twice";
    EXPECT_EQ(FindKind(f.code), &f);
    EXPECT_FALSE(f.summary.empty());
    EXPECT_FALSE(f.message.EN.empty());
    EXPECT_FALSE(f.message.AR.empty());
    std::vector<std::string> en = Placeholders(f.message.EN);
    std::vector<std::string> ar = Placeholders(f.message.AR);
    EXPECT_EQ(std::set<std::string>(en.begin(), en.end()), std::set<std::string>(ar.begin(), ar.end()));
    // A limit is shown where the text names it, and filled everywhere.
    for (const FindingLimit& limit : f.limits) {
      if (limit.name.empty()) continue;
      EXPECT_NE(std::find(en.begin(), en.end(), limit.name), en.end()) << limit.name;
      for (std::string_view lang : {"en", "ar"}) {
        EXPECT_EQ(RenderFinding(lang, f.finding, {}).find("{" + std::string(limit.name) + "}"), std::string::npos);
      }
      EXPECT_EQ(FindingSummary(f.finding).find('{'), std::string::npos);
    }
  }
  EXPECT_EQ(FindKind("no-such-code"), nullptr);
}

// The reader's issues are rows of the table with the reader's own words.
TEST(FindingFormatsTest, ReaderIssuesHaveRows) {
  for (int i = static_cast<int>(yaml::Issue::kRefused) + 1; i <= static_cast<int>(yaml::Issue::kExpectedSingleValueGotMapping); ++i) {
    const yaml::IssueText text = yaml::TextOf(static_cast<yaml::Issue>(i));
    SCOPED_TRACE(std::string(text.code));
    const FindingKind* kind = FindKind(text.code);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->message.EN, text.format);
  }
}

// The texts that show a limit read as they did when the numbers were
// written into them, in both languages.
TEST(FindingFormatsTest, LimitsReadInTheirTexts) {
  const struct {
    Finding finding;
    std::string_view lang, want;
  } cases[] = {
      {Finding::kPortRange, "en", "must be between 1 and 65535, got 0"},
      {Finding::kPortRange, "ar", "يجب أن يكون بين 1 و65535، والمكتوب 0"},
      {Finding::kReplicasRange, "en", "must be between 0 and 10 in an environment, got 0"},
      {Finding::kReplicasRange, "ar", "يجب أن يكون بين 0 و10 في البيئة، والمكتوب 0"},
      {Finding::kBadServiceName, "en", "a service name must be lowercase letters and digits and dashes and at most 40 long"},
      {Finding::kBadServiceName, "ar", "يجب أن يتكون اسم الخدمة من أحرف لاتينية صغيرة وأرقام وشرطات، وألا يتجاوز 40 حرفًا"},
      {Finding::kBadProfileName, "ar",
       "يجب أن يتكون اسم المجموعة الاختيارية من أحرف لاتينية صغيرة وأرقام وشرطات، وألا يتجاوز 63 حرفًا"},
      {Finding::kBadWorkloadName, "en",
       "0 is not a valid Kubernetes name: use lowercase letters, digits, \"-\" and \".\", beginning and ending with a "
       "letter or digit, at most 253 characters"},
      {Finding::kBadWorkloadName, "ar",
       "الاسم 0 ليس صالحًا في \u2066Kubernetes\u2069: استخدم الأحرف اللاتينية الصغيرة والأرقام و\u2066-\u2069 "
       "و\u2066.\u2069، على أن يبدأ الاسم وينتهي بحرف أو رقم، وألا يتجاوز 253 حرفًا"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(CodeOf(c.finding)) + " " + std::string(c.lang));
    EXPECT_EQ(RenderFinding(c.lang, c.finding, {{"port", "0"}, {"replicas", "0"}, {"name", "0"}}), c.want);
  }
  EXPECT_EQ(FindingSummary(Finding::kPortRange), "A port is outside 1 to 65535");
  EXPECT_EQ(FindingSummary(Finding::kBadProfileName),
            "A profile name is not lowercase letters, digits and dashes of at most 63");
  // Limits are the rule's own: the quoter that marks a user's values leaves them be.
  EXPECT_EQ(RenderFinding("ar", Finding::kPortRange, {{"port", "70000"}},
                          [](std::string_view v) { return "\u2066" + std::string(v) + "\u2069"; }),
            "يجب أن يكون بين 1 و65535، والمكتوب \u206670000\u2069");
}

// Each Arabic format, its values isolated as the report isolates them, as a
// report line: no left-to-right word comes out reordered.
TEST(FindingFormatsTest, ArabicKeepsLeftToRightWordsWhole) {
  const auto isolated = [](std::string_view) { return std::string("\u2066/home/dev/shop/tovra\u2069"); };
  for (const FindingKind& f : FindingKinds()) {
    Params params;
    for (const std::string& name : Placeholders(f.message.AR)) params[name] = "x";
    const std::string line = "خطأ \u2066tovra/tovra.yaml:3 services.api.port\u2069: " +
                             RenderFinding("ar", f.finding, params, isolated);
    const auto split = testutil::MisorderedWords(line);
    EXPECT_TRUE(split.empty()) << f.code << ": " << line << "\n" << testutil::Describe(split);
  }
}

TEST(RenderFindingTest, FillsPlaceholdersOnceAndLeavesOtherBracesAlone) {
  // A value that looks like a placeholder is not filled again.
  EXPECT_EQ(RenderFinding("en", Finding::kCutFindings, {{"count", "{limit}"}, {"limit", "10"}}),
            "{limit} more findings were left out after the first 10. Fix these and check again");
  std::string quoted = RenderFinding("ar", Finding::kCutFindings, {{"count", "3"}, {"limit", "7"}},
                                     [](std::string_view v) { return "<" + std::string(v) + ">"; });
  EXPECT_NE(quoted.find("<3>"), std::string::npos);
  EXPECT_NE(quoted.find("<7>"), std::string::npos);
}

// The Arabic of findings whose wording a reviewer mended: "expected" is
// المتوقع, the field of a URL finding is masculine, a symbolic link is رابط
// رمزي, findings past the limit were not shown (nothing was deleted).
TEST(FindingFormatsTest, MendedArabicWording) {
  const struct {
    Finding code;
    std::string_view ar;
  } cases[] = {
      {Finding::kExpectedList, "المتوقع قائمة"},
      {Finding::kExpectedSingleValueGotList, "المتوقع قيمة واحدة، والمكتوب قائمة"},
      {Finding::kExpectedTextGotNumber, "المتوقع نص، والمكتوب رقم؛ اكتبه بين علامتي اقتباس"},
      {Finding::kExpectedTrueOrFalse, "المتوقع \u2066true\u2069 أو \u2066false\u2069، والمكتوب \u2066{value}\u2069"},
      {Finding::kUrlLocalhost,
       "يشير إلى \u2066localhost\u2069، وهو داخل البيئة الخدمةُ نفسها؛ استخدم \u2066{{ .Service.NAME.Host }}\u2069"},
      {Finding::kBuildArgUrlPassword,
       "يحمل كلمة مرور داخل عنوان \u2066URL\u2069، ووسائط البناء تُسجَّل في الصورة فيقرؤها كل من يستطيع سحبها. "
       "أعطِ القيمة للخدمة سرًّا في \u2066tovra.env\u2069 بدلًا من ذلك"},
      {Finding::kDefinitionOutsideRepository, "يشير {path} إلى خارج المستودع عبر رابط رمزي، لذا لن يُنشر"},
      {Finding::kCutFindings, "لم تُعرض {count} من النتائج الأخرى بعد أول {limit}. أصلح هذه ثم أعد الفحص"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(CodeOf(c.code)));
    EXPECT_EQ(KindOf(c.code).message.AR, c.ar);
  }
}

// What a user is told to write (a whole template, a file line) stands in one
// isolate with no mark inside it, so that it can be copied and pasted as it is.
TEST(RenderFindingTest, NoMarkInsideTextMeantToBeCopied) {
  const auto isolated = [](std::string_view v) { return "\u2066" + std::string(v) + "\u2069"; };
  EXPECT_EQ(RenderFinding("ar", Finding::kEnvCredential, {{"name", "SECRET_KEY"}}, isolated),
            "يبدو أن \u2066SECRET_KEY\u2069 من بيانات الاعتماد، وهذا الملف محفوظ في \u2066git\u2069. اضبطه سرًّا "
            "واكتب \u2066SECRET_KEY={{ .Secret.SECRET_KEY }}\u2069");
  EXPECT_NE(RenderFinding("ar", Finding::kMigrateEnvCredential, {{"name", "DB_PASSWORD"}}, isolated)
                .find("\u2066DB_PASSWORD: '{{ .Secret.DB_PASSWORD }}'\u2069"),
            std::string::npos);
  // Every Arabic format, its values isolated: between the marks of the
  // format's own isolates there is no other mark.
  for (const FindingKind& f : FindingKinds()) {
    Params params;
    for (const std::string& name : Placeholders(f.message.AR)) params[name] = "NAME";
    const std::string text = RenderFinding("ar", f.finding, params, isolated);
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
}  // namespace tovra::spec
