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
    ASSERT_EQ(spans.size(), c.words.size()) << Describe(spans);
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].word, c.words[i]);
      EXPECT_EQ(spans[i].shown, c.shown[i]);
      EXPECT_EQ(c.text.substr(spans[i].begin, spans[i].word.size()), c.words[i]);
    }
  }
}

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

}  // namespace
}  // namespace tovra::testutil
