/*
 * Runs profile choice and its checks on small YAML projects and compares the findings as whole
 * strings in order. specOf turns YAML text straight into a Spec, and projectWith adds made-up
 * folders to it for Select, so those tests touch no disk. loadProject instead writes nothing
 * itself and reads a Fixture the test has filled, for checks that look at folder contents. texts
 * flattens Problems to one line per finding, so an expectation fixes severity, place, wording and
 * order together.
 */
#include "pkg/tovraspec/profiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "pkg/tovraspec/fixture_test_util.h"
#include "pkg/tovraspec/rules.h"
#include "internal/testutil/core/tables.h"
#include "pkg/tovraspec/finding_test_util.h"

namespace tovra::spec {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using nlohmann::json;
using testing::Fixture;

// The severity goes in front so that a warning and an error with the same text do not compare
// equal.
std::vector<std::string> texts(const Problems& problems) {
  std::vector<std::string> out;
  for (const Problem& p : problems) out.push_back((p.warning ? "warning " : "error ") + testing::Checked(p));
  return out;
}

// A failed parse is recorded and an empty Spec returned, so the test goes on without reading an
// empty optional. Later expectations of that test may then fail too, so the first failure is the
// one to look at.
Spec specOf(const std::string& yaml) {
  SpecReading r = ParseSpec(yaml);
  EXPECT_TRUE(r.spec.has_value()) << r.problems.Error();
  return r.spec.value_or(Spec{});
}

// Each line of the vector file holds an id, a template value and the names expected from it. The
// comparison is of vectors, so the order of first appearance counts too.
TEST(ServicesNamedTest, EveryVectorMatches) {
  for (const auto& c : testutil::ReadVectors("services_named.jsonl")) {
    // All vectors share one expectation line, so the trace is what tells which of them failed.
    SCOPED_TRACE("case " + std::to_string(c.at("id").get<int>()) + ": " + c.at("value").get<std::string>());
    EXPECT_EQ(servicesNamed(c.at("value").get<std::string>()), c.at("names").get<std::vector<std::string>>());
  }
}

TEST(DroppedInTest, FirstDroppedNameWins) {
  // In the value c comes before b, while the map orders b first. The answer c therefore shows that
  // the value's order decides, and that a, which is not dropped, is passed over.
  std::map<std::string, std::string> dropped = {{"b", "pb"}, {"c", "pc"}};
  std::optional<DroppedService> d = droppedIn("{{ .Service.a.Host }}{{ .Service.c.Host }}{{ .Service.b.Host }}", dropped);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->service, "c");
  EXPECT_EQ(d->profile, "pc");
  EXPECT_FALSE(droppedIn("{{ .Service.a.Host }}", dropped).has_value());
  // The value does name b, but it calls printf, which the parse does not know, so no service is
  // found in it.
  EXPECT_FALSE(droppedIn("{{ printf \"%s\" .Service.b.URL }}", dropped).has_value());
  EXPECT_FALSE(droppedIn("{{ .Service.b.Host }}", {}).has_value());
}

TEST(RefusedMessageTest, ReadsAsASentence) {
  EXPECT_EQ(refusedMessage("SEARCH_URL", "api", "search", "search"),
            "SEARCH_URL names search which is in the profile search that this environment did not choose. api is not "
            "deployed");
}

// Each want is the full list of findings for its YAML, so an empty one asserts that there are
// none.
TEST(ValidateProfilesTest, Table) {
  struct Case {
    const char* name;
    std::string yaml;
    std::vector<std::string> want;
  };
  // The two names sit on either side of the length limit: 63 letters pass and 64 fail.
  const std::string name63(63, 'p');
  const std::string name64(64, 'p');
  // Entries missing from want are part of the test. 'ok/../fine' passes because it stays inside
  // tovra/, and ./app/ counts as the listed app. The backslash in a\b shows up doubled because the
  // message quotes the folder.
  const Case cases[] = {
      {"capital letter", "profiles: {Search: {services: [s]}}",
       {"error tovra/tovra.yaml profiles.Search: a profile name must be lowercase letters and digits and dashes and at "
        "most 63 long"}},
      {"63 passes", "profiles: {" + name63 + ": {services: [s]}}", {}},
      {"64 fails", "profiles: {" + name64 + ": {services: [s]}}",
       {"error tovra/tovra.yaml profiles." + name64 +
        ": a profile name must be lowercase letters and digits and dashes and at most 63 long"}},
      {"empty profile warns", "profiles: {tools: {}}",
       {"warning tovra/tovra.yaml profiles.tools: lists no definitions and no services so choosing it changes "
        "nothing"}},
      {"bad folders",
       "profiles: {p: {definitions: ['.', '../x', '/x', 'a\\b', 'ok/../fine']}}",
       {"error tovra/tovra.yaml profiles.p.definitions[0]: must be a folder inside tovra/, got \".\"",
        "error tovra/tovra.yaml profiles.p.definitions[1]: must be a folder inside tovra/, got \"../x\"",
        "error tovra/tovra.yaml profiles.p.definitions[2]: must be a folder inside tovra/, got \"/x\"",
        "error tovra/tovra.yaml profiles.p.definitions[3]: must be a folder inside tovra/, got \"a\\\\b\""}},
      {"folder not listed under definitions",
       "definitions: [{path: app}, {path: search}]\nprofiles: {p: {definitions: [search, ./app/, tools]}}",
       {"error tovra/tovra.yaml profiles.p.definitions[2]: \"tools\" is not listed under definitions"}},
      {"bad service names", "profiles: {p: {services: [ok, Bad, '" + std::string(41, 's') + "']}}",
       {"error tovra/tovra.yaml profiles.p.services[1]: \"Bad\" is not a service name",
        "error tovra/tovra.yaml profiles.p.services[2]: \"" + std::string(41, 's') + "\" is not a service name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The version line is added here so that a row holds just the part under test.
    Spec spec = specOf("version: 1\n" + c.yaml + "\n");
    // The rules run on the Spec alone, and the places they report carry no line number, unlike the
    // finding that comes out of LoadWith further down.
    EXPECT_THAT(texts(validateProfiles(spec)), ElementsAreArray(c.want));
  }
}

// Serves two purposes: a folder holding it counts as having Kubernetes manifests, and its metadata
// name makes search a known service.
constexpr const char* kSearchDeployment = "kind: Deployment\nmetadata: {name: search}\n";

// Gives an empty Project when the load fails or yields no project. Problems found by the load
// itself are ignored here, since the callers run checkProfiles on their own.
Project loadProject(const Fixture& fx) {
  Result<Loaded> r = LoadWith(fx.path());
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() && r->project ? *r->project : Project{};
}

// api is known from the main file and search from the Deployment's name, so of the well-formed
// names just nope is reported. The badly formed ../out and Bad draw nothing here, as
// validateProfiles already reports such entries. A README alone does not make a folder deployable.
TEST(CheckProfilesTest, DetectedFoldersAndKnownServices) {
  Fixture fx;
  fx.write("tovra/tovra.yaml",
           "version: 1\nservices: {api: {}}\nprofiles:\n"
           "  a: {definitions: [search, empty, ../out], services: [search, api, nope, Bad]}\n");
  fx.write("tovra/search/deploy.yaml", kSearchDeployment);
  fx.write("tovra/empty/README.md", "");
  Project project = loadProject(fx);
  EXPECT_THAT(texts(checkProfiles(fx.path(), project)),
              ElementsAre("error tovra/tovra.yaml profiles.a.definitions[1]: tovra/empty has no Helm chart or "
                          "kustomization or Kubernetes manifests",
                          "error tovra/tovra.yaml profiles.a.services[2]: \"nope\" is not a service of this "
                          "application"));
}

// The same unknown service is an error in the test above. Here a chart is present, and it could
// define the service when rendered, so the finding is softened to a warning.
TEST(CheckProfilesTest, UnknownServiceIsAWarningBesideAChart) {
  Fixture fx;
  fx.write("tovra/tovra.yaml", "version: 1\nprofiles: {search: {services: [search]}}\n");
  fx.write("tovra/chart/Chart.yaml", "name: c\n");
  Project project = loadProject(fx);
  EXPECT_THAT(texts(checkProfiles(fx.path(), project)),
              ElementsAre("warning tovra/tovra.yaml profiles.search.services[0]: \"search\" is not a service of "
                          "this application. If a Helm chart or kustomization defines it this is fine. Otherwise it "
                          "is a typo"));
}

// The folder nothing is both unlisted and absent from disk. Expecting exactly one finding from the
// whole load shows that it is not reported a second time for being absent.
TEST(CheckProfilesTest, ListedDefinitionsAreLeftToTheMainFileRules) {
  Fixture fx;
  fx.write("tovra/tovra.yaml", "version: 1\ndefinitions: [{path: app}]\nprofiles: {p: {definitions: [nothing]}}\n");
  fx.write("tovra/app/x.yaml", kSearchDeployment);
  Result<Loaded> r = LoadWith(fx.path());
  ASSERT_TRUE(r.ok());
  EXPECT_THAT(texts(r->problems),
              ElementsAre("error tovra/tovra.yaml:3 profiles.p.definitions[0]: \"nothing\" is not listed under definitions"));
}

// Folders are given without the tovra/ prefix, which is added here because Selection holds paths
// in that form. Their order is the project order that Select must keep.
Project projectWith(const std::string& yaml, std::vector<std::string> folders) {
  Project p;
  p.spec = specOf("version: 1\n" + yaml);
  for (std::string& f : folders) p.definitions.push_back(Definition{"tovra/" + f, kManifests, {}, {}});
  return p;
}

std::vector<std::string> folderPaths(const Selection& s) {
  std::vector<std::string> out;
  for (const Definition& d : s.definitions) out.push_back(d.path);
  return out;
}

TEST(SelectTest, UndefinedProfilesAreReportedAndRepeatsDropped) {
  Project p = projectWith("profiles: {tools: {services: [t]}, search: {services: [s]}}\n", {});
  // The undefined nope does not cancel the rest: search is still chosen, once, and the service of
  // the unchosen tools is still dropped.
  Selected r = Select(p, {"search", "search", "nope"});
  EXPECT_EQ(r.selection.profiles, std::vector<std::string>{"search"});
  EXPECT_THAT(texts(r.problems), ElementsAre("error tovra/tovra.yaml profiles: the environment chose the profile "
                                             "\"nope\" which tovra.yaml does not define. It defines search tools"));
  EXPECT_EQ(r.selection.dropped, (std::map<std::string, std::string>{{"t", "tools"}}));

  // With no profile defined the message ends early, without a list of defined names.
  Selected none = Select(projectWith("", {}), {"x"});
  EXPECT_THAT(texts(none.problems), ElementsAre("error tovra/tovra.yaml profiles: the environment chose the profile "
                                                "\"x\" which tovra.yaml does not define"));
}

TEST(SelectTest, FoldersAndServicesOfUnchosenProfilesAreLeftOut) {
  // shared and both are listed by two profiles, and one of them spells the folder ./shared/, so
  // the test also covers matching after the path is tidied.
  Project p = projectWith(
      "profiles:\n"
      "  tools: {definitions: [shared, tools], services: [both, t]}\n"
      "  search: {definitions: [./shared/, search], services: [both, s]}\n",
      {"app", "shared", "search", "tools"});

  Selected neither = Select(p, {});
  EXPECT_EQ(folderPaths(neither.selection), std::vector<std::string>{"tovra/app"});
  // The first profile in name order holds a folder or service that several list.
  EXPECT_EQ(neither.selection.skipped,
            (std::map<std::string, std::string>{
                {"tovra/search", "search"}, {"tovra/shared", "search"}, {"tovra/tools", "tools"}}));
  EXPECT_EQ(neither.selection.dropped,
            (std::map<std::string, std::string>{{"both", "search"}, {"s", "search"}, {"t", "tools"}}));

  // One chosen profile is enough to keep what it lists: shared and both stay although tools, which
  // lists them too, is not chosen.
  Selected search = Select(p, {"search"});
  EXPECT_THAT(search.problems, IsEmpty());
  EXPECT_EQ(folderPaths(search.selection), (std::vector<std::string>{"tovra/app", "tovra/shared", "tovra/search"}));
  EXPECT_EQ(search.selection.skipped, (std::map<std::string, std::string>{{"tovra/tools", "tools"}}));
  EXPECT_EQ(search.selection.dropped, (std::map<std::string, std::string>{{"t", "tools"}}));

  Selected tools = Select(p, {"tools"});
  EXPECT_EQ(folderPaths(tools.selection), (std::vector<std::string>{"tovra/app", "tovra/shared", "tovra/tools"}));
}

// The repeated search in dependsOn gives two errors, one per entry. The dependency of search on
// tools gives none, because search is itself dropped.
TEST(CheckDependenciesTest, KeptServicesThatNeedDroppedOnes) {
  Spec spec = specOf(
      "services:\n"
      "  api: {dependsOn: [db, search, search]}\n"
      "  worker: {build: {from: search}}\n"
      "  search: {build: {context: .}, dependsOn: [tools]}\n"
      "profiles: {search: {services: [search]}, tools: {services: [tools]}}\n");
  // Filled by hand with dropped alone, which is enough for this check.
  Selection s;
  s.dropped = {{"search", "search"}, {"tools", "tools"}};
  EXPECT_THAT(texts(CheckDependencies(s, spec)),
              ElementsAre("error tovra/tovra.yaml services.api.dependsOn: api depends on search which is in the "
                          "profile search that this environment did not choose",
                          "error tovra/tovra.yaml services.api.dependsOn: api depends on search which is in the "
                          "profile search that this environment did not choose",
                          "error tovra/tovra.yaml services.worker.build.from: worker uses the image of search which "
                          "is in the profile search that this environment did not choose"));
  EXPECT_THAT(CheckDependencies(Selection{}, spec), IsEmpty());
}

TEST(ProfileNamesTest, Ascending) {
  // The YAML lists b before a, so the result cannot simply be the file's order.
  EXPECT_EQ(ProfileNames(specOf("version: 1\nprofiles: {b: {services: [x]}, a: {services: [z]}}\n")),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_THAT(ProfileNames(std::optional<Spec>()), IsEmpty());
}

}  // namespace
}  // namespace tovra::spec
