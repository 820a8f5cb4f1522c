/*
 * Checks the number formats against a table, at the edges where the form changes, and by reading
 * random values back. Table rows of one kind hold the bits of a double and its expected texts;
 * rows of another hold JSON arguments, which numbersAsFloats rewrites, the JSON reader parses and
 * appendArgs prints through AppendG. The last test needs no expected text: it compares the bits of
 * the double read back with those it started from.
 */
#include "internal/format/number.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "internal/format/testdata_test_util.h"

namespace tovra::format {
namespace {

using testing::FromBits;
using testing::ReadRows;
using testing::RowName;

TEST(NumberTest, ReferenceTable) {
  for (const auto& row : ReadRows("float_v.jsonl")) {
    // The table also holds rows of kind args, which FitsArgumentDisplay reads.
    if (row["kind"] != "number") continue;
    SCOPED_TRACE(RowName(row) + " json=" + row["json"].get<std::string>());
    const double d = FromBits(row["float_bits"].get<std::string>());
    EXPECT_EQ(FormatV(d), row["v"].get<std::string>());
    EXPECT_EQ(FormatF(d), row["f"].get<std::string>());
    EXPECT_EQ(FormatG(d), row["g"].get<std::string>());
  }
}

// The agent's map[k:v ...] display of a JSON object, as the agent command
// shows arguments; here only to check that FormatV fits it.
void appendArgs(std::string& out, const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      out += "<nil>";
      break;
    case nlohmann::json::value_t::object: {
      out += "map[";
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out += ' ';
        first = false;
        out += key;
        out += ':';
        appendArgs(out, item);
      }
      out += ']';
      break;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) out += ' ';
        appendArgs(out, v[i]);
      }
      out += ']';
      break;
    }
    case nlohmann::json::value_t::string:
      // Written without quotes, so the string 1 and the number 1 look the same in this display.
      out += v.get<std::string>();
      break;
    case nlohmann::json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    default:  // numbers arrive as doubles
      AppendG(out, v.get<double>());
  }
}

// The text with every number written as a floating-point one ("-0" becomes
// "-0.0"): the JSON reader keeps integers apart and would read -0 as 0, while
// arguments arrive as doubles.
std::string numbersAsFloats(std::string_view text) {
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\') {
        // The character after a backslash is copied along with it, so that \" does not end the
        // string. This needs valid JSON, where a backslash is never the last character.
        out += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const std::size_t end = text.find_first_not_of("0123456789+-.eE", i);
      // For a number at the very end of the text, end is npos and the length far too large; substr
      // cuts it to what is left.
      const std::string_view number = text.substr(i, end - i);
      out += number;
      // 12 becomes 12.0, while 1.5 and 1e5 are read as floating-point already and stay as they
      // are.
      if (number.find_first_of(".eE") == std::string_view::npos) out += ".0";
      // Stops on the number's last character, since the loop itself adds one more.
      i += number.size() - 1;
    } else {
      in_string = c == '"';
      out += c;
    }
  }
  return out;
}

TEST(NumberTest, FitsArgumentDisplay) {
  for (const auto& row : ReadRows("float_v.jsonl")) {
    if (row["kind"] != "args") continue;
    SCOPED_TRACE(RowName(row) + " json=" + row["json"].get<std::string>());
    const auto args = nlohmann::json::parse(numbersAsFloats(row["json"].get<std::string>()));
    std::string out;
    // Null as the whole argument value shows as map[], while a null inside it shows as <nil>.
    appendArgs(out, args.is_null() ? nlohmann::json::object() : args);
    EXPECT_EQ(out, row["v"].get<std::string>());
  }
}

TEST(NumberTest, NonFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(FormatG(inf), "+Inf");
  EXPECT_EQ(FormatG(-inf), "-Inf");
  EXPECT_EQ(FormatG(nan), "NaN");
  EXPECT_EQ(FormatF(-inf), "-Inf");
}

TEST(NumberTest, JSONForm) {
  struct Case {
    double d;
    const char* text;
  };
  // Both ends of the decimal range are tried: 1e-6 and 1e20 are written out, 9.99e-7 and 1e21 take
  // an exponent.
  const Case cases[] = {
      {0.0, "0"},          {-0.0, "-0"},         {1e-6, "0.000001"},
      {9.99e-7, "9.99e-7"}, {1e20, "100000000000000000000"},
      {1e21, "1e+21"},     {-1.5e300, "-1.5e+300"}, {1e-100, "1e-100"},
      {5e-324, "5e-324"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    AppendJSONFloat(out, c.d);
    EXPECT_EQ(out, c.text);
  }
}

TEST(NumberTest, ShortestDigits) {
  const ShortestDecimal a = Shortest(-0.000123);
  EXPECT_TRUE(a.negative);
  EXPECT_EQ(std::string(a.digits, static_cast<std::size_t>(a.count)), "123");
  EXPECT_EQ(a.point, -3);
  const ShortestDecimal z = Shortest(0.0);
  EXPECT_EQ(std::string(z.digits, static_cast<std::size_t>(z.count)), "0");
  EXPECT_EQ(z.point, 1);
}

// Every form must read back as the same double, for doubles of every size.
TEST(NumberTest, AllFormsReadBack) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 gen(20240607);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = gen();
    double d;
    // Taking random bits as a double spreads the values over the whole exponent range, which
    // drawing from a numeric interval would not do.
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    std::string json;
    AppendJSONFloat(json, d);
    for (const std::string& text : {FormatG(d), FormatF(d), json}) {
      double back = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
      ASSERT_TRUE(ec == std::errc() && end == text.data() + text.size()) << text;
      // Compared by bits because == would take -0 and 0 for equal.
      ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
    }
  }
}

}  // namespace
}  // namespace tovra::format
