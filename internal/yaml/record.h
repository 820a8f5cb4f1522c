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
//       return tovra::yaml::Record("Definition",  // named in messages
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
// key the record does not define, a key written twice in one mapping, a
// value that cannot become the field's type, and a syntax error:
//   yaml: line 3: field service not found in type Spec
//   yaml: line 4: key "api" already set in map
//   yaml: line 2: cannot unmarshal !!str `two` into int32
//   yaml: line 1: did not find expected ',' or ']'
// Lenient mode ignores keys the record does not define and lets the last of
// repeated keys stand; a value of the wrong type still fails the reading, so
// that a caller can pass the document over.
#pragma once

#include <concepts>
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

// The reading's mode and the conversions of single values; custom FromYaml
// hooks use it to read their parts and to fail in the common wording.
class Decoder {
 public:
  explicit Decoder(Mode mode) : mode_(mode) {}
  Mode mode() const { return mode_; }
  bool strict() const { return mode_ == Mode::kStrict; }

  // Each leaves out unchanged for a null node.
  Status String(Node node, std::string& out) const;
  Status Bool(Node node, bool& out) const;
  // type names the target in messages; called only on failure.
  using TypeNameFn = std::string (*)();
  Status Int(Node node, std::int64_t min, std::int64_t max, TypeNameFn type, std::int64_t& out) const;
  Status Uint(Node node, std::uint64_t max, TypeNameFn type, std::uint64_t& out) const;
  Status Float(Node node, TypeNameFn type, double& out) const;
  Status Generic(Node node, nlohmann::json& out) const;

  // "cannot unmarshal !!str `abc` into int32" at the node's line.
  Error Mismatch(Node node, std::string_view type) const;
  // "field x not found in type Spec" at the key's line.
  Error UnknownField(Node key, std::string_view record) const;

 private:
  Mode mode_;
};

template <class T>
concept HasYamlFields = requires { T::YamlFields(); };

template <class T>
concept HasFromYaml = requires(T& t, Node n, const Decoder& d) {
  { t.FromYaml(n, d) } -> std::same_as<Status>;
};

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};
}  // namespace detail

// The name of T in messages: string, bool, int32, uint64, float64, []T,
// map[string]T, the record's name, any (generic), value (custom).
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

template <class T>
Status DecodeRecord(Node node, T& out, const Decoder& decoder) {
  static const auto def = T::YamlFields();
  if (node.is_null()) return OkStatus();
  if (!node.is_mapping()) return decoder.Mismatch(node, def.name);
  for (std::size_t i = 0; i < node.size(); ++i) {
    Node key = node.key(i);
    std::string_view k = key.text();
    bool found = false;
    Status status;
    std::apply(
        [&](const auto&... f) {
          (void)((f.key == k ? (found = true, status = Decode(node.value(i), out.*(f.member), decoder), true)
                             : false) ||
                 ...);
        },
        def.fields);
    if (!found) {
      if (decoder.strict()) return decoder.UnknownField(key, def.name);
      continue;
    }
    if (!status.ok()) return status;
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
    TOVRA_TRY(decoder.Int(node, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &TypeName<T>, v));
    out = static_cast<T>(v);
    return OkStatus();
  } else if constexpr (std::is_integral_v<T>) {
    std::uint64_t v = out;
    TOVRA_TRY(decoder.Uint(node, std::numeric_limits<T>::max(), &TypeName<T>, v));
    out = static_cast<T>(v);
    return OkStatus();
  } else if constexpr (std::is_floating_point_v<T>) {
    double v = out;
    TOVRA_TRY(decoder.Float(node, &TypeName<T>, v));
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
    if (!node.is_sequence()) return decoder.Mismatch(node, TypeName<T>());
    out.clear();
    out.reserve(node.size());
    for (std::size_t i = 0; i < node.size(); ++i) {
      typename T::value_type item{};
      TOVRA_TRY(Decode(node.item(i), item, decoder));
      out.push_back(std::move(item));
    }
    return OkStatus();
  } else if constexpr (detail::IsStringMap<T>::value) {
    if (node.is_null()) {
      out.clear();
      return OkStatus();
    }
    if (!node.is_mapping()) return decoder.Mismatch(node, TypeName<T>());
    out.clear();
    for (std::size_t i = 0; i < node.size(); ++i) {
      typename T::mapped_type value{};
      TOVRA_TRY(Decode(node.value(i), value, decoder));
      out.insert_or_assign(std::string(node.key(i).text()), std::move(value));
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
  Result<Document> doc = Parse(text, ParseOptions{.refuse_duplicate_keys = mode == Mode::kStrict});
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

}  // namespace tovra::yaml
