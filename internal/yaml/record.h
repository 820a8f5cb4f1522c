// Reading YAML onto C++ records by their keys.
//
// A record declares its keys with a static YamlFields():
//
//   struct Definition {
//     std::string path;
//     std::vector<std::string> values;
//     std::optional<Storage> storage;
//     static auto YamlFields() {
//       using tovra::yaml::Field;
//       return tovra::yaml::Record("Definition",  // named for tools
//                                  Field("path", &Definition::path),
//                                  Field("values", &Definition::values),
//                                  Field("storage", &Definition::storage));
//     }
//   };
//   Result<Definition> d = tovra::yaml::ReadStrict<Definition>(text);
//
// Field types: std::string, bool, every integer type, float and double,
// records, std::vector<T>, std::map<std::string, T>, std::optional<T>,
// nlohmann::json (the generic tree of the value, for free-form content), and
// any type with a member `Status FromYaml(Node, const Decoder&)`.
//
// Values follow YAML 1.1 typing (scalar.h): a string field takes text only
// (`port: "8080"` into an int fails, `name: 1.0` into a string fails), a bool
// field takes yes/no/on/off/true/false, an integer field takes integers in
// its range and floats with a whole value. A null value leaves a field as it
// was, except that it empties an optional, a vector or a map. Absent keys
// leave fields as they were.
//
// Strict mode fails the whole reading with one error naming the line on a
// key the record does not define, a key written twice in one mapping (in a
// record or a map), a value that cannot become the field's type, and a
// syntax error, in words a person reads:
//   yaml: line 3: unknown key "servces"; did you mean "services"?
//   yaml: line 4: "api" is set twice; the first is on line 2
//   yaml: line 2: expected a whole number, got "two"
//   yaml: line 1: did not find expected ',' or ']'
// Lenient mode ignores keys the record does not define and lets the last of
// repeated keys stand; a value of the wrong type still fails the reading, so
// that a caller can pass the document over.
//
// A collecting reading (ReadCollecting) is strict but goes on past each of
// these but a syntax error: each becomes a Finding at its field path and
// line, a field that failed keeps what it held (it counts as absent), a list
// item or map entry that failed is left out, and of repeated keys the first
// stands.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/base/result.h"
#include "internal/base/traits.h"
#include "internal/yaml/issue.h"
#include "internal/yaml/node.h"

namespace tovra::yaml {

enum class Mode { kStrict, kLenient };

template <class T, class M>
struct FieldDef {
  std::string_view key;
  M T::*member;
};

template <class T, class M>
constexpr FieldDef<T, M> Field(std::string_view key, M T::*member) {
  return {key, member};
}

template <class T, class... Ms>
struct RecordDef {
  std::string_view name;
  std::tuple<FieldDef<T, Ms>...> fields;
};

template <class T, class... Ms>
constexpr RecordDef<T, Ms...> Record(std::string_view name, FieldDef<T, Ms>... fields) {
  return {name, {fields...}};
}

// One thing wrong with a document that a collecting reading went past: an
// issue (issue.h) with the values of its placeholders, or a FromYaml hook's
// refusal (Decoder::Refuse). Keys and values in params are already quoted
// (ShowValue).
struct Finding {
  Issue issue = Issue::kRefused;
  std::map<std::string, std::string> params;
  std::string field;    // "services.api.port", "definitions[0].path"; "" for the document
  int line = 0;         // 1-based line of the field's key or item; 0 for the document
  std::string message;  // the English text
  Error refusal;        // a hook's refusal as the hook made it, its detail for the hook's caller
};

// A value as findings show it: double-quoted with escapes (format::Quote),
// cut after 40 characters.
std::string ShowValue(std::string_view text);

// The path of key inside the field path (dotted: "services" then "api"
// gives "services.api"), and of the item at index ("definitions[0]"). A key
// longer than 128 bytes is cut, so that paths stay short whatever a document
// holds.
std::string JoinKey(std::string_view path, std::string_view key);
std::string JoinItem(std::string_view path, std::size_t index);

// Where a collecting reading puts what it finds, and where in the document
// it is. Keeps the first limit findings and only counts the rest.
class Collector {
 public:
  explicit Collector(std::size_t limit) : limit_(limit) {}

  std::vector<Finding>& findings() { return findings_; }
  std::size_t cut() const { return cut_; }

  void Add(Finding finding);

 private:
  friend class Decoder;
  std::vector<Finding> findings_;
  std::size_t limit_;
  std::size_t cut_ = 0;
  std::string path_;  // field path of the entry being read
  int line_ = 0;      // line of its key or item
};

// The reading's mode and the conversions of single values; custom FromYaml
// hooks use it to read their parts and to fail in the common wording.
class Decoder {
 public:
  explicit Decoder(Mode mode, Collector* collector = nullptr) : mode_(mode), collector_(collector) {}
  Mode mode() const { return mode_; }
  bool strict() const { return mode_ == Mode::kStrict; }
  bool collecting() const { return collector_ != nullptr; }

  // Each leaves out unchanged for a null node.
  Status String(Node node, std::string& out) const;
  Status Bool(Node node, bool& out) const;
  Status Int(Node node, std::int64_t min, std::int64_t max, std::int64_t& out) const;
  Status Uint(Node node, std::uint64_t max, std::uint64_t& out) const;
  Status Float(Node node, double& out) const;
  // Not lenient: repeated keys anywhere inside are refused (the first stands).
  Status Generic(Node node, nlohmann::json& out) const;

  // The errors of a node that is not what the field wants, at its line.
  Error ExpectedMapping(Node node) const;
  Error ExpectedList(Node node) const;
  // For a list or mapping where one value belongs.
  Error ExpectedSingleValue(Node node) const;
  // A hook's own refusal at node's line: its message and whatever detail
  // the hook's caller reads from a collected Finding's refusal.
  Error Refuse(Node node, Error refusal) const;

  // Record and map readers' part: the line of the first of each repeated
  // key of mapping, by entry (0 for the first and for keys written once);
  // empty when no key is repeated or the reading is lenient.
  std::vector<int> RepeatedKeys(Node mapping) const;
  // A repeated key, and a key the record (whose keys are known) does not
  // define: the error in strict mode, a finding when collecting.
  Status Repeated(Node key, int first) const;
  Status Unknown(Node key, const std::vector<std::string_view>& known) const;

  // While a Scope lives, a collecting reading is at the given entry.
  class Scope {
   public:
    Scope(const Decoder& decoder, std::string_view key, int line);
    Scope(const Decoder& decoder, std::size_t index, int line);
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope();

   private:
    Collector* collector_;
    std::size_t size_ = 0;  // the path's length before
    int line_ = 0;
  };
  // Turns the error of the entry being read into a finding.
  void Collect(const Error& error) const;

 private:
  Mode mode_;
  Collector* collector_;
};

template <class T>
concept HasYamlFields = requires { T::YamlFields(); };

template <class T>
concept HasFromYaml = requires(T& t, Node n, const Decoder& d) {
  { t.FromYaml(n, d) } -> std::same_as<Status>;
};

namespace detail {
using tovra::IsOptional;
using tovra::IsStringMap;
using tovra::IsVector;
}  // namespace detail

// The reader's name of T: string, bool, int32, uint64, float64, []T,
// map[string]T, the record's name, any (generic), value (custom). For tools
// that describe records; findings never show it.
template <class T>
std::string TypeName() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<T>) {
    return std::string(std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  } else if constexpr (std::is_floating_point_v<T>) {
    return sizeof(T) == 4 ? "float32" : "float64";
  } else if constexpr (detail::IsOptional<T>::value) {
    return TypeName<typename T::value_type>();
  } else if constexpr (detail::IsVector<T>::value) {
    return "[]" + TypeName<typename T::value_type>();
  } else if constexpr (detail::IsStringMap<T>::value) {
    return "map[string]" + TypeName<typename T::mapped_type>();
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return "any";
  } else if constexpr (HasYamlFields<T>) {
    return std::string(T::YamlFields().name);
  } else {
    return "value";
  }
}

template <class T>
Status Decode(Node node, T& out, const Decoder& decoder);

namespace detail {

// Reads one entry (a record's field, a map's value, a list's item) at the
// part key (or index) of the path. When collecting, a failure becomes a
// finding there and out keeps what it held; the error still tells a list or
// map to leave the entry out.
template <class T, class Part>
Status DecodeEntry(Node node, T& out, const Decoder& decoder, const Part& part, int line) {
  if (!decoder.collecting()) return Decode(node, out, decoder);
  Decoder::Scope scope(decoder, part, line);
  T read = out;
  Status status = Decode(node, read, decoder);
  if (!status.ok()) {
    decoder.Collect(status.error());
    return status;
  }
  out = std::move(read);
  return OkStatus();
}

template <class T>
Status DecodeRecord(Node node, T& out, const Decoder& decoder) {
  static const auto def = T::YamlFields();
  if (node.is_null()) return OkStatus();
  if (!node.is_mapping()) return decoder.ExpectedMapping(node);
  const std::vector<int> repeated = decoder.RepeatedKeys(node);
  for (std::size_t i = 0; i < node.size(); ++i) {
    Node key = node.key(i);
    if (!repeated.empty() && repeated[i] > 0) {
      TOVRA_TRY(decoder.Repeated(key, repeated[i]));
      continue;
    }
    std::string_view k = key.text();
    bool found = false;
    Status status;
    std::apply(
        [&](const auto&... f) {
          (void)((f.key == k ? (found = true,
                                status = DecodeEntry(node.value(i), out.*(f.member), decoder, k, key.line()), true)
                             : false) ||
                 ...);
        },
        def.fields);
    if (!found) {
      if (!decoder.strict()) continue;
      static const std::vector<std::string_view> known =
          std::apply([](const auto&... f) { return std::vector<std::string_view>{f.key...}; }, def.fields);
      TOVRA_TRY(decoder.Unknown(key, known));
      continue;
    }
    if (!status.ok() && !decoder.collecting()) return status;
  }
  return OkStatus();
}

}  // namespace detail

// Reads node into out.
template <class T>
Status Decode(Node node, T& out, const Decoder& decoder) {
  if constexpr (std::is_same_v<T, std::string>) {
    return decoder.String(node, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return decoder.Bool(node, out);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    std::int64_t v = out;
    TOVRA_TRY(decoder.Int(node, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), v));
    out = static_cast<T>(v);
    return OkStatus();
  } else if constexpr (std::is_integral_v<T>) {
    std::uint64_t v = out;
    TOVRA_TRY(decoder.Uint(node, std::numeric_limits<T>::max(), v));
    out = static_cast<T>(v);
    return OkStatus();
  } else if constexpr (std::is_floating_point_v<T>) {
    double v = out;
    TOVRA_TRY(decoder.Float(node, v));
    out = static_cast<T>(v);
    return OkStatus();
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return decoder.Generic(node, out);
  } else if constexpr (detail::IsOptional<T>::value) {
    if (node.is_null()) {
      out.reset();
      return OkStatus();
    }
    if (!out.has_value()) out.emplace();
    return Decode(node, *out, decoder);
  } else if constexpr (detail::IsVector<T>::value) {
    if (node.is_null()) {
      out.clear();
      return OkStatus();
    }
    if (!node.is_sequence()) return decoder.ExpectedList(node);
    out.clear();
    out.reserve(node.size());
    for (std::size_t i = 0; i < node.size(); ++i) {
      typename T::value_type item{};
      Status status = detail::DecodeEntry(node.item(i), item, decoder, i, node.item(i).line());
      if (status.ok()) {
        out.push_back(std::move(item));
      } else if (!decoder.collecting()) {
        return status;
      }
    }
    return OkStatus();
  } else if constexpr (detail::IsStringMap<T>::value) {
    if (node.is_null()) {
      out.clear();
      return OkStatus();
    }
    if (!node.is_mapping()) return decoder.ExpectedMapping(node);
    out.clear();
    const std::vector<int> repeated = decoder.RepeatedKeys(node);
    for (std::size_t i = 0; i < node.size(); ++i) {
      Node key = node.key(i);
      if (!repeated.empty() && repeated[i] > 0) {
        TOVRA_TRY(decoder.Repeated(key, repeated[i]));
        continue;
      }
      typename T::mapped_type value{};
      Status status = detail::DecodeEntry(node.value(i), value, decoder, key.text(), key.line());
      if (status.ok()) {
        out.insert_or_assign(std::string(key.text()), std::move(value));
      } else if (!decoder.collecting()) {
        return status;
      }
    }
    return OkStatus();
  } else if constexpr (HasYamlFields<T>) {
    return detail::DecodeRecord(node, out, decoder);
  } else if constexpr (HasFromYaml<T>) {
    return out.FromYaml(node, decoder);
  } else {
    static_assert(sizeof(T) == 0, "this type cannot be read from YAML: give it YamlFields() or FromYaml()");
  }
}

// Reads the first document of text onto a T (a value-initialised T for an
// empty text). Strict mode also refuses keys written twice in one mapping.
template <class T>
Result<T> Read(std::string_view text, Mode mode) {
  Result<Document> doc = Parse(text, ParseOptions{.keep_repeated_keys = mode == Mode::kStrict});
  if (!doc.ok()) return doc.error();
  T out{};
  Status status = Decode(doc->root(), out, Decoder(mode));
  if (!status.ok()) return status.error();
  return out;
}

template <class T>
Result<T> ReadStrict(std::string_view text) {
  return Read<T>(text, Mode::kStrict);
}

template <class T>
Result<T> ReadLenient(std::string_view text) {
  return Read<T>(text, Mode::kLenient);
}

// The line of the key or item of each field path of the document under
// root, for placing findings made later on their lines. Of repeated keys
// the first counts. Only the first 12 levels and 20,000 entries are kept.
std::map<std::string, int> FieldLines(Node root);

// What a collecting reading gives: the record as far as it could be read,
// its findings (the first limit; cut counts the rest) and the lines of the
// document's fields.
template <class T>
struct Collected {
  T value{};
  std::vector<Finding> findings;
  std::size_t cut = 0;
  std::map<std::string, int> lines;
};

// Reads the first document of text strictly, collecting every unknown key,
// repeated key and wrong value as a finding. Fails only when the text is not
// YAML (a syntax error, a document past its budgets), with the error of
// Parse.
template <class T>
Result<Collected<T>> ReadCollecting(std::string_view text, std::size_t limit) {
  Result<Document> doc = Parse(text, ParseOptions{.keep_repeated_keys = true});
  if (!doc.ok()) return doc.error();
  Collected<T> out;
  Collector collector(limit);
  Decoder decoder(Mode::kStrict, &collector);
  if (Status status = Decode(doc->root(), out.value, decoder); !status.ok()) {
    // Only the document as a whole is left: it is not the record's mapping.
    decoder.Collect(status.error());
    out.value = T{};
  }
  out.findings = std::move(collector.findings());
  out.cut = collector.cut();
  out.lines = FieldLines(doc->root());
  return out;
}

}  // namespace tovra::yaml
