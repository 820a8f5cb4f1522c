/*
 * Checks quoting of strings and of single code points, the backquote test and the printable test.
 * Strings are compared with a table that holds inputs and outputs in hex, so that invalid bytes
 * can stand in a text file; the other tests list their cases in place. Where cases have names,
 * SCOPED_TRACE adds them to a failure, which then says which entry it came from.
 */
#include "internal/format/quote.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "internal/format/testdata_test_util.h"

namespace tovra::format {
namespace {

using testing::FromHex;
using testing::ReadRows;
using testing::RowName;

TEST(QuoteTest, ReferenceTable) {
  for (const auto& row : ReadRows("quote.jsonl")) {
    SCOPED_TRACE(RowName(row));
    const std::string in = FromHex(row["in_hex"].get<std::string>());
    EXPECT_EQ(Quote(in), FromHex(row["out_hex"].get<std::string>()));
  }
}

TEST(QuoteTest, AppendKeepsWhatIsThere) {
  std::string out = "value ";
  AppendQuote(out, "a\tb");
  EXPECT_EQ(out, "value \"a\\tb\"");
}

TEST(QuoteTest, EveryInvalidLeadByteIsEscapedAlone) {
  // Bytes that can never start a sequence, each followed by ASCII.
  for (int b : {0x80, 0xBF, 0xC0, 0xC1, 0xF5, 0xFF}) {
    SCOPED_TRACE(b);
    // Braces make a string of these two characters; parentheses would take the first as a count.
    std::string in{static_cast<char>(b), 'a'};
    char want[16];
    // For 0x80 this wants "\x80a": the invalid byte must not swallow the letter after it.
    std::snprintf(want, sizeof want, "\"\\x%02xa\"", b);
    EXPECT_EQ(Quote(in), want);
  }
}

TEST(QuoteTest, EmbeddedNulIsNotTheEnd) {
  // The length is given because a view made from the bare literal would end at the NUL.
  EXPECT_EQ(Quote(std::string_view("a\0b", 3)), "\"a\\x00b\"");
}

TEST(QuoteTest, AsciiOnlyEscapesEveryOtherCodePoint) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "a'b", "\"a'b\""},
      {"latin letter", "h\xC3\xA9", "\"h\\u00e9\""},
      {"arabic", "\xD9\x85", "\"\\u0645\""},
      {"emoji", "\xF0\x9F\x98\x80", "\"\\U0001f600\""},
      {"controls keep their escapes", "\t\x01\x7F", "\"\\t\\x01\\x7f\""},
      {"invalid byte", "\xFF", "\"\\xff\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    AppendQuote(out, c.in, true);
    EXPECT_EQ(out, c.want);
  }
}

TEST(QuoteRuneTest, SingleQuotesOneCodePoint) {
  struct Case {
    const char* name;
    char32_t rune;
    bool ascii_only;
    std::string want;
  };
  // A surrogate or a value above the range turns into U+FFFD, which is printable, so it stays as
  // three bytes by default and is escaped only with ascii_only.
  const Case cases[] = {
      {"letter", U'A', false, "'A'"},
      {"single quote", U'\'', false, "'\\''"},
      {"double quote stays", U'"', false, "'\"'"},
      {"backslash", U'\\', false, "'\\\\'"},
      {"newline", U'\n', false, "'\\n'"},
      {"nul", 0, false, "'\\x00'"},
      {"latin letter", 0xE9, false, "'\xC3\xA9'"},
      {"latin letter, ascii only", 0xE9, true, "'\\u00e9'"},
      {"isolate", 0x2066, false, "'\\u2066'"},
      {"tag", 0xE0067, false, "'\\U000e0067'"},
      {"surrogate", 0xD800, false, "'\xEF\xBF\xBD'"},
      {"above range, ascii only", 0x110000, true, "'\\ufffd'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    AppendQuoteRune(out, c.rune, c.ascii_only);
    EXPECT_EQ(out, c.want);
  }
}

TEST(CanBackquoteTest, OnlyTextThatReadsBackUnchanged) {
  EXPECT_TRUE(CanBackquote(""));
  EXPECT_TRUE(CanBackquote("a\tb \"c\" \\ \xD9\x85"));
  // The byte order mark is a literal of its own because an a right after \xBF would be read as one
  // more hex digit. The last entry is a two-byte sequence cut short.
  for (const char* bad : {"a`b", "a\nb", "\x7F", "\xEF\xBB\xBF" "a", "\xFF", "\xC3"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(CanBackquote(bad));
  }
}

TEST(IsPrintableTest, FollowsCategories) {
  struct Case {
    const char* name;
    char32_t rune;
    bool printable;
  };
  // The ASCII space and the no-break space share a Unicode category but differ here, because ASCII
  // is judged by its range and the rest by category.
  const Case cases[] = {
      {"ascii space", 0x20, true},
      {"tilde", 0x7E, true},
      {"DEL", 0x7F, false},
      {"C1 control", 0x85, false},
      {"no-break space", 0xA0, false},
      {"soft hyphen (format)", 0xAD, false},
      {"latin letter", 0xE9, true},
      {"combining mark", 0x301, true},
      {"arabic letter", 0x645, true},
      {"arabic letter mark (format)", 0x61C, false},
      {"line separator", 0x2028, false},
      {"isolate", 0x2066, false},
      {"private use", 0xE000, false},
      {"replacement character", 0xFFFD, true},
      {"noncharacter", 0xFFFF, false},
      {"emoji", 0x1F600, true},
      {"tag", 0xE0067, false},
      {"above range", 0x110000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsPrintable(c.rune), c.printable);
  }
}

}  // namespace
}  // namespace tovra::format
