/*
 * Tests the YAML writer in two ways: by comparing exact output for layout, key order and quoting,
 * and by reading the output back with ReadJSON and comparing trees. ExpectRoundTrip does the
 * second for most tests; it passes the expected tree through Floats first, because the reader
 * returns numbers as doubles. Number signs get a separate test, since comparing trees does not
 * tell 0.0 from -0.0.
 */
#include "internal/yaml/write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "internal/yaml/generic.h"
#include "internal/testutil/core/tables.h"

namespace tovra::yaml {
namespace {

using Json = nlohmann::json;

// Every number as a double, the way the reader gives them back.
Json Floats(const Json& v) {
  if (v.is_number()) return Json(v.get<double>());
  if (v.is_structured()) {
    Json out = v.is_array() ? Json::array() : Json::object();
    // For an array items() gives the index as a string key, so arrays are rebuilt with push_back
    // and in order.
    for (const auto& [k, item] : v.items()) {
      if (v.is_array()) {
        out.push_back(Floats(item));
      } else {
        out[k] = Floats(item);
      }
    }
    return out;
  }
  return v;
}

void ExpectRoundTrip(const Json& tree) {
  Result<std::string> text = Write(tree);
  ASSERT_TRUE(text.ok()) << text.error().message();
  // Refusing duplicates makes the read fail if two different keys come out as the same text,
  // instead of one hiding the other.
  Result<Json> back = ReadJSON(*text, ParseOptions{.refuse_duplicate_keys = true});
  ASSERT_TRUE(back.ok()) << back.error().message() << "\n" << *text;
  EXPECT_EQ(*back, Floats(tree)) << *text;
}

TEST(WriteTest, Layout) {
  // The keys are out of order on purpose. "y" is a boolean word and must be quoted as a key,
  // unlike its neighbours. 123456789012345678 is stored as an integer and keeps its digits, while
  // 2.5e15 is a double past the 1e15 limit and gets an exponent.
  Json tree = Json::parse(R"({
    "b": {"y": [1, "two", {"k": true, "j": null}], "x": {}},
    "a": null, "c": [], "d": [[1, 2], []], "e": "yes", "f": 1.5, "g": 1e21, "h": -0.0,
    "i": 0.0001, "j": 123456789012345678, "k": 1e-7, "l": 2.5e15})");
  Result<std::string> text = Write(tree);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"(a: null
b:
  x: {}
  "y":
    - 1
    - two
    - j: null
      k: true
c: []
d:
  - - 1
    - 2
  - []
e: "yes"
f: 1.5
g: 1.0e+21
h: -0.0
i: 0.0001
j: 123456789012345678
k: 1.0e-07
l: 2.5e+15
)");
}

TEST(WriteTest, TopLevelShapes) {
  EXPECT_EQ(*Write(Json::object()), "{}\n");
  EXPECT_EQ(*Write(Json::array()), "[]\n");
  // The string "null" and the null value below must stay distinguishable, so just the string is
  // quoted.
  EXPECT_EQ(*Write(Json("null")), "\"null\"\n");
  EXPECT_EQ(*Write(Json()), "null\n");
  // The mapping starts on the dash line at column 2, and its list is indented two further, to
  // column 4.
  EXPECT_EQ(*Write(Json::parse(R"([{"a": [1]}])")), "- a:\n    - 1\n");
  EXPECT_EQ(*Write(Json(std::numeric_limits<double>::infinity())), ".inf\n");
}

TEST(WriteTest, KeysInByteOrder) {
  // The last letter starts with byte 0xc3, which sorts after ASCII when bytes are compared as
  // unsigned.
  Json tree = {{"b", 1}, {"B", 2}, {"a", 3}, {"\xc3\xa9", 4}, {"_", 5}};
  EXPECT_EQ(*Write(tree), "B: 2\n_: 5\na: 3\nb: 1\n\xc3\xa9: 4\n");
}

TEST(WriteTest, Quoting) {
  struct Case {
    const char* text;
    bool quoted;
  };
  // Pairs of near misses mark the borders: "a#b" and "a #b", "postgres:16" and "x:", "yEs" and
  // "yes". Some rows are quoted merely for their first character, such as "?x" and ",x".
  const Case cases[] = {
      {"hello", false},       {"hello world", false}, {"postgres:16", false}, {"app:${TAG:-latest}", false},
      {"a#b", false},         {"/data", false},       {"_x", false},          {"\xc3\xa9t\xc3\xa9", false},
      {"it's", false},        {"yEs", false},         {"nil", false},         {"Null", true},
      {"", true},             {"yes", true},          {"No", true},           {"on", true},
      {"OFF", true},          {"y", true},            {"N", true},            {"null", true},
      {"~", true},            {"1.5", true},          {"8080", true},         {"1:30", true},
      {"2001-12-14", true},   {".inf", true},         {"-", true},            {"- x", true},
      {"a: b", true},         {"a #b", true},         {"#x", true},           {" lead", true},
      {"trail ", true},       {"x:", true},           {"<<", true},           {"*a", true},
      {"&a", true},           {"!t", true},           {"|", true},            {"> x", true},
      {"%x", true},           {"@x", true},           {"`x", true},           {"'q'", true},
      {"\"q\"", true},        {"[a]", true},          {"{a}", true},          {"?x", true},
      {",x", true},           {"tab\tx", true},       {"line\nbreak", true},  {"nel\xc2\x85x", true},
      {"ls\xe2\x80\xa8x", true}, {"bom\xef\xbb\xbfx", true}, {"del\x7fx", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NeedsQuotes(c.text), c.quoted);
    // The same text serves as key and value, since Mapping and Scalar each decide on quoting
    // separately.
    ExpectRoundTrip(Json{{c.text, c.text}});
  }
  // Covers short escapes, the two-digit hex form for a control character and the four-digit form
  // for the byte order mark.
  EXPECT_EQ(DoubleQuoted("a\"b\\c\n\t\x01\xc2\x85\xe2\x80\xa8\xef\xbb\xbf"), R"("a\"b\\c\n\t\x01\N\L\uFEFF")");
}

TEST(WriteTest, RoundTripsShortStringsOfAwkwardCharacters) {
  const std::string alphabet = " :#-?,[]{}&*!|>'\"%@`aynN01.+~_<=\\\t\n";
  Json tree = Json::object();
  Json list = Json::array();
  for (char a : alphabet) {
    for (char b : alphabet) {
      // The third character is a letter or one of those whose meaning depends on the neighbours,
      // so strings such as "a #" and "a: " turn up at the end of a line.
      for (char c : std::string("a :#")) {
        std::string s{a, b, c};
        tree[s] = s;
        list.push_back(std::string{a, b});
      }
    }
  }
  // This key is longer than three characters and so cannot replace one from the loop.
  tree["list of two"] = list;
  ExpectRoundTrip(tree);
}

TEST(WriteTest, RoundTripsNumbers) {
  Json list = Json::array();
  // Includes both sides of the switch to exponents, the smallest and largest finite doubles and a
  // literal above 2^53 that is already rounded when compiled.
  for (double d : {0.0, -0.0, 1.0, -1.0, 0.1, 1e15, 1e16, 1e21, 1e-5, 1e-7, 123.456, 5e-324, 1.7976931348623157e308,
                   9007199254740993.0, 18446744073709551615.0, -2.5e-300, 33.333333333333336}) {
    list.push_back(d);
  }
  // The two integer limits are written digit by digit and compared after conversion to double.
  list.push_back(std::numeric_limits<std::int64_t>::min());
  list.push_back(std::numeric_limits<std::uint64_t>::max());
  Result<std::string> text = Write(list);
  ASSERT_TRUE(text.ok());
  Result<Json> back = ReadJSON(*text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  ASSERT_EQ(back->size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(*text);
    double want = list[i].get<double>();
    double got = (*back)[i].get<double>();
    EXPECT_EQ(got, want);
    // Needed next to the comparison above, which takes -0.0 and 0.0 as equal.
    EXPECT_EQ(std::signbit(got), std::signbit(want));
  }
}

TEST(WriteTest, RoundTripsEveryVectorTree) {
  int checked = 0;
  for (auto row : testutil::ReadVectors("yaml11.jsonl")) {
    Result<Json> tree = ReadJSON(row["yaml"].get<std::string>());
    // Rows that the reader refuses have no tree to write. The count at the end makes sure that
    // enough rows remain.
    if (!tree.ok()) continue;
    SCOPED_TRACE(row["yaml"].get<std::string>());
    ExpectRoundTrip(*tree);
    ++checked;
  }
  EXPECT_GT(checked, 200);
}

TEST(WriteTest, LongKeysAndDeepTrees) {
  std::string key(3000, 'k');
  // At 3000 characters the key is over the simple key limit and is written with "? ", once at the
  // root and once in a mapping that starts on a dash line.
  Json tree = {{key, {{"inner", Json::array({Json::object({{key, 1}})})}}}};
  ExpectRoundTrip(tree);
  Json deep = "leaf";
  // Lists and mappings alternate for 200 levels, so the deepest lines are indented by nearly 400
  // spaces.
  for (int i = 0; i < 200; ++i) deep = (i % 2) ? Json::array({deep}) : Json{{"k", deep}};
  ExpectRoundTrip(deep);
}

TEST(WriteTest, RefusesInvalidUtf8) {
  // A lone byte as the root, a sequence cut short in a mapping value and an encoded surrogate in a
  // key: together they reach the UTF-8 checks in both Scalar and Mapping.
  for (Json bad : {Json("\xff"), Json{{"k", "a\xc3"}}, Json{{"\xed\xa0\x80", 1}}}) {
    Result<std::string> text = Write(bad);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().message(), "yaml: cannot write a string that is not valid UTF-8");
  }
}

}  // namespace
}  // namespace tovra::yaml
