/*
 * Exercises the readers that turn YAML text into C++ structs, where a struct describes itself
 * through a static YamlFields() or reads itself through a FromYaml hook. ReadStrict stops at the
 * first fault with one message and line, ReadCollecting goes on and returns the value together
 * with its findings and key lines, and ReadLenient passes over keys the struct does not list. The
 * first half shares the Spec tree, the later lenient tests a small Manifest tree. The last test
 * calls Parse and then Decode itself, so that it can decode into a record that already holds
 * values.
 */
#include "internal/yaml/record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovra::yaml {
namespace {

using tovra::yaml::Field;

struct Build {
  std::string context;
  std::map<std::string, std::string> args;
  // Pairs each YAML key with a member pointer, and the member's type decides which values the key
  // accepts. The return type is auto because it depends on the fields listed. A key absent from
  // the text is no fault: its member keeps its default.
  static auto YamlFields() {
    return Record("Build", Field("context", &Build::context), Field("args", &Build::args));
  }
};

// A value that is either a plain text or {secret: NAME}.
struct EnvValue {
  // Only one of the two members is filled by a successful read, and the other stays empty. A
  // reader tells the forms apart by which one has text.
  std::string value;
  std::string secret;
  // Takes the place of YamlFields() for a type whose YAML has more than one shape. The node's kind
  // picks the branch: a mapping must be the secret form, and anything else goes to the decoder's
  // text rules.
  Status FromYaml(Node node, const Decoder& decoder) {
    if (node.is_mapping()) {
      std::optional<Node> s = node.Find("secret");
      // Both conditions matter: {vault: x} has no secret key, while {secret: A, vault: x} has one
      // but is of size 2. Either is refused at the mapping's own node, and only after this check
      // may s be dereferenced.
      if (!s || node.size() != 1) return decoder.Refuse(node, Error("expected a text or {secret: NAME}"));
      return decoder.String(*s, secret);
    }
    return decoder.String(node, value);
  }
};

struct Service {
  // Optional so that a service without a build differs from one with an empty build: "build:" with
  // nothing after it leaves this unset, "build: {}" sets it to a default Build.
  std::optional<Build> build;
  // The trailing underscore is there because public is a C++ keyword; the YAML key is still
  // "public".
  bool public_ = false;
  std::int32_t port = 0;
  std::optional<std::int32_t> replicas;
  std::vector<std::string> depends_on;
  // Holds free-form YAML as JSON, so its keys are not checked against a list. Repeated keys inside
  // it are still refused by the strict reader, and it stays null when the key is absent.
  nlohmann::json resources;
  std::map<std::string, EnvValue> env;
  static auto YamlFields() {
    return Record("Service", Field("build", &Service::build), Field("public", &Service::public_),
                  Field("port", &Service::port), Field("replicas", &Service::replicas),
                  Field("dependsOn", &Service::depends_on), Field("resources", &Service::resources),
                  Field("env", &Service::env));
  }
};

struct Definition {
  std::string path;
  std::vector<std::string> values;
  static auto YamlFields() {
    return Record("Definition", Field("path", &Definition::path), Field("values", &Definition::values));
  }
};

struct Spec {
  std::int32_t version = 0;
  std::string mode;
  std::vector<Definition> definitions;
  std::map<std::string, Service> services;
  // The narrow unsigned type sets the accepted range: 65535 is read, while 65536 and -1 are
  // refused with the bounds 0 and 65535 in the message.
  std::uint16_t weight = 0;
  double ratio = 0;
  static auto YamlFields() {
    return Record("Spec", Field("version", &Spec::version), Field("mode", &Spec::mode),
                  Field("definitions", &Spec::definitions), Field("services", &Spec::services),
                  Field("weight", &Spec::weight), Field("ratio", &Spec::ratio));
  }
};

// The values are spelled in several YAML ways on purpose: yes for a boolean, 0x1F90 for 8080 (4096
// + 3840 + 144), 5432.0 for a whole number and 1e3 for 1000. The braces of the VERSION argument
// are quoted, since a plain { would open a mapping.
TEST(ReadStrictTest, ReadsEveryFieldKind) {
  Result<Spec> spec = ReadStrict<Spec>(R"(version: 1
mode: full
definitions:
  - path: app
  - path: chart
    values: [values-preview.yaml]
services:
  api:
    build: {context: services/api, args: {VERSION: '{{ .Commit }}'}}
    public: yes
    port: 0x1F90
    replicas: 2
    dependsOn: [db]
    resources: {requests: {cpu: 100m, memory: 128Mi}}
    env:
      PLAIN: text
      KEY: {secret: API_KEY}
  db:
    build:
    port: 5432.0
  worker:
    build: {}
weight: 65535
ratio: 1e3
)");
  ASSERT_TRUE(spec.ok()) << spec.error().message();
  EXPECT_EQ(spec->version, 1);
  EXPECT_EQ(spec->mode, "full");
  // ASSERT rather than EXPECT, because the next lines index into the vector and must not run when
  // the size is wrong.
  ASSERT_EQ(spec->definitions.size(), 2u);
  EXPECT_EQ(spec->definitions[1].path, "chart");
  EXPECT_EQ(spec->definitions[1].values, std::vector<std::string>{"values-preview.yaml"});
  ASSERT_EQ(spec->services.size(), 3u);
  const Service& api = spec->services.at("api");
  ASSERT_TRUE(api.build.has_value());
  EXPECT_EQ(api.build->context, "services/api");
  EXPECT_EQ(api.build->args.at("VERSION"), "{{ .Commit }}");
  EXPECT_TRUE(api.public_);
  EXPECT_EQ(api.port, 8080);
  // Comparing an optional with a plain value also checks that it is set, since an empty optional
  // is unequal to any value.
  EXPECT_EQ(api.replicas, 2);
  EXPECT_EQ(api.depends_on, std::vector<std::string>{"db"});
  EXPECT_EQ(api.resources, nlohmann::json::parse(R"({"requests":{"cpu":"100m","memory":"128Mi"}})"));
  EXPECT_EQ(api.env.at("PLAIN").value, "text");
  EXPECT_EQ(api.env.at("KEY").secret, "API_KEY");
  const Service& db = spec->services.at("db");
  EXPECT_FALSE(db.build.has_value());  // a null build is an absent one
  EXPECT_EQ(db.port, 5432);
  EXPECT_FALSE(db.replicas.has_value());
  EXPECT_TRUE(db.resources.is_null());
  ASSERT_TRUE(spec->services.at("worker").build.has_value());  // present but empty
  EXPECT_EQ(spec->weight, 65535);
  EXPECT_EQ(spec->ratio, 1000);
}

TEST(ReadStrictTest, EmptyTextGivesEmptyRecord) {
  // Four ways to have no content: no text, only a comment, only a document marker, and an explicit
  // null. Each succeeds with the defaults, unlike "hello", which is a document of the wrong kind
  // and fails.
  for (std::string_view text : {"", "# nothing\n", "---\n", "~\n"}) {
    SCOPED_TRACE(std::string(text));
    Result<Spec> spec = ReadStrict<Spec>(text);
    ASSERT_TRUE(spec.ok()) << spec.error().message();
    EXPECT_EQ(spec->version, 0);
    EXPECT_TRUE(spec->services.empty());
  }
}

// Each case holds one fault and the exact text expected for it, so a change of wording in the
// reader has to be repeated here.
TEST(ReadStrictTest, FailsWithOneMessageNamingTheLine) {
  struct Case {
    const char* name;
    std::string yaml;
    const char* message;
  };
  const Case cases[] = {
      {"unknown key", "version: 1\nservice:\n  api: {}\n", "yaml: line 2: unknown key \"service\"; did you mean \"services\"?"},
      {"unknown nested key", "services:\n  api:\n    buidl: {}\n", "yaml: line 3: unknown key \"buidl\"; did you mean \"build\"?"},
      {"key in other case", "Version: 1\n", "yaml: line 1: unknown key \"Version\"; did you mean \"version\"?"},
      {"repeated key", "version: 1\nmode: full\nversion: 1\n", "yaml: line 3: \"version\" is set twice; the first is on line 1"},
      {"repeated service", "services:\n  api: {}\n  db: {}\n  api: {}\n", "yaml: line 4: \"api\" is set twice; the first is on line 2"},
      {"repeated key in free-form value", "services:\n  api:\n    resources:\n      limits: {cpu: 1, cpu: 2}\n",
       "yaml: line 4: \"cpu\" is set twice; the first is on line 4"},
      {"text for an integer", "version: one\n", "yaml: line 1: expected a whole number, got \"one\""},
      {"quoted number for an integer", "services:\n  api:\n    port: \"8080\"\n",
       "yaml: line 3: expected a whole number, got \"8080\""},
      {"fraction for an integer", "version: 1.5\n", "yaml: line 1: expected a whole number, got \"1.5\""},
      {"integer out of range", "version: 2147483648\n", "yaml: line 1: expected a whole number between -2147483648 and 2147483647, got \"2147483648\""},
      {"negative for unsigned", "weight: -1\n", "yaml: line 1: expected a whole number between 0 and 65535, got \"-1\""},
      {"unsigned out of range", "weight: 65536\n", "yaml: line 1: expected a whole number between 0 and 65535, got \"65536\""},
      {"number for a string", "mode: 1.0\n", "yaml: line 1: expected text, got a number; write it in quotes"},
      {"boolean for a string", "mode: yes\n", "yaml: line 1: expected text, got true or false; write it in quotes"},
      {"word for a boolean", "services:\n  api:\n    public: maybe\n",
       "yaml: line 3: expected true or false, got \"maybe\""},
      {"text for a float", "ratio: much\n", "yaml: line 1: expected a number, got \"much\""},
      {"list for a map", "services: [api]\n", "yaml: line 1: expected a mapping"},
      {"map for a list", "definitions: {path: app}\n", "yaml: line 1: expected a list"},
      {"map for a string", "mode:\n  a: b\n", "yaml: line 2: expected a single value, got a mapping"},
      {"text for a record", "services:\n  api: web\n", "yaml: line 2: expected a mapping"},
      {"list of a record as text", "definitions:\n  - app\n", "yaml: line 2: expected a mapping"},
      {"custom hook", "services:\n  api:\n    env:\n      A: {vault: x}\n",
       "yaml: line 4: expected a text or {secret: NAME}"},
      {"long value shortened", "version: " + std::string(60, 'x') + "\n",
       "yaml: line 1: expected a whole number, got \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"..."},
      {"document that is text", "hello\n", "yaml: line 1: expected a mapping"},
      {"syntax error", "version: 1\nmode: [full\n", "yaml: line 3: did not find expected ',' or ']'"},
      {"unterminated quote", "version: 1\nmode: 'full\n", "yaml: line 3: found unexpected end of stream"},
      {"bad indentation", "version: 1\n  mode: full\n", "yaml: line 2: mapping values are not allowed in this context"},
      {"bad tag", "version: !!int x\n", "yaml: line 1: expected a whole number, got \"x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Spec> spec = ReadStrict<Spec>(c.yaml);
    ASSERT_FALSE(spec.ok());
    EXPECT_EQ(spec.error().message(), c.message);
    // Faults of type and of syntax alike must carry the detail object, so callers can get at it
    // whichever kind of error they meet.
    EXPECT_NE(spec.error().detail<ParseErrorDetail>(), nullptr);
  }
}

// The key << copies the entries of the anchored mapping into web. The port there appears both
// merged and written out, which must not count as set twice: web's own 8080 wins, public comes
// from the base, and api keeps 80.
TEST(ReadStrictTest, MergedKeysMayBeOverridden) {
  Result<Spec> spec = ReadStrict<Spec>(
      "services:\n"
      "  api: &base\n"
      "    port: 80\n"
      "    public: true\n"
      "  web:\n"
      "    <<: *base\n"
      "    port: 8080\n");
  ASSERT_TRUE(spec.ok()) << spec.error().message();
  EXPECT_EQ(spec->services.at("web").port, 8080);
  EXPECT_TRUE(spec->services.at("web").public_);
  EXPECT_EQ(spec->services.at("api").port, 80);
}

std::string Shown(const Finding& f) {
  return f.field + "@" + std::to_string(f.line) + " " + std::string(TextOf(f.issue).code) + ": " + f.message;
}

TEST(ReadCollectingTest, GoesOnPastEachFaultAndKeepsWhatWasRead) {
  Result<Collected<Spec>> read = ReadCollecting<Spec>(R"(version: 1
mdoe: full
colour: blue
services:
  api:
    port: abc
    public: maybe
    replicas: 99999999999
    dependsOn: [db, [x], cache]
    port: 8080
    build: {context: 7, args: {A: a, A: b}}
  api: {}
  web: [1]
  db:
    port: 5432
definitions:
  - path: app
  - nope
  - {path: {}}
weight: -1
ratio: much
mode: false
)",
                                                      100);
  ASSERT_TRUE(read.ok()) << read.error().message();
  std::vector<std::string> got;
  for (const Finding& f : read->findings) got.push_back(Shown(f));
  EXPECT_EQ(got, (std::vector<std::string>{
                     R"(mdoe@2 unknown-key-suggestion: unknown key "mdoe"; did you mean "mode"?)",
                     R"(colour@3 unknown-key: unknown key "colour")",
                     R"(services.api.port@6 expected-whole-number: expected a whole number, got "abc")",
                     R"(services.api.public@7 expected-true-or-false: expected true or false, got "maybe")",
                     R"(services.api.replicas@8 expected-whole-number-between: expected a whole number between )"
                     R"(-2147483648 and 2147483647, got "99999999999")",
                     R"(services.api.dependsOn[1]@9 expected-single-value-got-list: expected a single value, got a list)",
                     R"(services.api.port@10 repeated-key: "port" is set twice; the first is on line 6)",
                     R"(services.api.build.context@11 expected-text-got-number: expected text, got a number; write it in quotes)",
                     R"(services.api.build.args.A@11 repeated-key: "A" is set twice; the first is on line 11)",
                     R"(services.api@12 repeated-key: "api" is set twice; the first is on line 5)",
                     R"(services.web@13 expected-mapping: expected a mapping)",
                     R"(definitions[1]@18 expected-mapping: expected a mapping)",
                     R"(definitions[2].path@19 expected-single-value-got-mapping: expected a single value, got a mapping)",
                     R"(weight@20 expected-whole-number-between: expected a whole number between 0 and 65535, got "-1")",
                     R"(ratio@21 expected-number: expected a number, got "much")",
                     R"(mode@22 expected-text-got-true-or-false: expected text, got true or false; write it in quotes)",
                 }));
  // The params hold the variable parts of a message separately. Keys keep their quotes and the
  // line of the first use is given as text.
  EXPECT_EQ(read->findings[0].params, (std::map<std::string, std::string>{{"key", "\"mdoe\""}, {"suggestion", "\"mode\""}}));
  EXPECT_EQ(read->findings[6].params, (std::map<std::string, std::string>{{"key", "\"port\""}, {"first", "6"}}));

  // Failed fields count as absent, failed items and entries are left out,
  // and of repeated keys the first stands.
  const Spec& spec = read->value;
  EXPECT_EQ(spec.version, 1);
  EXPECT_EQ(spec.mode, "");
  EXPECT_EQ(spec.weight, 0);
  ASSERT_EQ(spec.services.size(), 2u);
  const Service& api = spec.services.at("api");
  EXPECT_EQ(api.port, 0);
  EXPECT_FALSE(api.public_);
  EXPECT_FALSE(api.replicas.has_value());
  EXPECT_EQ(api.depends_on, (std::vector<std::string>{"db", "cache"}));
  ASSERT_TRUE(api.build.has_value());
  EXPECT_EQ(api.build->context, "");
  EXPECT_EQ(api.build->args, (std::map<std::string, std::string>{{"A", "a"}}));
  EXPECT_EQ(spec.services.at("db").port, 5432);
  // Three items give two: "nope" is no mapping and is dropped, whereas {path: {}} is a mapping
  // with one bad field, so the item stays with an empty path.
  ASSERT_EQ(spec.definitions.size(), 2u);
  EXPECT_EQ(spec.definitions[0].path, "app");
  EXPECT_EQ(spec.definitions[1].path, "");

  // Lines of keys and items, the first of repeated keys counting.
  EXPECT_EQ(read->lines.at("services.api"), 5);
  EXPECT_EQ(read->lines.at("services.api.port"), 6);
  // Indexes in paths count the items of the text, not those of the result. Here cache is item 2,
  // though it ends up at position 1 once the bad item before it is left out.
  EXPECT_EQ(read->lines.at("services.api.dependsOn[2]"), 9);
  // A line is kept even for an item that was dropped from the value.
  EXPECT_EQ(read->lines.at("definitions[1]"), 18);
  EXPECT_EQ(read->lines.at("definitions[2].path"), 19);
  EXPECT_FALSE(read->lines.contains("version.x"));
}

TEST(ReadCollectingTest, DocumentFaultsAndLimits) {
  // A syntax error ends the reading with the parser's error.
  Result<Collected<Spec>> broken = ReadCollecting<Spec>("version: 1\nmode: [full\n", 100);
  ASSERT_FALSE(broken.ok());
  ASSERT_NE(broken.error().detail<ParseErrorDetail>(), nullptr);
  EXPECT_EQ(broken.error().detail<ParseErrorDetail>()->line(), 3);

  // A document that is not a mapping is one finding about the whole.
  Result<Collected<Spec>> list = ReadCollecting<Spec>("- 1\n", 100);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->findings.size(), 1u);
  EXPECT_EQ(Shown(list->findings[0]), "@0 expected-mapping: expected a mapping");

  // Past the limit findings are only counted; long keys are cut in paths.
  std::string many;
  // Each key is 202 characters long and differs in its second character, so the five are distinct
  // unknown keys and not repeats of one.
  for (int i = 0; i < 5; ++i) many += "k" + std::to_string(i) + std::string(200, 'x') + ": 1\n";
  Result<Collected<Spec>> cut = ReadCollecting<Spec>(many, 3);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut->findings.size(), 3u);
  EXPECT_EQ(cut->cut, 2u);
  // The two cuts differ: a path keeps 128 characters of the key (k0 and 126 x), while the quoted
  // key in the params keeps 40 (k0 and 38 x), with the dots after the closing quote.
  EXPECT_EQ(cut->findings[0].field, "k0" + std::string(126, 'x') + "...");
  EXPECT_EQ(cut->findings[0].params.at("key"), "\"k0" + std::string(38, 'x') + "\"...");
}

TEST(ReadCollectingTest, SuggestsTheClosestKnownKey) {
  struct Case {
    const char* key;
    const char* suggestion;  // "" for none
  };
  // One or two edits still earn a suggestion, three do not. Swapping two neighbouring letters
  // costs two, which puts versoin just inside the limit and wieghts, with its extra s, just
  // outside.
  const Case cases[] = {
      {"versoin", "version"},   // two edits
      {"VERSION", "version"},   // letter case aside
      {"ratios", "ratio"},      // one edit
      {"wieghts", ""},          // three edits from weight
      {"servicez", "services"},
      {"moda", "mode"},
      {"zzz", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // None of the keys is known, so the value 1 is never checked against a member's type and
    // exactly one finding results.
    Result<Collected<Spec>> read = ReadCollecting<Spec>(std::string(c.key) + ": 1\n", 10);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->findings.size(), 1u);
    auto it = read->findings[0].params.find("suggestion");
    // A key with no close match has no "suggestion" entry at all, which is mapped to empty text
    // here. A suggestion that exists comes in quotes, so the expected word is quoted as well.
    EXPECT_EQ(it == read->findings[0].params.end() ? "" : it->second,
              *c.suggestion ? "\"" + std::string(c.suggestion) + "\"" : "");
  }
}

// Just what a reader of Kubernetes manifests needs.
struct Port {
  std::int32_t container_port = 0;
  static auto YamlFields() { return Record("Port", Field("containerPort", &Port::container_port)); }
};
struct Container {
  std::vector<Port> ports;
  static auto YamlFields() { return Record("Container", Field("ports", &Container::ports)); }
};
struct PodSpec {
  std::vector<Container> containers;
  static auto YamlFields() { return Record("PodSpec", Field("containers", &PodSpec::containers)); }
};
struct PodTemplate {
  PodSpec spec;
  static auto YamlFields() { return Record("PodTemplate", Field("spec", &PodTemplate::spec)); }
};
struct WorkloadSpec {
  // Named pod_template because template is a C++ keyword; the YAML key is "template".
  PodTemplate pod_template;
  static auto YamlFields() { return Record("WorkloadSpec", Field("template", &WorkloadSpec::pod_template)); }
};
struct Metadata {
  std::string name;
  static auto YamlFields() { return Record("Metadata", Field("name", &Metadata::name)); }
};
struct Manifest {
  std::string kind;
  Metadata metadata;
  WorkloadSpec spec;
  static auto YamlFields() {
    return Record("Manifest", Field("kind", &Manifest::kind), Field("metadata", &Manifest::metadata),
                  Field("spec", &Manifest::spec));
  }
};

// Unlisted keys are passed over at every depth, and so is the repeated labels key, which the
// strict reader would refuse. The first container has no ports key and still counts, with an empty
// list.
TEST(ReadLenientTest, IgnoresWhatItDoesNotNeed) {
  Result<Manifest> m = ReadLenient<Manifest>(R"(apiVersion: apps/v1
kind: Deployment
metadata:
  name: api
  labels: {app: api}
  labels: {app: api2}
spec:
  replicas: 2
  template:
    metadata: {labels: {app: api}}
    spec:
      containers:
        - name: sidecar
          image: envoy
        - name: app
          ports:
            - containerPort: 8080
            - containerPort: 9090
)");
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->kind, "Deployment");
  EXPECT_EQ(m->metadata.name, "api");
  ASSERT_EQ(m->spec.pod_template.spec.containers.size(), 2u);
  EXPECT_TRUE(m->spec.pod_template.spec.containers[0].ports.empty());
  EXPECT_EQ(m->spec.pod_template.spec.containers[1].ports[0].container_port, 8080);

  // Strict reading of the same text refuses the first key it does not know.
  Result<Manifest> strict = ReadStrict<Manifest>("apiVersion: v1\nkind: Service\n");
  ASSERT_FALSE(strict.ok());
  EXPECT_EQ(strict.error().message(), "yaml: line 1: unknown key \"apiVersion\"");
}

// Here the last value wins, the reverse of ReadCollecting, where the first one stands; ReadStrict
// refuses the text altogether.
TEST(ReadLenientTest, LastRepeatedKeyStands) {
  Result<Manifest> m = ReadLenient<Manifest>("kind: Service\nkind: Deployment\n");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->kind, "Deployment");
}

// Being lenient covers unlisted keys only. A listed key must still have the right type, however
// deep it lies, and the text must still parse.
TEST(ReadLenientTest, WrongTypesOfNeededKeysFail) {
  struct Case {
    const char* name;
    const char* yaml;
  };
  const Case cases[] = {
      {"kind is a list", "kind: [Deployment]\n"},
      {"name is a number", "kind: Deployment\nmetadata: {name: 12}\n"},
      {"port is text", "spec: {template: {spec: {containers: [{ports: [{containerPort: http}]}]}}}\n"},
      {"containers is a map", "spec: {template: {spec: {containers: {app: {}}}}}\n"},
      {"syntax error", "kind: [\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ReadLenient<Manifest>(c.yaml).ok());
  }
  // Wrong types where nothing is read are no concern.
  EXPECT_TRUE(ReadLenient<Manifest>("kind: Deployment\nstatus: [1, {a: b}]\napiVersion: 3\n").ok());
}

// The record is filled before decoding because a fresh one could not show the difference: its
// scalars would match their defaults and its list would be empty anyway. "~", "null" and a key
// with nothing after it all count as null.
TEST(DecodeTest, NullLeavesScalarsAndEmptiesContainers) {
  Spec spec;
  spec.version = 7;
  spec.mode = "shared";
  spec.definitions.push_back({"x", {}});
  Result<Document> doc = Parse("version: ~\nmode:\ndefinitions: null\n");
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(Decode(doc->root(), spec, Decoder(Mode::kStrict)).ok());
  EXPECT_EQ(spec.version, 7);
  EXPECT_EQ(spec.mode, "shared");
  EXPECT_TRUE(spec.definitions.empty());
}

}  // namespace
}  // namespace tovra::yaml
