#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/testutil/core/bidi.h"
#include "internal/ui/catalog.h"
#include "internal/ui/printer.h"

namespace tovra::ui {
namespace {

// Keys the commands put together at run time ("up." + mode), which no literal
// in the sources shows whole.
constexpr std::string_view kComposedKeys[] = {"up.copy", "up.shared"};

// The text of every source file of the commands and the printer, tests and the
// catalog itself left out.
std::vector<std::string> CommandSources() {
  std::vector<std::string> texts;
  for (const char* folder : {"internal/cmd", "internal/ui"}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(TOVRA_SOURCE_ROOT) / folder)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".cpp" || name.find("_test") != std::string::npos ||
          name.rfind("fuzz_", 0) == 0 || name == "catalog_data.cpp") {
        continue;
      }
      std::ifstream file(entry.path());
      texts.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
  }
  return texts;
}

// The keys the sources look up: literals handed to the printer's calls, and
// dotted literals that start like a key of the catalog ("config.yes" in a
// ternary). A key a command looks up and the catalog lacks prints as the bare
// key to the user.
std::set<std::string> KeysInSources(const std::vector<std::string>& sources) {
  std::set<std::string> prefixes;
  for (const CatalogRow& row : CatalogRows()) {
    const std::size_t dot = row.key.find('.');
    if (dot != std::string_view::npos) prefixes.emplace(row.key.substr(0, dot));
  }
  static const std::regex call(R"re(\b(?:T|Line|Warn|KV|Count)\(\s*"([A-Za-z][A-Za-z.]*)")re");
  static const std::regex dotted(R"re("([a-z]+)((?:\.[A-Za-z]+)+)")re");
  std::set<std::string> keys;
  for (const std::string& text : sources) {
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
      if ((*it)[1].str().back() != '.') keys.insert((*it)[1].str());
    }
    for (auto it = std::sregex_iterator(text.begin(), text.end(), dotted); it != std::sregex_iterator(); ++it) {
      if (prefixes.count((*it)[1].str()) != 0) keys.insert((*it)[1].str() + (*it)[2].str());
    }
  }
  return keys;
}


const CatalogRow* Find(std::string_view key) {
  for (const CatalogRow& row : CatalogRows()) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

const CountedRow* FindCounted(std::string_view key) {
  for (const CountedRow& row : CountedRows()) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

// The conversions of a printf format, in order ("%%" is text).
std::vector<std::string> PrintfVerbs(std::string_view format) {
  std::vector<std::string> verbs;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < format.size() &&
           std::string_view("-+# 0123456789.*").find(format[end]) != std::string_view::npos) {
      ++end;
    }
    if (end < format.size()) ++end;  // the verb letter
    verbs.emplace_back(format.substr(i, end - i));
    i = end - 1;
  }
  return verbs;
}

// Whether text holds a letter of the Arabic block (U+0600..U+06FF, whose UTF-8
// lead bytes are 0xD8..0xDB).
bool HasArabicLetter(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0xD8 && byte <= 0xDB) return true;
  }
  return false;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::string_view LeadingSpace(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && IsSpace(text[n])) ++n;
  return text.substr(0, n);
}

std::string_view TrailingSpace(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && IsSpace(text[text.size() - 1 - n])) ++n;
  return text.substr(text.size() - n);
}

TEST(CatalogRowsTest, KeysAreUniqueDottedAsciiWords) {
  std::set<std::string_view> seen;
  for (const CatalogRow& row : CatalogRows()) {
    SCOPED_TRACE(std::string(row.key));
    EXPECT_TRUE(seen.insert(row.key).second) << "duplicate key";
    ASSERT_FALSE(row.key.empty());
    EXPECT_NE(row.key.front(), '.');
    EXPECT_NE(row.key.back(), '.');
    for (char c : row.key) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.';
      EXPECT_TRUE(ok) << "unexpected character '" << c << "'";
    }
  }
}

TEST(CatalogRowsTest, HoldsEveryKeyTheCommandsUseAndNoOther) {
  const std::vector<std::string> sources = CommandSources();
  ASSERT_FALSE(sources.empty());
  std::set<std::string> used = KeysInSources(sources);
  // Guards the scan: a scan that finds nothing would pass every catalog.
  ASSERT_TRUE(used.count("down.confirm") && used.count("config.yes") && used.count("noconfig"));
  used.insert(std::begin(kComposedKeys), std::end(kComposedKeys));
  for (const std::string& key : used) {
    const CatalogRow* row = Find(key);
    const CountedRow* counted = FindCounted(key);
    EXPECT_TRUE((row != nullptr && !row->en.empty() && !row->ar.empty()) ||
                (counted != nullptr && !counted->text.en.other.empty() && !counted->text.ar.other.empty()))
        << "the catalog lacks " << key;
  }
  for (const CatalogRow& row : CatalogRows()) {
    EXPECT_TRUE(used.count(std::string(row.key))) << "no command looks up " << row.key;
    EXPECT_EQ(FindCounted(row.key), nullptr) << row.key << " is both a text and a counted phrase";
  }
  for (const CountedRow& row : CountedRows()) {
    EXPECT_TRUE(used.count(std::string(row.key))) << "no command looks up " << row.key;
  }
}

TEST(CatalogRowsTest, NoTextIsEmpty) {
  for (const CatalogRow& row : CatalogRows()) {
    SCOPED_TRACE(std::string(row.key));
    EXPECT_FALSE(row.en.empty());
    EXPECT_FALSE(row.ar.empty());
  }
}

TEST(CatalogRowsTest, ArabicKeepsThePrintfVerbsInOrder) {
  // Guards the helper: a verb finder that finds nothing would pass every row.
  ASSERT_EQ(PrintfVerbs("Delete environment %s? [y/N] "), std::vector<std::string>{"%s"});
  ASSERT_EQ(PrintfVerbs("100%% %-8s %q%d"), (std::vector<std::string>{"%-8s", "%q", "%d"}));

  for (const CatalogRow& row : CatalogRows()) {
    SCOPED_TRACE(std::string(row.key));
    EXPECT_EQ(PrintfVerbs(row.ar), PrintfVerbs(row.en));
  }
}

TEST(CatalogRowsTest, ArabicKeepsTheShapeTheLayoutsRelyOn) {
  for (const CatalogRow& row : CatalogRows()) {
    SCOPED_TRACE(std::string(row.key));
    // Prompts end in a space and cause lines begin with two.
    EXPECT_EQ(LeadingSpace(row.ar), LeadingSpace(row.en));
    EXPECT_EQ(TrailingSpace(row.ar), TrailingSpace(row.en));
    // A text ending in a colon introduces the argument printed after it.
    if (!row.en.empty() && row.en.back() == ':') {
      EXPECT_EQ(row.ar.back(), ':');
    }
  }
}

TEST(CatalogRowsTest, ArabicTextsAreArabic) {
  for (const CatalogRow& row : CatalogRows()) {
    SCOPED_TRACE(std::string(row.key));
    if (row.key == "cause") continue;  // the same symbol in both languages
    EXPECT_TRUE(HasArabicLetter(row.ar)) << row.ar;
    // The name is written توفرا in running text and tovra in command lines.
    EXPECT_EQ(row.ar.find("Tovra"), std::string_view::npos) << row.ar;
  }
}

TEST(CatalogRowsTest, TextsThatBehaviourRestsOnAreExact) {
  struct Case {
    std::string_view key;
    std::string_view en;
    std::string_view ar;
  };
  const Case cases[] = {
      {"down.confirm", "Delete environment %s? [y/N] ", "هل تريد حذف البيئة %s؟ [نعم/لا] "},
      {"agent.confirm", "Run it? [y/N]", "هل تريد تنفيذه؟ [نعم/لا، الافتراضي: لا]"},
      {"cause", "  -", "  -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key));
    const CatalogRow* row = Find(c.key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->en, c.en);
    EXPECT_EQ(row->ar, c.ar);
  }
}

// The Arabic of rows whose wording a reviewer mended, held to it: the terms of
// docs/glossary.md, a sentence that never begins with an isolated value, the
// quota's counts, one word for each thing.
TEST(CatalogRowsTest, MendedArabicWording) {
  struct Case {
    std::string_view key;
    std::string_view ar;
  };
  const Case cases[] = {
      {"validate.noFolder", "لم يُعثر على مجلد \u2066tovra\u2069:"},
      {"validate.failed", "لا يمكن النشر قبل إصلاح مجلد \u2066tovra\u2069. المطلوب إصلاحه"},
      {"init.outside", "تم تخطيه لأنه يشير إلى خارج المستودع عبر رابط رمزي:"},
      {"init.link",
       "المسار \u2066%s\u2069 رابط رمزي، ولا يكتب الأمر \u2066init\u2069 شيئًا عبر الروابط الرمزية كي لا يقع أي ملف "
       "خارج المستودع"},
      {"secret.tooLong", "القيمة على الإدخال القياسي أطول من \u2066%s\u2069 بايت؛ لم يُرسَل شيء"},
      {"completion.unsupported",
       "واجهة الأوامر \u2066\"%s\"\u2069 غير مدعومة: استخدم \u2066bash\u2069 أو \u2066zsh\u2069 أو \u2066fish\u2069"},
      {"parse.didYouMeanOne", "هل تقصد:"},
      {"validate.formatClash",
       "لا يمكن استخدام \u2066--json\u2069 مع \u2066--format %s\u2069 (\u2066--json\u2069 يعني \u2066--format json\u2069)"},
      {"parse.usageHint", "شغّل \u2066'%s --help'\u2069 لمعرفة طريقة الاستخدام."},
      {"login.how", "شغّل الأمر \u2066tovra login\u2069 لتسجيل الدخول."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key));
    const CatalogRow* row = Find(c.key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->ar, c.ar);
  }
  // No Arabic text begins with an isolate: a terminal multiplexer drops a
  // mark in a line's first column.
  for (const CatalogRow& row : CatalogRows()) {
    EXPECT_FALSE(row.ar.starts_with(kLRI)) << row.key << ": " << row.ar;
  }
}

// Words the glossary rules out, in every Arabic text of the program: the
// catalog, the API and findings tables and the commands' help.
TEST(CatalogRowsTest, NoTextUsesATermTheGlossaryRulesOut) {
  const struct {
    std::string_view term, instead;
  } ruledOut[] = {
      {"يُنتظر", "المتوقع"},          {"تُنتظر", "المتوقع"},        {"الصدفة", "واجهة الأوامر"},
      {"الدخل القياسي", "الإدخال القياسي"}, {"لديكم", "لديك"},          {"معاملات البناء", "وسائط البناء"},
      {"يقود", "يشير"},               {"حُذفت", "لم تُعرض"},        {"تنصيص", "اقتباس"},
      {"خطأ في الكتابة", "خطأ مطبعي"}, {"من أصل", "الحالية … والحد المسموح به"},
      {"نسخة محلية", "المستودع على جهازك"}, {"أول نسخة", "مسودة أولى"},
  };
  std::vector<std::string> texts = CommandSources();
  for (const char* file : {"internal/ui/catalog_data.cpp", "pkg/i18n/tables.cpp", "pkg/tovraspec/findings_data.cpp"}) {
    std::ifstream in(std::filesystem::path(TOVRA_SOURCE_ROOT) / file);
    texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_FALSE(texts.back().empty()) << file;
  }
  for (const std::string& text : texts) {
    for (const auto& rule : ruledOut) {
      const std::size_t at = text.find(rule.term);
      EXPECT_EQ(at, std::string::npos) << "\"" << rule.term << "\": write \"" << rule.instead << "\" in\n"
                                       << text.substr(at == std::string::npos ? 0 : at, 200);
    }
  }
}

// A sample for each printf verb and for the arguments printed after a text:
// left-to-right values that a right-to-left line breaks apart unless they
// stand between isolates, as the commands put them.
std::string WithSamples(std::string_view text) {
  std::string out(text);
  for (std::size_t at; (at = out.find("%s")) != std::string::npos;) {
    out.replace(at, 2, Isolate("ar", "--force"));
  }
  for (std::size_t at; (at = out.find("%d")) != std::string::npos;) out.replace(at, 2, "12");
  return out;
}

TEST(CatalogRowsTest, ArabicKeepsLeftToRightWordsWhole) {
  const std::string argument = Isolate("ar", "/home/dev/shop/tovra");
  for (const CatalogRow& row : CatalogRows()) {
    SCOPED_TRACE(std::string(row.key));
    // The text alone, and as a line with an argument after it.
    for (const std::string& line : {WithSamples(row.ar), WithSamples(row.ar) + " " + argument}) {
      const auto split = testutil::MisorderedWords(line);
      EXPECT_TRUE(split.empty()) << line << "\n" << testutil::Describe(split);
    }
  }
}

TEST(CatalogRowsTest, CountedPhrasesTakeTheFormOfTheirNumber) {
  struct Case {
    std::uint64_t n;
    std::string_view en;
    std::string_view ar;
  } cases[] = {
      {1, "1", "خطأ واحد"},   {2, "2", "خطآن"},    {3, "3", "3 أخطاء"},       {10, "10", "10 أخطاء"},
      {11, "11", "11 خطأً"},  {99, "99", "99 خطأً"}, {100, "100", "100 خطأ"}, {101, "101", "101 خطأ"},
      {103, "103", "103 أخطاء"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(Count("en", "validate.errorCount", c.n), c.en);
    EXPECT_EQ(Count("ar", "validate.errorCount", c.n), c.ar);
  }
  EXPECT_EQ(Count("ar", "no.such.key", 3), "no.such.key");

  for (const CountedRow& row : CountedRows()) {
    SCOPED_TRACE(std::string(row.key));
    for (std::uint64_t n : {0, 1, 2, 3, 11, 100, 101}) {
      const std::string en = Count("en", row.key, n), ar = Count("ar", row.key, n);
      EXPECT_FALSE(en.empty());
      EXPECT_TRUE(HasArabicLetter(ar)) << ar;
      const auto split = testutil::MisorderedWords("النتيجة: " + ar);
      EXPECT_TRUE(split.empty()) << testutil::Describe(split);
    }
  }
}

}  // namespace
}  // namespace tovra::ui
