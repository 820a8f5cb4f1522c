/*
 * Checks how workloads are pulled out of manifest bytes and how a folder is walked to find those
 * bytes. The first tests hand bytes straight to appendWorkloads and expect results in file order.
 * The later ones build a small tree with Fixture, call ManifestWorkloads on a path in it and
 * expect results sorted by name. Each test makes its own fixtures, so they share nothing but the
 * kDeployment text.
 */
#include "pkg/tovraspec/workloads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pkg/tovraspec/fixture_test_util.h"

namespace tovra::spec {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::Fixture;

// The sidecar has no ports, so the search must go on to the second container, and of its two ports
// the first, 8080, is the one expected.
constexpr const char* kDeployment = R"(apiVersion: apps/v1
kind: Deployment
metadata:
  name: api
spec:
  template:
    spec:
      containers:
        - name: sidecar
          image: proxy
        - name: app
          ports:
            - containerPort: 8080
            - containerPort: 9090
)";

TEST(WorkloadsTest, Documents) {
  struct Case {
    const char* name;
    // A std::string rather than a C string, because the last row starts with a zero byte and
    // passes its length, 14, to keep the bytes after it.
    std::string data;
    std::vector<Workload> want;
  };
  // Rows with several documents also pin the cutting. In the broken document row the open bracket
  // would run on into the next document if the file were parsed whole; cut first, only the first
  // part is lost and b is still found.
  const Case cases[] = {
      {"first container with ports gives the port", kDeployment, {{"api", 8080}}},
      {"stateful set without ports", "kind: StatefulSet\nmetadata: {name: db}\n", {{"db", 0}}},
      {"other kinds give nothing",
       "kind: Service\nmetadata: {name: a}\n---\nkind: Job\nmetadata: {name: b}\nspec: {template: {spec: {containers: "
       "[{ports: [{containerPort: 1}]}]}}}\n---\nkind: Pod\nmetadata: {name: c}\n",
       {}},
      {"kind is exact", "kind: deployment\nmetadata: {name: a}\n---\nkind: Deployments\nmetadata: {name: b}\n", {}},
      {"no name", "kind: Deployment\nmetadata: {}\n", {}},
      {"three documents", "kind: Service\nmetadata: {name: s}\n---\nkind: Deployment\nmetadata: {name: web}\n---\n"
                          "kind: StatefulSet\nmetadata: {name: cache}\n",
       {{"web", 0}, {"cache", 0}}},
      {"separator line rest stays with the next document",
       "kind: Deployment\nmetadata: {name: a}\n--- # next\nkind: Deployment\nmetadata: {name: b}\n----\nkind: x\n",
       {{"a", 0}, {"b", 0}}},
      {"leading separator", "---\nkind: Deployment\nmetadata: {name: a}\n", {{"a", 0}}},
      {"broken document passed over", "kind: Deployment\nmetadata: {name: [a\n---\nkind: Deployment\nmetadata: {name: b}\n",
       {{"b", 0}}},
      {"wrong type of a needed key", "kind: Deployment\nmetadata: {name: a}\nspec: {template: {spec: {containers: "
                                     "[{ports: [{containerPort: http}]}]}}}\n",
       {}},
      {"unneeded keys of any type", "kind: Deployment\nmetadata: {name: a, labels: [x]}\nspec: {replicas: many}\n",
       {{"a", 0}}},
      {"json", R"({"kind": "Deployment", "metadata": {"name": "j"}, "spec": {"template": {"spec": {"containers": [{"ports": [{"containerPort": 81}]}]}}}})",
       {{"j", 81}}},
      {"escaped kind", "kind: \"Deploym\\x65nt\"\nmetadata: {name: e}\n", {{"e", 0}}},
      {"binary kind", "kind: !!binary RGVwbG95bWVudA==\nmetadata: {name: b64}\n", {{"b64", 0}}},
      {"kind through an alias", "x: &k Deployment\nkind: *k\nmetadata: {name: al}\n", {{"al", 0}}},
      {"repeated keys are lenient", "kind: Service\nkind: Deployment\nmetadata: {name: r}\n", {{"r", 0}}},
      {"not yaml", std::string("\x00\xff\xfe garbage: [", 14), {}},
  };
  for (const Case& c : cases) {
    // All rows share one assertion, so the row's name is needed to tell which one failed.
    SCOPED_TRACE(c.name);
    // Declared inside the loop because appendWorkloads adds to what is there; a shared vector
    // would carry one row's results into the next.
    std::vector<Workload> got;
    appendWorkloads(c.data, got);
    EXPECT_THAT(got, ElementsAreArray(c.want));
  }
}

TEST(WorkloadsTest, Utf16Stream) {
  std::string text = "kind: Deployment\nmetadata: {name: wide}\n";
  // The little-endian byte order mark. Each character then gets a zero high byte, which is right
  // only while the text stays ASCII: 'k' becomes 6B 00.
  std::string utf16 = "\xFF\xFE";
  for (char ch : text) {
    utf16 += ch;
    utf16 += '\0';
  }
  std::vector<Workload> got;
  appendWorkloads(utf16, got);
  EXPECT_THAT(got, ElementsAre(Workload{"wide", 0}));
}

TEST(WorkloadsTest, FolderWalk) {
  Fixture fx;
  fx.write("m/b.yaml", "kind: Service\nmetadata: {name: svc}\n---\nkind: Deployment\nmetadata: {name: web}\n---\n"
                       "kind: StatefulSet\nmetadata: {name: cache}\n");
  fx.write("m/deep/er/x.YML", kDeployment);
  fx.write("m/.hidden/h.json", R"({"kind":"Deployment","metadata":{"name":"hidden"}})");
  fx.write("m/again.yaml", "kind: Deployment\nmetadata: {name: web}\n");
  fx.write("m/notes.txt", "kind: Deployment\nmetadata: {name: txt}\n");
  fx.write("m/yaml", "kind: Deployment\nmetadata: {name: noext}\n");
  fx.write("outside/o.yaml", "kind: Deployment\nmetadata: {name: outside}\n");
  // If this were followed, o.yaml would be found twice, here and through file-link.yaml, and
  // "outside" would be listed twice below.
  fx.link("../outside", "m/linked.yaml");  // a link to a folder is not followed
  fx.link("../outside/o.yaml", "m/file-link.yaml");  // a link to a file is read
  fx.link("loop.yaml", "m/loop.yaml");     // cannot be read
  fx.link("missing.yaml", "m/dangling.yaml");
  fx.fifo("m/pipe.yaml");                  // not read, never waited on

  std::vector<Workload> got = ManifestWorkloads(fx.at("m"));
  std::vector<std::string> names;
  for (const Workload& w : got) names.push_back(w.name);
  // web is expected twice, from b.yaml and again.yaml, since equal names are not merged. svc, txt
  // and noext are absent for their kind or their file name.
  EXPECT_THAT(names, ElementsAre("api", "cache", "hidden", "outside", "web", "web"));
}

TEST(WorkloadsTest, WithARepositoryALinkOutOfItIsNotRead) {
  Fixture elsewhere;
  elsewhere.write("deploy.yaml", "kind: Deployment\nmetadata: {name: elsewhere}\n");
  Fixture fx;
  fx.write("repo/tovra/app/own.yaml", "kind: Deployment\nmetadata: {name: own}\n");
  fx.write("repo/shared/s.yaml", "kind: Deployment\nmetadata: {name: shared}\n");
  // Leads out of the scanned app folder but stays under repo, so it is read: the limit is the
  // repository, not the folder.
  fx.link("../../shared/s.yaml", "repo/tovra/app/shared.yaml");
  fx.link(elsewhere.at("deploy.yaml"), "repo/tovra/app/elsewhere.yaml");
  std::vector<std::string> names;
  for (const Workload& w : ManifestWorkloads(fx.at("repo/tovra/app"), fx.at("repo"))) names.push_back(w.name);
  EXPECT_THAT(names, ElementsAre("own", "shared"));
}

TEST(WorkloadsTest, MissingOrFileFolder) {
  Fixture fx;
  EXPECT_THAT(ManifestWorkloads(fx.at("none")), IsEmpty());
  fx.write("one.yaml", "kind: Deployment\nmetadata: {name: solo}\n");
  // A path to a file instead of a folder gives that file's workloads.
  EXPECT_THAT(ManifestWorkloads(fx.at("one.yaml")), ElementsAre(Workload{"solo", 0}));
}

TEST(WorkloadsTest, UnreadableFolderPassedOver) {
  // Root reads files whatever their mode, so the names expected to be missing would turn up.
  if (!testing::permissionsApply()) GTEST_SKIP() << "permissions do not stop root";
  Fixture fx;
  fx.write("m/a/x.yaml", "kind: Deployment\nmetadata: {name: hidden}\n");
  fx.write("m/b.yaml", "kind: Deployment\nmetadata: {name: seen}\n");
  fx.write("m/c.yaml", "kind: Deployment\nmetadata: {name: locked}\n");
  // Modes are dropped only after the writes, as x.yaml could not be created in a folder with mode
  // 0.
  fx.chmod("m/a", 0);
  fx.chmod("m/c.yaml", 0);
  EXPECT_THAT(ManifestWorkloads(fx.at("m")), ElementsAre(Workload{"seen", 0}));
}

}  // namespace
}  // namespace tovra::spec
