/*
 * Checks the YAML to JSON reader against a table of vectors and against hand-written cases for
 * merge keys, repeated keys, aliases, nesting and errors. For each table row, FromRow or
 * MendedRows gives an Expected for the lenient and the strict reading, and Check compares the
 * reader's Result with it. Floats and OnlyFloats deal with numbers, which the reader gives as
 * doubles throughout. Problem and FirstUnmarshalError bring the table's error texts into a form
 * that can be compared with the reader's.
 */
#include "internal/yaml/generic.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/yaml/scalar.h"
#include "internal/testutil/core/tables.h"

namespace tovra::yaml {
namespace {

using Json = nlohmann::json;

std::vector<Json> ReadRows(const std::string& name) {
  std::vector<Json> rows;
  // Going through text gives plain Json rows whatever JSON type ReadVectors uses.
  for (const auto& row : testutil::ReadVectors(name)) rows.push_back(Json::parse(row.dump()));
  return rows;
}

// Two digits make one byte, so "6162" gives "ab"; an odd digit at the end is dropped. std::stoi
// throws when a pair does not start with a hex digit.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Every number as a double, the way the reader gives them.
Json Floats(const Json& v) {
  // Expected trees are parsed from JSON text, where 1 becomes an integer. Converting it rounds
  // large integers the same way a double does.
  if (v.is_number()) return Json(v.get<double>());
  if (v.is_array()) {
    Json out = Json::array();
    for (const Json& item : v) out.push_back(Floats(item));
    return out;
  }
  if (v.is_object()) {
    Json out = Json::object();
    // Keys are kept as they are; only the values are converted.
    for (const auto& [k, item] : v.items()) out[k] = Floats(item);
    return out;
  }
  return v;
}

// Looks for a number stored as an integer anywhere in the tree. Comparing trees would not find
// one, because nlohmann::json treats 1 and 1.0 as equal. Values that are not numbers pass.
bool OnlyFloats(const Json& v) {
  if (v.is_number()) return v.is_number_float();
  if (v.is_structured()) {
    for (const Json& item : v) {
      if (!OnlyFloats(item)) return false;
    }
  }
  return true;
}

// "yaml: line 3: problem" and "yaml: problem" both give "problem".
std::string Problem(std::string message) {
  // The two prefixes are removed in this order because the line part follows "yaml: ". A message
  // with neither is returned whole.
  if (message.starts_with("yaml: ")) message = message.substr(6);
  if (message.starts_with("line ")) message = message.substr(message.find(": ") + 2);
  return message;
}

// The first entry of a collected list of decode errors, in the single-line
// form this reader uses: "yaml: line 2: key \"a\" already set in map".
std::string FirstUnmarshalError(const std::string& listed) {
  const std::string head = "yaml: unmarshal errors:\n  ";
  if (!listed.starts_with(head)) return listed;
  std::string first = listed.substr(head.size());
  first = first.substr(0, first.find('\n'));
  return "yaml: " + first;
}

// What one reading should give: a tree, one of several trees, or an error
// (compared in full when exact, else by its problem text alone, since the
// table's errors leave the line out on the first line and count some lines
// from 0).
struct Expected {
  // Matching any one of these is enough.
  std::vector<Json> trees;
  // When set, the reading must fail and the trees are not looked at.
  std::optional<std::string> error;
  bool exact_error = false;
};

// Expects exactly this tree; numbers may be written as integers, since Check converts them.
Expected Tree(const std::string& json) { return {{Json::parse(json)}, std::nullopt, false}; }
// Expects exactly this message, line number included.
Expected Fails(const std::string& message) { return {{}, message, true}; }

// Rows where this reader differs from the table's expected output on purpose.
struct Mended {
  Expected lenient;
  std::optional<Expected> strict;  // none: as lenient
};

// Maps a row's id to the expectations that replace the table's own for that row. The ids must
// therefore stay in step with the table. Where strict is left out, both readings must give the
// same result, as in row 185, where "1" and "01" are different keys because their texts differ.
const std::map<int, Mended>& MendedRows() {
  static const std::map<int, Mended> rows = {
      // Mapping keys stay the text they were written as.
      {164, {Tree(R"({"yes":1,"no":2,"on":3,"off":4,"y":5,"n":6})"), std::nullopt}},
      {165, {Tree(R"({"1":"a","2.5":"b","0x10":"c","-1":"d","1e3":"e"})"), std::nullopt}},
      {166, {Tree(R"({"~":"a"})"), std::nullopt}},
      {167, {Tree(R"({"null":"a","b":1})"), std::nullopt}},
      {168, {Fails("yaml: line 1: invalid map key: a sequence cannot be a key"), std::nullopt}},
      {169, {Fails("yaml: line 1: invalid map key: a mapping cannot be a key"), std::nullopt}},
      {170, {Tree(R"({"3.14159265358979":"pi"})"), std::nullopt}},
      {171, {Tree(R"({"1000000.0":"a"})"), std::nullopt}},
      {172, {Tree(R"({"0.1":"a"})"), std::nullopt}},
      {173, {Tree(R"({"1.10":"a"})"), std::nullopt}},
      {174, {Tree(R"({".inf":"a"})"), std::nullopt}},
      {175, {Tree(R"({".nan":"a"})"), std::nullopt}},
      {176, {Tree(R"({"2001-12-14":"a"})"), std::nullopt}},
      {177, {Tree(R"({"0o17":"a"})"), std::nullopt}},
      {181, {Tree(R"({"9223372036854775808":"big"})"), std::nullopt}},
      {182, {Tree(R"({"18446744073709551615":"ubig"})"), std::nullopt}},
      {183, {Tree(R"({"1":"b"})"), Fails("yaml: line 2: key \"1\" already set in map")}},
      {184, {Tree(R"({"true":"b"})"), Fails("yaml: line 2: key \"true\" already set in map")}},
      {185, {Tree(R"({"1":"a","01":"b"})"), std::nullopt}},
      {186, {Tree(R"({"yes":1,"true":2})"), std::nullopt}},
      {187, {Tree(R"({"1.5":"b"})"), Fails("yaml: line 2: key \"1.5\" already set in map")}},
      // The line of a repeated key is the key's own, not its value's.
      {189, {Tree(R"({"a":{"c":2}})"), Fails("yaml: line 3: key \"a\" already set in map")}},
      {193, {Tree(R"({"base":{"x":1,"y":2},"use":{"x":1,"y":2}})"), std::nullopt}},
      {246,
       {Tree(R"({"services":{"api":{"environment":{"DEBUG":true,"EMPTY":null,"VERSION":1.1,"ZIP":668,"N":5},)"
             R"("healthcheck":{"interval":"10s","retries":5,"timeout":30},"image":"app:${TAG:-latest}",)"
             R"("ports":["8080:80","22:22","53:53/udp"]}}})"),
        std::nullopt}},
      // Keys written in the mapping win over merged ones whatever their
      // order, and overriding a merged key is not a repetition.
      {200, {Tree(R"({"a":{"j":2,"k":1},"b":{"j":2,"k":3}})"), std::nullopt}},
      {201, {Tree(R"({"a":{"k":1},"b":{"j":2,"k":2},"c":{"j":2,"k":1}})"), std::nullopt}},
      {205, {Tree(R"({"a":{"k":0}})"), std::nullopt}},
  };
  return rows;
}

// Builds the expectation for one reading from the row's fields. A strict reading prefers the
// strict fields and falls back to the lenient ones, so a row needs strict fields only where the
// two readings differ.
Expected FromRow(const Json& row, bool strict) {
  Expected e;
  // Returns a pointer into row, or null when neither field is present.
  auto field = [&](const char* lenient_name, const char* strict_name) -> const Json* {
    if (strict && row.contains(strict_name)) return &row[strict_name];
    if (row.contains(lenient_name)) return &row[lenient_name];
    return nullptr;
  };
  // A row gives either one tree or a list of acceptable ones, each stored as JSON text inside a
  // string.
  if (const Json* j = field("json", "strict_json")) {
    e.trees.push_back(Json::parse(j->get<std::string>()));
  } else if (const Json* v = field("json_variants", "strict_variants")) {
    for (const Json& t : *v) e.trees.push_back(Json::parse(t.get<std::string>()));
  }
  std::string error;
  // A strict error counts only when the row has no strict tree. The plain error is used only when
  // no tree was found, so an accepted tree takes precedence over it.
  if (strict && row.contains("strict_error") && !row.contains("strict_json") && !row.contains("strict_variants")) {
    error = row["strict_error"].get<std::string>();
  } else if (e.trees.empty() && row.contains("json_error")) {
    error = row["json_error"].get<std::string>();
  }
  // The table's converter fails on infinities and NaN, but this reader succeeds. The expected text
  // is the input without its first three characters: "v: .inf" gives ".inf" under the key "v".
  if (error.starts_with("json: unsupported value")) {
    // .inf and .nan stay text here.
    e.trees.push_back(Json{{"v", row["yaml"].get<std::string>().substr(3)}});
  } else if (!error.empty()) {
    // In a strict reading the fallback may already have added the lenient tree, which no longer
    // applies once an error is expected.
    e.trees.clear();
    e.error = FirstUnmarshalError(error);
    // This looks at the original error, because the heading is already cut from e.error.
    e.exact_error = error.starts_with("yaml: unmarshal errors:");
  }
  return e;
}

// The ASSERT macros leave only this function, so after a mismatch the caller goes on with its next
// check. They also come before each use of error() or of the value, which needs the matching
// outcome.
void Check(const Result<Json>& got, const Expected& want) {
  if (want.error) {
    ASSERT_FALSE(got.ok()) << "expected an error, got " << got->dump();
    if (want.exact_error) {
      EXPECT_EQ(got.error().message(), *want.error);
    } else {
      EXPECT_EQ(Problem(got.error().message()), Problem(*want.error));
      // The table may leave the line out, but the reader must name one in every case, even on the
      // first line.
      EXPECT_TRUE(got.error().message().starts_with("yaml: line ")) << got.error().message();
    }
    return;
  }
  ASSERT_TRUE(got.ok()) << got.error().message();
  // Checked apart from the comparison below, which cannot tell an integer from an equal double.
  EXPECT_TRUE(OnlyFloats(*got)) << got->dump();
  bool matched = false;
  for (const Json& t : want.trees) matched = matched || Floats(t) == *got;
  EXPECT_TRUE(matched) << "got " << got->dump() << "\nwant " << Json(want.trees).dump();
}

TEST(ReadJSONTest, Yaml11Vectors) {
  std::vector<Json> rows = ReadRows("yaml11.jsonl");
  ASSERT_FALSE(rows.empty());
  for (const Json& row : rows) {
    int id = row["id"].get<int>();
    // Rows with yaml_hex give their input as bytes in hex instead of as JSON text.
    std::string input = row.contains("yaml_hex") ? FromHex(row["yaml_hex"].get<std::string>())
                                                 : row["yaml"].get<std::string>();
    SCOPED_TRACE("row " + std::to_string(id) + " (" + row["label"].get<std::string>() + "): " + input);
    Expected lenient;
    Expected strict;
    // A mended row ignores the table's expected trees and errors for both readings.
    if (auto it = MendedRows().find(id); it != MendedRows().end()) {
      lenient = it->second.lenient;
      // Without a strict expectation of its own, the row must read the same way in both modes.
      strict = it->second.strict.value_or(it->second.lenient);
    } else {
      lenient = FromRow(row, false);
      strict = FromRow(row, true);
    }
    {
      SCOPED_TRACE("lenient");
      Check(ReadJSON(input), lenient);
    }
    {
      SCOPED_TRACE("strict");
      Check(ReadJSON(input, ParseOptions{.refuse_duplicate_keys = true}), strict);
    }
    // Rows with a type also check the value under "v": its JSON type and the text ScalarText gives
    // for it.
    if (row.contains("type")) {
      SCOPED_TRACE("scalar");
      Result<Json> tree = ReadJSON(input);
      ASSERT_TRUE(tree.ok());
      const Json& v = (*tree)["v"];
      static const std::map<std::string, Json::value_t> kTypes = {
          {"bool", Json::value_t::boolean}, {"null", Json::value_t::null},  {"float64", Json::value_t::number_float},
          {"string", Json::value_t::string}, {"list", Json::value_t::array}, {"map", Json::value_t::object}};
      // There is no integer entry, since numbers are floats. A type name not listed here makes
      // at() throw.
      EXPECT_EQ(v.type(), kTypes.at(row["type"].get<std::string>()));
      std::optional<std::string> text = ScalarText(v);
      EXPECT_EQ(text.has_value(), row["scalar_ok"].get<bool>());
      // Where ScalarText gives nothing, the row's scalar must be the empty string; scalar_ok above
      // tells that apart from a real empty text.
      EXPECT_EQ(text.value_or(""), row["scalar"].get<std::string>());
    }
  }
}

// Each case is read twice: the lenient result is compared with the tree, and the strict reading
// must also succeed, because overriding a merged key is not a repetition.
TEST(ReadJSONTest, MergeKeys) {
  struct Case {
    const char* name;
    const char* yaml;
    const char* json;
  };
  // In a list of merged maps the earlier one wins, so k is "p" from x while j comes from y. Two
  // merge entries in one mapping follow the same rule: k stays 1 and j is added from the second. A
  // quoted '<<' is an ordinary key.
  const Case cases[] = {
      {"merged keys fill in", "base: &b {a: 1, b: 2}\nuse:\n  <<: *b\n  c: 3", R"({"base":{"a":1,"b":2},"use":{"a":1,"b":2,"c":3}})"},
      {"own key before the merge wins", "base: &b {a: 1}\nuse:\n  a: 0\n  <<: *b", R"({"base":{"a":1},"use":{"a":0}})"},
      {"earlier map of a list wins", "x: &x {k: p}\ny: &y {k: q, j: q}\nz:\n  <<: [*x, *y]",
       R"({"x":{"k":"p"},"y":{"j":"q","k":"q"},"z":{"j":"q","k":"p"}})"},
      {"merge of a merge", "a: &a {k: 1}\nb: &b\n  <<: *a\n  j: 2\nc:\n  <<: *b", R"({"a":{"k":1},"b":{"j":2,"k":1},"c":{"j":2,"k":1}})"},
      {"inline map", "v:\n  <<: {k: 1}\n  <<: {k: 2, j: 2}", R"({"v":{"j":2,"k":1}})"},
      {"quoted key is no merge", "v: {'<<': 1}", R"({"v":{"<<":1}})"},
      {"merge at the top", "<<: {a: 1}\nb: 2", R"({"a":1,"b":2})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Json> got = ReadJSON(c.yaml);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, Floats(Json::parse(c.json)));
    Result<Json> strict = ReadJSON(c.yaml, ParseOptions{.refuse_duplicate_keys = true});
    ASSERT_TRUE(strict.ok()) << strict.error().message();
  }
  Result<Json> bad = ReadJSON("a: 1\nb:\n  c: 2\n  <<: [{k: 1}, 3]");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "yaml: line 4: map merge requires map or sequence of maps as the value");
}

// Repeated keys are accepted by default, with the last value winning, and refused on request.
TEST(ReadJSONTest, RepeatedKeys) {
  Result<Json> lenient = ReadJSON("a: 1\nb: 2\na: 3\na: 4");
  ASSERT_TRUE(lenient.ok());
  EXPECT_EQ(*lenient, Floats(Json::parse(R"({"a":4,"b":2})")));

  // More keys than the small-mapping scan handles.
  std::string big;
  for (int i = 0; i < 40; ++i) big += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  big += "k7: last\n";
  Result<Json> many = ReadJSON(big);
  ASSERT_TRUE(many.ok());
  EXPECT_EQ((*many)["k7"], "last");
  // The repeated key replaces its earlier value and adds no entry, so 40 remain.
  EXPECT_EQ(many->size(), 40u);
  Result<Json> refused = ReadJSON(big, ParseOptions{.refuse_duplicate_keys = true});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "yaml: line 41: key \"k7\" already set in map");
}

// A short text whose aliases would expand into a huge tree must be refused, while modest use of
// aliases must still work.
TEST(ReadJSONTest, AliasBudget) {
  // Each level multiplies by ten: seven levels would expand to ten million nodes.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char level = 'b'; level <= 'h'; ++level) {
    std::string prev(1, static_cast<char>(level - 1));
    bomb += std::string(1, level) + ": &" + level + " [";
    // Each level lists the previous anchor ten times, as in "b: &b [*a, *a, ...]". Level a holds
    // 10 items, b stands for 100 and h for 100 million.
    for (int i = 0; i < 10; ++i) bomb += (i ? ", *" : "*") + prev;
    bomb += "]\n";
  }
  Result<Json> got = ReadJSON(bomb);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(Problem(got.error().message()), "document contains excessive aliasing");
  const auto* detail = got.error().detail<ParseErrorDetail>();
  ASSERT_NE(detail, nullptr);
  // The first line contains no alias, so the budget can run out only on a later one.
  EXPECT_GT(detail->line(), 1);

  // Aliases within the budget expand in full.
  Result<Json> fine = ReadJSON("a: &a [1, 2]\nb: [*a, *a, *a]");
  ASSERT_TRUE(fine.ok());
  // Three aliases give three full copies of the list, not references to it.
  EXPECT_EQ((*fine)["b"].size(), 3u);
  EXPECT_EQ((*fine)["b"][2], Floats(Json::parse("[1, 2]")));
}

// The limit protects code that recurses over the tree, such as ToJSON, whose call depth follows
// the nesting.
TEST(ReadJSONTest, DeepNesting) {
  std::string deep(5000, '[');
  deep += std::string(5000, ']');
  Result<Json> got = ReadJSON(deep);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "yaml: line 1: document is nested more than 1000 levels deep");

  // Aliases cannot stack nesting past the limit either.
  std::string stacked = "a: &a " + std::string(999, '[') + std::string(999, ']') + "\nb: [*a]\n";
  // Under a, the mapping and 999 sequences make 1000 levels, which is just within the limit. Under
  // b one more sequence surrounds the alias, which makes 1001 and must fail.
  Result<Json> aliased = ReadJSON(stacked);
  ASSERT_FALSE(aliased.ok());
  EXPECT_EQ(Problem(aliased.error().message()), "document is nested more than 1000 levels deep");

  std::string ok(900, '[');
  ok += std::string(900, ']');
  // 900 levels are below the limit, so deep nesting alone is no error.
  EXPECT_TRUE(ReadJSON(ok).ok());
}

// Compares whole messages, so both the wording and the line number are fixed. The inputs are
// std::string because some hold raw bytes, such as \xff or the control character \x01.
TEST(ReadJSONTest, Errors) {
  struct Case {
    const char* name;
    std::string yaml;
    const char* message;
  };
  const Case cases[] = {
      {"unterminated quote", "a: 1\nb: 'x", "yaml: line 2: found unexpected end of stream"},
      {"tab indentation", "a:\n  b: 1\n\tc: 2", "yaml: line 3: found a tab character that violates indentation"},
      {"unknown anchor", "a: 1\nb: *nope", "yaml: line 2: unknown anchor 'nope' referenced"},
      {"bad int tag", "a: 1\nb: !!int twelve", "yaml: line 2: cannot decode !!str `twelve` as a !!int"},
      {"bad base64", "a: !!binary '%%%'", "yaml: line 1: !!binary value contains invalid base64 data"},
      {"invalid UTF-8 on line 3", std::string("a: 1\nb: 2\nc: \"\xff\"\n"), "yaml: line 3: invalid leading UTF-8 octet"},
      {"control character", std::string("a: \x01", 4), "yaml: line 1: control characters are not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Json> got = ReadJSON(c.yaml);
    // Must hold before error() is read in the next line.
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), c.message);
  }
}

// The second document opens a sequence that is never closed, so reading on past the "---" would
// turn this success into an error.
TEST(ReadJSONTest, OnlyTheFirstDocumentIsRead) {
  // A later document is not even looked at, broken or not.
  Result<Json> got = ReadJSON("a: 1\n---\nb: [\n");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, Floats(Json::parse(R"({"a":1})")));
}

}  // namespace
}  // namespace tovra::yaml
