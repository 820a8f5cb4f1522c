// YAML documents read into an immutable node tree.
//
// The tree keeps what readers above it need and plain YAML loses: the line
// of every node, the scalar style (YAML 1.1 typing applies only to plain
// scalars) and the tag. Aliases are resolved (an alias is the node of its
// anchor, shared, never copied) and merge keys (`<<`, plain or !!merge) are
// applied, so no reader above ever sees either. Merging follows the YAML
// merge-key rule: keys written in the mapping win over merged ones wherever
// they stand; of a list of merged mappings, and of several merge keys, the
// earlier wins. Mapping keys must be scalars (an alias to one will do); they
// keep their text as written.
//
// Guards: a document whose aliases would expand past kMaxAliasExpansion
// nodes, or whose nesting (aliases counted) passes kMaxDepth, fails to read;
// every walker above may therefore recurse without fear. So does a document
// of more nodes, or more bytes of scalar text and tags, than its budget
// (ParseOptions), so that what a reader builds from it stays bounded too.
//
// Errors read "yaml: line N: <problem>" with N counted from 1; the error
// carries a ParseErrorDetail with the line and the problem apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/result.h"

namespace tovra::yaml {

// Alias expansion budget of one document, in nodes: every alias counts the
// whole expanded size of what it names.
inline constexpr std::uint64_t kMaxAliasExpansion = 100'000;
// Deepest nesting of collections in one document, aliases expanded.
inline constexpr int kMaxDepth = 1000;

// Node and byte budgets of one document, unless ParseOptions say otherwise.
// A manifest, a chart template or a compose file of two thousand services
// stays well inside both.
inline constexpr std::uint64_t kMaxNodes = 1'000'000;
inline constexpr std::uint64_t kMaxBytes = 32 << 20;

enum class Kind : std::uint8_t { kScalar, kSequence, kMapping };
enum class Style : std::uint8_t { kPlain, kSingleQuoted, kDoubleQuoted, kLiteral, kFolded };

struct ParseOptions {
  // A key written twice in one mapping fails the reading
  // ("key \"a\" already set in map"). Otherwise the last one stands.
  // Keys that come in through a merge are never repetitions: keys written in
  // the mapping itself win over merged ones, whatever their order.
  bool refuse_duplicate_keys = false;
  // Every entry of a mapping stays, repeated keys too, in the order written,
  // so that a reader above can judge repetitions itself (Find gives the
  // first). Ignored when refuse_duplicate_keys is set.
  bool keep_repeated_keys = false;
  // Budgets of one document: nodes as written (aliases are counted by the
  // alias budget instead), and bytes of scalar text and tags.
  std::uint64_t max_nodes = kMaxNodes;
  std::uint64_t max_bytes = kMaxBytes;
};

// The line and the problem of a failed reading, apart. Carried by every
// reading error of this library.
class ParseErrorDetail : public ErrorDetail {
 public:
  ParseErrorDetail(int line, std::string problem) : line_(line), problem_(std::move(problem)) {}
  int line() const { return line_; }  // 1-based; 0 when unknown
  const std::string& problem() const { return problem_; }

 private:
  int line_;
  std::string problem_;
};

// Builds the error "yaml: line N: problem" (or "yaml: problem" when line is 0).
Error MakeError(int line, std::string problem);

namespace detail {
struct DocumentData;
}

// A handle on one node of a Document; cheap to copy, valid while the
// Document lives (moving the Document keeps it valid).
class Node {
 public:
  Node() = default;  // refers to nothing: only to be assigned to

  Kind kind() const;
  bool is_scalar() const { return kind() == Kind::kScalar; }
  bool is_sequence() const { return kind() == Kind::kSequence; }
  bool is_mapping() const { return kind() == Kind::kMapping; }

  // Scalars: the value with quotes, escapes and folding already applied.
  std::string_view text() const;
  Style style() const;
  // The tag as written, with the standard prefix shortened ("!!int",
  // "!custom", "!"); empty when the node has none.
  std::string_view tag() const;
  // YAML 1.1 null: a plain untagged empty, "~", "null", "Null" or "NULL",
  // or anything tagged !!null.
  bool is_null() const;

  int line() const;    // 1-based
  int column() const;  // 1-based

  // Sequences: number of items; mappings: number of entries (after merges,
  // repeated keys already settled unless kept); scalars: 0.
  std::size_t size() const;
  Node item(std::size_t i) const;   // sequences
  Node key(std::size_t i) const;    // mappings; always a scalar
  Node value(std::size_t i) const;  // mappings
  // The value of the entry whose key text is key.
  std::optional<Node> Find(std::string_view key) const;

  // Number of nodes of this subtree with every alias expanded.
  std::uint64_t expanded_size() const;

  // The same node of the same document (an alias and its anchor's node are).
  friend bool operator==(const Node& a, const Node& b) { return a.doc_ == b.doc_ && a.index_ == b.index_; }

 private:
  friend class Document;
  Node(const detail::DocumentData* doc, std::uint32_t index) : doc_(doc), index_(index) {}
  const detail::DocumentData* doc_ = nullptr;
  std::uint32_t index_ = 0;
};

// One document of a stream. An empty stream or empty document has a root
// that is a plain empty scalar (YAML null).
class Document {
 public:
  Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  Node root() const;

 private:
  friend class Stream;
  explicit Document(std::unique_ptr<detail::DocumentData> data);
  std::unique_ptr<detail::DocumentData> data_;
};

// Reads the documents of a stream one at a time. The text must outlive the
// Stream (not the Documents: they own their data).
class Stream {
 public:
  explicit Stream(std::string_view text, ParseOptions options = {});
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream();

  // The next document, or none at the end of the stream. After an error the
  // stream stays at its end.
  Result<std::optional<Document>> Next();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The first document of text (later documents are not read at all). An
// empty text gives a document whose root is null.
Result<Document> Parse(std::string_view text, ParseOptions options = {});

// Every document of text; the first error fails the whole reading.
Result<std::vector<Document>> ParseAll(std::string_view text, ParseOptions options = {});

}  // namespace tovra::yaml
