// Checking JSON documents against a JSON Schema with python3-jsonschema
// (Debian's package; scripts/setup --tests installs it), through
// testdata/jsonschema/check.py.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovra::testutil {

// The verdict on each document by name: "ok", or the failed keywords with
// their places, "additionalProperties@services/api;type@version". The schema
// is checked against its meta-schema first: a test failure when it does not
// pass, and then no verdicts.
std::map<std::string, std::string> CheckJSONSchema(const nlohmann::ordered_json& schema,
                                                   const std::map<std::string, nlohmann::json>& documents);

// The schema file under the repository's testdata/jsonschema folder.
nlohmann::ordered_json ReadTestSchema(const std::string& name);

}  // namespace tovra::testutil
