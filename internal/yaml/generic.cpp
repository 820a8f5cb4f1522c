#include "internal/yaml/generic.h"

#include <cmath>

#include "internal/yaml/scalar.h"

namespace tovra::yaml {

Result<nlohmann::json> ToJson(Node node) {
  switch (node.kind()) {
    case Kind::kScalar: {
      Result<ScalarValue> v = Resolve(node);
      if (!v.ok()) return v.error();
      switch (v->type) {
        case ScalarType::kNull:
          return nlohmann::json();
        case ScalarType::kBool:
          return nlohmann::json(v->boolean);
        case ScalarType::kInt:
        case ScalarType::kUint:
        case ScalarType::kFloat:
          if (!std::isfinite(v->float_value)) return nlohmann::json(std::string(node.text()));
          return nlohmann::json(v->float_value);
        case ScalarType::kString:
          return nlohmann::json(std::string(v->text));
        case ScalarType::kBinary:
          return nlohmann::json(std::move(v->decoded));
      }
      return nlohmann::json();
    }
    case Kind::kSequence: {
      nlohmann::json out = nlohmann::json::array();
      out.get_ref<nlohmann::json::array_t&>().reserve(node.size());
      for (std::size_t i = 0; i < node.size(); ++i) {
        Result<nlohmann::json> item = ToJson(node.item(i));
        if (!item.ok()) return item.error();
        out.push_back(std::move(*item));
      }
      return out;
    }
    case Kind::kMapping: {
      nlohmann::json out = nlohmann::json::object();
      auto& object = out.get_ref<nlohmann::json::object_t&>();
      for (std::size_t i = 0; i < node.size(); ++i) {
        Result<nlohmann::json> value = ToJson(node.value(i));
        if (!value.ok()) return value.error();
        object.insert_or_assign(std::string(node.key(i).text()), std::move(*value));
      }
      return out;
    }
  }
  return nlohmann::json();
}

Result<nlohmann::json> ReadJson(std::string_view text, ParseOptions options) {
  Result<Document> doc = Parse(text, options);
  if (!doc.ok()) return doc.error();
  return ToJson(doc->root());
}

}  // namespace tovra::yaml
