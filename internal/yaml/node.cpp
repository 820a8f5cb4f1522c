/*
 * Turns YAML text into documents held as flat arrays and reads them back through small index
 * handles. Stream pulls libyaml events and builds one DocumentData at a time: finished children
 * wait on the pending stack until their collection closes, then their indices move as one run into
 * links. Mappings are settled just before that move, so Node lookups see merges already expanded.
 * An alias becomes another link to an existing node, so a node can have several parents. A
 * Document owns the arrays and copied texts; a Node is a pointer and an index into them, valid
 * only while that data lives.
 */
#include "internal/yaml/node.h"

#include <yaml.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tovra::yaml {
namespace detail {

// Scalar texts and tags of one document live in a few large blocks rather
// than one allocation per node.
class Arena {
 public:
  // The returned view stays valid as the arena grows: a new block is added beside the old ones,
  // and moving their unique_ptrs leaves the characters in place. Empty input takes no space, and
  // the result has no terminating zero.
  std::string_view Copy(const char* data, std::size_t size) {
    if (size == 0) return {};
    if (size > left_) Grow(size);
    char* out = cursor_;
    std::memcpy(out, data, size);
    cursor_ += size;
    left_ -= size;
    return {out, size};
  }

 private:
  // Starts a new block and gives up what is left of the current one. Sizes double up to 256 KiB
  // unless one text needs more: a first Copy of 10 bytes makes a 4096-byte block and leaves 4086,
  // while a text of 300000 bytes gets a block of exactly that size.
  void Grow(std::size_t need) {
    next_ = std::min<std::size_t>(next_ * 2, 256 * 1024);
    std::size_t size = std::max(need, next_);
    blocks_.push_back(std::make_unique<char[]>(size));
    cursor_ = blocks_.back().get();
    left_ = size;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cursor_ = nullptr;
  std::size_t left_ = 0;
  std::size_t next_ = 2048;
};

// One node of any kind. Its views point into the document's arena or at string constants, so
// copying the struct is cheap but the copy must not outlive the arena.
struct NodeData {
  std::string_view text;
  std::string_view tag;
  std::uint32_t first = 0;  // collections: first slot in links
  // A mapping with first 10 and count 3 owns links 10 to 15, keys and values alternating. A scalar
  // leaves both fields at 0.
  std::uint32_t count = 0;  // items, or entries (two slots each)
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  // Counts this node and everything below it as if aliases were written out in full, so a child
  // reached twice counts twice.
  std::uint32_t weight = 1;  // expanded size, saturating
  // Levels from here down to the deepest descendant, this node included: a scalar or an empty list
  // is 1, [a] is 2.
  std::uint16_t height = 1;
  Kind kind = Kind::kScalar;
  Style style = Style::kPlain;
};

// Nodes refer to one another by index rather than pointer, because the nodes vector may reallocate
// while the document is being built.
struct DocumentData {
  std::vector<NodeData> nodes;
  std::vector<std::uint32_t> links;
  Arena arena;
  std::uint32_t root = 0;
};

}  // namespace detail

using detail::DocumentData;
using detail::NodeData;

// A line of 0 or less means the place is unknown and leaves the line prefix out. The message is
// completed first, since problem is then moved into the detail.
Error MakeError(int line, std::string problem) {
  std::string message = "yaml: ";
  if (line > 0) message += "line " + std::to_string(line) + ": ";
  message += problem;
  return Error(std::move(message), std::make_shared<ParseErrorDetail>(line, std::move(problem)));
}

namespace {

bool IsNullText(std::string_view t) {
  return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL";
}

// A quoted "<<" without a tag is an ordinary key; with the tag !!merge the style does not matter.
// The comparison relies on ShortTag having shortened the tag.
bool IsMergeKey(const NodeData& n) {
  return n.kind == Kind::kScalar && n.text == "<<" &&
         ((n.style == Style::kPlain && n.tag.empty()) || n.tag == "!!merge");
}

// Makes a key printable on one line of an error message. Control bytes become hex escapes, so byte
// 0x1b is written \x1b, while bytes from 0x80 up pass through and keep UTF-8 text readable.
std::string QuoteKey(std::string_view key) {
  std::string out = "\"";
  for (char c : key) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // in the test against 0x20.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// The sum is formed in 64 bits, so a total above the 32-bit maximum is seen and clamped instead of
// wrapping to a small number.
std::uint32_t SaturatingAdd(std::uint32_t a, std::uint64_t b) {
  std::uint64_t sum = a + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

// The short form of a tag as libyaml resolved it.
std::string_view ShortTag(const yaml_char_t* tag, detail::Arena& arena) {
  if (tag == nullptr) return {};
  std::string_view t(reinterpret_cast<const char*>(tag));
  constexpr std::string_view kPrefix = "tag:yaml.org,2002:";
  // "tag:yaml.org,2002:str" becomes the constant "!!str" and takes no arena space; a suffix not in
  // the table, such as "set", becomes a copied "!!set". Tags without the prefix are copied
  // unchanged, because libyaml's string is freed with its event.
  if (t.starts_with(kPrefix)) {
    std::string_view rest = t.substr(kPrefix.size());
    static constexpr std::string_view kKnown[] = {"!!str", "!!int", "!!float", "!!bool", "!!null", "!!map",
                                                  "!!seq", "!!binary", "!!timestamp", "!!merge"};
    for (std::string_view k : kKnown) {
      if (k.substr(2) == rest) return k;
    }
    std::string s = "!!" + std::string(rest);
    return arena.Copy(s.data(), s.size());
  }
  return arena.Copy(t.data(), t.size());
}

Style StyleOf(yaml_scalar_style_t s) {
  switch (s) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
      return Style::kSingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
      return Style::kDoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE:
      return Style::kLiteral;
    case YAML_FOLDED_SCALAR_STYLE:
      return Style::kFolded;
    default:
      return Style::kPlain;
  }
}

// Owns the strings libyaml allocates for one event and frees them on every way out of a loop pass,
// early error returns included. A copy would free them twice, hence the deleted copy operations.
class Event {
 public:
  Event() { std::memset(&event_, 0, sizeof event_); }
  ~Event() { yaml_event_delete(&event_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  yaml_event_t* get() { return &event_; }
  yaml_event_t& operator*() { return event_; }
  const yaml_event_t* operator->() const { return &event_; }

 private:
  yaml_event_t event_;
};

}  // namespace

// The tree builder: libyaml events in, one DocumentData out.
struct Stream::Impl {
  // Neither this view nor the libyaml parser copies the input, so the caller's text must outlive
  // the stream.
  std::string_view text;
  ParseOptions options;
  // libyaml keeps a pointer back to this struct once a string input is set, so an Impl must stay
  // at one address; Stream holds it by unique_ptr.
  yaml_parser_t parser;
  bool parser_ok = false;
  bool done = false;

  // Per document.
  struct Frame {
    std::uint32_t node;
    // Size of pending when the collection opened; slots from here to the end are its children.
    std::size_t pending_start;
    std::string anchor;
  };
  std::unique_ptr<DocumentData> doc;
  std::vector<Frame> frames;
  // Indices of finished nodes whose parent is still open. Nested collections share this one stack,
  // the innermost one's children on top.
  std::vector<std::uint32_t> pending;
  std::unordered_map<std::string, std::uint32_t> anchors;
  std::uint64_t alias_total = 0;
  std::uint64_t text_total = 0;
  // Scratch for mappings.
  std::vector<std::uint32_t> entries;

  Impl(std::string_view t, ParseOptions o) : text(t), options(o) {
    parser_ok = yaml_parser_initialize(&parser) != 0;
    if (parser_ok) {
      yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
  }
  ~Impl() {
    if (parser_ok) yaml_parser_delete(&parser);
  }

  Error ParserError() {
    int line = 0;
    std::string problem = parser.problem != nullptr ? parser.problem : "unknown problem parsing YAML content";
    switch (parser.error) {
      case YAML_MEMORY_ERROR:
        problem = "out of memory";
        break;
      case YAML_READER_ERROR: {
        std::size_t end = std::min(parser.problem_offset, text.size());
        line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        break;
      }
      default:
        line = static_cast<int>(parser.problem_mark.line) + 1;
        break;
    }
    return MakeError(line, std::move(problem));
  }

  // The budgets of the document; checked before a node or a text is kept.
  Status Spend(std::size_t text_bytes, const yaml_mark_t& mark) {
    text_total += text_bytes;
    // nodes already holds the placeholder, which makes the test exact: with max_nodes 3, the third
    // real node sees size 3 and passes, the fourth sees 4 and is refused. Aliases add no node and
    // are limited by alias_total instead.
    if (doc->nodes.size() > options.max_nodes) {
      return MakeError(static_cast<int>(mark.line + 1),
                       "document has more than " + std::to_string(options.max_nodes) + " nodes");
    }
    if (text_total > options.max_bytes) {
      return MakeError(static_cast<int>(mark.line + 1),
                       "document holds more than " + std::to_string(options.max_bytes) + " bytes of text");
    }
    return OkStatus();
  }

  // Returns an index because a reference into nodes would dangle after the next push_back.
  std::uint32_t AddNode(Kind kind, const yaml_mark_t& mark) {
    NodeData n;
    n.kind = kind;
    n.line = static_cast<std::uint32_t>(mark.line + 1);
    n.column = static_cast<std::uint32_t>(mark.column + 1);
    doc->nodes.push_back(n);
    return static_cast<std::uint32_t>(doc->nodes.size() - 1);
  }

  void Complete(std::uint32_t index, const yaml_char_t* anchor) {
    // A name used again replaces the earlier entry. Aliases already read keep their node, since
    // they were resolved to an index at once.
    if (anchor != nullptr) anchors[reinterpret_cast<const char*>(anchor)] = index;
    Place(index);
  }

  // With no collection open the node is the document's root. A closing collection must therefore
  // be popped from frames first, or it would be placed among its own children.
  void Place(std::uint32_t index) {
    if (frames.empty()) {
      doc->root = index;
    } else {
      pending.push_back(index);
    }
  }

  // Moves the children from pending to links and derives the totals from them. For [a, [b, c]] the
  // inner list closes first with weight 3, height 2 and links 0 to 1; the outer one then gets
  // weight 5, height 3 and links 2 to 3. An empty collection gets weight 1 and height 1.
  Status FinishCollection(std::uint32_t index, std::size_t start) {
    NodeData& n = doc->nodes[index];
    std::size_t count = pending.size() - start;
    std::uint64_t weight = 1;
    std::uint16_t height = 0;
    for (std::size_t i = start; i < pending.size(); ++i) {
      const NodeData& child = doc->nodes[pending[i]];
      weight += child.weight;
      height = std::max(height, child.height);
    }
    // The count of open frames cannot see depth that an alias brings in, nor the level a scalar
    // adds, so the height is tested again here.
    if (height + 1 > kMaxDepth) {
      return MakeError(static_cast<int>(n.line), "document is nested more than " + std::to_string(kMaxDepth) + " levels deep");
    }
    n.first = static_cast<std::uint32_t>(doc->links.size());
    n.count = static_cast<std::uint32_t>(n.kind == Kind::kMapping ? count / 2 : count);
    n.weight = SaturatingAdd(0, weight);
    n.height = static_cast<std::uint16_t>(height + 1);
    doc->links.insert(doc->links.end(), pending.begin() + static_cast<std::ptrdiff_t>(start), pending.end());
    pending.resize(start);
    return OkStatus();
  }

  // Settles the keys of a finished mapping whose key/value slots sit on
  // pending from start: keys must be scalars, repeated keys are refused or
  // the last kept, merges are expanded.
  Status SettleMapping(std::size_t start) {
    // This reference and those taken from it hold throughout, because settling adds no nodes;
    // merged entries reuse the indices of their source.
    const std::vector<NodeData>& nodes = doc->nodes;
    std::size_t n = (pending.size() - start) / 2;
    bool has_merge = false;
    for (std::size_t i = 0; i < n; ++i) {
      const NodeData& key = nodes[pending[start + 2 * i]];
      if (key.kind != Kind::kScalar) {
        return MakeError(static_cast<int>(key.line),
                         std::string("invalid map key: a ") + (key.kind == Kind::kMapping ? "mapping" : "sequence") +
                             " cannot be a key");
      }
      if (IsMergeKey(key)) has_merge = true;
    }

    // Repeated keys, merge keys among them.
    std::vector<bool> dropped;
    // Keys are compared by text alone, so 1 and "1" count as the same key.
    auto text_at = [&](std::size_t i) { return nodes[pending[start + 2 * i]].text; };
    auto repeated = [&](std::size_t earlier, std::size_t later) -> Status {
      if (options.refuse_duplicate_keys) {
        const NodeData& key = nodes[pending[start + 2 * later]];
        return MakeError(static_cast<int>(key.line), "key " + QuoteKey(key.text) + " already set in map");
      }
      if (options.keep_repeated_keys) return OkStatus();
      // Stays empty until a first repeat is found, so the usual mapping allocates nothing and can
      // leave early below.
      if (dropped.empty()) dropped.assign(n, false);
      dropped[earlier] = true;
      return OkStatus();
    };
    // Up to 16 entries need at most 120 comparisons, which avoids building a hash table. The inner
    // loop walks back to the nearest equal key, so in a, a, a the second drops the first and the
    // third drops the second.
    if (n <= 16) {
      for (std::size_t j = 1; j < n; ++j) {
        // A merge key is not treated as repeating an earlier key, so a mapping may hold several.
        if (has_merge && IsMergeKey(nodes[pending[start + 2 * j]])) continue;
        for (std::size_t i = j; i-- > 0;) {
          if (text_at(i) == text_at(j)) {
            TOVRA_TRY(repeated(i, j));
            break;
          }
        }
      }
    } else {
      std::unordered_map<std::string_view, std::size_t> seen;
      seen.reserve(n);
      for (std::size_t j = 0; j < n; ++j) {
        auto [it, inserted] = seen.try_emplace(text_at(j), j);
        if (!inserted && !(has_merge && IsMergeKey(nodes[pending[start + 2 * j]]))) {
          TOVRA_TRY(repeated(it->second, j));
          // Moves on to the latest occurrence, so a third equal key drops the second rather than
          // the first again.
          it->second = j;
        }
      }
    }
    if (!has_merge && dropped.empty()) return OkStatus();

    // Rebuild the entries: explicit keys in order, each merge replaced by the
    // entries it brings that no explicit key and no earlier merge gave.
    entries.clear();
    // Gathered before any merge is expanded, so an explicit key wins even when it stands after the
    // merge.
    std::unordered_set<std::string_view> explicit_keys;
    if (has_merge) {
      for (std::size_t i = 0; i < n; ++i) {
        if (!IsMergeKey(nodes[pending[start + 2 * i]])) explicit_keys.insert(text_at(i));
      }
    }
    std::unordered_set<std::string_view> merged;
    // The source is already settled, its own merges included. {a: 1, <<: [{a: 2, b: 3}, {b: 4, c:
    // 5}]} gives a: 1, b: 3, c: 5: a is explicit, and b was taken from the first source.
    auto merge_from = [&](std::uint32_t source) {
      const NodeData& m = nodes[source];
      for (std::uint32_t e = 0; e < m.count; ++e) {
        std::uint32_t k = doc->links[m.first + 2 * e];
        std::uint32_t v = doc->links[m.first + 2 * e + 1];
        std::string_view kt = nodes[k].text;
        if (explicit_keys.contains(kt) || !merged.insert(kt).second) continue;
        entries.push_back(k);
        entries.push_back(v);
      }
    };
    for (std::size_t i = 0; i < n; ++i) {
      if (!dropped.empty() && dropped[i]) continue;
      std::uint32_t k = pending[start + 2 * i];
      std::uint32_t v = pending[start + 2 * i + 1];
      if (!has_merge || !IsMergeKey(nodes[k])) {
        entries.push_back(k);
        entries.push_back(v);
        continue;
      }
      const NodeData& value = nodes[v];
      auto bad_merge = [&] {
        return MakeError(static_cast<int>(value.line), "map merge requires map or sequence of maps as the value");
      };
      if (value.kind == Kind::kMapping) {
        merge_from(v);
      } else if (value.kind == Kind::kSequence) {
        for (std::uint32_t j = 0; j < value.count; ++j) {
          if (nodes[doc->links[value.first + j]].kind != Kind::kMapping) return bad_merge();
        }
        for (std::uint32_t j = 0; j < value.count; ++j) merge_from(doc->links[value.first + j]);
      } else {
        return bad_merge();
      }
    }
    // The mapping may now have fewer or more slots than before; FinishCollection takes its count
    // from pending, so it must run after this.
    pending.resize(start);
    pending.insert(pending.end(), entries.begin(), entries.end());
    return OkStatus();
  }

  // Reads the events of one document after its DOCUMENT-START event.
  Status BuildDocument() {
    for (;;) {
      Event event;
      if (!yaml_parser_parse(&parser, event.get())) return ParserError();
      yaml_event_t& e = *event;
      switch (e.type) {
        case YAML_DOCUMENT_END_EVENT:
          return OkStatus();
        case YAML_SCALAR_EVENT: {
          const yaml_char_t* tag = e.data.scalar.tag;
          // The tag is charged at its long form: the scalar x tagged !!str costs 1 + 21 = 22
          // bytes.
          TOVRA_TRY(Spend(e.data.scalar.length + (tag == nullptr ? 0 : std::strlen(reinterpret_cast<const char*>(tag))),
                          e.start_mark));
          std::uint32_t index = AddNode(Kind::kScalar, e.start_mark);
          NodeData& n = doc->nodes[index];
          n.text = doc->arena.Copy(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
          n.tag = ShortTag(e.data.scalar.tag, doc->arena);
          n.style = StyleOf(e.data.scalar.style);
          Complete(index, e.data.scalar.anchor);
          break;
        }
        case YAML_ALIAS_EVENT: {
          // A collection's anchor is registered when it closes, so an alias inside it cannot point
          // back to it and links never form a cycle.
          auto it = anchors.find(reinterpret_cast<const char*>(e.data.alias.anchor));
          if (it == anchors.end()) {
            return MakeError(static_cast<int>(e.start_mark.line + 1),
                             "unknown anchor '" + std::string(reinterpret_cast<const char*>(e.data.alias.anchor)) +
                                 "' referenced");
          }
          // Charges the full expanded size at each use: three aliases to a node of weight 5 add
          // 15. Aliases nested in aliased collections are already part of that weight, so repeated
          // doubling is caught without being expanded.
          alias_total += doc->nodes[it->second].weight;
          if (alias_total > kMaxAliasExpansion) {
            return MakeError(static_cast<int>(e.start_mark.line + 1), "document contains excessive aliasing");
          }
          Place(it->second);
          break;
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
          bool seq = e.type == YAML_SEQUENCE_START_EVENT;
          // Stops a deep document on the way in, before frames grows further; FinishCollection
          // sees the depth only as collections close.
          if (frames.size() >= static_cast<std::size_t>(kMaxDepth)) {
            return MakeError(static_cast<int>(e.start_mark.line + 1),
                             "document is nested more than " + std::to_string(kMaxDepth) + " levels deep");
          }
          const yaml_char_t* tag = seq ? e.data.sequence_start.tag : e.data.mapping_start.tag;
          TOVRA_TRY(Spend(tag == nullptr ? 0 : std::strlen(reinterpret_cast<const char*>(tag)), e.start_mark));
          std::uint32_t index = AddNode(seq ? Kind::kSequence : Kind::kMapping, e.start_mark);
          const yaml_char_t* anchor = seq ? e.data.sequence_start.anchor : e.data.mapping_start.anchor;
          doc->nodes[index].tag = ShortTag(tag, doc->arena);
          Frame frame{index, pending.size(), {}};
          if (anchor != nullptr) frame.anchor = reinterpret_cast<const char*>(anchor);
          frames.push_back(std::move(frame));
          break;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
          Frame frame = std::move(frames.back());
          frames.pop_back();
          // Settling comes first because the weight, height and count must describe the entries
          // that remain. libyaml supplies an empty scalar for a missing key or value, so the slots
          // come in pairs.
          if (e.type == YAML_MAPPING_END_EVENT) TOVRA_TRY(SettleMapping(frame.pending_start));
          TOVRA_TRY(FinishCollection(frame.node, frame.pending_start));
          if (!frame.anchor.empty()) anchors[frame.anchor] = frame.node;
          Place(frame.node);
          break;
        }
        default:
          break;
      }
    }
  }

  // Returns the next document, or an empty optional at the end of the stream. After an error done
  // stays set, so further calls report the end and not the same error again.
  Result<std::optional<Document>> Next() {
    if (done) return std::optional<Document>();
    if (!parser_ok) {
      done = true;
      return MakeError(0, "out of memory");
    }
    for (;;) {
      Event event;
      if (!yaml_parser_parse(&parser, event.get())) {
        done = true;
        return ParserError();
      }
      yaml_event_t& e = *event;
      if (e.type == YAML_STREAM_END_EVENT || e.type == YAML_NO_EVENT) {
        done = true;
        return std::optional<Document>();
      }
      if (e.type != YAML_DOCUMENT_START_EVENT) continue;
      // A %YAML 1.1 directive passes this check, while 1.2 or 2.0 ends the stream with an error.
      if (const yaml_version_directive_t* v = e.data.document_start.version_directive;
          v != nullptr && (v->major != 1 || v->minor > 1)) {
        done = true;
        return MakeError(static_cast<int>(e.start_mark.line + 1), "found incompatible YAML document");
      }
      doc = std::make_unique<DocumentData>();
      // About one node per 16 bytes of typical block YAML; capped so that a
      // huge text does not reserve ahead of what it holds.
      std::size_t guess = std::min<std::size_t>(text.size() / 16 + 8, 16384);
      doc->nodes.reserve(guess);
      doc->links.reserve(guess);
      frames.clear();
      pending.clear();
      anchors.clear();
      alias_total = 0;
      text_total = 0;
      // The placeholder root of a document without content.
      doc->nodes.push_back(NodeData{});
      doc->nodes[0].line = static_cast<std::uint32_t>(e.start_mark.line + 1);
      doc->nodes[0].column = 1;
      if (Status st = BuildDocument(); !st.ok()) {
        done = true;
        doc.reset();
        return st.error();
      }
      return std::optional<Document>(Document(std::move(doc)));
    }
  }
};

Stream::Stream(std::string_view text, ParseOptions options) : impl_(std::make_unique<Impl>(text, options)) {}
Stream::~Stream() = default;

Result<std::optional<Document>> Stream::Next() { return impl_->Next(); }

// Reads no further than the first document, so errors in later ones go unreported. A stream
// without documents gives the default Document, whose root is null.
Result<Document> Parse(std::string_view text, ParseOptions options) {
  Stream stream(text, options);
  Result<std::optional<Document>> next = stream.Next();
  if (!next.ok()) return next.error();
  if (!next->has_value()) return Document();
  return std::move(**next);
}

// An error in any document discards those already read; the caller gets the full list or the
// error.
Result<std::vector<Document>> ParseAll(std::string_view text, ParseOptions options) {
  Stream stream(text, options);
  std::vector<Document> out;
  for (;;) {
    Result<std::optional<Document>> next = stream.Next();
    if (!next.ok()) return next.error();
    if (!next->has_value()) return out;
    out.push_back(std::move(**next));
  }
}

// Document

Document::Document() : data_(std::make_unique<DocumentData>()) {
  // A default NodeData is a plain, untagged scalar with empty text, so is_null() holds for the
  // root.
  data_->nodes.push_back(NodeData{});
  data_->nodes[0].line = 1;
  data_->nodes[0].column = 1;
}
Document::Document(std::unique_ptr<DocumentData> data) : data_(std::move(data)) {}
Document::Document(Document&&) noexcept = default;
// Moving hands over the heap data without relocating it, so existing Nodes stay valid and now
// depend on the new owner. Nodes of a document that is assigned over lose their data.
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Node Document::root() const { return Node(data_.get(), data_->root); }

// Node

namespace {
const NodeData& Data(const DocumentData* doc, std::uint32_t index) { return doc->nodes[index]; }
}  // namespace

Kind Node::kind() const { return Data(doc_, index_).kind; }
std::string_view Node::text() const { return Data(doc_, index_).text; }
Style Node::style() const { return Data(doc_, index_).style; }
std::string_view Node::tag() const { return Data(doc_, index_).tag; }
int Node::line() const { return static_cast<int>(Data(doc_, index_).line); }
int Node::column() const { return static_cast<int>(Data(doc_, index_).column); }
// Saturates at the 32-bit maximum although the return type is wider.
std::uint64_t Node::expanded_size() const { return Data(doc_, index_).weight; }

// The tag !!null makes a scalar null whatever its text. Otherwise it must be plain and untagged: ~
// is null, but "~" in quotes and an empty text tagged !!str are not.
bool Node::is_null() const {
  const NodeData& n = Data(doc_, index_);
  if (n.kind != Kind::kScalar) return false;
  if (n.tag == "!!null") return true;
  return n.tag.empty() && n.style == Style::kPlain && IsNullText(n.text);
}

std::size_t Node::size() const {
  const NodeData& n = Data(doc_, index_);
  return n.kind == Kind::kScalar ? 0 : n.count;
}

// For sequences, with i below size(); neither is checked here. On a mapping the same arithmetic
// would land on key and value slots alternately.
Node Node::item(std::size_t i) const {
  const NodeData& n = Data(doc_, index_);
  return Node(doc_, doc_->links[n.first + i]);
}

// For mappings, with i below size(): entry 2 of a mapping whose first is 10 has its key in link 14
// and its value in link 15.
Node Node::key(std::size_t i) const {
  const NodeData& n = Data(doc_, index_);
  return Node(doc_, doc_->links[n.first + 2 * i]);
}

Node Node::value(std::size_t i) const {
  const NodeData& n = Data(doc_, index_);
  return Node(doc_, doc_->links[n.first + 2 * i + 1]);
}

// Scans the entries in order and matches the key's text, ignoring its style and tag. If repeated
// keys were kept, the first one is found. A key with a null value still returns a Node, unlike a
// missing key or a node that is not a mapping.
std::optional<Node> Node::Find(std::string_view key) const {
  const NodeData& n = Data(doc_, index_);
  if (n.kind != Kind::kMapping) return std::nullopt;
  for (std::uint32_t e = 0; e < n.count; ++e) {
    if (doc_->nodes[doc_->links[n.first + 2 * e]].text == key) return Node(doc_, doc_->links[n.first + 2 * e + 1]);
  }
  return std::nullopt;
}

}  // namespace tovra::yaml
