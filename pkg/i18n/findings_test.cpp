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

}  // namespace
}  // namespace tovra::i18n
