/*
 * Turns a parsed YAML node into a JSON value by walking it depth first. ReadJSON parses the text
 * and hands the root to ToJSON, which calls itself for items and values; the first error ends the
 * whole walk. Texts are copied into the result, so it does not depend on the document afterwards.
 */
#include "internal/yaml/generic.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "internal/yaml/scalar.h"

namespace tovra::yaml {

Result<nlohmann::json> ToJSON(Node node) {
  switch (node.kind()) {
    case Kind::kScalar: {
      TOVRA_ASSIGN_OR_RETURN(ScalarValue v, Resolve(node));
      switch (v.type) {
        case ScalarType::kNull:
          return nlohmann::json();
        case ScalarType::kBool:
          return nlohmann::json(v.boolean);
        case ScalarType::kInt:
        case ScalarType::kUint:
        case ScalarType::kFloat:
          // Integers take this path too, so those beyond 2^53 may be rounded. An infinite or NaN
          // value keeps its spelling, such as ".inf".
          if (!std::isfinite(v.float_value)) return nlohmann::json(std::string(node.text()));
          return nlohmann::json(v.float_value);
        case ScalarType::kString:
          return nlohmann::json(std::string(v.text));
        case ScalarType::kBinary:
          return nlohmann::json(std::move(v.decoded));
      }
      return nlohmann::json();
    }
    case Kind::kSequence: {
      // Starting from an explicit array keeps an empty sequence as [] instead of null; the mapping
      // below does the same for {}.
      nlohmann::json out = nlohmann::json::array();
      out.get_ref<nlohmann::json::array_t&>().reserve(node.size());
      for (std::size_t i = 0; i < node.size(); ++i) {
        TOVRA_ASSIGN_OR_RETURN(nlohmann::json item, ToJSON(node.item(i)));
        out.push_back(std::move(item));
      }
      return out;
    }
    case Kind::kMapping: {
      nlohmann::json out = nlohmann::json::object();
      auto& object = out.get_ref<nlohmann::json::object_t&>();
      for (std::size_t i = 0; i < node.size(); ++i) {
        TOVRA_ASSIGN_OR_RETURN(nlohmann::json value, ToJSON(node.value(i)));
        // A repeated key that the parser let through takes its last value: "a: 1", "a: 3", "a: 4"
        // gives 4.
        object.insert_or_assign(std::string(node.key(i).text()), std::move(value));
      }
      return out;
    }
  }
  return nlohmann::json();
}

Result<nlohmann::json> ReadJSON(std::string_view text, ParseOptions options) {
  TOVRA_ASSIGN_OR_RETURN(Document doc, Parse(text, options));
  return ToJSON(doc.root());
}

}  // namespace tovra::yaml
