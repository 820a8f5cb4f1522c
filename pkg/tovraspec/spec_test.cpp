/*
 * Pins down how the main file's text becomes a Spec and which findings come out of it, mostly with
 * tables of inputs and the exact strings expected. The parsing tests go through ParseSpec, whose
 * problems hold both the reader's findings and those of the rules, placed at lines. The rule tests
 * then call Validate on the Spec itself, where no line is known. One test goes below ParseSpec to
 * the YAML reader, to hold its wording to the findings table. The remaining tests call the path,
 * key, name, secret and quantity helpers directly and share no state.
 */
#include "pkg/tovraspec/spec.h"

#include "pkg/tovraspec/rules.h"
#include "pkg/tovraspec/finding_test_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>


namespace tovra::spec {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Renders problems for comparison through the shared test helper, giving strings such as
// "tovra/tovra.yaml version: must be 1, got 2". The line is not part of that text, so tests that
// care about lines use placed instead.
std::vector<std::string> texts(const Problems& problems) {
  std::vector<std::string> out;
  for (const Problem& p : problems) out.push_back(testing::Checked(p));
  return out;
}

// The example has to stay free of findings, from the reader and from the rules. It lists db under
// dependsOn and a search service in a profile, though neither stands under services, so it also
// shows that ParseSpec reports no finding for such names. The worker's build has from and no
// context, which passes, while an empty build is refused in a later test.
constexpr const char* kExample = R"(version: 1
mode: full
definitions:
  - path: app
  - path: search
  - path: chart
    kind: helm
    values: [values-preview.yaml]
    releaseName: shop
services:
  api:
    build: {context: services/api, dockerfile: Dockerfile, target: runtime, args: {VERSION: '{{ .Commit }}'}}
    public: true
    port: 8080
    migrate:
      command: [./migrate, up]
      env: {DATABASE_URL: '{{ .Service.db.Internal }}', DB_PASSWORD: '{{ .Secret.DB_PASSWORD }}'}
    dependsOn: [db]
    replicas: 2
    resources: {requests: {cpu: 100m, memory: 128Mi}}
    scheduling: keep
    ingress:
      annotations: {nginx.ingress.kubernetes.io/proxy-body-size: 10m}
  worker:
    build: {from: api}
storage: {size: 1Gi}
environment: {ttl: 72h, sleepAfterIdle: 30m}
entrypoint: api
profiles:
  search:
    definitions: [search]
    services: [search]
)";

// Reading and rules both have to accept the example, and then each value is looked up in the Spec.
// The ASSERT lines stand before the dereferences they protect, since reading through an empty
// optional is undefined.
TEST(ParseSpecTest, ExampleReadsEveryKey) {
  SpecReading r = ParseSpec(kExample);
  ASSERT_TRUE(r.spec);
  EXPECT_THAT(texts(r.problems), ::testing::IsEmpty());
  const Spec& s = *r.spec;
  EXPECT_EQ(s.version, 1);
  EXPECT_EQ(s.mode, "full");
  ASSERT_EQ(s.definitions.size(), 3u);
  EXPECT_EQ(s.definitions[2].path, "chart");
  EXPECT_EQ(s.definitions[2].kind, "helm");
  EXPECT_EQ(s.definitions[2].values, std::vector<std::string>{"values-preview.yaml"});
  EXPECT_EQ(s.definitions[2].release_name, "shop");
  const Service& api = s.services.at("api");
  ASSERT_TRUE(api.build);
  EXPECT_EQ(api.build->context, "services/api");
  EXPECT_EQ(api.build->dockerfile, "Dockerfile");
  EXPECT_EQ(api.build->target, "runtime");
  EXPECT_EQ(api.build->args.at("VERSION"), "{{ .Commit }}");
  EXPECT_TRUE(api.public_);
  EXPECT_EQ(api.port, 8080);
  ASSERT_TRUE(api.migrate);
  EXPECT_EQ(api.migrate->command, (std::vector<std::string>{"./migrate", "up"}));
  EXPECT_EQ(api.migrate->env.at("DB_PASSWORD"), "{{ .Secret.DB_PASSWORD }}");
  EXPECT_EQ(api.depends_on, std::vector<std::string>{"db"});
  // An empty optional never equals a value, so this one comparison checks both that replicas was
  // given and that it is 2.
  EXPECT_EQ(api.replicas, 2);
  ASSERT_TRUE(api.resources);
  EXPECT_EQ(api.resources->requests.at("cpu").text, "100m");
  EXPECT_EQ(api.scheduling, "keep");
  ASSERT_TRUE(api.ingress);
  EXPECT_EQ(api.ingress->annotations.at("nginx.ingress.kubernetes.io/proxy-body-size"), "10m");
  EXPECT_EQ(s.services.at("worker").build->from, "api");
  // A key that is not written leaves the optional empty instead of giving 0, so "not given" and
  // "zero replicas" stay apart.
  EXPECT_FALSE(s.services.at("worker").replicas);
  ASSERT_TRUE(s.storage);
  EXPECT_EQ(s.storage->size, "1Gi");
  ASSERT_TRUE(s.environment);
  EXPECT_EQ(s.environment->ttl, "72h");
  EXPECT_EQ(s.environment->sleep_after_idle, "30m");
  EXPECT_EQ(s.entrypoint, "api");
  EXPECT_EQ(s.profiles.at("search").definitions, std::vector<std::string>{"search"});
}

// An optional section that is written as {} is present with default fields, while one that is left
// out is empty. Rules that ask for a field inside a section, such as build.context, depend on this
// difference. The problems are not looked at here, only the presence of the sections.
TEST(ParseSpecTest, AbsentAndEmptySectionsDiffer) {
  SpecReading r = ParseSpec("version: 1\nservices:\n  a: {migrate: {}, build: {}}\n  b: {}\n");
  ASSERT_TRUE(r.spec);
  EXPECT_TRUE(r.spec->services.at("a").migrate);
  EXPECT_TRUE(r.spec->services.at("a").build);
  EXPECT_FALSE(r.spec->services.at("b").migrate);
  EXPECT_FALSE(r.spec->services.at("b").build);
  EXPECT_FALSE(r.spec->storage);
  EXPECT_FALSE(r.spec->environment);
}

// Each finding as "field@line: message".
std::vector<std::string> placed(const Problems& problems) {
  std::vector<std::string> out;
  for (const Problem& p : problems) out.push_back(p.field + "@" + std::to_string(p.line) + ": " + p.message);
  return out;
}

TEST(ParseSpecTest, EveryReadingFaultAtItsFieldAndLineThenTheRules) {
  struct Case {
    const char* name;
    const char* yaml;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"unknown and repeated keys", R"(version: 1
mdoe: full
colour: blue
services:
  api:
    replcias: 2
    port: 80
    public: true
    port: 81
    Public: true
  api: {}
  web:
    resources: {limit: {cpu: 1}}
    build: {context: ., contxt: .}
)",
       {R"(mdoe@2: unknown key "mdoe"; did you mean "mode"?)", R"(colour@3: unknown key "colour")",
        R"(services.api.replcias@6: unknown key "replcias"; did you mean "replicas"?)",
        R"(services.api.port@9: "port" is set twice; the first is on line 7)",
        R"(services.api.Public@10: unknown key "Public"; did you mean "public"?)",
        R"(services.api@11: "api" is set twice; the first is on line 5)",
        R"(services.web.resources.limit@13: unknown key "limit"; did you mean "limits"?)",
        R"(services.web.build.contxt@14: unknown key "contxt"; did you mean "context"?)"}},
      {"each wrong type", R"(version: one
mode: yes
definitions: {path: app}
services:
  api:
    public: maybe
    port: 99999999999
    dependsOn: db
    scheduling: 1
    build: [x]
    resources: {limits: {cpu: lots, memory: 1Gi}}
    replicas: [2]
  web: web
entrypoint: {a: b}
profiles: [p]
)",
       {R"(version@1: expected a whole number, got "one")",
        R"(mode@2: expected text, got true or false; write it in quotes)", R"(definitions@3: expected a list)",
        R"(services.api.public@6: expected true or false, got "maybe")",
        R"(services.api.port@7: expected a whole number between -2147483648 and 2147483647, got "99999999999")",
        R"(services.api.dependsOn@8: expected a list)",
        R"(services.api.scheduling@9: expected text, got a number; write it in quotes)",
        R"(services.api.build@10: expected a mapping)",
        R"(services.api.resources.limits.cpu@11: expected a quantity such as 500m or 1Gi, got "lots")",
        R"(services.api.replicas@12: expected a single value, got a list)",
        R"(services.web@13: expected a mapping)",
        R"(entrypoint@14: expected a single value, got a mapping)", R"(profiles@15: expected a mapping)",
        // A field that failed counts as absent.
        R"(version@1: must be 1, got 0)"}},
      {"the rules' findings at their keys or nearest written ancestor", R"(version: 1
services:
  api:
    build: {}
    port: 70000
    public: true
    replicas: 11
environment:
  ttl: 3days
)",
       {R"(environment.ttl@9: must be a duration such as 72h or 30m, got "3days")",
        R"(services.api.build.context@4: must name the folder to build, relative to the repository root)",
        R"(services.api.port@5: must be between 1 and 65535, got 70000)",
        R"(services.api.replicas@7: must be between 0 and 10 in an environment, got 11)"}},
      {"a missing key of the file has no line", "mode: full\n", {"version@0: must be 1, got 0"}},
      {"a document that is no mapping", "- 1\n", {"@0: expected a mapping", "version@0: must be 1, got 0"}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; without it a mismatch would not tell which of the inputs
    // caused it.
    SCOPED_TRACE(c.name);
    SpecReading r = ParseSpec(c.yaml);
    ASSERT_TRUE(r.spec);
    // Compares count and order as well as text, so an extra finding or a changed order fails too.
    EXPECT_THAT(placed(r.problems), ElementsAreArray(c.want));
    for (const Problem& p : r.problems) {
      // Holds for the reader's findings and the rules' findings alike: both belong to the main
      // file and both are errors, not warnings.
      EXPECT_EQ(p.file, kMainFile);
      EXPECT_FALSE(p.warning);
    }
  }
}

// A fault costs just the part it sits in. The misspelt replcias is dropped while its neighbours
// public and port are kept, and the mapping inside dependsOn is left out of the list, so cache
// moves up to index 1. Those two faults are the two problems counted below.
TEST(ParseSpecTest, WhatWasReadStillCounts) {
  SpecReading r = ParseSpec("version: 1\nservices:\n  api:\n    replcias: 2\n    public: true\n    port: 8080\n"
                            "    dependsOn: [db, {x: 1}, cache]\n");
  ASSERT_TRUE(r.spec);
  const Service& api = r.spec->services.at("api");
  EXPECT_TRUE(api.public_);
  EXPECT_EQ(api.port, 8080);
  EXPECT_EQ(api.depends_on, (std::vector<std::string>{"db", "cache"}));
  EXPECT_EQ(r.problems.size(), 2u);
  EXPECT_EQ(r.lines.at("services.api.port"), 6);
}

TEST(ParseSpecTest, ASyntaxErrorEndsTheReadingWithItsLine) {
  struct Case {
    const char* yaml;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"version: 1\nmode: [full\n", 2, "is not valid YAML: did not find expected ',' or ']'"},
      {"version: 1\nmode: \"full\n", 2, "is not valid YAML: found unexpected end of stream"},
      {"version: 1\n  mode: full\n", 2, "is not valid YAML: mapping values are not allowed in this context"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    SpecReading r = ParseSpec(c.yaml);
    EXPECT_FALSE(r.spec);
    // Has to be an ASSERT because the checks below index the first problem. Exactly one also shows
    // that no rule finding about the version was added.
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].code, Finding::kYamlSyntax);
    EXPECT_EQ(r.problems[0].field, "");
    EXPECT_EQ(r.problems[0].line, c.line);
    EXPECT_EQ(r.problems[0].message, c.message);
    // With an empty field the text goes straight from file and line to the message.
    EXPECT_EQ(r.problems[0].Error(), "tovra/tovra.yaml:" + std::to_string(c.line) + ": " + c.message);
  }
}

// The reader words its findings itself; they must be what the table renders.
TEST(ParseSpecTest, ReadingWordsAreTheRowsOfTheTable) {
  // Calls the YAML reader directly, so that each finding still carries its issue and parameters
  // and no rule findings are mixed in. The input breaks the records in many different ways to
  // reach many kinds of issue. The text is several literals joined by the compiler into one
  // document.
  Result<yaml::Collected<Spec>> read = yaml::ReadCollecting<Spec>(R"(versoin: 1
colour: x
version: one
version: 2
mode: yes
entrypoint: 7
definitions: {}
services: []
storage: [1]
environment: {ttl: {}}
profiles: {p: {services: 3}}
x: 1
)" "y:\n  - a\n" R"(z:
  services:
    a: {port: 1e20, public: maybe, resources: {limits: {cpu: lots}}}
)",
                                                              100);
  ASSERT_TRUE(read.ok());
  // A set, so that an issue met several times counts once towards the coverage check at the end.
  std::set<yaml::Issue> codes;
  for (const yaml::Finding& f : read->findings) {
    const std::string_view code = yaml::TextOf(f.issue).code;
    SCOPED_TRACE(std::string(code));
    codes.insert(f.issue);
    // The code string is the link between the two sides: the reader names its issue by it and the
    // table is searched for it. An issue added to the reader without a row in the table gives null
    // here.
    const FindingKind* kind = FindKind(code);
    ASSERT_NE(kind, nullptr);
    // Renders the table's English row with the finding's own parameters. Changing the wording on
    // one side alone makes this fail.
    EXPECT_EQ(f.message, RenderFinding("en", kind->finding, f.params));
  }
  // Keeps the loop from passing on too little: if the input stopped producing different issues,
  // the comparisons above would still succeed. It is a lower bound, so further kinds do not break
  // it.
  EXPECT_GE(codes.size(), 9u);
}

// A bare 1.5 or 2 is a number in YAML and 2Gi is text; both end up as the characters that were
// written, so 1.5 stays "1.5". The claim gives a name and no request, which reads without trouble.
TEST(ParseSpecTest, ResourceQuantitiesReadFromTextOrNumber) {
  SpecReading r = ParseSpec("version: 1\nservices:\n  a:\n    resources:\n      limits: {cpu: 1.5, memory: 2Gi}\n"
                            "      requests: {cpu: 2}\n      claims: [{name: gpu}]\n");
  ASSERT_TRUE(r.spec);
  const Resources& res = *r.spec->services.at("a").resources;
  EXPECT_EQ(res.limits.at("cpu").text, "1.5");
  EXPECT_EQ(res.limits.at("memory").text, "2Gi");
  EXPECT_EQ(res.requests.at("cpu").text, "2");
  ASSERT_EQ(res.claims.size(), 1u);
  EXPECT_EQ(res.claims[0].name, "gpu");
}

// Each row's YAML is read first and the rules are then run on the resulting Spec, so the expected
// lists hold rule findings only. An empty list means that the rules accept the input.
TEST(ValidateTest, Findings) {
  struct Case {
    const char* name;
    std::string yaml;
    std::vector<std::string> want;
  };
  // The start shared by the expected strings: the file and a space, with the field and message
  // following.
  const std::string f = "tovra/tovra.yaml ";
  // Paths are compared after cleaning: ./app/ becomes app and repeats the first entry, and the
  // message shows the cleaned form. A refused path is shown as written, spaces included, and is
  // not compared for repeats. The entry a/../b cleans to b and so has no finding. Values without a
  // kind pass, since an empty kind is still to be detected, but any written kind other than helm
  // refuses them. For durations, 0s passes while a negative one, a bare number and the unit d are
  // refused.
  const Case cases[] = {
      {"only a version", "version: 1\n", {}},
      {"version 2", "version: 2\n", {f + "version: must be 1, got 2"}},
      {"no version", "mode: full\n", {f + "version: must be 1, got 0"}},
      {"empty file", "", {f + "version: must be 1, got 0"}},
      {"comments only", "# nothing\n", {f + "version: must be 1, got 0"}},
      {"mode with a capital", "version: 1\nmode: Full\n", {f + "mode: must be full or shared, got \"Full\""}},
      {"shared mode", "version: 1\nmode: shared\n", {}},
      {"sorted by field", "version: 3\nmode: x\n",
       {f + "mode: must be full or shared, got \"x\"", f + "version: must be 1, got 3"}},
      {"listed twice", "version: 1\ndefinitions: [{path: app}, {path: ./app/}]\n",
       {f + "definitions[1].path: \"app\" is listed twice"}},
      {"refused paths",
       "version: 1\ndefinitions: [{path: .}, {path: ../x}, {path: /x}, {path: 'a\\b'}, {path: ''}, {path: a/../b}]\n",
       {f + "definitions[0].path: must be a folder inside tovra/, got \".\"",
        f + "definitions[1].path: must be a folder inside tovra/, got \"../x\"",
        f + "definitions[2].path: must be a folder inside tovra/, got \"/x\"",
        f + "definitions[3].path: must be a folder inside tovra/, got \"a\\\\b\"",
        f + "definitions[4].path: must be a folder inside tovra/, got \"\""}},
      {"refused path twice is not listed twice", "version: 1\ndefinitions: [{path: /x}, {path: /x}]\n",
       {f + "definitions[0].path: must be a folder inside tovra/, got \"/x\"",
        f + "definitions[1].path: must be a folder inside tovra/, got \"/x\""}},
      {"path kept as written in the message", "version: 1\ndefinitions: [{path: ' ../x '}]\n",
       {f + "definitions[0].path: must be a folder inside tovra/, got \" ../x \""}},
      {"bad kind", "version: 1\ndefinitions: [{path: a, kind: chart}]\n",
       {f + "definitions[0].kind: must be helm or kustomize or manifests, got \"chart\""}},
      {"values on kustomize", "version: 1\ndefinitions: [{path: a, kind: kustomize, values: [v.yaml]}]\n",
       {f + "definitions[0]: values and releaseName apply only to a Helm chart"}},
      {"releaseName on manifests", "version: 1\ndefinitions: [{path: a, kind: manifests, releaseName: r}]\n",
       {f + "definitions[0]: values and releaseName apply only to a Helm chart"}},
      {"values without kind", "version: 1\ndefinitions: [{path: a, values: [v.yaml], releaseName: r}]\n", {}},
      {"bad values", "version: 1\ndefinitions: [{path: a, kind: helm, values: [ok.yaml, ../v.yaml, /v.yaml]}]\n",
       {f + "definitions[0].values[1]: must be a file inside the chart, got \"../v.yaml\"",
        f + "definitions[0].values[2]: must be a file inside the chart, got \"/v.yaml\""}},
      {"release name with capitals", "version: 1\ndefinitions: [{path: a, releaseName: My-App}]\n",
       {f + "definitions[0].releaseName: must be lowercase letters and digits and dashes, got \"My-App\""}},
      {"long release name", ("version: 1\ndefinitions: [{path: a, releaseName: " + std::string(80, 'r') + "}]\n"),
       {}},
      {"definition findings in entry order",
       "version: 1\ndefinitions: [{path: /a, kind: x, values: [/v], releaseName: R}]\n",
       {f + "definitions[0]: values and releaseName apply only to a Helm chart",
        f + "definitions[0].kind: must be helm or kustomize or manifests, got \"x\"",
        f + "definitions[0].path: must be a folder inside tovra/, got \"/a\"",
        f + "definitions[0].releaseName: must be lowercase letters and digits and dashes, got \"R\"",
        f + "definitions[0].values[0]: must be a file inside the chart, got \"/v\""}},
      {"storage sizes accepted", "version: 1\nstorage: {size: 10Gi}\n", {}},
      {"storage millis accepted", "version: 1\nstorage: {size: 500m}\n", {}},
      {"storage zero", "version: 1\nstorage: {size: '0'}\n", {f + "storage.size: must be a size such as 1Gi, got \"0\""}},
      {"storage 0Gi", "version: 1\nstorage: {size: 0Gi}\n", {f + "storage.size: must be a size such as 1Gi, got \"0Gi\""}},
      {"storage negative", "version: 1\nstorage: {size: -1Gi}\n",
       {f + "storage.size: must be a size such as 1Gi, got \"-1Gi\""}},
      {"storage words", "version: 1\nstorage: {size: ten}\n", {f + "storage.size: must be a size such as 1Gi, got \"ten\""}},
      {"storage empty", "version: 1\nstorage: {}\n", {}},
      {"ttl zero seconds", "version: 1\nenvironment: {ttl: 0s}\n", {}},
      {"durations refused", "version: 1\nenvironment: {ttl: -1h, sleepAfterIdle: 3d}\n",
       {f + "environment.sleepAfterIdle: must be a duration such as 72h or 30m, got \"3d\"",
        f + "environment.ttl: must be a duration such as 72h or 30m, got \"-1h\""}},
      {"bare number duration", "version: 1\nenvironment: {ttl: '72'}\n",
       {f + "environment.ttl: must be a duration such as 72h or 30m, got \"72\""}},
      {"compound durations", "version: 1\nenvironment: {ttl: 1h30m, sleepAfterIdle: 1.5h}\n", {}},
      {"entrypoint not public", "version: 1\nservices: {api: {}}\nentrypoint: api\n",
       {f + "entrypoint: \"api\" must be a service marked public"}},
      {"entrypoint not a service", "version: 1\nentrypoint: web\n", {f + "entrypoint: \"web\" must be a service marked public"}},
      {"entrypoint public", "version: 1\nservices: {api: {public: true}}\nentrypoint: api\n", {}},
      {"quote escapes", "version: 1\nmode: \"a\\tb\\\"\"\n", {f + "mode: must be full or shared, got \"a\\tb\\\"\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty text and one of comments alone still give a Spec, with version at its default of 0,
    // so even those rows get past the ASSERT below.
    SpecReading r = ParseSpec(c.yaml);
    ASSERT_TRUE(r.spec);
    // Runs the rules again instead of using r.problems, because those already have lines and would
    // also hold any findings of the reader.
    const Problems rules = Validate(*r.spec);
    EXPECT_THAT(texts(rules), ElementsAreArray(c.want));
    for (const Problem& p : rules) {
      // A Spec carries no positions, so Validate alone leaves the line at 0.
      EXPECT_EQ(p.line, 0);
      EXPECT_FALSE(p.warning);
      // The service stays empty even for the entrypoint finding, whose message names api.
      EXPECT_EQ(p.service, "");
    }
  }
}

// Builds the Spec in code, so the result depends on Validate alone and not on the reader.
TEST(ValidateTest, SortIsStableWithinAField) {
  Spec s;
  // Keeps the version finding out of the expected list, since the default of 0 would be refused.
  s.version = 1;
  // The members are path, kind, values and release name, in that order. The first entry breaks
  // four rules at once; the two entries for b are fine singly, and the repeat is reported at the
  // later one, index 2.
  s.definitions = {Definition{"/a", "x", {"/v"}, ""}, Definition{"b", "", {}, ""}, Definition{"b", "", {}, ""}};
  std::vector<std::string> fields;
  for (const Problem& p : Validate(s)) {
    // Called for the checks it makes on the problem; the returned text is not needed here.
    testing::Checked(p);
    fields.push_back(p.field + " " + p.message);
  }
  // A field sorts before the longer fields that begin with it, so definitions[0] comes ahead of
  // definitions[0].kind, whatever order the rules ran in.
  EXPECT_THAT(fields, ElementsAreArray(std::vector<std::string>{
                          "definitions[0] values and releaseName apply only to a Helm chart",
                          "definitions[0].kind must be helm or kustomize or manifests, got \"x\"",
                          "definitions[0].path must be a folder inside tovra/, got \"/a\"",
                          "definitions[0].values[0] must be a file inside the chart, got \"/v\"",
                          "definitions[2].path \"b\" is listed twice"}));
}

// An empty mode and a missing spec both mean full, so callers need not tell the two apart.
TEST(ModeTest, DefaultsToFull) {
  Spec s;
  EXPECT_EQ(ModeOrDefault(s), "full");
  s.mode = "shared";
  EXPECT_EQ(ModeOrDefault(s), "shared");
  EXPECT_EQ(ModeOrDefault(std::optional<Spec>()), "full");
  // The explicit wrapping selects the overload for an optional; a bare s would go to the one that
  // takes a Spec.
  EXPECT_EQ(ModeOrDefault(std::optional<Spec>(s)), "shared");
}

// Cleaning works on the text: it trims white space, drops empty and "." parts, and lets ".."
// cancel the part before it. The path is returned even when ok is false, which is why both are
// compared for each row.
TEST(CleanRelativeTest, Table) {
  struct Case {
    const char* in;
    const char* path;
    bool ok;
  };
  // In a/../../x the first ".." cancels a and the second has nothing left to cancel, giving ../x
  // and a refusal. A name that merely begins with dots, ..x, is fine. A plain "." is ok here
  // although the definitions rule refuses it, so that rule checks more than ok. The last row shows
  // that spaces outside ASCII are trimmed too; its literal is split because the a of app would
  // otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"app", "app", true},
      {"./app/", "app", true},
      {"  app  ", "app", true},
      {"a//b/./c/", "a/b/c", true},
      {"a/../b", "b", true},
      {"a/b/../../c", "c", true},
      {".", ".", true},
      {"./", ".", true},
      {"a/..", ".", true},
      {"..", "..", false},
      {"../x", "../x", false},
      {"a/../../x", "../x", false},
      {"x/../..", "..", false},
      {"..x", "..x", true},
      {"/x", "/x", false},
      {" /x ", "/x", false},
      {"a\\b", "a\\b", false},
      {"", "", false},
      {"   ", "", false},
      {"\xC2\xA0" "app\xE3\x80\x80", "app", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    CleanPath got = cleanRelative(c.in);
    EXPECT_EQ(got.path, c.path);
    EXPECT_EQ(got.ok, c.ok);
  }
}

// The order is by byte value, not by alphabet: capitals come before small letters, and é comes
// after z because its UTF-8 bytes lie above ASCII. The unordered map shows that the sorting does
// not rely on the container.
TEST(SortedKeysTest, AscendingBytes) {
  std::map<std::string, int> m{{"b", 1}, {"B", 2}, {"a", 3}};
  EXPECT_EQ(SortedKeys(m), (std::vector<std::string>{"B", "a", "b"}));
  std::unordered_map<std::string, int> u{{"z", 1}, {"y", 2}, {"é", 3}, {"Z", 4}};
  EXPECT_EQ(SortedKeys(u), (std::vector<std::string>{"Z", "y", "z", "é"}));
  // A map that is absent counts as one without keys, so callers can loop without testing for it
  // first.
  EXPECT_TRUE(SortedKeys(std::optional<std::map<std::string, int>>()).empty());
}

// The rows ending in a newline make sure that the whole string is matched, since some pattern
// matchers let an end anchor match before a final newline.
TEST(PatternsTest, Names) {
  for (const char* good : {"a", "api", "a-b", "0", "web-2"}) EXPECT_TRUE(isName(good)) << good;
  for (const char* bad : {"", "-a", "a-", "A", "a_b", "a.b", "a\n", "ä"}) EXPECT_FALSE(isName(bad)) << bad;
  // Unlike a name, a variable may hold capitals and underscores, even a single underscore, but not
  // a dash or a leading digit.
  for (const char* good : {"A", "_", "DB_URL", "a1"}) EXPECT_TRUE(isVariableName(good)) << good;
  for (const char* bad : {"", "1A", "A-B", "A B", "A\n"}) EXPECT_FALSE(isVariableName(bad)) << bad;
}

// Case does not matter, and the place of a word in the name does.
TEST(PatternsTest, Credentials) {
  // SECRET counts in the middle of a name, as in MY_SECRET_X, and PRIVATEKEY counts with a word
  // after it.
  for (const char* yes : {"API_KEY", "DB_PASSWORD", "GITHUB_TOKEN", "key", "KEY", "db_passwd", "MY_SECRET_X",
                          "aws_credentials", "PRIVATEKEY_PATH", "private_key", "STRIPE_APIKEY"}) {
    EXPECT_TRUE(looksLikeCredential(yes)) << yes;
  }
  // KEY has to be a whole last word, so MONKEY, KEYS and KEY_ID do not count, and TOKEN_URL is the
  // place of a token, not the token.
  for (const char* no : {"MONKEY", "TOKEN_URL", "KEYS", "HOST", "PORT", "KEY_ID"}) {
    EXPECT_FALSE(looksLikeCredential(no)) << no;
  }
}

// A value is a reference only when it consists of one action and nothing else, and the result is
// then the bare name. White space inside the braces is free, tabs and newlines included, but a
// single space after them already refuses the value, as does text around the action.
TEST(PatternsTest, SecretReference) {
  EXPECT_EQ(secretReference("{{ .Secret.DB_PASSWORD }}"), "DB_PASSWORD");
  EXPECT_EQ(secretReference("{{.Secret.x}}"), "x");
  EXPECT_EQ(secretReference("{{\t.Secret._A1\n}}"), "_A1");
  EXPECT_FALSE(secretReference("postgres://u:{{ .Secret.PW }}@db"));
  EXPECT_FALSE(secretReference("{{ .Secret.1A }}"));
  EXPECT_FALSE(secretReference("{{ .Secret.A }} "));
  EXPECT_FALSE(secretReference("{{ .Secrets.A }}"));
}

// Being a quantity and being above zero are separate questions: 0Gi and -1Gi are well formed but
// not positive, which is what refuses them as a storage size.
TEST(QuantityTest, Grammar) {
  struct Case {
    const char* in;
    bool quantity;
    bool positive;
  };
  // Case carries meaning in the suffix: 1k passes and 1K does not. 2E is a number with the suffix
  // E, whereas 1e is an exponent without digits and is refused. A digit on one side of the point
  // is enough, so .5 and 5. pass and a lone point does not.
  const Case cases[] = {
      {"1Gi", true, true},    {"10Gi", true, true},  {"500m", true, true},   {"0", true, false},
      {"0Gi", true, false},   {"-1Gi", true, false}, {"+1", true, true},     {"1.5", true, true},
      {".5", true, true},     {"5.", true, true},    {"0.000", true, false}, {"1e3", true, true},
      {"1E-3", true, true},   {"1e+3", true, true},  {"2E", true, true},     {"1k", true, true},
      {"1n", true, true},     {"1u", true, true},    {"ten", false, false},  {"", false, false},
      {".", false, false},    {"1K", false, false},  {"1ki", false, false},  {"1e", false, false},
      {"1e1.5", false, false}, {"1Gi ", false, false}, {"1..0", false, false}, {"--1", false, false},
      {"1Mi1", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(isQuantity(c.in), c.quantity);
    // Asked for malformed text as well, where the answer has to be false and not a failure.
    EXPECT_EQ(isPositiveQuantity(c.in), c.positive);
  }
}

}  // namespace
}  // namespace tovra::spec
