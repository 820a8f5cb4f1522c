/*
 * Runs the YAML reader on short literal texts and checks the node trees and errors it gives.
 * MustParse serves tests that go on to walk the tree by index or with Find; tests of refused input
 * call Parse, ParseAll or Stream directly to look at the error. Expected lines and columns count
 * from 1 inside the literal, so adding a line to an input shifts the numbers after it. A Document
 * stays in a variable while its nodes are read, since a Node only points into it.
 */
#include "internal/yaml/node.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra::yaml {
namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a function
// that returns a Document. A failed reading is reported with its message, and the test goes on
// with a default Document.
Document MustParse(std::string_view text, ParseOptions options = {}) {
  Result<Document> doc = Parse(text, options);
  EXPECT_TRUE(doc.ok()) << doc.error().message();
  return doc.ok() ? std::move(*doc) : Document();
}

TEST(NodeTest, PositionsStylesAndTags) {
  Document doc = MustParse(
      "name: plain\n"
      "quoted: 'single'\n"
      "double: \"two\"\n"
      "block: |\n"
      "  text\n"
      "folded: >\n"
      "  more\n"
      "tagged: !!str 12\n"
      "custom: !thing x\n"
      "list:\n"
      "  - a\n"
      "  - {k: v}\n");
  Node root = doc.root();
  ASSERT_TRUE(root.is_mapping());
  ASSERT_EQ(root.size(), 8u);
  EXPECT_EQ(root.line(), 1);

  struct Want {
    const char* key;
    const char* text;
    Style style;
    const char* tag;
    int line;
  };
  const Want wants[] = {
      {"name", "plain", Style::kPlain, "", 1},         {"quoted", "single", Style::kSingleQuoted, "", 2},
      {"double", "two", Style::kDoubleQuoted, "", 3},  {"block", "text\n", Style::kLiteral, "", 4},
      {"folded", "more\n", Style::kFolded, "", 6},     {"tagged", "12", Style::kPlain, "!!str", 8},
      {"custom", "x", Style::kPlain, "!thing", 9},
  };
  for (std::size_t i = 0; i < std::size(wants); ++i) {
    const Want& w = wants[i];
    SCOPED_TRACE(w.key);
    EXPECT_EQ(root.key(i).text(), w.key);
    EXPECT_EQ(root.key(i).line(), w.line);
    Node v = root.value(i);
    EXPECT_TRUE(v.is_scalar());
    EXPECT_EQ(v.text(), w.text);
    EXPECT_EQ(v.style(), w.style);
    EXPECT_EQ(v.tag(), w.tag);
    EXPECT_EQ(v.line(), w.line);
  }
  std::optional<Node> list = root.Find("list");
  ASSERT_TRUE(list.has_value());
  ASSERT_TRUE(list->is_sequence());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(list->item(0).text(), "a");
  EXPECT_EQ(list->item(0).line(), 11);
  EXPECT_EQ(list->item(0).column(), 5);
  EXPECT_TRUE(list->item(1).is_mapping());
  EXPECT_EQ(list->item(1).line(), 12);
  EXPECT_FALSE(root.Find("missing").has_value());
  EXPECT_FALSE(list->Find("a").has_value());
}

TEST(NodeTest, NullForms) {
  Document doc = MustParse("a:\nb: ~\nc: null\nd: ''\ne: !!null ''\nf: NULL\ng: nUll\nh: 'null'\n");
  Node root = doc.root();
  // Answers for a to h in order. Quotes make d and h strings, but the !!null tag makes e null in
  // spite of its quotes; nUll is not an accepted spelling.
  const bool want[] = {true, true, true, false, true, true, false, false};
  ASSERT_EQ(root.size(), std::size(want));
  for (std::size_t i = 0; i < root.size(); ++i) {
    SCOPED_TRACE(std::string(root.key(i).text()));
    EXPECT_EQ(root.value(i).is_null(), want[i]);
  }
  EXPECT_FALSE(root.is_null());
}

TEST(NodeTest, EmptyInputsGiveNullRoot) {
  for (std::string_view text : {"", "# comment only\n", "---\n", "--- \n...\n"}) {
    SCOPED_TRACE(std::string(text));
    Document doc = MustParse(text);
    EXPECT_TRUE(doc.root().is_null());
  }
}

TEST(NodeTest, AliasesShareTheirAnchorsNode) {
  Document doc = MustParse("a: &x {k: [1, 2]}\nb: *x\nc: &x 3\nd: *x\n");
  Node root = doc.root();
  // Compares handles, not contents, so an equal copy of the mapping would fail here.
  EXPECT_EQ(root.value(0), root.value(1));
  EXPECT_EQ(root.value(3).text(), "3");  // a redefined anchor names the newer node
  EXPECT_EQ(root.value(1).line(), 1);      // the anchored node's own place
  // 1 map + (key + seq + 2 items) = 5 per copy; the root counts both, plus keys and scalars.
  EXPECT_EQ(root.value(0).expanded_size(), 5u);
  EXPECT_EQ(root.expanded_size(), 1u + 4u + 2u * 5u + 2u);
}

TEST(NodeTest, StreamReadsEveryDocument) {
  Stream stream("a: 1\n---\n- x\n--- plain\n...\n---\n");
  std::vector<Kind> kinds;
  std::vector<int> lines;
  for (;;) {
    Result<std::optional<Document>> next = stream.Next();
    ASSERT_TRUE(next.ok()) << next.error().message();
    if (!next->has_value()) break;
    kinds.push_back((*next)->root().kind());
    lines.push_back((*next)->root().line());
  }
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::kMapping, Kind::kSequence, Kind::kScalar, Kind::kScalar}));
  EXPECT_EQ(lines, (std::vector<int>{1, 3, 4, 7}));
  Result<std::optional<Document>> after = stream.Next();
  ASSERT_TRUE(after.ok());
  EXPECT_FALSE(after->has_value());
}

TEST(NodeTest, StreamStopsAtTheFirstError) {
  Stream stream("a: 1\n---\nb: [\n---\nc: 3\n");
  Result<std::optional<Document>> first = stream.Next();
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->has_value());
  Result<std::optional<Document>> second = stream.Next();
  ASSERT_FALSE(second.ok());
  const auto* detail = second.error().detail<ParseErrorDetail>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->line(), 4);
  EXPECT_EQ(second.error().message(), "yaml: line " + std::to_string(detail->line()) + ": " + detail->problem());
  Result<std::optional<Document>> third = stream.Next();
  ASSERT_TRUE(third.ok());
  EXPECT_FALSE(third->has_value());

  Result<std::vector<Document>> all = ParseAll("a: 1\n---\nb: [\n");
  EXPECT_FALSE(all.ok());
  Result<std::vector<Document>> fine = ParseAll("a: 1\n---\nb: 2\n");
  ASSERT_TRUE(fine.ok());
  EXPECT_EQ(fine->size(), 2u);
}

TEST(NodeTest, DocumentOutlivesItsStreamAndMoves) {
  std::optional<Document> kept;
  {
    std::string text = "k: value\n";
    Stream stream(text);
    Result<std::optional<Document>> next = stream.Next();
    ASSERT_TRUE(next.ok());
    kept = std::move(**next);
    text.assign(text.size(), 'x');  // the document holds its own copy
  }
  // Taken before the move: the node's data sits behind the Document's unique_ptr, and moving that
  // hands over the pointer while the data stays in place.
  Node v = kept->root().value(0);
  Document moved = std::move(*kept);
  EXPECT_EQ(v.text(), "value");
  EXPECT_EQ(moved.root().value(0).text(), "value");
}

TEST(NodeTest, KeysMustBeScalars) {
  Result<Document> doc = Parse("a: 1\n? [x]\n: 2\n");
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error().message(), "yaml: line 2: invalid map key: a sequence cannot be a key");
  // An alias to a scalar is a fine key.
  Document ok = MustParse("a: &k name\n*k : 2\n");
  EXPECT_EQ(ok.root().key(1).text(), "name");
}

TEST(NodeTest, VersionDirective) {
  EXPECT_TRUE(Parse("%YAML 1.1\n---\na: 1\n").ok());
  Result<Document> newer = Parse("a: 1\n...\n%YAML 1.2\n---\nb: 2\n");
  EXPECT_TRUE(newer.ok());  // only the first document is read
  Result<Document> refused = Parse("%YAML 1.2\n---\na: 1\n");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "yaml: line 1: found incompatible YAML document");
}

TEST(NodeTest, NodeAndByteBudgets) {
  // "a: [x, y]" is five nodes: the mapping, a, the sequence, x and y.
  ParseOptions five{.max_nodes = 5, .max_bytes = 100};
  EXPECT_TRUE(Parse("a: [x, y]\n", five).ok());
  Result<Document> more = Parse("a: [x, y]\nb: z\n", five);
  ASSERT_FALSE(more.ok());
  EXPECT_EQ(more.error().message(), "yaml: line 2: document has more than 5 nodes");

  // Scalar text and tags count; structure does not.
  ParseOptions ten{.max_nodes = 100, .max_bytes = 10};
  // Five bytes of key and five of value make exactly ten, which still passes; the next input has
  // eleven.
  EXPECT_TRUE(Parse("{abcde: fghij}\n", ten).ok());
  Result<Document> text = Parse("{abcde: fghijk}\n", ten);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message(), "yaml: line 1: document holds more than 10 bytes of text");
  // The text is only five bytes, so the tag has to count for more than five to break the limit of
  // ten.
  EXPECT_FALSE(Parse("!!str abcde\n", ten).ok());

  // Each document of a stream has its own budget.
  Result<std::vector<Document>> each = ParseAll("[a, b, c, d]\n---\n[e, f, g, h]\n", five);
  ASSERT_TRUE(each.ok()) << each.error().message();
  // Each list is five nodes, itself and four items; a budget shared by both documents would fail
  // at ten.
  EXPECT_EQ(each->size(), 2u);

  // The defaults hold a document much larger than any real one.
  std::string big;
  // Each entry is a key, a list and one item, so with the mapping there are 6,001 nodes, and about
  // 209,000 bytes of scalar text.
  for (int i = 0; i < 2000; ++i) big += "k" + std::to_string(i) + ": [" + std::string(100, 'v') + "]\n";
  EXPECT_TRUE(Parse(big).ok());
}

}  // namespace
}  // namespace tovra::yaml
