/*
 * Pins down which words and word pairs are reported as misordered in Arabic lines, with and
 * without Unicode isolates. The tables pair a line with the spans expected from it, and a help row
 * then goes through both checks in both line directions, since a row that reads well in one
 * direction can break in the other.
 */
#include "internal/testutil/core/bidi.h"

#include <gtest/gtest.h>

namespace tovra::testutil {
namespace {

TEST(MisorderedWords, FindsWordsARightToLeftLineSplits) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> words;  // the offending words, as written
    std::vector<std::string> shown;
  } cases[] = {
      {"an option after an Arabic word", "لم تُحدَّد مساحة عمل. استخدم --workspace، أو حدد واحدة.", {"--workspace"},
       {"workspace--"}},
      {"an option at the end", "استخدم --force لاستبداله", {"--force"}, {"force--"}},
      {"an absolute path after the text", "لا يوجد مجلد tovra في /home/dev/shop/tovra", {"/home/dev/shop/tovra"},
       {"home/dev/shop/tovra/"}},
      {"a folder with its trailing slash", "ضع ملفاتك داخل tovra/ ثم تابع", {"tovra/"}, {"/tovra"}},
      {"two lines, one word each", "استخدم --force\nفي /tmp/x", {"--force", "/tmp/x"}, {"force--", "tmp/x/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto spans = MisorderedWords(c.text);
    // Stops the case when the counts differ: the loop below runs to spans.size(), so an extra span
    // would index past the end of words and shown.
    ASSERT_EQ(spans.size(), c.words.size()) << Describe(spans);
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].word, c.words[i]);
      EXPECT_EQ(spans[i].shown, c.shown[i]);
      // begin counts bytes, not characters. In the second case six Arabic letters of two bytes
      // each and a space come first, so --force begins at 13.
      EXPECT_EQ(c.text.substr(spans[i].begin, spans[i].word.size()), c.words[i]);
    }
  }
}

// U+2066 and U+2069 open and close a left-to-right isolate, which keeps neutrals at a word's edge,
// such as the hyphens of --force, on their side.
TEST(MisorderedWords, IsolatedWordsAndPlainTextPass) {
  const char* texts[] = {
      "لم تُحدَّد مساحة عمل. استخدم \u2066--workspace\u2069، أو حدد واحدة.",
      "استخدم \u2066--force\u2069 لاستبداله",
      "لا يوجد مجلد \u2066tovra\u2069 في \u2066/home/dev/shop/tovra\u2069",
      "ضع ملفاتك داخل \u2066tovra/\u2069 ثم تابع",
      // Words whose neutrals sit between letters, and sentence punctuation
      // after a word, read right without isolates.
      "يوجد ملف tovra.yaml بالفعل.",
      "شغّل الأمر tovra validate.",
      "الخطوة التالية: 3 من 5 جاهزة",
      "Error: --force is set",  // a left-to-right line stays whole too
      "",
  };
  for (const char* text : texts) {
    EXPECT_TRUE(MisorderedWords(text).empty()) << text << "\n" << Describe(MisorderedWords(text));
  }
}

// A line that begins with an option is laid out left to right where the
// display takes the direction from the first strong letter, and forced right
// to left the option breaks: a table row holds its cells in isolates.
TEST(MisorderedWords, BothDirectionsOfAHelpRow) {
  const std::string bare = "  -h, --help   اعرض مساعدة الأمر logs";
  const std::string isolated = "  \u2066-h, --help\u2069   \u2067اعرض مساعدة الأمر \u2066logs\u2069\u2069";
  EXPECT_TRUE(MisorderedWords(bare, LineDirection::FirstStrong).empty());
  // Only the first hyphen has no left-to-right letter before it, so it takes the line's direction
  // and moves. The hyphens of --help stand between the letters of h and help and stay in place.
  EXPECT_EQ(Describe(MisorderedWords(bare, LineDirection::RightToLeft)), "-h -> h-\n");
  const auto sentence = MisorderedSentences(bare, LineDirection::FirstStrong);
  ASSERT_EQ(sentence.size(), 1u) << Describe(sentence);
  EXPECT_EQ(sentence[0].word, "الأمر logs");
  // shown lists characters by screen column from the left, so the Arabic word comes out reversed,
  // with logs to its right.
  EXPECT_EQ(sentence[0].shown, "رمألا logs");
  EXPECT_TRUE(MisorderedSentences(bare, LineDirection::RightToLeft).empty());
  for (auto direction : {LineDirection::FirstStrong, LineDirection::RightToLeft}) {
    EXPECT_TRUE(MisorderedWords(isolated, direction).empty()) << Describe(MisorderedWords(isolated, direction));
    EXPECT_TRUE(MisorderedSentences(isolated, direction).empty())
        << Describe(MisorderedSentences(isolated, direction));
  }
}

// found counts pairs of neighbouring words. Pod makes its line left to right, so the Arabic word
// after it lands on its right: one pair. The later pairs lie inside one Arabic run and read
// correctly.
TEST(MisorderedSentences, ArabicReadsRightToLeftWordByWord) {
  struct Case {
    const char* name;
    std::string text;
    LineDirection direction;
    std::size_t found;
  } cases[] = {
      {"an Arabic line", "اعرض أسماء أسرار التطبيق \u2066shop\u2069 الآن", LineDirection::FirstStrong, 0},
      {"a number inside", "لدى الفريق 3 من أصل 5", LineDirection::RightToLeft, 0},
      {"a line that begins with a bare Latin word", "Pod في هذه البيئة", LineDirection::FirstStrong, 1},
      {"the same word isolated", "\u2066Pod\u2069 في هذه البيئة", LineDirection::FirstStrong, 0},
      {"English only", "Error: --force is set", LineDirection::RightToLeft, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MisorderedSentences(c.text, c.direction).size(), c.found)
        << Describe(MisorderedSentences(c.text, c.direction));
  }
}

}  // namespace
}  // namespace tovra::testutil
