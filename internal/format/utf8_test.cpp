/*
 * Pins down the UTF-8 helpers where their behaviour changes: the ends of the sequence lengths, the
 * surrogate gap, the top code point and malformed input. The rule that a bad byte is one unit of
 * its own, checked first on DecodeRune, returns in the width, count and trim expectations.
 * AppendRune is checked as the inverse of DecodeRune, by decoding what it should write.
 */
#include "internal/format/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra::format {
namespace {

// Malformed rows expect the lead byte's value and size 1 even when later bytes fit: a final E2 82
// gives E2 and leaves 82 for the next call.
TEST(DecodeRuneTest, Table) {
  struct Case {
    const char* name;
    std::string in;
    char32_t rune;
    int size;
    bool valid;
  };
  const Case cases[] = {
      {"ascii", "a", U'a', 1, true},
      {"nul", std::string(1, '\0'), 0, 1, true},
      {"smallest two-byte", "\xC2\x80", 0x80, 2, true},
      {"largest two-byte", "\xDF\xBF", 0x7FF, 2, true},
      {"smallest three-byte", "\xE0\xA0\x80", 0x800, 3, true},
      {"last before surrogates", "\xED\x9F\xBF", 0xD7FF, 3, true},
      {"after surrogates", "\xEE\x80\x80", 0xE000, 3, true},
      {"largest three-byte", "\xEF\xBF\xBF", 0xFFFF, 3, true},
      {"smallest four-byte", "\xF0\x90\x80\x80", 0x10000, 4, true},
      {"largest code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"lone continuation", "\x80", 0x80, 1, false},
      {"overlong two-byte", "\xC0\xAF", 0xC0, 1, false},
      {"overlong C1", "\xC1\xBF", 0xC1, 1, false},
      {"overlong three-byte", "\xE0\x9F\xBF", 0xE0, 1, false},
      {"surrogate", "\xED\xA0\x80", 0xED, 1, false},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0xF0, 1, false},
      {"above range", "\xF4\x90\x80\x80", 0xF4, 1, false},
      {"F5 lead", "\xF5\x80\x80\x80", 0xF5, 1, false},
      {"truncated two-byte", "\xC3", 0xC3, 1, false},
      {"truncated three-byte", "\xE2\x82", 0xE2, 1, false},
      {"truncated four-byte", "\xF0\x9F\x98", 0xF0, 1, false},
      {"bad second byte", "\xC3(", 0xC3, 1, false},
      {"bad third byte", "\xE2\x82(", 0xE2, 1, false},
      {"bad fourth byte", "\xF0\x9F\x98(", 0xF0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedRune r = DecodeRune(c.in, 0);
    EXPECT_EQ(r.rune, c.rune);
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.valid, c.valid);
  }
}

TEST(DecodeRuneTest, DecodesAtOffsetWithoutReadingPastEnd) {
  const std::string s = "a\xC3\xA9";
  // C3 A9 gives (3 << 6) | 0x29, that is 0xC0 + 0x29 = 0xE9.
  EXPECT_EQ(DecodeRune(s, 1).rune, 0xE9u);
  // The view ends inside the sequence: it is truncated, not read further.
  EXPECT_FALSE(DecodeRune(std::string_view(s.data(), 2), 1).valid);
}

TEST(DisplayWidthTest, CountsTheColumnsATerminalShows) {
  EXPECT_EQ(DisplayWidth(""), 0u);
  EXPECT_EQ(DisplayWidth("api"), 3u);
  EXPECT_EQ(DisplayWidth("\u2066api\u2069"), 3u);
  EXPECT_EQ(DisplayWidth("مرحبا"), 5u);
  EXPECT_EQ(DisplayWidth("数据"), 4u);
  EXPECT_EQ(DisplayWidth("e\u0301"), 1u);
  EXPECT_EQ(DisplayWidth("\xFF\xFE"), 2u);
}

TEST(CountRunesTest, CountsCodePointsAndInvalidBytes) {
  EXPECT_EQ(CountRunes(""), 0u);
  EXPECT_EQ(CountRunes("api"), 3u);
  // The isolates count here, 3 + 2 = 5, although DisplayWidth gives 3 for the same text.
  EXPECT_EQ(CountRunes("\u2066api\u2069"), 5u);
  EXPECT_EQ(CountRunes("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"), 5u);  // مرحبا
  // The literal is split because a hex escape takes in the hex digits after it, and b is one. The
  // surrogate's bytes count singly: 1 + 3 + 1 = 5.
  EXPECT_EQ(CountRunes("a\xED\xA0\x80" "b"), 5u);
}

TEST(ValidUTF8Test, RefusesEveryMalformedSequence) {
  EXPECT_TRUE(ValidUTF8(""));
  EXPECT_TRUE(ValidUTF8("api \xD9\x85\xF0\x9F\x98\x80"));
  // Built with a length, as a plain literal would end at the NUL and test the empty view again.
  EXPECT_TRUE(ValidUTF8(std::string(1, '\0')));
  for (const char* bad : {"\x80", "a\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ValidUTF8(bad));
  }
}

TEST(TrimUnicodeSpaceTest, UnicodeWhiteSpace) {
  EXPECT_EQ(TrimUnicodeSpace(" \t\r\n\v\fx y\t"), "x y");
  EXPECT_EQ(TrimUnicodeSpace("\xE2\x80\x83x\xE2\x80\xA8\xC2\x85"), "x");  // em space, line separator, next line
  EXPECT_EQ(TrimUnicodeSpace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");          // zero width space is not white space
  // DecodeRune reports these bytes as 0x85 and 0xA0, the values of two real white space
  // characters, so trimming must heed valid and not rune alone.
  EXPECT_EQ(TrimUnicodeSpace("\x85x\xA0"), "\x85x\xA0");                  // stray bytes are not either
  EXPECT_EQ(TrimUnicodeSpace("   "), "");
  EXPECT_EQ(TrimUnicodeSpace(""), "");
}

TEST(AppendRuneTest, EncodesScalarValuesAndReplacesTheRest) {
  struct Case {
    const char* name;
    char32_t rune;
    std::string want;
  };
  const Case cases[] = {
      {"ascii", U'a', "a"},
      {"largest two-byte", 0x7FF, "\xDF\xBF"},
      {"arabic", 0x645, "\xD9\x85"},
      {"largest three-byte", 0xFFFF, "\xEF\xBF\xBF"},
      {"largest code point", 0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {"surrogate", 0xD800, "\xEF\xBF\xBD"},
      {"above range", 0x110000, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The leading mark shows that AppendRune adds to what out holds instead of replacing it.
    std::string out = ">";
    AppendRune(out, c.rune);
    EXPECT_EQ(out, ">" + c.want);
    // Replaced values are left out: their bytes decode to U+FFFD, not to the 0xD800 or 0x110000
    // passed in.
    if (ValidRune(c.rune)) {
      const DecodedRune back = DecodeRune(c.want, 0);
      EXPECT_EQ(back.rune, c.rune);
      EXPECT_EQ(static_cast<std::size_t>(back.size), c.want.size());
    }
  }
}

}  // namespace
}  // namespace tovra::format
