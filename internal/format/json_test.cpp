/*
 * Checks the JSON writer against a table of expected texts and with values built by hand. The
 * table test rebuilds an input from each row, as bytes, as the bits of a double or by parsing the
 * expected compact text, and passes it to expectForms, which compares the indented and compact
 * forms or the error. The rest cover member order, indent width, failures, appending and very deep
 * nesting.
 */
#include "internal/format/json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/format/testdata_test_util.h"

namespace tovra::format {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::FromBits;
using testing::FromHex;
using testing::ReadRows;
using testing::RowName;

template <class J>
void expectForms(const J& value, const ordered_json& row) {
  const auto indented = WriteJSON(value, 2);
  const auto compact = WriteJSON(value, 0);
  if (row.contains("error")) {
    // A failed ASSERT leaves only this helper, so the caller still goes on to its next check.
    ASSERT_FALSE(indented.ok());
    ASSERT_FALSE(compact.ok());
    EXPECT_EQ(indented.error().message(), row["error"].get<std::string>());
    return;
  }
  ASSERT_TRUE(indented.ok()) << indented.error().message();
  ASSERT_TRUE(compact.ok()) << compact.error().message();
  EXPECT_EQ(*indented, row["indent"].get<std::string>());
  EXPECT_EQ(*compact, row["compact"].get<std::string>());
}

// Strings and numbers are given by their bytes; the other rows' values are
// rebuilt from their expected compact text, members in the order written.
TEST(JSONTest, ReferenceTable) {
  for (const auto& row : ReadRows("json.jsonl")) {
    SCOPED_TRACE(RowName(row));
    if (row.contains("input_hex")) {
      const std::string s = FromHex(row["input_hex"].get<std::string>());
      expectForms(json(s), row);
      expectForms(ordered_json(s), row);
    } else if (row.contains("float_bits")) {
      const double d = FromBits(row["float_bits"].get<std::string>());
      expectForms(json(d), row);
      expectForms(ordered_json(d), row);
    } else {
      // Only the ordered type is used: the plain one would sort the members and no longer match a
      // text written in another order.
      expectForms(ordered_json::parse(row["compact"].get<std::string>()), row);
    }
  }
}

TEST(JSONTest, MapsAreSortedRecordsKeepTheirOrder) {
  json sorted;
  ordered_json record;
  for (const char* key : {"b", "a", "\xC3\xA9", "10", "B", "", "9", "_"}) {
    sorted[key] = 1;
    record[key] = 1;
  }
  // Keys compare byte by byte, so "10" comes before "9", and é, which starts with 0xC3, comes
  // after the ASCII keys.
  EXPECT_EQ(*WriteJSON(sorted, 0), R"({"":1,"10":1,"9":1,"B":1,"_":1,"a":1,"b":1,"é":1})");
  EXPECT_EQ(*WriteJSON(record, 0), R"({"b":1,"a":1,"é":1,"10":1,"B":1,"":1,"9":1,"_":1})");
}

TEST(JSONTest, IndentWidth) {
  const auto v = ordered_json::parse(R"({"a":[1,{"b":null}],"c":{}})");
  EXPECT_EQ(*WriteJSON(v, 4), "{\n    \"a\": [\n        1,\n        {\n            \"b\": null\n"
                              "        }\n    ],\n    \"c\": {}\n}");
}

TEST(JSONTest, NestedFailureReportsTheValue) {
  ordered_json v;
  v["ok"] = 1;
  v["list"] = ordered_json::array({1.0, -std::numeric_limits<double>::infinity()});
  const auto got = WriteJSON(v, 2);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "json: unsupported value: -Inf");
}

TEST(JSONTest, BinaryIsRefused) {
  const auto got = WriteJSON(json::binary({1, 2, 3}), 0);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "json: unsupported value: binary data");
}

TEST(JSONTest, AppendKeepsWhatIsThere) {
  std::string out = "x=";
  ASSERT_TRUE(AppendJSON(out, json::array({true}), 0).ok());
  AppendJSONString(out, "<");
  EXPECT_EQ(out, "x=[true]\"\\u003c\"");
}

TEST(JSONTest, DeepNestingDoesNotExhaustTheStack) {
  constexpr int kDepth = 200000;
  json root = json::array();
  json* cur = &root;
  for (int i = 1; i < kDepth; ++i) {
    cur->push_back(json::array());
    // cur stays valid because each array gets just one item, so no later push can move it.
    cur = &cur->back();
  }
  const auto got = WriteJSON(root, 0);
  ASSERT_TRUE(got.ok());
  // The loop adds kDepth - 1 arrays to the root, and the innermost empty one is written as [],
  // which gives kDepth brackets of each kind.
  EXPECT_EQ(*got, std::string(kDepth, '[') + std::string(kDepth, ']'));
}

}  // namespace
}  // namespace tovra::format
