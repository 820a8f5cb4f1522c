/*
 * Runs the project loader on small repositories built on disk and checks the exact findings,
 * definitions and errors that come back. A test fills a Fixture with files and links, passes its
 * path to LoadWith, mostly through the load helper, and flattens the result with texts or paths,
 * so that one matcher covers both content and order. DetectKind is also tested by itself on single
 * folders. Line numbers in expected findings count from the first line of the YAML a test writes,
 * so adding a line there shifts them. Tests that depend on a refused permission skip themselves
 * where permissions do not apply.
 */
#include "pkg/tovraspec/load.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pkg/tovraspec/fixture_test_util.h"
#include "pkg/tovraspec/finding_test_util.h"

namespace tovra::spec {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Fixture;

// The finding expected when no definition is left to deploy, whether nothing was detected or the
// listed folders all failed.
constexpr const char* kNothing =
    "tovra: holds nothing to deploy. Add a folder with a Helm chart or a kustomization or Kubernetes manifests";
constexpr const char* kManifest = "kind: Deployment\nmetadata: {name: app}\n";

// Keeps the order of the findings, so ElementsAre on the result also fixes the order in which the
// loading steps report.
std::vector<std::string> texts(const Problems& problems) {
  std::vector<std::string> out;
  for (const Problem& p : problems) out.push_back(testing::Checked(p));
  return out;
}

// Path, a space and the kind, as in "tovra/app manifests", so one string shows both which folder
// was taken and what it was taken for.
std::vector<std::string> paths(const std::vector<Definition>& defs) {
  std::vector<std::string> out;
  for (const Definition& d : defs) out.push_back(d.path + " " + d.kind);
  return out;
}

// For loads that must succeed. An error fails the test with its message but does not stop it; the
// Loaded returned then has no project, which is why callers assert on project before they reach
// into it.
Loaded load(const Fixture& fx, std::string_view override = {}) {
  Result<Loaded> r = LoadWith(fx.path(), override);
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() ? std::move(r).value() : Loaded{};
}

TEST(DetectKindTest, Table) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // path under the folder, content
    const char* want;
  };
  // Chart.yaml and the kustomization names decide before the search for manifests, so a kustomize
  // folder with a stray x.yaml stays "kustomize". The row for ".yaml" rules out a check built on
  // std::filesystem's extension(), which is empty for a name that only begins with a dot.
  const Case cases[] = {
      {"chart wins over kustomization", {{"Chart.yaml", ""}, {"kustomization.yml", ""}}, "helm"},
      {"kustomization.yaml", {{"kustomization.yaml", ""}, {"x.yaml", ""}}, "kustomize"},
      {"kustomization.yml", {{"kustomization.yml", ""}}, "kustomize"},
      {"Kustomization", {{"Kustomization", ""}}, "kustomize"},
      {"deep manifest any case", {{"templates/deploy.YAML", ""}}, "manifests"},
      {"yml", {{"a/b/c/d.yml", ""}}, "manifests"},
      {"json", {{"x.Json", ""}}, "manifests"},
      {"hidden folder searched", {{".hidden/x.yaml", ""}}, "manifests"},
      {"dot name is an extension", {{".yaml", ""}}, "manifests"},
      {"readme only", {{"README.md", ""}}, ""},
      {"extension must end the name", {{"x.yaml.bak", ""}, {"yaml", ""}}, ""},
      {"empty", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    // Needed for the row without files: otherwise the folder would not exist, and a missing folder
    // gives "" too, so the row would test something else.
    fx.mkdir("app");
    for (const auto& [path, content] : c.files) fx.write("app/" + path, content);
    EXPECT_EQ(DetectKind(fx.at("app")), c.want);
  }
}

TEST(DetectKindTest, LinksAndOddEntries) {
  Fixture fx;
  fx.write("elsewhere/x.yaml", kManifest);
  fx.link("../elsewhere", "app/sub");  // a link to a folder is not walked
  fx.write("app/README", "");
  EXPECT_EQ(DetectKind(fx.at("app")), "");

  fx.link("../elsewhere/x.yaml", "files/x.yaml");  // a link to a file counts by its name
  EXPECT_EQ(DetectKind(fx.at("files")), "manifests");

  fx.link("nowhere", "dangling/Chart.yaml");  // looking at it fails: no chart, but a .yaml name
  EXPECT_EQ(DetectKind(fx.at("dangling")), "manifests");

  // A link to itself: it cannot be resolved, and its name has no manifest ending, so it counts for
  // nothing and the search still comes to an end.
  fx.link("loop", "loop/loop");
  EXPECT_EQ(DetectKind(fx.at("loop")), "");
  EXPECT_EQ(DetectKind(fx.at("missing")), "");
}

TEST(DetectKindTest, UnreadableFolderEndsTheSearch) {
  if (!testing::permissionsApply()) GTEST_SKIP() << "permissions do not stop root";
  Fixture fx;
  // The names matter, since the walk goes by name. It meets app/a before app/b.yaml, cannot list
  // it and stops with the manifest unseen. In app2 the manifest a.yaml comes before the closed
  // folder b and settles the answer first.
  fx.write("app/a/x.txt", "");
  fx.write("app/b.yaml", kManifest);
  fx.chmod("app/a", 0);
  EXPECT_EQ(DetectKind(fx.at("app")), "");
  fx.write("app2/a.yaml", kManifest);
  fx.write("app2/b/x.txt", "");
  fx.chmod("app2/b", 0);
  EXPECT_EQ(DetectKind(fx.at("app2")), "manifests");
}

TEST(LoadWithTest, MissingFolder) {
  Fixture fx;
  Result<Loaded> none = LoadWith(fx.path());
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(IsMissingFolder(none.error()));
  EXPECT_EQ(none.error().message(), "tovraspec: the repository has no tovra folder");

  // A plain file called tovra counts as no folder at all, and so does a repository path that does
  // not exist, checked next.
  fx.write("tovra", "a file");
  Result<Loaded> file = LoadWith(fx.path());
  ASSERT_FALSE(file.ok());
  EXPECT_TRUE(IsMissingFolder(file.error()));

  Result<Loaded> noRepo = LoadWith(fx.at("nope"));
  ASSERT_FALSE(noRepo.ok());
  EXPECT_TRUE(IsMissingFolder(noRepo.error()));

  // The same text in a newly made Error is not recognised, so code between LoadWith and
  // IsMissingFolder has to pass the error on and not rebuild it from its message.
  EXPECT_FALSE(IsMissingFolder(Error("tovraspec: the repository has no tovra folder")));
}

TEST(LoadWithTest, LinkedTovraFolderIsLoaded) {
  Fixture fx;
  fx.write("real/app/x.yaml", kManifest);
  fx.link("real", "tovra");
  Loaded r = load(fx);
  ASSERT_TRUE(r.project);
  // The path keeps the name tovra and not real, the name of the link's target.
  EXPECT_THAT(paths(r.project->definitions), ElementsAre("tovra/app manifests"));
}

TEST(LoadWithTest, EmptyFolder) {
  Fixture fx;
  fx.mkdir("tovra");
  Loaded r = load(fx);
  ASSERT_TRUE(r.project);
  // Without a main file the version defaults to 1 and raises no finding. A main file that exists
  // but is empty is treated differently, see EmptyMainFileFailsTheVersion.
  EXPECT_EQ(r.project->spec.version, 1);
  EXPECT_TRUE(r.project->env.common.empty());
  EXPECT_TRUE(r.project->env.sections.empty());
  EXPECT_TRUE(r.project->definitions.empty());
  EXPECT_THAT(texts(r.problems), ElementsAre(kNothing));
  EXPECT_EQ(r.problems[0].file, "tovra");
}

TEST(LoadWithTest, DetectionMode) {
  Fixture fx;
  fx.write("tovra/tovra.yaml", "version: 1\n");
  fx.write("tovra/web/deploy.yaml", kManifest);
  fx.write("tovra/api/Chart.yaml", "name: api\n");
  fx.write("tovra/.cache/x.yaml", kManifest);
  fx.write("tovra/db/README", "");
  fx.write("tovra/kust/kustomization.yaml", "");
  fx.write("tovra/loose.yaml", kManifest);
  fx.write("elsewhere/x.yaml", kManifest);
  fx.link("../elsewhere", "tovra/linked");
  Loaded r = load(fx);
  ASSERT_TRUE(r.project);
  EXPECT_THAT(texts(r.problems), IsEmpty());
  // Sorted by path, not in the order written above. Left out without a finding are .cache for its
  // leading dot, db because a README is not deployable, loose.yaml because it is not a folder, and
  // linked because it is a link, even though its target holds a manifest inside the repository.
  EXPECT_THAT(paths(r.project->definitions), ElementsAre("tovra/api helm", "tovra/kust kustomize", "tovra/web manifests"));
}

TEST(LoadWithTest, ListedMode) {
  Fixture fx;
  // The entries cover a plain folder, a chart with good and bad values files, a wrong kind, an
  // empty folder, two refused paths, a second spelling of web and an unknown kind. The value
  // sub/../values.yaml gets no finding although there is no folder sub, so the path is reduced as
  // text and not by walking the disk.
  fx.write("tovra/tovra.yaml", R"(version: 1
definitions:
  - path: web
  - path: chart
    kind: helm
    values: [values.yaml, missing.yaml, ../escape.yaml, sub/../values.yaml]
    releaseName: shop
  - path: kust
    kind: helm
  - path: empty
  - path: .
  - path: /abs
  - path: ./web/
  - path: bad-kind
    kind: chart
)");
  fx.write("tovra/web/a.yaml", kManifest);
  fx.write("tovra/chart/Chart.yaml", "");
  fx.write("tovra/chart/values.yaml", "");
  fx.write("tovra/escape.yaml", "");  // exists, but outside the chart: not looked up
  fx.write("tovra/kust/kustomization.yml", "");
  fx.write("tovra/empty/README", "");
  fx.write("tovra/bad-kind/x.yaml", kManifest);
  Loaded r = load(fx);
  ASSERT_TRUE(r.project);
  // The first five come from the main file's own rules and the last four from comparing it with
  // the disk, which is why the line numbers start again at 6. The entry definitions[7] appears in
  // both groups: its kind is refused as a word, then found to differ from what the folder holds.
  EXPECT_THAT(texts(r.problems),
              ElementsAreArray(std::vector<std::string>{
                  "tovra/tovra.yaml:6 definitions[1].values[2]: must be a file inside the chart, got \"../escape.yaml\"",
                  "tovra/tovra.yaml:11 definitions[4].path: must be a folder inside tovra/, got \".\"",
                  "tovra/tovra.yaml:12 definitions[5].path: must be a folder inside tovra/, got \"/abs\"",
                  "tovra/tovra.yaml:13 definitions[6].path: \"web\" is listed twice",
                  "tovra/tovra.yaml:15 definitions[7].kind: must be helm or kustomize or manifests, got \"chart\"",
                  "tovra/tovra.yaml:6 definitions[1].values[1]: tovra/chart/missing.yaml does not exist",
                  "tovra/tovra.yaml:9 definitions[2].kind: says helm but tovra/kust holds kustomize",
                  "tovra/tovra.yaml:10 definitions[3].path: tovra/empty has no Helm chart or kustomization or Kubernetes manifests",
                  "tovra/tovra.yaml:15 definitions[7].kind: says chart but tovra/bad-kind holds manifests",
              }));
  ASSERT_EQ(r.project->definitions.size(), 3u);
  // ./web/ is reported as a duplicate but still yields a second definition under its reduced path.
  // Entries with a refused path, a kind that differs from the folder or nothing deployable yield
  // none. The web entry names no kind, so the detected one is filled in.
  EXPECT_THAT(paths(r.project->definitions), ElementsAre("tovra/web manifests", "tovra/chart helm", "tovra/web manifests"));
  const Definition& chart = r.project->definitions[1];
  EXPECT_EQ(chart.release_name, "shop");
  // Findings about values files do not shorten the list: the missing file and the one outside the
  // chart are still in it.
  EXPECT_EQ(chart.values.size(), 4u);
}

TEST(LoadWithTest, BuildContexts) {
  Fixture fx;
  fx.write("tovra/app/x.yaml", kManifest);
  fx.write("tovra/tovra.yaml", R"(version: 1
services:
  a: {build: {context: services/api}}
  b: {build: {context: services/web, dockerfile: Dockerfile.dev}}
  c: {build: {context: ./services/web/, dockerfile: Dockerfile}}
  d: {build: {context: ., dockerfile: ../outside/Dockerfile}}
  e: {build: {context: ../other}}
  f: {build: {context: README}}
  g: {build: {from: c}}
  h: {build: {context: services/web, dockerfile: sub/../Dockerfile}}
)");
  // This one file satisfies both c and h, because ./services/web/ is reduced to services/web and
  // sub/../Dockerfile to Dockerfile. The service g builds from c and names no context, so it has
  // no finding of its own.
  fx.write("services/web/Dockerfile", "FROM scratch\n");
  fx.write("README", "");
  fx.write("outside/Dockerfile", "");
  Loaded r = load(fx);
  ASSERT_TRUE(r.project);
  // The first two come from the main file's own rules, which refuse paths
  // that leave the repository before the disk is looked at.
  EXPECT_THAT(texts(r.problems), ElementsAre("tovra/tovra.yaml:6 services.d.build.dockerfile: must be a file inside the build context, got \"../outside/Dockerfile\"",
                                             "tovra/tovra.yaml:7 services.e.build.context: must be a folder inside the repository, got \"../other\"",
                                             "tovra/tovra.yaml:3 services.a.build.context: services/api is not a folder in this branch",
                                             "tovra/tovra.yaml:4 services.b.build.dockerfile: services/web/Dockerfile.dev does not exist in this branch",
                                             "tovra/tovra.yaml:8 services.f.build.context: README is not a folder in this branch"));
}

TEST(LoadWithTest, BrokenMainFileStillDetectsAndReadsVariables) {
  Fixture fx;
  fx.write("tovra/tovra.yaml", "version: 1\nservice: {}\n");
  fx.write("tovra/tovra.env", "A=1\nbad line\n");
  fx.write("tovra/app/x.yaml", kManifest);
  Loaded r = load(fx);
  ASSERT_TRUE(r.project);
  ASSERT_EQ(r.problems.size(), 2u);
  EXPECT_EQ(r.problems[0].Error(), "tovra/tovra.yaml:2 service: unknown key \"service\"; did you mean \"services\"?");
  EXPECT_EQ(r.problems[1].Error(), "tovra/tovra.env:2: expected NAME=value");
  EXPECT_EQ(r.project->spec.version, 1);
  EXPECT_THAT(paths(r.project->definitions), ElementsAre("tovra/app manifests"));
  // The broken second line costs only itself and A=1 is kept. Likewise the unknown key in the main
  // file stops neither the reading of the variables nor the detection of tovra/app.
  ASSERT_EQ(r.project->env.common.size(), 1u);
}

TEST(LoadWithTest, ProblemsInOrderOfTheSteps) {
  Fixture fx;
  // Each part fails in a different step, so the expected list spells out the order: rules of the
  // main file, variables file, definitions, build contexts, and last the finding that nothing is
  // left to deploy.
  fx.write("tovra/tovra.yaml", "version: 2\ndefinitions: [{path: gone}]\nservices: {a: {build: {context: nope}}}\n");
  fx.write("tovra/tovra.env", "[Bad]\n");
  Loaded r = load(fx);
  ASSERT_TRUE(r.project);
  EXPECT_THAT(texts(r.problems),
              ElementsAre("tovra/tovra.yaml:1 version: must be 1, got 2", "tovra/tovra.env:1: \"Bad\" is not a service name",
                          "tovra/tovra.yaml:2 definitions[0].path: tovra/gone has no Helm chart or kustomization or Kubernetes manifests",
                          "tovra/tovra.yaml:3 services.a.build.context: nope is not a folder in this branch", kNothing));
  // A refused value is reported but stays in the spec as written; it is not put back to 1.
  EXPECT_EQ(r.project->spec.version, 2);
}

TEST(LoadWithTest, EmptyMainFileFailsTheVersion) {
  Fixture fx;
  fx.write("tovra/tovra.yaml", "");
  fx.write("tovra/app/x.yaml", kManifest);
  Loaded r = load(fx);
  ASSERT_TRUE(r.project);
  // The file exists, so no default version is supplied and the absent field reads as 0. The
  // finding has no line because the field stands on none. The app folder is still detected, so
  // kNothing does not appear.
  EXPECT_THAT(texts(r.problems), ElementsAre("tovra/tovra.yaml version: must be 1, got 0"));
}

TEST(LoadWithTest, Override) {
  Fixture fx;
  fx.write("tovra/app/x.yaml", kManifest);
  // No main file: the merged text gets a version.
  Loaded r = load(fx, "mode: shared\n");
  ASSERT_TRUE(r.project);
  EXPECT_THAT(texts(r.problems), IsEmpty());
  EXPECT_EQ(r.project->spec.version, 1);
  EXPECT_EQ(r.project->spec.mode, "shared");

  // An override that leaves nothing still reads as a version 1 file.
  Loaded emptied = load(fx, "services: null\n");
  ASSERT_TRUE(emptied.project);
  EXPECT_THAT(texts(emptied.problems), IsEmpty());
  EXPECT_EQ(emptied.project->spec.version, 1);

  // Blank overrides are no overrides.
  Loaded blank = load(fx, " \n\t");
  ASSERT_TRUE(blank.project);
  EXPECT_EQ(blank.project->spec.mode, "");

  // Two mappings merge key by key at every depth, so port 80 from the file survives next to
  // replicas 2 from the override.
  fx.write("tovra/tovra.yaml", "version: 1\nservices: {api: {port: 80, public: true}}\n");
  Loaded merged = load(fx, "services: {api: {replicas: 2}}\n");
  ASSERT_TRUE(merged.project);
  EXPECT_THAT(texts(merged.problems), IsEmpty());
  EXPECT_EQ(merged.project->spec.services.at("api").port, 80);
  EXPECT_EQ(merged.project->spec.services.at("api").replicas, 2);

  // A failed merge: no project, one problem, no error.
  Loaded failed = load(fx, "services: [\n");
  EXPECT_FALSE(failed.project);
  ASSERT_EQ(failed.problems.size(), 1u);
  EXPECT_EQ(failed.problems[0].file, kMainFile);
  EXPECT_EQ(failed.problems[0].field, "");
  EXPECT_THAT(testing::Checked(failed.problems[0]), ::testing::StartsWith("tovra/tovra.yaml: the override: yaml: line"));
}

TEST(LoadWithTest, OverrideFindingsCarryNoLines) {
  Fixture fx;
  fx.write("tovra/app/x.yaml", kManifest);
  fx.write("tovra/tovra.yaml", R"(version: 1
definitions: [{path: app}, {path: gone}]
services:
  api: {port: 99999999999, build: {context: nope}}
  web: {replcias: 2, scheduling: later}
)");
  auto fieldsAndLines = [](const Problems& problems) {
    std::vector<std::string> out;
    for (const Problem& p : problems) out.push_back(p.field + "@" + std::to_string(p.line));
    return out;
  };
  // Three findings from the main file's rules, then two from the disk. Each carries the line of
  // its field in the YAML above, for instance 4 for both findings about api.
  const std::vector<std::string> lined = {"services.api.port@4", "services.web.replcias@5", "services.web.scheduling@5",
                                          "definitions[1].path@2", "services.api.build.context@4"};
  EXPECT_THAT(fieldsAndLines(load(fx).problems), ElementsAreArray(lined));
  // The same findings in the same order with the line replaced: "services.api.port@4" becomes
  // "services.api.port@0". An override may take away the lines but must not hide or reorder a
  // finding.
  std::vector<std::string> unlined;
  for (const std::string& f : lined) unlined.push_back(f.substr(0, f.find('@')) + "@0");
  // Merge writes a new text with sorted keys, so a line counted there would point to the wrong
  // place in the repository's file. 0 stands for no line.
  EXPECT_THAT(fieldsAndLines(load(fx, "mode: full\n").problems), ElementsAreArray(unlined));
}

TEST(LoadWithTest, DiskFailuresAreErrors) {
  struct Case {
    const char* name;
    std::function<void(const Fixture&)> make;
    const char* want;  // part of the error
  };
  // Here something is present under the right name but cannot be read, which is an error and not a
  // finding. The pipe has to be refused before a plain blocking open, which would wait for a
  // writer and hang the test instead of failing it.
  const Case cases[] = {
      {"main file is a folder", [](const Fixture& fx) { fx.mkdir("tovra/tovra.yaml"); }, "tovra.yaml: is a directory"},
      {"main file is a pipe", [](const Fixture& fx) { fx.fifo("tovra/tovra.yaml"); }, "tovra.yaml: not a regular file"},
      {"variables file is a link loop", [](const Fixture& fx) { fx.link("tovra.env", "tovra/tovra.env"); },
       "tovra.env: too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    fx.write("tovra/app/x.yaml", kManifest);
    c.make(fx);
    Result<Loaded> r = LoadWith(fx.path());
    ASSERT_FALSE(r.ok());
    // Callers can tell a repository without a project from a disk failure, so the two errors must
    // stay distinct.
    EXPECT_FALSE(IsMissingFolder(r.error()));
    EXPECT_THAT(r.error().message(), HasSubstr(c.want));
  }
}

TEST(LoadWithTest, MissingFilesAreNotFindings) {
  Fixture fx;
  fx.write("tovra/app/x.yaml", kManifest);
  fx.link("nowhere", "tovra/tovra.env");  // a dangling link does not exist
  Loaded r = load(fx);
  ASSERT_TRUE(r.project);
  // Neither the absent main file nor the dangling link is worth a finding. The link loop in
  // DiskFailuresAreErrors differs: it cannot be resolved at all, and that ends the load.
  EXPECT_THAT(r.problems, IsEmpty());
}

TEST(LoadWithTest, UnlistableFolderIsAFinding) {
  if (!testing::permissionsApply()) GTEST_SKIP() << "permissions do not stop root";
  Fixture fx;
  fx.write("tovra/tovra.yaml", "version: 1\n");
  fx.write("tovra/app/x.yaml", kManifest);
  // Execute without read still lets tovra.yaml be opened by its name, so the load itself succeeds.
  // Only detection, which has to list the folder, fails.
  fx.chmod("tovra", 0311);  // can be entered, not listed
  Loaded r = load(fx);
  ASSERT_TRUE(r.project);
  // Said as it is, not as a folder that holds nothing.
  EXPECT_THAT(texts(r.problems), ElementsAre("tovra: could not be read: permission denied"));
}

TEST(LoadWithTest, NothingIsReadThroughALinkOutOfTheRepository) {
  // A second fixture plays the part of everything outside the repository.
  Fixture elsewhere;
  // The password serves as a marker: every error below is searched for it, so a message that
  // quotes a line of the linked file fails the test.
  elsewhere.write("secret.env", "DATABASE_URL=postgres://admin:hunter2@db/app\n");
  elsewhere.write("main.yaml", "password: hunter2\n");
  elsewhere.write("project/app/x.yaml", "kind: Deployment\nmetadata: {name: elsewhere}\n");
  struct Case {
    const char* name;
    std::function<void(const Fixture&)> make;
    const char* want;  // the error
  };
  const Case cases[] = {
      {"the tovra folder is the root of the machine", [](const Fixture& fx) { fx.link("/", "tovra"); },
       "tovra leads out of the repository through a link, so it was not read. Only files inside the repository are "
       "read"},
      {"the tovra folder is another project's",
       [&](const Fixture& fx) { fx.link(elsewhere.at("project"), "tovra"); },
       "tovra leads out of the repository through a link"},
      {"the variables file is another project's",
       [&](const Fixture& fx) {
         fx.write("tovra/app/x.yaml", kManifest);
         fx.link(elsewhere.at("secret.env"), "tovra/tovra.env");
       },
       "tovra/tovra.env leads out of the repository through a link"},
      {"the main file is a file of the machine",
       [&](const Fixture& fx) {
         fx.write("tovra/app/x.yaml", kManifest);
         // A relative target, to show that refusing absolute links is not enough. From tovra/ it
         // climbs to the repository and then to the folder above, so it relies on both fixtures
         // lying side by side.
         fx.link("../../" + std::filesystem::path(elsewhere.path()).filename().string() + "/main.yaml",
                 "tovra/tovra.yaml");
       },
       "tovra/tovra.yaml leads out of the repository through a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    c.make(fx);
    Result<Loaded> r = LoadWith(fx.path());
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(IsMissingFolder(r.error()));
    EXPECT_THAT(r.error().message(), HasSubstr(c.want));
    EXPECT_THAT(r.error().message(), ::testing::Not(HasSubstr("hunter2")));
  }

  // Links that stay inside the repository are followed.
  Fixture fx;
  fx.write("deploy/tovra/app/x.yaml", kManifest);
  fx.write("config/shared.env", "A=1\n");
  fx.link("deploy/tovra", "tovra");
  // The target counts from deploy/tovra, where the link really lies, so it ends at config/ in the
  // repository. Counted from tovra/, the name it is reached by, the same text would lead out, so
  // the check has to resolve links and not just join paths.
  fx.link("../../config/shared.env", "deploy/tovra/tovra.env");
  Loaded inside = load(fx);
  ASSERT_TRUE(inside.project);
  EXPECT_THAT(inside.problems, IsEmpty());
  EXPECT_EQ(inside.project->env.common.size(), 1u);
}

TEST(LoadWithTest, AListedFolderOutOfTheRepositoryIsNotDeployed) {
  Fixture elsewhere;
  elsewhere.write("charts/db/Chart.yaml", "name: db\n");
  Fixture fx;
  fx.write("tovra/tovra.yaml", "version: 1\ndefinitions:\n  - path: ext/db\n  - path: app\n");
  fx.write("tovra/app/x.yaml", kManifest);
  // The link is ext, while the listed folder is ext/db below it, so looking at the last part of
  // the path alone would miss it. Unlike a linked tovra folder this is only a finding, and app is
  // still deployed.
  fx.link(elsewhere.at("charts"), "tovra/ext");
  Loaded r = load(fx);
  ASSERT_TRUE(r.project);
  EXPECT_THAT(paths(r.project->definitions), ElementsAre("tovra/app manifests"));
  EXPECT_THAT(texts(r.problems),
              ElementsAre("tovra/tovra.yaml:3 definitions[0].path: tovra/ext/db leads out of the repository through a "
                          "link, so it is not deployed"));
}

}  // namespace
}  // namespace tovra::spec
