/*
 * Holds the schema to three things at once: the table of facts, the record types and the verdicts
 * of ParseSpec. The first tests read the generated schema directly, checking that keys and facts
 * match one to one, that types and patches combine as expected and that limits equal the constants
 * of the rules. Two more walk the whole schema recursively, looking at patterns and at type
 * keywords wherever they stand. The last one runs real and faulty YAML through a JSON Schema
 * validator and through ParseSpec, and expects both to agree on each document.
 */
#include "pkg/tovraspec/schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "internal/testutil/core/jsonschema.h"
#include "internal/yaml/generic.h"
#include "pkg/i18n/fill.h"
#include "pkg/tovraspec/findings.h"
#include "pkg/tovraspec/spec.h"

namespace tovra::spec {
namespace {

// A file that cannot be opened records a failure and gives an empty string, so the test goes on
// and may report more failures that follow from it.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// YAML that cannot be read records a failure and gives a JSON null in place of the document, so
// the caller still has a value to store.
nlohmann::json asJSON(const std::string& yaml) {
  Result<nlohmann::json> json = yaml::ReadJSON(yaml);
  EXPECT_TRUE(json.ok()) << json.error().message();
  return json.ok() ? *json : nlohmann::json();
}

// The paths of the example and of the init drafts below are resolved from this folder.
const std::filesystem::path kRoot = std::filesystem::path(TOVRA_VECTORS).parent_path();

// A field added to the records without its description here fails; so does a
// fact about a key no record has.
TEST(SchemaTest, EveryKeyHasADescriptionAndEveryFactAKey) {
  const std::vector<std::string> keys = SchemaKeys();
  // A set, because the walk lists a record again each time it is reached.
  const std::set<std::string> walked(keys.begin(), keys.end());
  // One shallow key and one deep one, reached through resources and claims, show that the walk
  // went all the way down; the loops below would say little about a walk that stopped early.
  EXPECT_TRUE(walked.contains("Service.port"));
  EXPECT_TRUE(walked.contains("ResourceClaim.request"));
  std::set<std::string> described;
  for (const SchemaFact& fact : SchemaFacts()) {
    EXPECT_FALSE(fact.description.empty()) << fact.key;
    EXPECT_TRUE(walked.contains(std::string(fact.key))) << "no record has " << fact.key;
    // insert gives false in second for a key already there. findFact stops at the first match, so
    // a second row would go unnoticed in the schema.
    EXPECT_TRUE(described.insert(std::string(fact.key)).second) << fact.key << " is described twice";
    // Filled first, because a raw patch such as {"maximum": {portMax}} is not JSON.
    EXPECT_TRUE(nlohmann::json::accept(i18n::Fill(fact.patch, SchemaLimits()))) << fact.key;
    // A placeholder left after filling is a name that SchemaLimits does not have, such as a
    // misspelled one, and would be shown to the reader of the description.
    EXPECT_THAT(i18n::Placeholders(i18n::Fill(fact.description, SchemaLimits())), ::testing::IsEmpty()) << fact.key;
    EXPECT_THAT(i18n::Placeholders(i18n::Fill(fact.patch, SchemaLimits())), ::testing::IsEmpty()) << fact.key;
  }
  // The other direction: the loop above finds facts without a key, this one finds keys without a
  // fact.
  for (const std::string& key : keys) EXPECT_TRUE(described.contains(key)) << key << " has no description";
}

TEST(SchemaTest, ShapeComesFromTheTypes) {
  const nlohmann::ordered_json schema = MainFileSchema();
  EXPECT_EQ(schema["$schema"], "http://json-schema.org/draft-07/schema#");
  EXPECT_EQ(schema["type"], "object");
  EXPECT_EQ(schema["additionalProperties"], false);
  // This comes from the patch on "Spec", as the record types alone give no "required".
  EXPECT_EQ(schema["required"], nlohmann::ordered_json::array({"version"}));
  // Services are a map by name, so the schema of one service stands under "additionalProperties"
  // of the map; the same word inside that schema is the flag that closes the record.
  const auto& service = schema["properties"]["services"]["additionalProperties"];
  EXPECT_EQ(service["additionalProperties"], false);
  // Comparing the dumped text checks the order of the members as well as their values: the
  // description leads, and the patched bounds keep the places the integer type gave them.
  EXPECT_EQ(service["properties"]["port"].dump(),
            R"({"description":"The port the public URL reaches","type":"integer","minimum":1,"maximum":65535})");
  EXPECT_EQ(service["properties"]["public"]["type"], "boolean");
  // A list may be written as null, which empties it, so the type is a pair.
  EXPECT_EQ(service["properties"]["dependsOn"]["type"], nlohmann::ordered_json::array({"array", "null"}));
  // The values of the map are plain strings: null is accepted for the map as a whole, not for one
  // of its values.
  EXPECT_EQ(service["properties"]["build"]["properties"]["args"]["additionalProperties"]["type"], "string");
  // A quantity is text of its form or a number, one type at each level.
  const auto& quantity = service["properties"]["resources"]["properties"]["limits"]["additionalProperties"];
  // The outer level only chooses between the branches; each branch declares its own type, and the
  // pattern stands beside "string" in "then".
  EXPECT_FALSE(quantity.contains("type"));
  EXPECT_EQ(quantity["if"].dump(), R"({"type":"string"})");
  EXPECT_EQ(quantity["then"]["patternErrorMessage"], "Use a quantity such as 500m, 128Mi or 2");
  EXPECT_EQ(quantity["else"].dump(), R"({"type":"number"})");
  // The nulls in the patch have removed the bounds of the integer type, so only the enum limits
  // the value.
  EXPECT_EQ(schema["properties"]["version"].dump(),
            R"({"description":"The version of this file's format; must be 1","type":"integer","enum":[1]})");
}

// Each pattern comes with a message a person reads in place of the
// expression, under both names editors read.
// The schema's limits are the rules' own: a value at a limit passes both, one
// past it fails both.
TEST(SchemaTest, LimitsAreTheRulesOwn) {
  const nlohmann::ordered_json schema = MainFileSchema();
  const auto& services = schema["properties"]["services"];
  const auto& service = services["additionalProperties"]["properties"];
  // The first half compares numbers in the schema with the constants. The second half writes
  // documents around the same constants and reads them with ParseSpec, so a rule that used another
  // number would show up there.
  EXPECT_EQ(service["port"]["minimum"], kPortLimits.min);
  EXPECT_EQ(service["port"]["maximum"], kPortLimits.max);
  EXPECT_EQ(service["replicas"]["minimum"], kReplicasLimits.min);
  EXPECT_EQ(service["replicas"]["maximum"], kReplicasLimits.max);
  // The limits are filled into the prose too, not only into the bounds.
  EXPECT_EQ(service["replicas"]["description"], "How many copies run in an environment, " +
                                                    std::to_string(kReplicasLimits.min) + " to " +
                                                    std::to_string(kReplicasLimits.max));
  EXPECT_EQ(services["propertyNames"]["maxLength"], kMaxServiceName);
  const auto& profiles = schema["properties"]["profiles"];
  EXPECT_EQ(profiles["propertyNames"]["maxLength"], kMaxProfileName);
  // A service is named here as a list item rather than as a map key, so the same limit has to be
  // set in a second place.
  EXPECT_EQ(profiles["additionalProperties"]["properties"]["services"]["items"]["maxLength"], kMaxServiceName);

  // Collects the problems whose field begins with the given text, so findings about other parts of
  // the small documents do not count.
  const auto findingsAbout = [](const std::string& text, std::string_view field) {
    std::vector<std::string> out;
    for (const Problem& p : ParseSpec(text).problems) {
      if (p.field.starts_with(field)) out.push_back(p.Error());
    }
    return out;
  };
  // Names of exactly the greatest length; one more letter appended below makes them one too long.
  const std::string name(kMaxServiceName, 'a');
  const std::string profile(kMaxProfileName, 'p');
  const struct {
    std::string atLimit, pastLimit, field;
  } cases[] = {
      {"port: " + std::to_string(kPortLimits.max), "port: " + std::to_string(kPortLimits.max + 1), "services.a.port"},
      // 0 is no port at all.
      {"port: " + std::to_string(kPortLimits.min), "port: -1", "services.a.port"},
      {"replicas: " + std::to_string(kReplicasLimits.max), "replicas: " + std::to_string(kReplicasLimits.max + 1),
       "services.a.replicas"},
      {"replicas: " + std::to_string(kReplicasLimits.min), "replicas: " + std::to_string(kReplicasLimits.min - 1),
       "services.a.replicas"},
  };
  for (const auto& c : cases) {
    // Names the value past the limit, which also tells the cases apart when the value at the limit
    // is the one that fails.
    SCOPED_TRACE(c.pastLimit);
    const std::string head = "version: 1\nservices:\n  a: {public: true, ";
    EXPECT_THAT(findingsAbout(head + c.atLimit + "}\n", c.field), ::testing::IsEmpty());
    // Exactly one finding: a value past its limit is reported, and not twice.
    EXPECT_THAT(findingsAbout(head + c.pastLimit + "}\n", c.field), ::testing::SizeIs(1));
  }
  EXPECT_THAT(findingsAbout("version: 1\nservices:\n  " + name + ": {}\n", "services"), ::testing::IsEmpty());
  EXPECT_THAT(findingsAbout("version: 1\nservices:\n  " + name + "a: {}\n", "services"), ::testing::SizeIs(1));
  EXPECT_THAT(findingsAbout("version: 1\nprofiles:\n  " + profile + ": {services: [" + name + "]}\n", "profiles"),
              ::testing::IsEmpty());
  // Both the profile name and the service name in its list are one letter too long, and each gives
  // a finding of its own under "profiles".
  EXPECT_THAT(findingsAbout("version: 1\nprofiles:\n  " + profile + "p: {services: [" + name + "a]}\n", "profiles"),
              ::testing::SizeIs(2));
}

TEST(SchemaTest, EveryPatternHasAReadableMessage) {
  // Counted so that a schema without patterns, for which the walk would check nothing, does not
  // pass.
  int patterns = 0;
  // A std::function, because the lambda calls itself by this name; it is captured by reference and
  // has to outlive the walk.
  std::function<void(const nlohmann::ordered_json&, const std::string&)> walk = [&](const auto& schema,
                                                                                   const std::string& at) {
    if (schema.is_object()) {
      // The string check matters under "properties", where a field named "pattern" would hold a
      // schema instead of an expression.
      if (schema.contains("pattern") && schema["pattern"].is_string()) {
        ++patterns;
        // ASSERT leaves only this call of the lambda: the branch below this schema is skipped, and
        // the rest of the walk goes on.
        ASSERT_TRUE(schema.contains("patternErrorMessage")) << at;
        const std::string message = schema["patternErrorMessage"];
        EXPECT_TRUE(message.starts_with("Use ")) << at << ": " << message;
        // Each pattern in the table begins with '^', so one found in a message means the
        // expression itself is being shown.
        EXPECT_EQ(message.find('^'), std::string::npos) << at << ": " << message;
        EXPECT_EQ(schema["errorMessage"], message) << at;
      }
      for (const auto& [key, value] : schema.items()) walk(value, at + "/" + key);
    } else if (schema.is_array()) {
      for (const auto& item : schema) walk(item, at + "[]");
    }
  };
  const nlohmann::ordered_json schema = MainFileSchema();
  walk(schema, "");
  EXPECT_GE(patterns, 10);
  EXPECT_EQ(schema["properties"]["services"]["propertyNames"]["patternErrorMessage"],
            "Use lowercase letters, digits and dashes, neither first nor last a dash, such as payments-api");
}

// Strict validators (ajv's strict types) refuse a keyword of one type beside
// a list of several types, and one whose type is not declared beside it; a
// list of one type and null is allowed.
TEST(SchemaTest, TypeKeywordsStandBesideTheirOneType) {
  // The type each keyword applies to. "number" stands for the bounds and is also met by "integer",
  // which is handled where the types are compared.
  const std::map<std::string, std::string> keywordType = {
      {"pattern", "string"},     {"maxLength", "string"},       {"minLength", "string"},
      {"minimum", "number"},     {"maximum", "number"},         {"items", "array"},
      {"properties", "object"},  {"additionalProperties", "object"}, {"propertyNames", "object"},
      {"required", "object"}};
  std::vector<std::string> faults;
  std::function<void(const nlohmann::ordered_json&, const std::string&)> walk = [&](const auto& schema,
                                                                                   const std::string& at) {
    if (schema.is_array()) {
      for (const auto& item : schema) walk(item, at + "[]");
      return;
    }
    if (!schema.is_object()) return;
    std::vector<std::string> types;
    if (schema.contains("type")) {
      const auto& type = schema["type"];
      if (type.is_string()) types.push_back(type);
      // Null is left out of the count, so ["array", "null"] counts as the one type "array". When
      // the type is a plain string, the loop runs over an empty array.
      for (const auto& t : type.is_array() ? type : nlohmann::ordered_json::array()) {
        if (t != "null") types.push_back(t);
      }
    }
    if (types.size() > 1) faults.push_back(at + ": several types");
    for (const auto& [keyword, type] : keywordType) {
      // Directly under "properties" the members are field names, not keywords: a field that
      // happened to be called "items" would otherwise be taken for the keyword.
      if (!schema.contains(keyword) || at.ends_with("/properties")) continue;
      const bool declared = std::find(types.begin(), types.end(), type) != types.end() ||
                            (type == "number" && std::find(types.begin(), types.end(), "integer") != types.end());
      if (!declared) faults.push_back(at + ": " + keyword + " without type " + type);
    }
    for (const auto& [key, value] : schema.items()) {
      // "enum" and "required" hold values and names, so there is no schema below them to check.
      if (key != "enum" && key != "required") walk(value, at + "/" + key);
    }
  };
  walk(MainFileSchema(), "");
  EXPECT_THAT(faults, ::testing::IsEmpty());
}

// Every main file the example and the drafts of init hold is valid by the
// schema, and each kind of fault makes a file invalid; the reading and the
// rules agree on each.
TEST(SchemaTest, GoodFilesPassAndEachKindOfFaultFails) {
  std::map<std::string, nlohmann::json> documents;
  std::map<std::string, std::string> texts;
  // Keeps the text and its JSON under one name, since ParseSpec reads the text and the schema
  // check takes the JSON. A name used twice would overwrite the earlier document; the count at the
  // end notices that for the faults.
  auto add = [&](const std::string& name, const std::string& yaml) {
    texts[name] = yaml;
    documents[name] = asJSON(yaml);
  };
  add("example", readFile(kRoot / "examples/shop/tovra/tovra.yaml"));
  add("every-key", readFile(std::filesystem::path(TOVRA_TESTDATA) / "every_key.yaml"));
  int drafts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kRoot / "internal/cmd/testdata/init")) {
    const std::string golden = readFile(entry.path());
    // A golden file holds several outputs, each after a "=== path" line. Files without a section
    // for the main file are passed over.
    const std::string marker = "=== tovra/tovra.yaml\n";
    const auto start = golden.find(marker);
    if (start == std::string::npos) continue;
    std::string draft = golden.substr(start + marker.size());
    // The section ends where the next marker line begins. Keeping end + 1 characters retains the
    // newline that closes the last line of the draft; without a further marker the draft runs to
    // the end of the file.
    if (auto end = draft.find("\n=== "); end != std::string::npos) draft.resize(end + 1);
    add("draft-" + entry.path().stem().string(), draft);
    ++drafts;
  }
  // Guards against an empty folder or a changed marker, with which no draft would be checked at
  // all.
  EXPECT_GE(drafts, 3);
  // Taken before the faults are added, for the count at the end.
  const std::size_t good = documents.size();

  struct Fault {
    const char* name;
    const char* yaml;
    // The keyword that refuses the document, "@", then the place as keys and list positions joined
    // by slashes, empty for the top: "enum@definitions/0/kind". A name refused by propertyNames is
    // placed at the map that holds it, as in "pattern@services".
    const char* verdict;
  };
  // Each document has a single fault, so that one keyword at one place can be expected. The long
  // service name, for example, uses only letters and digits that the name pattern allows, so just
  // its length is refused.
  const Fault faults[] = {
      {"unknown key", "version: 1\nservices:\n  api: {replcias: 2}\n", "additionalProperties@services/api"},
      {"unknown top key", "version: 1\nservice: {}\n", "additionalProperties@"},
      {"text for a number", "version: 1\nservices:\n  api: {port: '8080'}\n", "type@services/api/port"},
      {"not a boolean", "version: 1\nservices:\n  api: {public: maybe}\n", "type@services/api/public"},
      {"not a list", "version: 1\nservices:\n  api: {dependsOn: db}\n", "type@services/api/dependsOn"},
      {"number for text", "version: 1\nservices:\n  api: {build: {context: 1.0}}\n",
       "type@services/api/build/context"},
      {"bad mode", "version: 1\nmode: Full\n", "enum@mode"},
      {"bad kind", "version: 1\ndefinitions: [{path: app, kind: chart}]\n", "enum@definitions/0/kind"},
      {"bad scheduling", "version: 1\nservices:\n  api: {scheduling: Keep}\n", "enum@services/api/scheduling"},
      {"bad version", "version: 2\n", "enum@version"},
      {"bad service name", "version: 1\nservices:\n  API: {}\n", "pattern@services"},
      {"long service name", "version: 1\nservices:\n  a1234567890123456789012345678901234567890: {}\n",
       "maxLength@services"},
      {"bad duration", "version: 1\nenvironment: {ttl: 3days}\n", "pattern@environment/ttl"},
      {"negative duration", "version: 1\nenvironment: {sleepAfterIdle: -1h}\n", "pattern@environment/sleepAfterIdle"},
      {"zero size", "version: 1\nstorage: {size: 0Gi}\n", "pattern@storage/size"},
      {"bad quantity", "version: 1\nservices:\n  api: {resources: {requests: {cpu: ten}}}\n",
       "pattern@services/api/resources/requests/cpu"},
      {"absolute path", "version: 1\ndefinitions: [{path: /etc}]\n", "pattern@definitions/0/path"},
      {"bad variable name", "version: 1\nservices:\n  api: {migrate: {command: [x], env: {A-B: x}}}\n",
       "pattern@services/api/migrate/env"},
      {"port too high", "version: 1\nservices:\n  api: {port: 70000, public: true}\n", "maximum@services/api/port"},
      {"too many replicas", "version: 1\nservices:\n  api: {replicas: 11}\n", "maximum@services/api/replicas"},
      {"negative replicas", "version: 1\nservices:\n  api: {replicas: -1}\n", "minimum@services/api/replicas"},
      {"no version", "mode: full\n", "required@"},
      {"migrate without command", "version: 1\nservices:\n  api: {migrate: {}}\n", "required@services/api/migrate"},
  };
  for (const Fault& f : faults) add(f.name, f.yaml);

  const auto verdicts = testutil::CheckJSONSchema(MainFileSchema(), documents);
  // Stops the test here when the number of verdicts differs, before they are looked up by name
  // below.
  ASSERT_EQ(verdicts.size(), documents.size());
  for (const auto& [name, yaml] : texts) {
    SCOPED_TRACE(name);
    const SpecReading reading = ParseSpec(yaml);
    // A name found among the faults expects that fault's verdict; the others, the example, the
    // every-key file and the drafts, have to be valid.
    auto fault = std::find_if(std::begin(faults), std::end(faults), [&](const Fault& f) { return f.name == name; });
    if (fault == std::end(faults)) {
      EXPECT_EQ(verdicts.at(name), "ok");
      EXPECT_TRUE(reading.spec.has_value());
    } else {
      // The exact verdict is compared, so a document refused for another reason or at another
      // place than intended fails the test.
      EXPECT_EQ(verdicts.at(name), fault->verdict);
      // The schema must not be stricter than ParseSpec: what it refuses here has to be an error
      // there as well.
      EXPECT_FALSE(reading.problems.Errors().empty()) << "the reading and the rules take it";
    }
  }
  EXPECT_EQ(documents.size(), good + std::size(faults));
}

}  // namespace
}  // namespace tovra::spec
