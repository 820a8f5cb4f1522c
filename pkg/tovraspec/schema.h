// A JSON Schema (draft-07, the version YAML language servers read) of the
// main file tovra/tovra.yaml, for editors: completion, descriptions on hover
// and the simple checks while typing. tovra validate stays the judge: the
// schema never refuses a value that validate takes, apart from a key written
// out with the empty value that leaving it out means (mode: "", port: 0).
//
// The shape comes from the records the strict reading uses (their static
// YamlFields()): every key, its type, integer ranges from the C++ types,
// records closed to other keys. What the types cannot tell (descriptions,
// enumerations, patterns, ranges of the rules) comes from one table of facts
// keyed by "Record.key", or "Record" for a record itself.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tovra::spec {

struct SchemaFact {
  std::string_view key;          // "Service.port", or "Service" for the record
  std::string_view description;  // English
  // JSON merged over the schema made from the type (RFC 7386 merge patch:
  // a null removes a member), such as {"minimum": 1, "maximum": 65535}.
  std::string_view patch;
  // A limit of the rules stands in the description and the patch as a
  // {placeholder} that SchemaLimits fills: {"maximum": {portMax}}.
};

std::span<const SchemaFact> SchemaFacts();

// The rules' limits under the placeholders of the facts.
std::map<std::string, std::string> SchemaLimits();

// The schema of tovra/tovra.yaml.
nlohmann::ordered_json MainFileSchema();

// Every key the schema describes, "Record" and "Record.key", in the order
// they are walked; each must have a fact with a description.
std::vector<std::string> SchemaKeys();

}  // namespace tovra::spec
