#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/testutil/runner.h"
#include "internal/testutil/core/tempdir.h"
#include "internal/yaml/generic.h"
#include "pkg/tovraspec/password_forms_test_util.h"
#include "internal/testutil/core/tables.h"

namespace tovra::cmd {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// --- the command on repositories on disk ------------------------------------------

// A repository in the world's working folder, and what init made of it.
class InitRepo : public ::testing::Test {
 protected:
  testutil::World world;
  std::string repo() const { return world.workdir + "/repo"; }
  void write(const std::string& rel, const std::string& text) { world.dir.write("work/repo/" + rel, text); }
  std::string read(const std::string& rel) const { return world.dir.read("work/repo/" + rel); }
  bool has(const std::string& rel) const { return fs::exists(repo() + "/" + rel); }
  void link(const std::string& target, const std::string& rel) {
    fs::create_directories(fs::path(repo() + "/" + rel).parent_path());
    fs::create_symlink(target, repo() + "/" + rel);
  }

  testutil::RunResult init(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"init", "repo"};
    args.insert(args.end(), extra.begin(), extra.end());
    return world.run(args);
  }

  // The report and every file under tovra/, in name order.
  std::string snapshot(const testutil::RunResult& r) const {
    std::string out = "=== status " + std::to_string(r.status) + "\n=== stdout\n" + r.out + "=== stderr\n" + r.err;
    std::vector<std::string> files;
    if (fs::exists(repo() + "/tovra")) {
      for (const auto& e : fs::recursive_directory_iterator(repo() + "/tovra")) {
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), repo()).generic_string());
      }
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) out += "=== " + f + "\n" + read(f);
    return out;
  }

  // Compares with testdata/init/NAME.golden; TOVRA_UPDATE_GOLDEN=1 rewrites it.
  void expectGolden(const std::string& name, const std::string& got) const {
    testutil::ExpectGolden(std::string(TOVRA_TESTDATA) + "/init/" + name + ".golden", got);
  }

  void writeComposeOnly() {
    write("docker-compose.yaml", R"(services:
  cache:
    image: redis
  queue:
    image: rabbitmq
    ports: ["5672"]
    environment: {AMQP_URL: "amqp://guest:guest@queue:5672", CACHE: cache}
  tools:
    build: ./tools
)");
  }

  void writeMonorepo() {
    write("services/api/Dockerfile", "FROM node\nEXPOSE 8080 8080/tcp\n");
    write("services/api/.env", "API_ONLY=1\nSHARED=from-api\n");
    write("services/api/env/.env.development", "SHARED=from-env-folder\nDEV_ONLY=1\n");
    write("services/api/env/.env.local", "LOCAL_ONLY=1\n");
    write("services/api/config/.env", "CONFIG_VAR=1\n");
    write("services/api/node_modules/left-pad/Dockerfile", "FROM x\n");
    write("services/api/node_modules/left-pad/.env", "NOPE=1\n");
    write("services/worker-svc/deploy/docker/Dockerfile", "FROM go\n");
    write("web/Dockerfile", "FROM nginx\nEXPOSE 3000\n");
    write("web/.env.example", "VITE_API=http://localhost:8080\n");
    write("web/.env.production", "PROD=1\n");
    write("docker/Dockerfile", "FROM x\n");
    write("svc,v2/Dockerfile", "FROM x\n");
    write("---/Dockerfile", "FROM x\n");
    write("vendor/x/Dockerfile", "FROM x\n");
    write(".git/Dockerfile", "FROM x\n");
    write("build/Dockerfile", "FROM x\n");
    write("Dockerfile.dev", "FROM x\n");
    write("api/dockerfile", "FROM x\n");
    write("bin/.env", std::string("A=1\0\x01\x02", 6));
    write(".envrc", "X=1\n");
    write(".env",
          "GREETING=hello world\n"
          "API_KEY=abc\n"
          "REDIS_URL=redis://localhost:6379\n"
          "WIN=C:\\temp dir\n"
          "TPL={{ not ours }}\n"
          "export DB_HOST=db\n"
          "MY KEY=1\n"
          "=1\n"
          "QUOTED='x'\n"
          "HASH=a # b\n"
          "CERT=\"-----BEGIN\n"
          "INSIDE=1\n"
          "-----END\"\n"
          "dotted.key=1\n");
    write(".env.production", "SECRET_PROD=1\n");
    write("compose.yaml", R"(services:
  db:
    image: postgres:${PG_VERSION:-16}
    environment:
      POSTGRES_PASSWORD: pw
      POSTGRES_DB: app
    ports: ["5432:5432"]
    volumes: ["./init:/docker-entrypoint-initdb.d", "pgdata:/var/lib/postgresql/data"]
    healthcheck:
      test: [CMD-SHELL, pg_isready -U app]
      interval: 10s
      retries: 5
      start_period: 1500ms
  redis:
    image: redis:7
    command: redis-server --appendonly yes
    expose: [6379, "6379/tcp"]
  redis-cache:
    image: redis:7
  api:
    build: ./services/api
    environment:
      - DATABASE_URL=postgres://app:pw@db:5432/app
      - REDIS=redis:6379
      - CACHE_HOST=redis-cache
      - DB_PASSWORD=x
      - API_URL=${API_URL}
      - SHARED=from-compose
      - CERT_TEMPLATE={{ .Values.x }}
    ports: ["9000:8080", "9000:8080"]
    depends_on: [db, api, nope, redis]
  worker:
    build:
      context: ./services/worker-svc
    environment:
      BROKER: redis
      DEBUG: yes
    depends_on: {api: {}, redis-cache: {}}
  web:
    image: nginx
    environment: [SHOULD_NOT_APPEAR=1]
  ___:
    image: dropped
)");
    write("charts/shop/Chart.yaml", "name: shop\n");
    write("charts/shop/values.yaml", "image: {repository: shop, tag: latest}\nmigrate: {to: head}\n");
    write("charts/shop/templates/_helpers.tpl", "{{- define \"shop.fullname\" -}}x{{- end }}\n");
    write("charts/shop/templates/deployment.yaml", R"(apiVersion: apps/v1
kind: Deployment
metadata:
  name: api
spec:
  template:
    spec:
      containers:
        - name: api
          image: "{{ .Values.image.repository }}:{{ .Values.image.tag }}"
          env:
            - name: PORT
              value: "8080"
)");
    write("charts/shop/templates/hooks/migrate.yaml", R"({{- if .Values.migrate }}
apiVersion: batch/v1
kind: Job
metadata:
  name: {{ include "shop.fullname" . }}-migrate
  annotations:
    helm.sh/hook: pre-install,pre-upgrade
spec:
  template:
    spec:
      containers:
        - name: migrate
          image: "{{ .Values.image.repository }}:{{ .Values.image.tag }}"
          command: ["npm", "run", "migrate", "--", "--to", "{{ .Values.migrate.to }}"]
          env:
            - name: PORT
              value: "1"
            - name: GREETING
              value: "hi"
            - name: MIGRATION_TOKEN
              value: "t"
            - name: MODE
              value: {{ .Values.mode | default "safe" }}
{{- end }}
)");
    link("../services", "linked/services");
    link(".", "loop");
  }
};

TEST_F(InitRepo, EmptyRepository) {
  fs::create_directories(repo());
  auto r = init();
  expectGolden("empty", snapshot(r));
}

TEST_F(InitRepo, MissingFolderIsMadeAndDraftedEmpty) {
  auto r = world.run({"init", "repo/new"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(repo() + "/new/tovra/tovra.yaml"));
  EXPECT_TRUE(fs::exists(repo() + "/new/tovra/tovra.env"));
}

TEST_F(InitRepo, Monorepo) {
  writeMonorepo();
  auto r = init();
  expectGolden("monorepo", snapshot(r));
}

TEST_F(InitRepo, MonorepoInArabicIsolatesEveryArgument) {
  writeMonorepo();
  auto r = init({"--lang", "ar"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("تمت كتابة \u2066tovra/tovra.yaml\u2069\n"));
  EXPECT_THAT(r.out, HasSubstr("  \u2066tovra secret set <app> API_KEY\u2069\n"));
}

TEST_F(InitRepo, TopDockerfileTakesTheRepositoryName) {
  world.dir.write("work/My Shop/Dockerfile", "FROM x\nEXPOSE 80\n");
  world.dir.write("work/My Shop/.env", "A=1\n");
  auto r = world.run({"init", "My Shop", "--env-file", "local"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string yaml = world.dir.read("work/My Shop/tovra/tovra.yaml");
  EXPECT_THAT(yaml, HasSubstr("services:\n  my-shop:\n    build: {context: .}\n"));
  EXPECT_THAT(world.dir.read("work/My Shop/tovra/tovra.env"), HasSubstr("\n[my-shop]\nA=1\n"));
  EXPECT_TRUE(fs::exists(world.workdir + "/My Shop/tovra/my-shop/my-shop.yaml"));
}

TEST_F(InitRepo, EnvFileFlagChoosesTheStage) {
  write("api/Dockerfile", "FROM x\n");
  write("api/.env", "FROM=env\n");
  write("api/.env.local", "FROM=local\n");
  write("api/.env.development", "FROM=development\n");
  write("only-prod/.env.production", "FROM=prod\n");
  ASSERT_EQ(init().status, 0);
  EXPECT_THAT(read("tovra/tovra.env"), HasSubstr("[api]\nFROM=development\n"));
  ASSERT_EQ(init({"--force", "--env-file", "local"}).status, 0);
  EXPECT_THAT(read("tovra/tovra.env"), HasSubstr("[api]\nFROM=local\n"));
  EXPECT_THAT(read("tovra/tovra.env"), ::testing::Not(HasSubstr("prod")));
}

// A production-like stage is never read: naming one says so rather than
// drafting quietly from another file.
TEST_F(InitRepo, EnvFileOfANeverReadStageWarns) {
  write("api/Dockerfile", "FROM x\n");
  write("api/.env", "FROM=env\n");
  write("api/.env.staging", "FROM=staging\n");
  for (const char* stage : {"staging", "prod", "uat"}) {
    SCOPED_TRACE(stage);
    auto r = init({"--force", "--env-file", stage});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, std::string("Warning: env files of production-like stages are never read, so the draft does not "
                                 "read the one named by --env-file ") +
                         stage + "\n");
    EXPECT_THAT(read("tovra/tovra.env"), HasSubstr("[api]\nFROM=env\n"));
  }
  for (const char* stage : {"test", "development", "local"}) {
    EXPECT_EQ(init({"--force", "--env-file", stage}).err, "") << stage;
  }
}

TEST_F(InitRepo, ExistingMainFileWithoutForce) {
  write("tovra/tovra.yaml", "version: 1\n");
  write("api/Dockerfile", "FROM x\n");
  auto r = init();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: a tovra.yaml already exists. Use --force to replace it: repo/tovra/tovra.yaml\n");
  EXPECT_EQ(read("tovra/tovra.yaml"), "version: 1\n");
  EXPECT_FALSE(has("tovra/api"));
}

TEST_F(InitRepo, SecondRunsKeepWhatTheDeveloperMade) {
  writeMonorepo();
  ASSERT_EQ(init().status, 0);
  // The developer turned tovra/db into a chart and deleted only the main file.
  fs::remove(repo() + "/tovra/db/db.yaml");
  write("tovra/db/Chart.yaml", "name: db\n");
  write("tovra/web/web.yaml", "# mine\n");
  fs::remove(repo() + "/tovra/tovra.yaml");
  auto r = init();
  expectGolden("second_run", r.out + "=== stderr\n" + r.err);
  EXPECT_EQ(read("tovra/web/web.yaml"), "# mine\n");
  r = init({"--force"});
  expectGolden("force_run", r.out + "=== stderr\n" + r.err);
  EXPECT_EQ(read("tovra/db/Chart.yaml"), "name: db\n");
  EXPECT_FALSE(has("tovra/db/db.yaml"));
  EXPECT_NE(read("tovra/web/web.yaml"), "# mine\n");
}

TEST_F(InitRepo, ComposeThatIsNotYamlWritesNothing) {
  write("api/Dockerfile", "FROM x\n");
  write("compose.yml", "services:\n  a: [\n");
  write("docker-compose.yml", "services: {}\n");
  auto r = init();
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, ::testing::StartsWith("Error: compose.yml: yaml: line "));
  EXPECT_FALSE(has("tovra"));
}

TEST_F(InitRepo, ComposeAliasBombIsAnErrorNotAHang) {
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'j'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    bomb += std::string(1, c) + ": &" + c + " [*" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" +
            prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + "]\n";
  }
  write("compose.yaml", bomb + "services: {}\n");
  auto r = init();
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, ::testing::StartsWith("Error: compose.yaml: "));
}

TEST_F(InitRepo, OnlyComposeImageServices) {
  writeComposeOnly();
  auto r = init();
  expectGolden("compose_only", snapshot(r));
}

// A complete draft is a project folder the folder check accepts.
TEST_F(InitRepo, DraftsPassTheFolderCheck) {
  struct Fixture {
    const char* name;
    std::function<void()> write;
  } fixtures[] = {
      {"monorepo", [this] { writeMonorepo(); }},
      {"compose only", [this] { writeComposeOnly(); }},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    fs::remove_all(repo());
    f.write();
    ASSERT_EQ(init().status, 0);
    auto r = world.run({"validate", "repo"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
}

// Passwords in addresses never reach git, laptop addresses become the
// services that listen on their ports, and the folder check then finds
// neither.
TEST_F(InitRepo, AddressesWithPasswordsAndLaptopAddresses) {
  write("api/Dockerfile", "FROM node\nEXPOSE 8080\n");
  write("api/.env",
        "DATABASE_URL=postgres://shop:shop@localhost:5432/shop\n"
        "REDIS_URL=redis://localhost:6379\n"
        "SELF=http://127.0.0.1:8080/health\n"
        "ELSEWHERE=localhost:9999\n"
        "LISTEN=0.0.0.0:8080\n");
  write("compose.yaml", R"(services:
  db:
    image: postgres:16
    ports: ["5432:5432"]
  redis:
    image: redis:7
    ports: ["6379"]
  api:
    build: ./api
    environment:
      CACHE_URL: "redis://:hunter2@redis:6379/0"
      DB_HOST: db
)");
  auto r = init();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("  tovra secret set <app> CACHE_URL\n"
                               "  tovra secret set <app> DATABASE_URL\n"));
  std::string env = read("tovra/tovra.env");
  EXPECT_THAT(env, HasSubstr("[api]\n"
                             "# was postgres://shop:\u2026@localhost:5432/shop\n"
                             "DATABASE_URL={{ .Secret.DATABASE_URL }}\n"
                             "# REDIS_URL pointed at redis://localhost:6379 on a laptop.\n"
                             "REDIS_URL=redis://{{ .Service.redis.Host }}:6379\n"
                             "# SELF pointed at http://127.0.0.1:8080/health on a laptop.\n"
                             "SELF=http://{{ .Service.api.Host }}:8080/health\n"
                             "# ELSEWHERE pointed at localhost:9999 on a laptop. Point it at a service of the "
                             "environment.\n"
                             "ELSEWHERE=localhost:9999\n"
                             "# LISTEN pointed at 0.0.0.0:8080 on a laptop. Point it at a service of the "
                             "environment.\n"
                             "LISTEN=0.0.0.0:8080\n"
                             "# was redis://:\u2026@redis:6379/0\n"
                             "CACHE_URL={{ .Secret.CACHE_URL }}\n"
                             "DB_HOST={{ .Service.db.Host }}\n"));
  EXPECT_THAT(env, Not(HasSubstr("hunter2")));
  EXPECT_THAT(env, Not(HasSubstr("shop:shop")));

  auto v = world.run({"validate", "repo"});
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  EXPECT_THAT(v.out + v.err, Not(HasSubstr("password inside a URL")));
  // The one address no drafted service listens on is left to the developer.
  EXPECT_THAT(v.out, HasSubstr("tovra/tovra.env:14: ELSEWHERE: points at localhost"));
}

// Every form of password, from a .env file and from a compose file, becomes a
// secret reference; no fragment of one reaches a file, the report, or the
// report of validate on the draft.
TEST_F(InitRepo, NoFormOfPasswordReachesTheDraft) {
  std::string dotenv;
  std::string compose =
      "services:\n  db: {image: postgres, ports: [\"5432\"]}\n  app:\n    image: shop\n    environment:\n";
  const auto& forms = spec::testing::PasswordForms();
  for (std::size_t i = 0; i < forms.size(); ++i) {
    dotenv += "CONN_" + std::to_string(i) + "=" + forms[i].value + "\n";
    compose += "      COMPOSE_" + std::to_string(i) + ": " + spec::testing::DoubleQuoted(forms[i].value) + "\n";
  }
  write(".env", dotenv);
  write("docker-compose.yaml", compose);
  auto r = init();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string all = snapshot(r);
  EXPECT_EQ(all.find(spec::testing::kFragment), std::string::npos) << all;
  const std::string env = read("tovra/tovra.env");
  for (std::size_t i = 0; i < forms.size(); ++i) {
    SCOPED_TRACE(forms[i].name);
    for (const std::string& name : {"CONN_" + std::to_string(i), "COMPOSE_" + std::to_string(i)}) {
      EXPECT_THAT(env, HasSubstr("\n" + name + "={{ .Secret." + name + " }}\n"));
    }
  }
  auto v = world.run({"validate", "repo"});
  EXPECT_EQ((v.out + v.err).find(spec::testing::kFragment), std::string::npos);
  EXPECT_THAT(v.out + v.err, Not(HasSubstr("password inside a URL")));
}

// Files past the size limit (sparse, so free to make) are passed over unread
// and named in the report.
TEST_F(InitRepo, FilesPastTheSizeLimitArePassedOver) {
  write("api/Dockerfile", "FROM x\nEXPOSE 8080\n");
  write("api/.env", "");
  write("web/Dockerfile", "");
  write("docker-compose.yaml", "");
  for (const char* rel : {"api/.env", "web/Dockerfile", "docker-compose.yaml"}) {
    ASSERT_EQ(::truncate((repo() + "/" + rel).c_str(), off_t{2} << 30), 0);
  }
  auto r = init();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Passed over because it is larger than 8 MiB, the most init reads: api/.env\n"));
  EXPECT_THAT(r.out, HasSubstr("Passed over because it is larger than 8 MiB, the most init reads: docker-compose.yaml\n"));
  EXPECT_TRUE(has("tovra/api"));
}

// A disk that fills while the draft is written, made by a small file-size
// limit in a child process: every file is either the old one whole or absent.
TEST_F(InitRepo, AFullDiskLeavesTheOldFiles) {
  std::string dotenv;
  for (int i = 0; i < 300; ++i) dotenv += "SETTING_" + std::to_string(i) + "=some-longer-value-" + std::to_string(i) + "\n";
  write(".env", dotenv);
  write("api/Dockerfile", "FROM x\n");
  // Init in a child whose writes stop past limit bytes; its exit status.
  auto initWithLimit = [&](rlim_t limit, std::vector<std::string> extra) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit r = {limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &r);
      ::_exit(init(std::move(extra)).status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(repo() + "/tovra")) {
      if (e.path().filename().string().starts_with(".tovra")) names.push_back(e.path().string());
    }
    return names;
  };

  // The main file fits, the variables file does not: no cut variables file.
  EXPECT_EQ(initWithLimit(4096, {}), 1);
  EXPECT_TRUE(has("tovra/tovra.yaml"));
  EXPECT_FALSE(has("tovra/tovra.env"));
  EXPECT_THAT(leftovers(), ElementsAre());

  write("tovra/tovra.yaml", "old: yaml\n");
  write("tovra/tovra.env", "OLD=1\n");
  for (rlim_t limit : {rlim_t{16}, rlim_t{4096}}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(initWithLimit(limit, {"--force"}), 1);
    EXPECT_EQ(read("tovra/tovra.env"), "OLD=1\n");
    EXPECT_THAT(leftovers(), ElementsAre());
  }
  EXPECT_EQ(init({"--force"}).status, 0);
  EXPECT_THAT(read("tovra/tovra.env"), HasSubstr("SETTING_299="));
}

TEST_F(InitRepo, DraftedFilesNeverLeaveTheProjectFolder) {
  write("api/Dockerfile", "FROM x\n");
  fs::create_directories(world.workdir + "/outside");
  link("../../outside", "tovra/api");
  auto r = init();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: " + repo() + "/tovra/api is a link. init writes nothing through links, so that no file "
                   "lands outside the repository\n");
  EXPECT_TRUE(fs::is_empty(world.workdir + "/outside"));

  // The project folder itself as a single link.
  fs::remove_all(repo() + "/tovra");
  link("../outside", "tovra");
  auto whole = init();
  EXPECT_EQ(whole.status, 1);
  EXPECT_EQ(whole.err, "Error: " + repo() + "/tovra is a link. init writes nothing through links, so that no file "
                       "lands outside the repository\n");
  EXPECT_TRUE(fs::is_empty(world.workdir + "/outside"));
}

// Files linked from elsewhere on the machine are never drafted from: what
// they hold would land in files the developer is asked to commit.
TEST_F(InitRepo, FilesThatLeadOutOfTheRepositoryArePassedOverAndReported) {
  const std::string other = world.workdir + "/other-project";
  world.dir.write("work/other-project/.env", "DATABASE_URL=postgres://admin:hunter2@db/app\nLEAKED=1\n");
  world.dir.write("work/other-project/Dockerfile", "FROM x\nEXPOSE 4444\n");
  world.dir.write("work/other-project/compose.yaml", "services: {leaked: {image: hunter2}}\n");
  world.dir.write("work/other-project/values.yaml", "image: {tag: hunter2}\n");
  world.dir.write("work/other-project/templates/job.yaml",
                  "kind: Job\nmetadata:\n  name: leaked\n  annotations: {helm.sh/hook: pre-install}\n"
                  "spec: {template: {spec: {containers: [{name: m, image: x, command: [hunter2]}]}}}\n");
  write("api/Dockerfile", "FROM x\n");
  write("api/.env.development", "OWN=1\n");
  link(other + "/.env", "api/.env.local");
  link(other + "/.env", ".env");
  link(other + "/Dockerfile", "worker/Dockerfile");
  link(other + "/compose.yaml", "compose.yaml");
  write("charts/api/Chart.yaml", "name: api\n");
  write("charts/api/templates/deploy.yaml", "kind: Deployment\nmetadata: {name: api}\n"
                                            "spec: {template: {spec: {containers: [{name: api, image: x}]}}}\n");
  link(other + "/values.yaml", "charts/api/values.yaml");
  link(other + "/templates/job.yaml", "charts/api/templates/job.yaml");
  write("charts/web/Chart.yaml", "name: web\n");
  link(other + "/templates", "charts/web/templates");
  // A link that stays inside the repository is read.
  write("shared/common.env", "SHARED=1\n");
  link("../shared/common.env", "web/.env");
  write("web/Dockerfile", "FROM x\n");

  auto r = init();
  ASSERT_EQ(r.status, 0) << r.err;
  std::string drafted;
  for (const auto& e : fs::recursive_directory_iterator(repo() + "/tovra")) {
    if (e.is_regular_file()) drafted += read(fs::relative(e.path(), repo()).generic_string());
  }
  EXPECT_THAT(drafted, ::testing::Not(HasSubstr("hunter2")));
  EXPECT_THAT(drafted, ::testing::Not(HasSubstr("LEAKED")));
  EXPECT_THAT(drafted, ::testing::Not(HasSubstr("4444")));
  EXPECT_THAT(drafted, HasSubstr("OWN=1"));
  EXPECT_THAT(drafted, HasSubstr("SHARED=1"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("hunter2")));
  const std::string line = "Passed over because it leads out of the repository through a link: ";
  for (const char* path : {".env", "worker/Dockerfile", "compose.yaml", "charts/api/values.yaml",
                           "charts/api/templates/job.yaml", "charts/web/templates"}) {
    EXPECT_THAT(r.out, HasSubstr(line + path + "\n"));
  }
}

// Names from the repository reach the terminal escaped, as validate shows them.
TEST_F(InitRepo, NamesInTheReportAreEscaped) {
  write("charts/\x1b]0;owned\x07/Chart.yaml", "name: x\n");
  write("charts/api/Chart.yaml", "name: api\n");
  write("charts/api/templates/deploy.yaml", "kind: Deployment\nmetadata: {name: api}\n"
                                            "spec: {template: {spec: {containers: [{name: api, image: x}]}}}\n");
  write("charts/api/templates/job.yaml",
        "kind: Job\nmetadata:\n  name: \"clear\\e[2J\\u202Eevil\"\n  annotations: {helm.sh/hook: pre-install}\n"
        "spec: {template: {spec: {containers: [{name: m, image: x, command: [migrate]}]}}}\n");
  auto r = init();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\u202E"), std::string::npos) << r.out;
  EXPECT_THAT(r.out, HasSubstr(": charts/\\u001b]0;owned\\u0007\n"));
  EXPECT_THAT(r.out, HasSubstr(" clear\\u001b[2J\\u202eevil\n"));
}

TEST_F(InitRepo, FilesThatAreNotFilesArePassedOver) {
  write("api/Dockerfile", "FROM x\nEXPOSE 80\n");
  write("api/.env.example", "FROM=example\n");
  ASSERT_EQ(::mkfifo((repo() + "/api/.env").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((repo() + "/compose.yaml").c_str(), 0644), 0);
  link("/dev/zero", "web/.env");
  write("web/Dockerfile", "FROM x\n");
  link("missing", "worker/.env");
  link("../web", "worker/Dockerfile");
  write("docker-compose.yml", "services: {cache: {image: redis}}\n");
  auto r = init();
  ASSERT_EQ(r.status, 0) << r.err;
  // The FIFO won the choice of api's env file; reading it fails at once.
  EXPECT_THAT(read("tovra/tovra.env"), ::testing::Not(HasSubstr("FROM=")));
  EXPECT_THAT(r.out, HasSubstr("Compose is never deployed: docker-compose.yml\n"));
  EXPECT_TRUE(has("tovra/cache/cache.yaml"));
  EXPECT_THAT(read("tovra/tovra.yaml"), HasSubstr("  worker:\n    build: {context: worker}\n"));
}

TEST_F(InitRepo, UnreadableFoldersArePassedOver) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  write("api/Dockerfile", "FROM x\n");
  write("locked/Dockerfile", "FROM x\n");
  write("api/.env", "A=1\n");
  ::chmod((repo() + "/locked").c_str(), 0);
  ::chmod((repo() + "/api/.env").c_str(), 0);
  auto r = init();
  ::chmod((repo() + "/locked").c_str(), 0755);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(has("tovra/locked"));
  EXPECT_THAT(read("tovra/tovra.env"), ::testing::Not(HasSubstr("A=1")));
}

TEST_F(InitRepo, ASecondArgumentIsRefused) {
  auto r = world.run({"init", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(world.workdir + "/a"));
}

}  // namespace
}  // namespace tovra::cmd
