/*
 * Checks parsing, formatting and rounding of durations against a table of expected results and
 * against fixed edge values. Each table row drives the whole path: its text is parsed, and the
 * outcome decides whether the nanoseconds and their formatted text or the error text are compared.
 * The other tests feed values straight to one function, or send them through formatting and back
 * through parsing. No test depends on another, so they can run in any order.
 */
#include "internal/format/duration.h"

#include <gtest/gtest.h>

#include <limits>

#include "internal/format/testdata_test_util.h"

namespace tovra::format {
namespace {

using testing::ReadRows;
using testing::RowName;

TEST(DurationTest, ReferenceTable) {
  for (const auto& row : ReadRows("duration.jsonl")) {
    SCOPED_TRACE(RowName(row));
    const auto got = ParseDuration(row["in"].get<std::string>());
    // The message is built only on a mismatch, and got may be a success then, with no error to
    // read.
    ASSERT_EQ(got.ok(), row["ok"].get<bool>()) << (got.ok() ? "" : got.error().message());
    if (got.ok()) {
      EXPECT_EQ(*got, row["ns"].get<int64_t>());
      EXPECT_EQ(FormatDuration(*got), row["string"].get<std::string>());
    } else {
      EXPECT_EQ(got.error().message(), row["error"].get<std::string>());
    }
    // A time to live is a duration that is not negative.
    EXPECT_EQ(got.ok() && *got >= 0, row["ttl_ok"].get<bool>());
    // A probe time is its whole seconds rounded up, 0 for anything unusable.
    EXPECT_EQ(got.ok() ? CeilSeconds(*got) : 0, row["probe_seconds"].get<int64_t>());
  }
}

TEST(DurationTest, FormatReadsBack) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Pairs such as 59999999999 and 60000000000 sit on both sides of a change of unit. The magnitude
  // of kMin, 9223372036854775808, does not fit an int64_t, so neither direction can simply negate
  // it.
  const int64_t values[] = {1,          999,           1000,          1001,      999999,
                            1000000,    1500000,       999999999,     1000000000, 59999999999,
                            60000000000, 3599999999999, 3600000000000, kMax,      kMin,
                            -1,         -1500,         kMin + 1};
  for (int64_t v : values) {
    SCOPED_TRACE(v);
    const std::string text = FormatDuration(v);
    const auto back = ParseDuration(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error().message();
    EXPECT_EQ(*back, v) << text;
  }
}

TEST(DurationTest, Formats) {
  struct Case {
    int64_t ns;
    const char* text;
  };
  const Case cases[] = {
      {1, "1ns"},
      {1001, "1.001µs"},
      {1000000, "1ms"},
      {59999999999, "59.999999999s"},
      {60000000000, "1m0s"},
      {3600000000001, "1h0m0.000000001s"},
      {-1500, "-1.5µs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ns);
    EXPECT_EQ(FormatDuration(c.ns), c.text);
  }
}

TEST(DurationTest, ErrorsShowQuotesAndControlsEscaped) {
  const auto unit = ParseDuration("1\"\\");
  ASSERT_FALSE(unit.ok());
  EXPECT_EQ(unit.error().message(), R"(time: unknown unit "\"\\" in duration "1\"\\")");
  const auto tab = ParseDuration("\t1s");
  ASSERT_FALSE(tab.ok());
  EXPECT_EQ(tab.error().message(), R"(time: invalid duration "\x091s")");
}

TEST(DurationTest, ManyFractionDigitsAreDropped) {
  // More fraction digits than an int64 holds: the surplus is ignored.
  const auto got = ParseDuration("1.1234567890123456789012345678901234567890s");
  ASSERT_TRUE(got.ok());
  // Nine fraction digits make whole nanoseconds, so 123456789 is kept and everything from the
  // tenth digit on is dropped.
  EXPECT_EQ(*got, 1123456789);
}

TEST(CeilSecondsTest, RoundsUp) {
  EXPECT_EQ(CeilSeconds(0), 0);
  EXPECT_EQ(CeilSeconds(-1), 0);
  EXPECT_EQ(CeilSeconds(std::numeric_limits<int64_t>::min()), 0);
  EXPECT_EQ(CeilSeconds(1), 1);
  EXPECT_EQ(CeilSeconds(1000000000), 1);
  EXPECT_EQ(CeilSeconds(1000000001), 2);
  // The largest value is 9223372036.854775807 s; adding 999999999 before dividing would overflow
  // here.
  EXPECT_EQ(CeilSeconds(std::numeric_limits<int64_t>::max()), 9223372037);
}

}  // namespace
}  // namespace tovra::format
