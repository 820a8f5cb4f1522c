#include "internal/cmd/validate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "internal/format/json.h"
#include "internal/testutil/runner.h"
#include "internal/testutil/core/jsonschema.h"
#include "internal/testutil/core/tables.h"
#include "pkg/tovraspec/schema.h"
#include "pkg/tovraspec/finding_test_util.h"
#include "pkg/tovraspec/password_forms_test_util.h"

namespace tovra::cmd {
namespace {

using ::testing::HasSubstr;
using testutil::RunResult;
using testutil::World;

// Isolates as the report writes them.
const std::string L = "\u2066";
const std::string R = "\u2069";

// Compares with testdata/validate/NAME; TOVRA_UPDATE_GOLDEN=1 rewrites it.
void expectGolden(const std::string& name, const std::string& got) {
  testutil::ExpectGolden(std::string(TOVRA_TESTDATA) + "/validate/" + name, got);
}

// A repository under the world's working folder.
struct Repo {
  World world;
  void write(const std::string& path, const std::string& content) const {
    world.dir.write("work/" + path, content);
  }
  RunResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), "validate");
    return world.run(args);
  }
};

constexpr const char* kApi =
    "kind: Deployment\nmetadata: {name: api}\n"
    "spec: {template: {spec: {containers: [{name: api, ports: [{containerPort: 8080}]}]}}}\n";
constexpr const char* kWeb = "kind: Deployment\nmetadata: {name: web}\n";

const std::string kExample = std::string(TOVRA_TESTDATA) + "/../../../examples/shop";

TEST(ValidateExample, HasNoErrorsAndShowsEveryPart) {
  World world;
  RunResult r = world.run({"validate", kExample});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("\nerror ")));
  expectGolden("example.txt", r.out);

  RunResult search = world.run({"validate", kExample, "--profile", "search", "--json"});
  EXPECT_EQ(search.status, 0) << search.err;
  expectGolden("example_search.json", search.out);
}

TEST(ValidateText, ManifestsAndAChartWithAWarning) {
  Repo repo;
  repo.write("tovra/tovra.yaml",
             "version: 1\nservices:\n  api: {build: {context: services/api}}\n"
             "  web: {public: true, build: {from: api}, dependsOn: [cache]}\n");
  repo.write("tovra/tovra.env",
             "[web]\nDATABASE_URL={{ .Secret.DATABASE_URL }}\nLOG_LEVEL=debug\n");
  repo.write("tovra/app/deploy.yaml", std::string(kApi) + "---\n" + kWeb);
  repo.write("tovra/db/Chart.yaml", "name: db\n");
  repo.write("services/api/Dockerfile", "FROM scratch\n");
  RunResult r = repo.run({"--env", "preview"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Mode: full\n"
            "Deploys:\n"
            "  tovra/app  manifests\n"
            "  tovra/db  helm\n"
            "\n"
            "Services in environment preview\n"
            "  api  api-preview-preview \u00b7 built from services/api\n"
            "  web  web-preview-preview \u00b7 https://web-preview-preview.preview.example.test "
            "\u00b7 uses the image of api\n"
            "\n"
            "Variables each service gets:\n"
            "  [web]\n"
            "    DATABASE_URL=secret:DATABASE_URL\n"
            "    LOG_LEVEL=debug\n"
            "\n"
            "warning tovra/tovra.yaml:4 services.web.dependsOn: no service called \"cache\" is defined. If a "
            "Helm chart or kustomization defines it this is fine. Otherwise it is a typo\n");
}

TEST(ValidateText, ArabicKeepsNamesIsolated) {
  Repo repo;
  repo.write("tovra/app/deploy.yaml", kWeb);
  RunResult r = repo.run({"--lang", "ar"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "الوضع: " + L + "full" + R + "\n"
            "ما سيُنشر:\n"
            "  " + L + "tovra/app" + R + "  manifests\n"
            "\n"
            "الخدمات في البيئة " + L + "preview" + R + "\n"
            "  " + L + "web" + R + "  web-preview-preview\n"
            "\n"
            "مجلد " + L + "tovra" + R + " صالح.\n");
}

// Findings of every file, errors and warnings, in Arabic: each value made
// safe and isolated, the places as in English, and the JSON still English.
TEST(ValidateText, ArabicFindings) {
  Repo repo;
  repo.write("tovra/tovra.yaml",
             "version: 1\nservices:\n"
             "  api: {build: {context: services/api, args: {V: '{{ .Nope'}}, port: 70000, public: true,"
             " scheduling: Keep, dependsOn: [cache]}\n"
             "profiles: {tools: {services: [api]}}\n");
  repo.write("tovra/tovra.env",
             "DB_PASSWORD=hunter2\noops\n[a\u2069b]\nX=1\n[api]\nURL={{ .Service.nope.Host }}\n");
  repo.write("tovra/app/deploy.yaml", kApi);
  repo.write("tovra/db/Chart.yaml", "name: db\n");
  repo.write("services/api/Dockerfile", "FROM scratch\n");
  RunResult r = repo.run({"--lang", "ar", "--profile", "tools", "--profile", "nope"});
  EXPECT_EQ(r.status, 1);
  expectGolden("arabic_findings.txt", r.out);

  RunResult json = repo.run({"--lang", "ar", "--json"});
  EXPECT_THAT(json.out, HasSubstr(R"("message": "must be between 1 and 65535, got 70000")"));
  EXPECT_THAT(json.out, HasSubstr(R"("message": "DB_PASSWORD looks like a credential)"));
}

TEST(ValidateText, ValuesCannotFakeLinesOrReorderText) {
  Repo repo;
  repo.write("tovra/tovra.env", "[web]\nNOTE=\"a\\nerror fake\u202e\u2069\x1b[31m\t\xc2\x85 end\"\n");
  repo.write("tovra/app/deploy.yaml", kWeb);
  RunResult r = repo.run({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("    NOTE=a\\nerror fake\\u202e\\u2069\\u001b[31m\\t\\u0085 end\n"));
  RunResult json = repo.run({"--json"});
  EXPECT_THAT(json.out, HasSubstr(R"("NOTE": "a\nerror fake)" "\u202e\u2069" R"(\u001b[31m\t)" "\u0085" R"( end")"));
}

// Every form of password is one error of its line, whatever templates stand
// around it, and the listing shows it as *** in every output form.
TEST(ValidateReport, EveryFormOfPasswordIsOneErrorAndHidden) {
  Repo repo;
  std::string env = "[web]\n";
  const auto& forms = spec::testing::PasswordForms();
  for (std::size_t i = 0; i < forms.size(); ++i) {
    env += "CONN_" + std::to_string(i) + "=" + spec::testing::DoubleQuoted(forms[i].value) + "\n";
  }
  // A templated password, and a templated host around a password.
  env += "TEMPLATED=\"postgres://shop:{{ .Secret.PW }}@db/x\"\n";
  env += "HOSTED=\"redis://default:s9vTz2et@{{ .Service.web.Host }}:6379\"\n";
  repo.write("tovra/tovra.env", env);
  repo.write("tovra/app/deploy.yaml", kWeb);
  auto report = buildValidateReport(repo.world.workdir, "preview", "", {});
  ASSERT_TRUE(report.ok()) << report.error().message();
  std::map<int, int> perLine;
  for (const spec::Problem& p : report->problems) {
    EXPECT_EQ(p.code, spec::Finding::kEnvUrlPassword) << p.Error();
    ++perLine[p.line];
  }
  EXPECT_EQ(perLine.size(), forms.size() + 2);
  for (const auto& [line, count] : perLine) EXPECT_EQ(count, 1) << "line " << line;
  const auto& shown = report->env.at("web");
  for (std::size_t i = 0; i < forms.size(); ++i) {
    SCOPED_TRACE(forms[i].name);
    EXPECT_THAT(shown.at("CONN_" + std::to_string(i)), HasSubstr("***"));
  }
  EXPECT_EQ(shown.at("TEMPLATED"), "postgres://shop:***@db/x");
  EXPECT_EQ(shown.at("HOSTED"), "redis://default:***@web-preview-preview:6379");
  for (const std::string form : {"text", "json", "github", "sarif"}) {
    SCOPED_TRACE(form);
    RunResult r = repo.run({"--format", form});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ((r.out + r.err).find(spec::testing::kFragment), std::string::npos) << r.out;
  }
}

// A huge file, sparse so that the test costs nothing, is a finding that
// names the limit, unread; a manifest as huge is passed over.
TEST(ValidateReport, FilesPastTheSizeLimitAreNotRead) {
  Repo repo;
  repo.write("tovra/tovra.yaml", "");
  repo.write("tovra/tovra.env", "");
  repo.write("tovra/app/deploy.yaml", "");
  repo.write("tovra/app/big.yaml", "");
  const std::string tovra = repo.world.workdir + "/tovra/";
  for (const char* name : {"tovra.yaml", "tovra.env", "app/big.yaml"}) {
    ASSERT_EQ(::truncate((tovra + name).c_str(), off_t{2} << 30), 0);
  }
  std::ofstream(tovra + "app/deploy.yaml") << kWeb;
  RunResult r = repo.run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("error tovra/tovra.yaml: is larger than 8388608 bytes, the most tovra reads, so it "
                               "was not read\n"));
  EXPECT_THAT(r.out, HasSubstr("error tovra/tovra.env: is larger than 8388608 bytes"));
  EXPECT_THAT(r.out, HasSubstr("  web  web-preview-preview"));
  // At the limit the file is read.
  ASSERT_EQ(::truncate((tovra + "tovra.env").c_str(), off_t{8} << 20), 0);
  EXPECT_THAT(repo.run({}).out, ::testing::Not(HasSubstr("tovra.env: is larger")));
}

// A CI runner runs a log line that begins, after white space, with "::", and
// one with "##[" anywhere: no name or value from the repository may start one.
TEST(ValidateText, NamesCannotCommandACiRunner) {
  Repo repo;
  repo.write("tovra/tovra.yaml", "profiles: {'::warning::p': {services: ['::set-output name=s::x']}}\n");
  repo.write("tovra/tovra.env", "[web]\n'::x'=1\nNOTE=\"##[error]fake\"\n");
  repo.write("tovra/app/deploy.yaml",
             std::string(kWeb) + "---\nkind: Deployment\nmetadata: {name: \"::add-mask::preview\"}\n"
             "---\nkind: StatefulSet\nmetadata: {name: \" ##[group]db\"}\n");
  repo.write("tovra/opt/deploy.yaml", "kind: Deployment\nmetadata: {name: \"::stop-commands::t\"}\n");
  for (const std::string lang : {"en", "ar"}) {
    SCOPED_TRACE(lang);
    RunResult r = repo.run({"--lang", lang});
    EXPECT_EQ(r.status, 1);
    for (const std::string& text : {r.out, r.err}) {
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of(" \t");
        EXPECT_NE(line.compare(start == std::string::npos ? line.size() : start, 2, "::"), 0) << line;
        EXPECT_EQ(line.find("##["), std::string::npos) << line;
      }
    }
  }
  RunResult r = repo.run({});
  EXPECT_THAT(r.out, HasSubstr("  \\u003a:add-mask::preview  "));
  EXPECT_THAT(r.out, HasSubstr("error tovra/app: \"::add-mask::preview\" is not a valid Kubernetes name"));
  EXPECT_THAT(r.out, HasSubstr("error tovra/app: \" \\u0023#[group]db\" is not a valid Kubernetes name"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("\"web\" is not")));
}

TEST(ValidateJSON, ErrorsGiveTheWholeReportAndAFailure) {
  Repo repo;
  repo.write("tovra/tovra.yaml",
             "version: 1\nservices:\n  api: {dependsOn: [cache, api, ''], build: {from: nope}, port: 8080, public: true}\n"
             "profiles: {search: {definitions: [search]}}\n");
  repo.write("tovra/tovra.env", "A=<{{ .Service.db.Host }}>&\nB=x&y<z>\n");
  repo.write("tovra/app/deploy.yaml", kApi);
  repo.write("tovra/search/deploy.yaml", kWeb);
  RunResult r = repo.run({"--json", "--domain", ".example.test"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: the tovra folder has problems to fix before it can deploy. Errors: 7\n");
  EXPECT_EQ(r.out, R"({
  "mode": "full",
  "definitions": [
    {
      "path": "tovra/app",
      "kind": "manifests"
    }
  ],
  "services": [
    {
      "name": "api",
      "uses": "nope",
      "url": "https://api-preview-preview.example.test",
      "host": "api-preview-preview",
      "source": "tovra/app"
    }
  ],
  "env": {
    "api": {
      "B": "x\u0026y\u003cz\u003e"
    }
  },
  "problems": [
    {
      "file": "tovra/tovra.yaml",
      "field": "services",
      "line": 2,
      "message": "dependsOn goes round in a circle: api -\u003e api"
    },
    {
      "file": "tovra/tovra.yaml",
      "field": "services.api.build.from",
      "line": 3,
      "message": "\"nope\" must be a service that is built"
    },
    {
      "file": "tovra/tovra.yaml",
      "field": "services.api.dependsOn",
      "line": 3,
      "message": "a service cannot depend on itself"
    },
    {
      "file": "tovra/tovra.yaml",
      "field": "services.api.dependsOn",
      "line": 3,
      "message": "\"\" is not a service name"
    },
    {
      "file": "tovra/tovra.yaml",
      "field": "services.api.dependsOn",
      "line": 3,
      "message": "no service called \"cache\" is defined"
    },
    {
      "file": "tovra/tovra.yaml",
      "field": "services.api.build.from",
      "line": 3,
      "message": "no service called \"nope\" is defined"
    },
    {
      "file": "tovra/tovra.env",
      "line": 1,
      "message": "A: there is no service called db"
    }
  ],
  "skipped": {
    "tovra/search": "search",
    "web": "search"
  }
}
)");
}

TEST(ValidateJSON, AValidFolderHasNullProblemsAndNoSelection) {
  Repo repo;
  repo.write("tovra/app/deploy.yaml", kWeb);
  RunResult r = repo.run({"--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"({
  "mode": "full",
  "definitions": [
    {
      "path": "tovra/app",
      "kind": "manifests"
    }
  ],
  "services": [
    {
      "name": "web",
      "host": "web-preview-preview",
      "source": "tovra/app"
    }
  ],
  "env": {},
  "problems": null
}
)");
}

// A report longer than the pieces it is written in is the text of the whole
// value, and lists the variables of each service by name, shown as the text
// form shows them.
TEST(ValidateJSON, ALongReportIsWrittenAsTheWholeValueWouldBe) {
  Repo repo;
  repo.write("tovra/app/deploy.yaml", std::string(kApi) + "---\n" + kWeb);
  std::string env = "SHARED=common\nCACHE_URL=redis://default:s3cret@cache:6379/0\n[web]\n";
  for (int i = 0; i < 6000; ++i) env += "V" + std::to_string(i) + "=\"<" + std::to_string(i) + "> \\t & \u2028\"\n";
  env += "SHARED=web\nKEY={{ .Secret.KEY }}\n";
  repo.write("tovra/tovra.env", env);
  RunResult r = repo.run({"--json"});
  EXPECT_EQ(r.status, 1) << "the password is an error";
  ASSERT_GT(r.out.size(), 3u * 65536);
  nlohmann::ordered_json whole = nlohmann::ordered_json::parse(r.out);
  Result<std::string> again = format::WriteJSON(whole, 2);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(r.out, *again + "\n");
  const nlohmann::ordered_json& web = whole["env"]["web"];
  ASSERT_EQ(web.size(), 6003u);
  std::string last;
  for (const auto& [name, value] : web.items()) {
    EXPECT_LT(last, name);
    last = name;
  }
  EXPECT_EQ(web["V17"], "<17> \t & \u2028");
  EXPECT_EQ(web["SHARED"], "web");
  EXPECT_EQ(web["KEY"], "secret:KEY");
  EXPECT_EQ(web["CACHE_URL"], "redis://default:***@cache:6379/0");
  EXPECT_EQ(whole["env"]["api"], (nlohmann::ordered_json{{"CACHE_URL", "redis://default:***@cache:6379/0"},
                                                          {"SHARED", "common"}}));
}

TEST(ValidateJSON, AnEmptyFolderHasNullLists) {
  Repo repo;
  repo.write("tovra/README.md", "");
  RunResult r = repo.run({"--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, R"({
  "mode": "full",
  "definitions": null,
  "services": null,
  "env": {},
  "problems": [
    {
      "file": "tovra",
      "message": "holds nothing to deploy. Add a folder with a Helm chart or a kustomization or Kubernetes manifests"
    }
  ]
}
)");
  EXPECT_EQ(r.err, "Error: the tovra folder has problems to fix before it can deploy. Errors: 1\n");
}

// The selection and the services that come with folders, as the JSON report
// shows them.
TEST(ValidateReport, Selection) {
  Repo repo;
  repo.write("tovra/tovra.yaml",
             "version: 1\nservices:\n  solo: {port: 0}\n  api: {dependsOn: [search]}\n"
             "profiles:\n  search: {definitions: [search]}\n  tools: {definitions: [tools], services: [t]}\n");
  repo.write("tovra/app/deploy.yaml", std::string(kApi) + "---\n" + kWeb);
  // web is also defined by the kept folder, so it stays.
  repo.write("tovra/search/deploy.yaml", "kind: Deployment\nmetadata: {name: search}\n---\n" + std::string(kWeb));
  repo.write("tovra/tools/deploy.yaml", "kind: Deployment\nmetadata: {name: t}\n");

  Result<validateReport> none = buildValidateReport(repo.world.workdir, "preview", "d.test", {"tools", "nope"});
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_EQ(none->profiles, std::vector<std::string>{"tools"});
  EXPECT_EQ(none->skipped, (std::map<std::string, std::string>{{"search", "search"}, {"tovra/search", "search"}}));
  std::vector<std::string> problems, services;
  for (const spec::Problem& p : none->problems) problems.push_back(spec::testing::Checked(p));
  for (const validateService& s : none->services) services.push_back(s.name + " " + s.source);
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "tovra/tovra.yaml:5 profiles: the environment chose the profile \"nope\" which tovra.yaml does "
                          "not define. It defines search tools",
                          "tovra/tovra.yaml:4 services.api.dependsOn: api depends on search which is in the profile "
                          "search that this environment did not choose",
                          "tovra/tovra.yaml:4 services.api.dependsOn: no service called \"search\" is defined"}));
  EXPECT_EQ(services, (std::vector<std::string>{"api tovra/app", "solo tovra/tovra.yaml", "t tovra/tools", "web tovra/app"}));
}

// A typo in the main file hides nothing else: every finding comes at once,
// each at its line, and the report is of what the file says.
TEST(ValidateReport, EveryFindingAtOnceWithItsLine) {
  Repo repo;
  repo.write("tovra/tovra.yaml", R"(version: 1
services:
  api:
    build: {context: services/api}
    public: true
    port: 70000
    replcias: 2
  worker:
    build: {context: services/worker}
    dependsOn: [cache]
environment:
  ttl: 3days
)");
  repo.write("tovra/app/deploy.yaml", kApi);
  repo.write("services/api/Dockerfile", "FROM scratch\n");
  Result<validateReport> report = buildValidateReport(repo.world.workdir, "preview", "d.test", {});
  ASSERT_TRUE(report.ok()) << report.error().message();
  std::vector<std::string> problems;
  for (const spec::Problem& p : report->problems) problems.push_back(p.Error());
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "tovra/tovra.yaml:7 services.api.replcias: unknown key \"replcias\"; did you mean \"replicas\"?",
                          "tovra/tovra.yaml:12 environment.ttl: must be a duration such as 72h or 30m, got \"3days\"",
                          "tovra/tovra.yaml:6 services.api.port: must be between 1 and 65535, got 70000",
                          "tovra/tovra.yaml:9 services.worker.build.context: services/worker is not a folder in this branch",
                          "tovra/tovra.yaml:10 services.worker.dependsOn: no service called \"cache\" is defined"}));
  ASSERT_EQ(report->services.size(), 2u);
  EXPECT_EQ(report->services[0].name, "api");
  EXPECT_EQ(report->services[0].url, "https://api-preview-preview.d.test");
}

TEST(ValidateRun, RefusesABadEnvironmentBeforeReading) {
  Repo repo;
  RunResult r = repo.run({"--env", std::string(21, 'a')});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: not a valid environment name. Use lowercase letters and digits and dashes and at most 20 "
                   "characters: \"" + std::string(21, 'a') + "\"\n");
  RunResult quoted = repo.run({"--env", "Bad\n"});
  EXPECT_EQ(quoted.err, "Error: not a valid environment name. Use lowercase letters and digits and dashes and at most "
                        "20 characters: \"Bad\\n\"\n");
}

TEST(ValidateRun, NamesTheMissingFolder) {
  Repo repo;
  RunResult here = repo.run({});
  EXPECT_EQ(here.status, 1);
  EXPECT_EQ(here.out, "");
  EXPECT_EQ(here.err, "Error: There is no tovra folder at tovra\n");
  RunResult there = repo.run({"some/repo/"});
  EXPECT_EQ(there.err, "Error: There is no tovra folder at some/repo/tovra\n");
  RunResult two = repo.run({"a", "b"});
  EXPECT_EQ(two.err, "Error: accepts at most 1 arg(s), received 2\nRun 'tovra validate --help' for usage.\n");
}

TEST(ValidateRun, NothingIsReadThroughALinkOutOfTheRepository) {
  Repo elsewhere;
  elsewhere.write("project/tovra.env", "DATABASE_URL=postgres://admin:hunter2@db/app\n");
  elsewhere.write("project/app/deploy.yaml", "kind: Deployment\nmetadata: {name: elsewhere}\n");
  const std::string other = elsewhere.world.workdir;

  Repo linkedFolder;
  std::filesystem::create_directories(linkedFolder.world.workdir);
  std::filesystem::create_symlink(other + "/project", linkedFolder.world.workdir + "/tovra");
  RunResult r = linkedFolder.run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: tovra leads out of the repository through a link, so it was not read. Only files inside "
                   "the repository are read\n");

  Repo linkedFile;
  linkedFile.write("tovra/app/deploy.yaml", kApi);
  std::filesystem::create_symlink(other + "/project/tovra.env", linkedFile.world.workdir + "/tovra/tovra.env");
  std::filesystem::create_symlink(other + "/project/app/deploy.yaml",
                                  linkedFile.world.workdir + "/tovra/app/elsewhere.yaml");
  RunResult f = linkedFile.run({});
  EXPECT_EQ(f.status, 1);
  EXPECT_THAT(f.out + f.err, ::testing::Not(HasSubstr("hunter2")));
  EXPECT_EQ(f.err, "Error: tovra/tovra.env leads out of the repository through a link, so it was not read. Only "
                   "files inside the repository are read\n");

  // Without the variables file, the linked manifest alone is passed over.
  std::filesystem::remove(linkedFile.world.workdir + "/tovra/tovra.env");
  RunResult m = linkedFile.run({"--json"});
  EXPECT_EQ(m.status, 0) << m.err;
  EXPECT_THAT(m.out, HasSubstr("\"name\": \"api\""));
  EXPECT_THAT(m.out, ::testing::Not(HasSubstr("elsewhere")));
}

TEST(ValidateReport, FindingsAndValuesHaveATotalBudget) {
  // 20 common variables naming a service of a profile that was not chosen,
  // refused for each of the 3 deployed services: 60 findings.
  Repo repo;
  std::string yaml = "version: 1\nprofiles:\n  search: {services: [search]}\nservices:\n  search: {}\n";
  for (const char* name : {"api", "db", "web"}) yaml += std::string("  ") + name + ": {}\n";
  repo.write("tovra/tovra.yaml", yaml);
  std::string env;
  for (int i = 0; i < 20; ++i) env += "V" + std::to_string(i) + "={{ .Service.search.Host }}\n";
  repo.write("tovra/tovra.env", env);
  repo.write("tovra/app/deploy.yaml", kApi);
  const std::string folder = repo.world.workdir;

  Result<validateReport> whole = buildValidateReport(folder, "preview", kExampleDomain, {});
  ASSERT_TRUE(whole.ok()) << whole.error().message();
  EXPECT_EQ(whole->problems.size(), 60u);

  Result<validateReport> cut = buildValidateReport(folder, "preview", kExampleDomain, {}, {.findings = 25});
  ASSERT_TRUE(cut.ok());
  ASSERT_EQ(cut->problems.size(), 26u);
  EXPECT_EQ(spec::testing::Checked(cut->problems.back()),
            "tovra: 35 more findings were left out after the first 25. Fix these and check again");
  EXPECT_FALSE(cut->problems.back().warning);

  // Values: each service's copy of a wide value counts.
  repo.write("tovra/tovra.env", "WIDE={{ printf \"%300d\" 1 }}\n");
  Result<validateReport> wide = buildValidateReport(folder, "preview", kExampleDomain, {}, {.valueBytes = 700});
  ASSERT_TRUE(wide.ok());
  EXPECT_EQ(wide->env.size(), 2u);
  ASSERT_FALSE(wide->problems.empty());
  EXPECT_THAT(spec::testing::Checked(wide->problems.back()),
              HasSubstr("the variables come to more than 700 bytes in all, so the variables of web and the services "
                        "after it were left out"));
}

// One report with errors and warnings, with lines and without, in every form.
struct FormatsRepo : Repo {
  FormatsRepo() {
    write("tovra/tovra.yaml",
          "version: 1\nservices:\n  api: {build: {context: services/api}, public: true, port: 70000}\n"
          "  web: {port: 8080, dependsOn: [cache]}\n");
    write("tovra/tovra.env", "LOG_LEVEL=debug\nnot a variable\n[web]\nAPI_URL={{ .Service.api.URL }}\n");
    write("tovra/app/deploy.yaml", std::string(kApi) + "---\n" + kWeb);
    write("services/api/Dockerfile", "FROM scratch\n");
  }
};

// The SARIF log with the program's version in place of a fixed word, so that
// a new version changes no golden file.
std::string withoutVersion(std::string sarif) {
  const std::string version = std::string("\"version\": \"") + TOVRA_PROJECT_VERSION + "\"";
  if (auto at = sarif.find(version); at != std::string::npos) sarif.replace(at, version.size(), "\"version\": \"VERSION\"");
  return sarif;
}

// A form outside the four is refused before anything is read, in the
// person's language; the empty form is the default.
TEST(ValidateFormats, AnUnknownFormIsRefused) {
  Repo repo;  // no tovra folder: reading it would fail otherwise
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--format", "xml"}, "Error: the output form must be text, json, github or sarif, got: \"xml\"\n"},
      {{"--format=Json", "--json"}, "Error: the output form must be text, json, github or sarif, got: \"Json\"\n"},
      {{"--format", "xml", "--lang", "ar"},
       "\u062e\u0637\u0623: \u064a\u062c\u0628 \u0623\u0646 \u064a\u0643\u0648\u0646 \u0634\u0643\u0644 "
       "\u0627\u0644\u0645\u062e\u0631\u062c\u0627\u062a \u2066text\u2069 \u0623\u0648 \u2066json\u2069 "
       "\u0623\u0648 \u2066github\u2069 \u0623\u0648 \u2066sarif\u2069\u060c "
       "\u0648\u0627\u0644\u0645\u064f\u0639\u0637\u0649: \u2066\"xml\"\u2069\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = repo.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  RunResult empty = repo.run({"--format", ""});
  EXPECT_THAT(empty.err, HasSubstr("tovra"));  // on to the missing folder
  EXPECT_THAT(empty.err, ::testing::Not(HasSubstr("output form")));
}

TEST(ValidateFormats, OneReportInEveryForm) {
  FormatsRepo repo;
  const std::string failed = "Error: the tovra folder has problems to fix before it can deploy. Errors: 3\n";
  struct Form {
    std::vector<std::string> args;
    const char* golden;
  };
  for (const Form& form : {Form{{}, "formats.txt"}, Form{{"--format", "text"}, "formats.txt"},
                           Form{{"--format", "json"}, "formats.json"}, Form{{"--json"}, "formats.json"},
                           Form{{"--json", "--format", "json"}, "formats.json"},
                           Form{{"--format", "github"}, "formats.github"},
                           Form{{"--format=sarif"}, "formats.sarif"}}) {
    SCOPED_TRACE(form.golden);
    RunResult r = repo.run(form.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, failed);
    expectGolden(form.golden, std::string(form.golden) == "formats.sarif" ? withoutVersion(r.out) : r.out);
  }

  // Programs read these forms: the language of the person changes nothing.
  for (const char* format : {"json", "github", "sarif"}) {
    SCOPED_TRACE(format);
    RunResult english = repo.run({"--format", format});
    RunResult arabic = repo.run({"--format", format, "--lang", "ar"});
    EXPECT_EQ(arabic.out, english.out);
    EXPECT_EQ(arabic.status, 1);
    EXPECT_NE(arabic.err, english.err);  // the error line is the person's
  }

  RunResult sarif = repo.run({"--format", "sarif"});
  nlohmann::json log = nlohmann::json::parse(sarif.out);
  EXPECT_EQ(log["runs"][0]["tool"]["driver"]["version"], TOVRA_PROJECT_VERSION);
  const auto verdicts = testutil::CheckJSONSchema(testutil::ReadTestSchema("sarif-2.1.0-required.schema.json"),
                                                  {{"validate.sarif", log}});
  EXPECT_EQ(verdicts.at("validate.sarif"), "ok");
}

TEST(ValidateFormats, WarningsAloneSucceedInEveryForm) {
  Repo repo;
  repo.write("tovra/tovra.yaml", "version: 1\nservices:\n  web: {port: 8080}\n");
  repo.write("tovra/app/deploy.yaml", kWeb);
  for (const char* format : {"text", "json", "github", "sarif"}) {
    SCOPED_TRACE(format);
    RunResult r = repo.run({"--format", format});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  RunResult github = repo.run({"--format", "github"});
  EXPECT_EQ(github.out, "::warning file=tovra/tovra.yaml,line=3,title=tovra validate::services.web.port: is only used for "
                        "the public URL, and this service is not public\n");
  // A valid folder gives no command at all, and an empty SARIF run.
  repo.write("tovra/tovra.yaml", "version: 1\n");
  EXPECT_EQ(repo.run({"--format", "github"}).out, "");
  RunResult sarif = repo.run({"--format", "sarif"});
  EXPECT_EQ(sarif.status, 0);
  EXPECT_EQ(nlohmann::json::parse(sarif.out)["runs"][0]["results"], nlohmann::json::array());
}

// CI places the files from the folder it runs in: a repository below it
// gives paths below it; the text and JSON forms keep the repository's own.
TEST(ValidateFormats, CiPathsFromTheCurrentFolder) {
  Repo repo;
  repo.write("services/shop/tovra/tovra.yaml", "version: 1\nservices:\n  web: {port: 8080}\n");
  repo.write("services/shop/tovra/app/deploy.yaml", kWeb);
  const std::string annotation =
      "::warning file=services/shop/tovra/tovra.yaml,line=3,title=tovra validate::services.web.port: is only used "
      "for the public URL, and this service is not public\n";
  for (const std::string& folder : {std::string("services/shop"), std::string("./services/shop/"),
                                    repo.world.workdir + "/services/shop"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(repo.run({folder, "--format", "github"}).out, annotation);
    nlohmann::json log = nlohmann::json::parse(repo.run({folder, "--format", "sarif"}).out);
    EXPECT_EQ(log["runs"][0]["results"][0]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
              "services/shop/tovra/tovra.yaml");
    EXPECT_THAT(repo.run({folder, "--json"}).out, HasSubstr(R"("file": "tovra/tovra.yaml")"));
  }
  // A repository outside the current folder keeps its own paths.
  World outside;
  outside.workdir = repo.world.workdir + "/services/shop/tovra/app";
  RunResult r = outside.run({"validate", "../..", "--format", "github"});
  EXPECT_THAT(r.out, ::testing::StartsWith("::warning file=tovra/tovra.yaml,line=3,"));
}

// A folder that cannot be checked still gives CI a report to upload: one
// error, with the reason, and the error line on standard error.
TEST(ValidateFormats, CiFormsReportAFolderThatCannotBeChecked) {
  Repo repo;
  RunResult github = repo.run({"services/shop", "--format", "github"});
  EXPECT_EQ(github.status, 1);
  EXPECT_EQ(github.out,
            "::error file=services/shop/tovra/tovra.yaml,title=tovra validate::There is no tovra folder at "
            "services/shop/tovra\n");
  EXPECT_EQ(github.err, "Error: There is no tovra folder at services/shop/tovra\n");

  RunResult sarif = repo.run({"--format", "sarif", "--lang", "ar"});
  EXPECT_EQ(sarif.status, 1);
  nlohmann::json log = nlohmann::json::parse(sarif.out);
  const auto verdicts = testutil::CheckJSONSchema(testutil::ReadTestSchema("sarif-2.1.0-required.schema.json"),
                                                  {{"missing.sarif", log}});
  EXPECT_EQ(verdicts.at("missing.sarif"), "ok");
  const auto& result = log["runs"][0]["results"][0];
  EXPECT_EQ(result["ruleId"], "tovra/not-checked");
  EXPECT_EQ(result["level"], "error");
  EXPECT_EQ(result["message"]["text"], "There is no tovra folder at tovra");
  EXPECT_EQ(log["runs"][0]["tool"]["driver"]["rules"][0]["id"], "tovra/not-checked");

  // The text and JSON forms still write nothing but the error.
  EXPECT_EQ(repo.run({"--json"}).out, "");
  EXPECT_EQ(repo.run({}).out, "");

  // A file that is not read gives its reason, as the error line does.
  Repo elsewhere;
  elsewhere.write("project/tovra.yaml", "version: 1\n");
  Repo linked;
  std::filesystem::create_directories(linked.world.workdir);
  std::filesystem::create_symlink(elsewhere.world.workdir + "/project", linked.world.workdir + "/tovra");
  RunResult link = linked.run({"--format", "github"});
  EXPECT_EQ(link.status, 1);
  EXPECT_EQ(link.out, "::error file=tovra/tovra.yaml,title=tovra validate::tovra leads out of the repository through a "
                      "link, so it was not read. Only files inside the repository are read\n");
  EXPECT_EQ(link.err, "Error: tovra leads out of the repository through a link, so it was not read. Only files "
                      "inside the repository are read\n");
}

TEST(ValidateFormats, FormatAndJsonMustAgree) {
  Repo repo;
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--format", "xml"}, "Error: the output form must be text, json, github or sarif, got: \"xml\"\n"},
      {{"--format", "SARIF"}, "Error: the output form must be text, json, github or sarif, got: \"SARIF\"\n"},
      {{"--json", "--format", "sarif"}, "Error: --json cannot be used with --format sarif (--json means --format json)\n"},
      {{"--format", "text", "--json"}, "Error: --json cannot be used with --format text (--json means --format json)\n"},
      {{"--json", "--format", "x\n"}, "Error: the output form must be text, json, github or sarif, got: \"x\\n\"\n"},
      // In Arabic the value given keeps its direction.
      {{"--format=-x", "--lang", "ar"},
       "خطأ: يجب أن يكون شكل المخرجات \u2066text\u2069 أو \u2066json\u2069 أو \u2066github\u2069 أو \u2066sarif\u2069، "
       "والمُعطى: \u2066\"-x\"\u2069\n"},
      {{"--format", "github", "--json", "--lang", "ar"},
       "خطأ: لا يمكن استخدام \u2066--json\u2069 مع \u2066--format github\u2069 (\u2066--json\u2069 يعني "
       "\u2066--format json\u2069)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    // Refused before anything is read: there is no tovra folder here.
    RunResult r = repo.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(SchemaCommand, PrintsTheSchemaInEveryLanguage) {
  World world;
  RunResult r = world.run({"schema"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(nlohmann::ordered_json::parse(r.out), spec::MainFileSchema());
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(world.run({"schema", "--lang", "ar"}).out, r.out);
  RunResult extra = world.run({"schema", "tovra.yaml"});
  EXPECT_EQ(extra.status, 1);
  EXPECT_EQ(extra.out, "");
}

TEST(SortedNamesTest, AscendingBytes) {
  std::unordered_map<std::string, int> m = {{"b", 1}, {"B", 2}, {"a", 3}};
  EXPECT_EQ(SortedKeys(m), (std::vector<std::string>{"B", "a", "b"}));
}

}  // namespace
}  // namespace tovra::cmd
