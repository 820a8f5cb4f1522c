/*
 * Checks the typing of scalars and the texts of numbers. Float formatting is compared with a table
 * of vectors, the number syntax with a list of edge texts passed straight to ResolvePlain, and
 * tags and styles with small documents that are parsed first and then resolved item by item. The
 * error cases compare whole messages, line number included, so a change of wording in the resolver
 * shows up here.
 */
#include "internal/yaml/scalar.h"
#include "internal/testutil/core/tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>

namespace tovra::yaml {
namespace {

TEST(FormatFloatTest, Vectors) {
  int checked = 0;
  for (auto row : testutil::ReadVectors("float_v.jsonl")) {
    if (row["kind"] != "number") continue;
    SCOPED_TRACE(row["json"].get<std::string>());
    // The table gives the double as the hex text of its 64 bits, so the input is exact and does
    // not depend on a decimal parser.
    double value = std::bit_cast<double>(std::stoull(row["float_bits"].get<std::string>(), nullptr, 16));
    EXPECT_EQ(FormatFloat(value), row["f"].get<std::string>());
    EXPECT_EQ(ScalarText(nlohmann::json(value)), row["f"].get<std::string>());
    ++checked;
  }
  // Without this the test would pass if no row had the wanted kind.
  EXPECT_GT(checked, 0);
}

TEST(ScalarTextTest, Kinds) {
  EXPECT_EQ(ScalarText(nlohmann::json("x y")), "x y");
  EXPECT_EQ(ScalarText(nlohmann::json(true)), "true");
  EXPECT_EQ(ScalarText(nlohmann::json(false)), "false");
  EXPECT_EQ(ScalarText(nlohmann::json(-12)), "-12");
  // Above the int64 range, so this goes through the unsigned branch; -12 covers the signed one.
  EXPECT_EQ(ScalarText(nlohmann::json(18446744073709551615ull)), "18446744073709551615");
  EXPECT_EQ(ScalarText(nlohmann::json(0.001)), "0.001");
  EXPECT_EQ(ScalarText(nlohmann::json()), std::nullopt);
  EXPECT_EQ(ScalarText(nlohmann::json::array()), std::nullopt);
  EXPECT_EQ(ScalarText(nlohmann::json::object()), std::nullopt);
}

// Plain texts beyond the table in testdata: the edges of the number forms.
TEST(ResolvePlainTest, Edges) {
  struct Case {
    const char* text;
    ScalarType type;
    // The expected float_value for numbers, 0 or 1 for booleans, and not looked at for strings and
    // nulls.
    double number;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Several rows sit one step past a limit. "0x10000000000000000" is 2^64 and cannot fall back to
  // a float because of its x. "-9223372036854775809" is one below the int64 minimum, so it becomes
  // a float and rounds to -2^63. "0b102" has a digit too large for its base.
  const Case cases[] = {
      {"1_", ScalarType::kInt, 1},
      {"0x", ScalarType::kString, 0},
      {"0o", ScalarType::kString, 0},
      {"0b102", ScalarType::kString, 0},
      {"+", ScalarType::kString, 0},
      {"-", ScalarType::kString, 0},
      {".", ScalarType::kString, 0},
      {"1.5e", ScalarType::kString, 0},
      {"1e+", ScalarType::kString, 0},
      {"--1", ScalarType::kString, 0},
      {"1e-400", ScalarType::kFloat, 0},
      {"-1e-400", ScalarType::kFloat, 0},
      {"0.0000000000000000000000000000000000000000000000000000000000000001e-300", ScalarType::kFloat, 0},
      {"1e309", ScalarType::kString, 0},
      {"0x10000000000000000", ScalarType::kString, 0},
      {"-9223372036854775809", ScalarType::kFloat, -9223372036854775808.0},
      {"18446744073709551615", ScalarType::kUint, 18446744073709551615.0},
      {"-.inf", ScalarType::kFloat, -inf},
      {"+.Inf", ScalarType::kFloat, inf},
      {"0b_1_1", ScalarType::kInt, 3},
      {"0O17", ScalarType::kInt, 15},
      {"-017", ScalarType::kInt, -15},
      {"1:30", ScalarType::kString, 0},
      {"Yes", ScalarType::kBool, 1},
      {"OFF", ScalarType::kBool, 0},
      {"oFF", ScalarType::kString, 0},
      {"~", ScalarType::kNull, 0},
      {"", ScalarType::kNull, 0},
      {"nil", ScalarType::kString, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScalarValue v = ResolvePlain(c.text);
    EXPECT_EQ(v.type, c.type);
    if (v.is_number()) {
      EXPECT_EQ(v.float_value, c.number);
    }
    if (v.type == ScalarType::kBool) {
      EXPECT_EQ(v.boolean, c.number != 0);
    }
  }
  // 0.0 and -0.0 compare equal, so the table above cannot see the sign of an underflowed value.
  EXPECT_TRUE(std::signbit(ResolvePlain("-1e-400").float_value));
  // NaN is not equal to itself and therefore cannot be a table row.
  EXPECT_TRUE(std::isnan(ResolvePlain(".NaN").float_value));
  // The limits are compared as integers, because as a double 9223372036854775807 rounds to 2^63
  // and would hide an error of one.
  EXPECT_EQ(ResolvePlain("-9223372036854775808").int_value, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(ResolvePlain("9223372036854775807").int_value, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ResolvePlain("18446744073709551615").uint_value, std::numeric_limits<std::uint64_t>::max());
}

TEST(ResolveTest, TagsAndStyles) {
  // The items stand in the same order as the wants below. The base64 text is split over two lines
  // to show that line breaks inside it are skipped, and the last item is a block scalar, whose
  // final line feed belongs to the text.
  Result<Document> doc = Parse(
      "- 'yes'\n"
      "- !!bool 'yes'\n"
      "- !!float 3\n"
      "- !!int \"0x10\"\n"
      "- !!binary |\n"
      "    aGVs\n"
      "    bG8=\n"
      "- !!timestamp 2001-12-14\n"
      "- ! 12\n"
      "- !local 12\n"
      "- |\n"
      "  12\n");
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  Node root = doc->root();
  struct Want {
    ScalarType type;
    // Compared with string(), so for !!binary it is the decoded bytes; empty means the text is not
    // compared.
    std::string_view text;
  };
  const Want wants[] = {
      {ScalarType::kString, "yes"}, {ScalarType::kBool, ""},         {ScalarType::kFloat, ""},
      {ScalarType::kInt, ""},       {ScalarType::kBinary, "hello"},  {ScalarType::kString, "2001-12-14"},
      {ScalarType::kString, "12"},  {ScalarType::kString, "12"},     {ScalarType::kString, "12\n"},
  };
  // Must hold before the loop, which uses the same index for both lists.
  ASSERT_EQ(root.size(), std::size(wants));
  for (std::size_t i = 0; i < root.size(); ++i) {
    SCOPED_TRACE(i);
    Result<ScalarValue> v = Resolve(root.item(i));
    ASSERT_TRUE(v.ok()) << v.error().message();
    EXPECT_EQ(v->type, wants[i].type);
    if (!wants[i].text.empty()) {
      EXPECT_EQ(v->string(), wants[i].text);
    }
  }
  EXPECT_EQ(Resolve(root.item(2))->float_value, 3);
  EXPECT_EQ(Resolve(root.item(3))->int_value, 16);

  Result<Document> bad = Parse("a: !!float 1:30\nb: !!null x\nc: !!bool 1\n");
  // Parsing succeeds although no value fits its tag: the mismatch is reported by Resolve. 1:30 is
  // not read as a base 60 number, and 1 is an integer but no boolean.
  ASSERT_TRUE(bad.ok());
  const char* messages[] = {"yaml: line 1: cannot decode !!str `1:30` as a !!float",
                            "yaml: line 2: cannot decode !!str `x` as a !!null",
                            "yaml: line 3: cannot decode !!str `1` as a !!bool"};
  for (std::size_t i = 0; i < 3; ++i) {
    Result<ScalarValue> v = Resolve(bad->root().value(i));
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error().message(), messages[i]);
  }
}

}  // namespace
}  // namespace tovra::yaml
