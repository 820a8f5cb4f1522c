/*
 * Checks the chart reader from single actions up to whole charts. The first tests call tokenize,
 * resolve, expand and isMigrationHook on text in memory. The InitHelmChart tests write a chart
 * into a temporary folder and run it through findCharts and hookMigrations, so they also cover the
 * walk, the splitting into documents and the matching of Jobs to workloads. Expected comments are
 * compared word for word, so a change of wording in the reader has to be made here too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/draft/parts.h"
#include "internal/testutil/core/tempdir.h"
#include "internal/yaml/generic.h"

namespace tovra::draft {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Json = nlohmann::json;

// For tests in which no variable is known beforehand, so none is left out of a migration on that
// ground.
const KnownVariable kNothingKnown = [](const std::string&, const std::string&) { return false; };

// Covers each way a line can go: dropped as a line of actions, dropped as part of an action over
// several lines, or kept with numbered placeholders. The last line has no newline and gains one.
TEST(InitHelm, TokenizeReplacesActionsAndDropsControlLines) {
  PlaceholderTable table;
  std::string out = tokenize(
      "{{- if .Values.enabled }}\n"
      "name: {{ .Release.Name }}-{{ .Values.x }}\n"
      "  {{ include \"x\" . | nindent 4 }}  {{ end }}\n"
      "multi: {{ toYaml\n"
      "  .Values.y\n"
      "  | indent 2 }} dropped too\n"
      "after: {{ a }} b {{ c\n"
      "last: {{ d }}",
      table);
  // The "{{ c" stays because the first action of its line is closed. It gets no number, so "{{ d
  // }}" is 3.
  EXPECT_EQ(out,
            "name: __tovratpl0__-__tovratpl1__\n"
            "after: __tovratpl2__ b {{ c\n"
            "last: __tovratpl3__\n");
  EXPECT_THAT(table, ElementsAre("{{ .Release.Name }}", "{{ .Values.x }}", "{{ a }}", "{{ d }}"));

  // Numbering goes on across files of one chart, and the same action twice
  // gets two placeholders.
  out = tokenize("a: {{ .Release.Name }}\nb: {{ .Release.Name }}\n", table);
  EXPECT_EQ(out, "a: __tovratpl4__\nb: __tovratpl5__\n");
  EXPECT_EQ(table.size(), 6u);
}

// The release name and the values are set by hand, so no file is read and cleanName() plays no
// part.
TEST(InitHelm, ResolveAndExpand) {
  ChartTemplate t;
  t.dir = "charts/shop";
  t.release = "shop";
  // The tag is a YAML number and has to come back as the text "1.5". The list and the null are
  // there to show that only scalars resolve.
  t.values = *yaml::ReadJSON(
      "image: {repository: reg/shop, tag: 1.5}\n"
      "migrate: {target: latest, list: [1], n: null}\n");
  // A want of nullopt means the action must be left alone. That holds for a filter outside the
  // accepted ones, such as default, even though the value it would act on exists.
  struct Case {
    const char* action;
    std::optional<std::string> want;
  } cases[] = {
      {"{{ .Release.Name }}", "shop"},
      {"{{- .Chart.Name -}}", "shop"},
      {"{{ include \"shop.fullname\" . }}", "shop"},
      {"{{ template \"x.fullname\" . | trunc 63 | trimSuffix \"-\" }}", "shop"},
      {"{{ include \"shop.name\" . }}", std::nullopt},
      {"{{ .Values.image.tag }}", "1.5"},
      {"{{ .Values.image.repository | quote }}", "reg/shop"},
      {"{{ .Values.migrate.target | trim | toString }}", "latest"},
      {"{{ .Values.image }}", std::nullopt},
      {"{{ .Values.migrate.list }}", std::nullopt},
      {"{{ .Values.migrate.n }}", std::nullopt},
      {"{{ .Values.missing.key }}", std::nullopt},
      {"{{ .Values.image.tag | default \"x\" }}", std::nullopt},
      {"{{ printf \"%s\" .Values.image.tag }}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    EXPECT_EQ(t.resolve(c.action), c.want);
  }

  PlaceholderTable table = {"{{ .Values.image.repository }}", "{{ .Values.nope }}", "{{ .Values.image.tag }}"};
  // The table has three entries. Number 1 is an action without a value, so it returns to its
  // source form and is reported. Number 9 lies beyond the table, so it stays as text and is not
  // reported.
  auto [value, unresolved] = t.expand("__tovratpl0__:__tovratpl2__ __tovratpl1__ __tovratpl9__", table);
  EXPECT_EQ(value, "reg/shop:1.5 {{ .Values.nope }} __tovratpl9__");
  EXPECT_THAT(unresolved, ElementsAre("{{ .Values.nope }}"));
  EXPECT_EQ(restoreActions("x__tovratpl0__y", table), "x{{ .Values.image.repository }}y");

  // Without a values file a values reference is unresolved, not empty text.
  ChartTemplate noValues;
  EXPECT_EQ(noValues.resolve("{{ .Values.a }}"), std::nullopt);
}

// One matching entry in the hook list is enough, and the spaces around it do not count. A Pod with
// the right annotation is still refused.
TEST(InitHelm, MigrationHooks) {
  struct Case {
    const char* name;
    const char* doc;
    bool want;
  } cases[] = {
      {"pre-upgrade", "kind: Job\nmetadata: {annotations: {helm.sh/hook: pre-upgrade}}", true},
      {"listed with spaces", "kind: Job\nmetadata: {annotations: {helm.sh/hook: 'post-install, pre-install'}}", true},
      {"after install only", "kind: Job\nmetadata: {annotations: {helm.sh/hook: post-install}}", false},
      {"not a Job", "kind: Pod\nmetadata: {annotations: {helm.sh/hook: pre-install}}", false},
      {"no annotation", "kind: Job", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isMigrationHook(*yaml::ReadJSON(c.doc)), c.want);
  }
  EXPECT_EQ(digString(*yaml::ReadJSON("a: {b: {c: 8080}}"), {"a", "b", "c"}), "8080");
  // The path leads through a list, which has no keys, so the result is the same as for a missing
  // key.
  EXPECT_EQ(digString(*yaml::ReadJSON("a: [1]"), {"a", "b"}), "");
}

// A chart on disk, for the cases that need its documents.
class InitHelmChart : public ::testing::Test {
 protected:
  testutil::TempDir dir;
  void write(const std::string& rel, const std::string& text) { dir.write(rel, text); }
  // Goes through findCharts as init's two steps do, with charts/shop passed as already found.
  // Tests with charts elsewhere call hookMigrations themselves.
  std::vector<HookMigration> migrations(const KnownVariable& known = kNothingKnown) {
    return hookMigrations(dir.path(), findCharts(dir.path(), {"charts/shop"}), known);
  }
};

// The name resolves to the release, here the chart folder "shop". LOG_LEVEL is set so that the
// Job's variable of the same name has something to clash with.
constexpr const char* kDeployment = R"(apiVersion: apps/v1
kind: Deployment
metadata:
  name: {{ include "shop.fullname" . }}
spec:
  template:
    spec:
      containers:
        - name: app
          image: "{{ .Values.image.repository }}:{{ .Values.image.tag }}"
          env:
            - name: LOG_LEVEL
              value: info
)";

// Its variables take each path through migration(): a reference, a credential by name, a value
// missing from values.yaml, one the Deployment sets, one already known, a plain value and an
// address with a password.
constexpr const char* kJob = R"(apiVersion: batch/v1
kind: Job
metadata:
  name: {{ .Release.Name }}-migrate
  annotations:
    "helm.sh/hook": pre-upgrade,pre-install
spec:
  template:
    spec:
      containers:
        - name: migrate
          image: "{{ .Values.image.repository }}:{{ .Values.image.tag }}"
          command: [./migrate, --to]
          args: ["{{ .Values.migrate.target }}"]
          env:
            - name: DATABASE_URL
              valueFrom: {secretKeyRef: {name: db, key: url}}
            - name: API_TOKEN
              value: abc
            - name: MIGRATE_MODE
              value: "{{ .Values.mode }}"
            - name: LOG_LEVEL
              value: debug
            - name: KNOWN
              value: x
            - name: PLAIN
              value: "yes"
            - name: STORE_URL
              value: "postgres://shop:{{ .Values.db.password }}@db:5432/shop"
)";

TEST_F(InitHelmChart, JobOnTheDeploymentOfItsImage) {
  write("charts/shop/Chart.yaml", "name: shop\n");
  write("charts/shop/values.yaml",
        "image: {repository: r, tag: t}\nmigrate: {target: latest}\ndb: {password: hunter2}\n");
  write("charts/shop/templates/deployment.yaml", kDeployment);
  // Contains "kind: Job" but is no YAML file by its extension, so it must not be read.
  write("charts/shop/templates/_helpers.tpl", "{{ define \"x\" }}\nkind: Job\n");
  // The if and end lines hold only actions and are dropped, which leaves the Job between them as
  // valid YAML.
  write("charts/shop/templates/migrate-job.yaml", std::string("{{- if .Values.migrate }}\n") + kJob + "{{- end }}\n");
  // Answers for the service name, not the Job name, so KNOWN is dropped only if the service was
  // settled before the variables are read.
  auto known = [](const std::string& service, const std::string& key) { return service == "shop" && key == "KNOWN"; };
  auto ms = migrations(known);
  ASSERT_EQ(ms.size(), 1u);
  HookMigration want;
  want.service = "shop";
  want.command = {"./migrate", "--to", "latest"};
  // An address with a password from values.yaml goes into a secret; its
  // shape without the password stays in a comment.
  want.env = {{"API_TOKEN", "{{ .Secret.API_TOKEN }}"}, {"PLAIN", "yes"}, {"STORE_URL", "{{ .Secret.STORE_URL }}"}};
  // The order follows the Job's variables. LOG_LEVEL and KNOWN are left out without a comment.
  want.comments = {
      "DATABASE_URL is read from a Secret or a ConfigMap in the Job. Set it in tovra.env",
      "MIGRATE_MODE is {{ .Values.mode }} in the Job and that is not a value in values.yaml. Add it under env",
      "STORE_URL was postgres://shop:\u2026@db:5432/shop. Set it as a secret",
  };
  want.file = "charts/shop/templates/migrate-job.yaml";
  want.job = "shop-migrate";
  EXPECT_EQ(ms[0], want);
}

// No image matches "other", so the Job falls to the only Deployment. The StatefulSet is there to
// show that it neither counts as a Deployment nor gets picked.
TEST_F(InitHelmChart, UnresolvedCommandWordsAndOtherImages) {
  write("charts/shop/Chart.yaml", "name: shop\n");
  write("charts/shop/values.yaml", "mode: fast\n");
  write("charts/shop/templates/all.yaml",
        std::string(kDeployment) + "---\n" +
            "apiVersion: apps/v1\nkind: StatefulSet\nmetadata: {name: cache}\nspec: {template: {spec: {containers: "
            "[{image: redis}]}}}\n---\n" +
            R"(kind: Job
metadata:
  name: migrate
  annotations: {helm.sh/hook: pre-install}
spec:
  template:
    spec:
      containers:
        - image: other
          command: ./migrate
          env: [{name: MIGRATE_MODE, value: "{{ .Values.mode }}"}]
          args: ["{{ .Values.migrate.target }}"]
)");
  auto ms = migrations();
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].service, "shop");
  // The command is a single string and not a list, and args stands after env in the manifest. Both
  // still come out as words in the right order.
  EXPECT_THAT(ms[0].command, ElementsAre("./migrate", "{{ .Values.migrate.target }}"));
  EXPECT_THAT(ms[0].env, ElementsAre(std::pair<const std::string, std::string>("MIGRATE_MODE", "fast")));
  EXPECT_THAT(ms[0].comments,
              ElementsAre("The Job image is not the one a service runs. It was put on the only Deployment in the chart",
                          "{{ .Values.migrate.target }} is not a value in values.yaml. Replace it with what it should "
                          "be"));
}

// If b.yml were not read, one Deployment would be left and the Job would be put on it, so this
// also checks the second extension.
TEST_F(InitHelmChart, NoMigrationWithTwoDeploymentsAndNoMatchingImage) {
  write("charts/shop/Chart.yaml", "name: shop\n");
  write("charts/shop/templates/a.yaml", "kind: Deployment\nmetadata: {name: a}\n");
  write("charts/shop/templates/b.yml", "kind: Deployment\nmetadata: {name: b}\n");
  write("charts/shop/templates/job.YAML",
        "kind: Job\nmetadata: {name: j, annotations: {helm.sh/hook: pre-install}}\n"
        "spec: {template: {spec: {containers: [{image: x, command: [m]}]}}}\n");
  EXPECT_THAT(migrations(), IsEmpty());
}

// The default filter keeps the name from resolving. The images are equal, so the only comment is
// the one about the name.
TEST_F(InitHelmChart, TemplatedDeploymentNameFallsBackToTheChartFolder) {
  write("charts/shop/Chart.yaml", "name: shop\n");
  write("charts/shop/templates/d.yaml",
        "kind: Deployment\nmetadata:\n  name: {{ .Values.name | default \"x\" }}\n"
        "spec: {template: {spec: {containers: [{image: app}]}}}\n");
  write("charts/shop/templates/j.yaml",
        "kind: Job\nmetadata: {name: j, annotations: {helm.sh/hook: pre-upgrade}}\n"
        "spec: {template: {spec: {containers: [{image: app, args: [up]}]}}}\n");
  auto ms = migrations();
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].service, "shop");
  EXPECT_THAT(ms[0].comments, ElementsAre("The Deployment name is a template so the service was named after its "
                                          "chart folder. Check it"));
}

// The name does resolve here, but to the release, which is empty for the chart ".". With no name
// from either source the Job is dropped.
TEST_F(InitHelmChart, ChartAtTheTopWithATemplatedNameProposesNothing) {
  write("Chart.yaml", "name: x\n");
  write("templates/d.yaml",
        "kind: Deployment\nmetadata:\n  name: {{ .Release.Name }}\n"
        "spec: {template: {spec: {containers: [{image: app}]}}}\n");
  write("templates/j.yaml",
        "kind: Job\nmetadata: {name: j, annotations: {helm.sh/hook: pre-upgrade}}\n"
        "spec: {template: {spec: {containers: [{image: app, args: [up]}]}}}\n");
  // Called directly because the fixture's migrations() always passes charts/shop.
  EXPECT_THAT(hookMigrations(dir.path(), {"."}, kNothingKnown), IsEmpty());
}

TEST_F(InitHelmChart, ChartsUnderTheProjectFolderAndFirstChartWins) {
  const std::string job =
      "kind: Job\nmetadata: {name: j, annotations: {helm.sh/hook: pre-upgrade}}\n"
      "spec: {template: {spec: {containers: [{image: app, command: [CMD]}]}}}\n";
  const std::string deploy = "kind: Deployment\nmetadata: {name: api}\nspec: {template: {spec: {containers: "
                             "[{image: app}]}}}\n";
  write("charts/b/Chart.yaml", "");
  // The replacement works on a copy, so job still holds CMD for the second chart.
  write("charts/b/templates/x.yaml", deploy + "---\n" + std::string(job).replace(job.find("CMD"), 3, "from-b"));
  write("tovra/a/Chart.yaml", "");
  write("tovra/a/templates/x.yaml", deploy + "---\n" + std::string(job).replace(job.find("CMD"), 3, "from-a"));
  write("tovra/node_modules/c/Chart.yaml", "");
  write("tovra/x/tovra/Chart.yaml", "");
  // The chart passed twice comes out once, node_modules is not entered, and the nested tovra
  // folder is.
  EXPECT_THAT(findCharts(dir.path(), {"charts/b", "charts/b"}), ElementsAre("charts/b", "tovra/a", "tovra/x/tovra"));
  auto ms = hookMigrations(dir.path(), findCharts(dir.path(), {"charts/b"}), kNothingKnown);
  ASSERT_EQ(ms.size(), 1u);
  // Both charts name the service "api". "charts/b" sorts before "tovra/a", so its migration is
  // kept and the other is dropped.
  EXPECT_THAT(ms[0].command, ElementsAre("from-b"));
  EXPECT_EQ(ms[0].file, "charts/b/templates/x.yaml");
}

TEST_F(InitHelmChart, BrokenValuesAndAliasBombsOnlyMeanFewerValues) {
  // Each of the ten further keys lists the one before it ten times, so written out in full the
  // last would hold 10^11 items.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'k'; ++c) {
    bomb += std::string(1, c) + ": &" + c + " [*" + static_cast<char>(c - 1) + ", *" + static_cast<char>(c - 1) +
            ", *" + static_cast<char>(c - 1) + ", *" + static_cast<char>(c - 1) + ", *" + static_cast<char>(c - 1) +
            ", *" + static_cast<char>(c - 1) + ", *" + static_cast<char>(c - 1) + ", *" + static_cast<char>(c - 1) +
            ", *" + static_cast<char>(c - 1) + ", *" + static_cast<char>(c - 1) + "]\n";
  }
  write("charts/shop/Chart.yaml", "");
  write("charts/shop/values.yaml", bomb + "tag: v1\n");
  // The bomb, a list and broken YAML stand around the Deployment and the Job, so the test fails if
  // one bad document costs the whole file.
  write("charts/shop/templates/t.yaml",
        bomb + "---\nkind: Deployment\nmetadata: {name: web}\nspec: {template: {spec: {containers: [{image: app}]}}}\n"
               "---\n[not, a, mapping]\n---\n: bad yaml [\n---\n"
               "kind: Job\nmetadata: {name: j, annotations: {helm.sh/hook: pre-upgrade}}\n"
               "spec: {template: {spec: {containers: [{image: app, command: [m, '{{ .Values.tag }}']}]}}}\n");
  auto ms = migrations();
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].service, "web");
  // The tag is in values.yaml, yet it stays unresolved because that file is refused as a whole.
  // The migration is still proposed.
  EXPECT_THAT(ms[0].command, ElementsAre("m", "{{ .Values.tag }}"));
}

}  // namespace
}  // namespace tovra::draft
