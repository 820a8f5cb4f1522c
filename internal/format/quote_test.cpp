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
    std::string in{static_cast<char>(b), 'a'};
    char want[16];
    std::snprintf(want, sizeof want, "\"\\x%02xa\"", b);
    EXPECT_EQ(Quote(in), want);
  }
}

TEST(QuoteTest, EmbeddedNulIsNotTheEnd) {
  EXPECT_EQ(Quote(std::string_view("a\0b", 3)), "\"a\\x00b\"");
}

TEST(IsPrintableTest, FollowsCategories) {
  struct Case {
    const char* name;
    char32_t rune;
    bool printable;
  };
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
