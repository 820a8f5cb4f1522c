/*
 * Lays an override over the main file: both texts are read into generic JSON maps, merged
 * recursively and written back as YAML for the normal reader.
 */
#include "pkg/tovraspec/override.h"

#include "internal/yaml/generic.h"
#include "internal/yaml/node.h"
#include "internal/yaml/record.h"
#include "internal/yaml/write.h"
#include "pkg/tovraspec/problems.h"

namespace tovra::spec {
namespace {

// The generic map of a document; an empty document or one of comments only
// gives an empty map.
Result<nlohmann::json> readMap(std::string_view text) {
  TOVRA_ASSIGN_OR_RETURN(yaml::Document doc, yaml::Parse(text));
  yaml::Node root = doc.root();
  if (root.is_null()) return nlohmann::json::object();
  if (!root.is_mapping()) return yaml::Decoder(yaml::Mode::kLenient).ExpectedMapping(root);
  return yaml::ToJSON(root);
}

}  // namespace

// A base that is not a mapping counts as empty, and an over that is not one changes nothing.
nlohmann::json mergeMaps(const nlohmann::json& base, const nlohmann::json& over) {
  nlohmann::json out = base.is_object() ? base : nlohmann::json::object();
  if (!over.is_object()) return out;
  for (const auto& [key, value] : over.items()) {
    if (value.is_null()) {
      out.erase(key);
      continue;
    }
    nlohmann::json next = value;
    if (value.is_object()) {
      auto it = out.find(key);
      // Only two mappings are merged: {port: 80} and {replicas: 2} keep both keys. A list or
      // scalar in base is replaced whole.
      if (it != out.end() && it->is_object()) next = mergeMaps(*it, value);
    }
    out[key].swap(next);
  }
  return out;
}

Result<std::string> Merge(std::string_view main, std::string_view override) {
  nlohmann::json base = nlohmann::json::object();
  if (!main.empty()) {
    Result<nlohmann::json> read = readMap(main);
    // The prefix tells the user which of the two texts is broken; main is read first, so its error
    // wins.
    if (!read.ok()) return read.error().wrap(std::string(kMainFile) + ": ");
    base = std::move(read).value();
  }
  Result<nlohmann::json> over = readMap(override);
  if (!over.ok()) return over.error().wrap("the override: ");
  return yaml::Write(mergeMaps(base, *over));
}

}  // namespace tovra::spec
