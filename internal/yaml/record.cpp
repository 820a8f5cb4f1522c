#include "internal/yaml/record.h"

#include <cmath>

#include "internal/yaml/generic.h"
#include "internal/yaml/scalar.h"

namespace tovra::yaml {
namespace {

std::string Shown(std::string_view text) {
  constexpr std::size_t kMax = 40;
  std::string out;
  for (char c : text.substr(0, kMax)) {
    if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += ' ';
    } else {
      out += c;
    }
  }
  if (text.size() > kMax) out += "...";
  return out;
}

std::string_view TagOf(const ScalarValue& v) {
  switch (v.type) {
    case ScalarType::kNull:
      return "!!null";
    case ScalarType::kBool:
      return "!!bool";
    case ScalarType::kInt:
    case ScalarType::kUint:
      return "!!int";
    case ScalarType::kFloat:
      return "!!float";
    case ScalarType::kBinary:
      return "!!binary";
    case ScalarType::kString:
      break;
  }
  return "!!str";
}

}  // namespace

Error Decoder::Mismatch(Node node, std::string_view type) const {
  std::string what;
  if (node.is_mapping()) {
    what = "!!map";
  } else if (node.is_sequence()) {
    what = "!!seq";
  } else {
    Result<ScalarValue> v = Resolve(node);
    what = std::string(v.ok() ? TagOf(*v) : "!!str") + " `" + Shown(node.text()) + "`";
  }
  return MakeError(node.line(), "cannot unmarshal " + what + " into " + std::string(type));
}

Error Decoder::UnknownField(Node key, std::string_view record) const {
  return MakeError(key.line(), "field " + Shown(key.text()) + " not found in type " + std::string(record));
}

Status Decoder::String(Node node, std::string& out) const {
  if (!node.is_scalar()) return Mismatch(node, "string");
  TOVRA_ASSIGN_OR_RETURN(ScalarValue v, Resolve(node));
  switch (v.type) {
    case ScalarType::kNull:
      return OkStatus();
    case ScalarType::kString:
    case ScalarType::kBinary:
      out.assign(v.string());
      return OkStatus();
    default:
      return Mismatch(node, "string");
  }
}

Status Decoder::Bool(Node node, bool& out) const {
  if (!node.is_scalar()) return Mismatch(node, "bool");
  TOVRA_ASSIGN_OR_RETURN(ScalarValue v, Resolve(node));
  if (v.type == ScalarType::kNull) return OkStatus();
  if (v.type != ScalarType::kBool) return Mismatch(node, "bool");
  out = v.boolean;
  return OkStatus();
}

Status Decoder::Int(Node node, std::int64_t min, std::int64_t max, TypeNameFn type, std::int64_t& out) const {
  if (!node.is_scalar()) return Mismatch(node, type());
  TOVRA_ASSIGN_OR_RETURN(ScalarValue v, Resolve(node));
  switch (v.type) {
    case ScalarType::kNull:
      return OkStatus();
    case ScalarType::kInt:
      if (v.int_value < min || v.int_value > max) break;
      out = v.int_value;
      return OkStatus();
    case ScalarType::kFloat: {
      // A whole float such as 8080.0 or 1e3 is taken; 2^63 itself is not.
      double f = v.float_value;
      if (std::trunc(f) != f || f < static_cast<double>(min) || f >= -static_cast<double>(std::numeric_limits<std::int64_t>::min()))
        break;
      auto i = static_cast<std::int64_t>(f);
      if (i < min || i > max) break;
      out = i;
      return OkStatus();
    }
    default:
      break;
  }
  return Mismatch(node, type());
}

Status Decoder::Uint(Node node, std::uint64_t max, TypeNameFn type, std::uint64_t& out) const {
  if (!node.is_scalar()) return Mismatch(node, type());
  TOVRA_ASSIGN_OR_RETURN(ScalarValue v, Resolve(node));
  switch (v.type) {
    case ScalarType::kNull:
      return OkStatus();
    case ScalarType::kInt:
      if (v.int_value < 0 || static_cast<std::uint64_t>(v.int_value) > max) break;
      out = static_cast<std::uint64_t>(v.int_value);
      return OkStatus();
    case ScalarType::kUint:
      if (v.uint_value > max) break;
      out = v.uint_value;
      return OkStatus();
    case ScalarType::kFloat: {
      double f = v.float_value;
      if (std::trunc(f) != f || f < 0 || f >= 18446744073709551616.0) break;
      auto u = static_cast<std::uint64_t>(f);
      if (u > max) break;
      out = u;
      return OkStatus();
    }
    default:
      break;
  }
  return Mismatch(node, type());
}

Status Decoder::Float(Node node, TypeNameFn type, double& out) const {
  if (!node.is_scalar()) return Mismatch(node, type());
  TOVRA_ASSIGN_OR_RETURN(ScalarValue v, Resolve(node));
  if (v.type == ScalarType::kNull) return OkStatus();
  if (!v.is_number()) return Mismatch(node, type());
  out = v.float_value;
  return OkStatus();
}

Status Decoder::Generic(Node node, nlohmann::json& out) const {
  TOVRA_ASSIGN_OR_RETURN(nlohmann::json v, ToJson(node));
  out = std::move(v);
  return OkStatus();
}

}  // namespace tovra::yaml
