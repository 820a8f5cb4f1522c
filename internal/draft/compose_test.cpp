#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/draft/parts.h"
#include "internal/yaml/generic.h"
#include "internal/testutil/core/tables.h"

namespace tovra::draft {
namespace {

using ::testing::ElementsAre;
using Json = nlohmann::json;

Json yamlOf(std::string_view text) {
  auto doc = yaml::ReadJSON(text);
  EXPECT_TRUE(doc.ok()) << doc.error().message();
  return doc.ok() ? *doc : Json();
}

ComposeProject composeOf(std::string_view text) {
  auto p = parseCompose("compose.yaml", text);
  EXPECT_TRUE(p.ok()) << p.error().message();
  return p.ok() ? *p : ComposeProject{};
}

TEST(InitCompose, ScalarFollowsYaml11Vectors) {
  int checked = 0;
  for (auto row : testutil::ReadVectors("yaml11.jsonl")) {
    if (!row.contains("scalar_ok") || row.contains("json_error") || row.contains("json_variants")) continue;
    SCOPED_TRACE(row["yaml"].get<std::string>());
    auto doc = yaml::ReadJSON(row["yaml"].get<std::string>());
    ASSERT_TRUE(doc.ok()) << doc.error().message();
    auto [text, ok] = scalar((*doc)["v"]);
    EXPECT_EQ(ok, row["scalar_ok"].get<bool>());
    if (row.contains("scalar")) {
      EXPECT_EQ(text, row["scalar"].get<std::string>());
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST(InitCompose, StringList) {
  EXPECT_THAT(stringList(yamlOf("[a, 1, {x: 1}, [2], true, null]")), ElementsAre("a", "1", "true"));
  EXPECT_THAT(stringList(yamlOf("abc")), ElementsAre("abc"));
  EXPECT_TRUE(stringList(yamlOf("''")).empty());
  EXPECT_TRUE(stringList(yamlOf("{a: 1}")).empty());
}

TEST(InitCompose, Interpolate) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      {"default after colon-dash", "postgres:${PG_VERSION:-16}", "postgres:16"},
      {"default after dash", "${A-x}y", "xy"},
      {"empty default", "a${A:-}b", "ab"},
      {"no default stays", "app:${TAG}", "app:${TAG}"},
      {"doubled dollar", "$$HOME", "$HOME"},
      {"bare reference stays", "$NAME and ${N:?msg} and ${N:+t}", "$NAME and ${N:?msg} and ${N:+t}"},
      {"several", "${A:-1}.${B:-2}.${C}", "1.2.${C}"},
      {"default then doubled dollar", "$${A:-x}", "$x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(interpolate(c.in), c.out);
  }
}

TEST(InitCompose, Environment) {
  auto list = composeEnv(yamlOf("[A=1, B, ' =x', C=a=b, D= spaced ]"));
  EXPECT_THAT(list, ElementsAre(EnvPair{"A", "1"}, EnvPair{"B", ""}, EnvPair{"C", "a=b"}, EnvPair{"D", " spaced"}));
  auto map = composeEnv(yamlOf("{N: 5, DEBUG: yes, EMPTY: null, L: [1], V: '${X:-d}'}"));
  EXPECT_THAT(map, ElementsAre(EnvPair{"DEBUG", "true"}, EnvPair{"EMPTY", ""}, EnvPair{"L", ""}, EnvPair{"N", "5"},
                               EnvPair{"V", "d"}));
  EXPECT_TRUE(composeEnv(yamlOf("text")).empty());
}

TEST(InitCompose, Ports) {
  struct Case {
    const char* name;
    const char* ports;
    const char* expose;
    std::vector<ComposePort> want;
  } cases[] = {
      {"published and bare and exposed udp", "['8080:80', 80]", "['80/udp']", {{80, "TCP"}, {80, "UDP"}}},
      {"host address", "['127.0.0.1:5432:5432']", "[]", {{5432, "TCP"}}},
      {"range", "['3000-3005:3000-3005']", "[]", {{3000, "TCP"}}},
      {"udp", "['53:53/udp', '53:53/UDP']", "[]", {{53, "UDP"}}},
      {"long form", "[{target: 5432, published: 15432}]", "[]", {{5432, "TCP"}}},
      {"long form udp", "[{target: 53, protocol: udp}]", "[]", {{53, "UDP"}}},
      {"out of range and words skipped", "['70000', 'abc', 0, '${P}:80']", "[8080]", {{80, "TCP"}, {8080, "TCP"}}},
      {"interpolated default", "['${PORT:-9000}:9000']", "[]", {{9000, "TCP"}}},
      {"not a list", "'8080:80'", "{a: 1}", {}},
      {"sctp counts as tcp", "['9/sctp', '9']", "[]", {{9, "TCP"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json ports = yamlOf(c.ports), expose = yamlOf(c.expose);
    EXPECT_EQ(composePorts(&ports, &expose), c.want);
  }
  EXPECT_TRUE(composePorts(nullptr, nullptr).empty());
}

TEST(InitCompose, Volumes) {
  EXPECT_EQ(firstNamedVolume(yamlOf("['./data:/data', 'pgdata:/var/lib/postgresql/data']")),
            "/var/lib/postgresql/data");
  EXPECT_EQ(firstNamedVolume(yamlOf("['db-data:/var/lib/mysql:rw']")), "/var/lib/mysql");
  EXPECT_EQ(firstNamedVolume(yamlOf("['/srv:/srv', '~/x:/x', '${V}:/v', 'plain']")), "");
  EXPECT_EQ(firstNamedVolume(yamlOf("[{type: bind, source: data, target: /a}, {source: data, target: /b}]")), "/b");
  EXPECT_EQ(firstNamedVolume(yamlOf("[{type: volume, source: ./x, target: /a}, {source: d, target: ''}]")), "");
  EXPECT_EQ(firstNamedVolume(yamlOf("pgdata:/x")), "");
  EXPECT_TRUE(namedVolume("pgdata"));
  for (const char* path : {"", "./data", "/srv/data", "~/data", "$HOME", ".hidden", "a/b"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(namedVolume(path));
  }
}

TEST(InitCompose, HealthCheck) {
  auto [probe, times] = composeProbe(
      yamlOf("{test: [CMD-SHELL, pg_isready, -U, app], interval: 10s, retries: 5, start_period: 1500ms}"));
  EXPECT_THAT(probe, ElementsAre("sh", "-c", "pg_isready -U app"));
  EXPECT_EQ(times, (ProbeTimes{10, 0, 5, 2}));

  std::tie(probe, times) =
      composeProbe(yamlOf("{test: [CMD, curl, '${URL:-http://x}'], interval: 1m30s, timeout: 500ms, retries: 2.7}"));
  EXPECT_THAT(probe, ElementsAre("curl", "http://x"));
  EXPECT_EQ(times, (ProbeTimes{90, 1, 2, 0}));

  std::tie(probe, times) = composeProbe(yamlOf("{test: curl -f localhost, interval: 30, retries: '3', timeout: -1s}"));
  EXPECT_THAT(probe, ElementsAre("sh", "-c", "curl -f localhost"));
  EXPECT_EQ(times, ProbeTimes{});

  for (const char* none : {"{test: [NONE]}", "{test: [CMD-SHELL, x], disable: true}", "{test: [CMD]}",
                           "{test: [NONE, x]}", "{interval: 5s}", "{test: 5}", "[CMD, x]"}) {
    SCOPED_TRACE(none);
    EXPECT_TRUE(composeProbe(yamlOf(none)).first.empty());
  }
  // A disable that is not the boolean true leaves the check on.
  EXPECT_FALSE(composeProbe(yamlOf("{test: [CMD, x], disable: 'true'}")).first.empty());
}

TEST(InitCompose, ShellWords) {
  struct Case {
    const char* name;
    const char* yaml;
    std::vector<std::string> want;
  } cases[] = {
      {"single quotes", "\"sh -c 'echo hello world'\"", {"sh", "-c", "echo hello world"}},
      {"quote joins its word", "'a\"b c\"d'", {"ab cd"}},
      {"empty quotes make a word", "\"a '' b\"", {"a", "", "b"}},
      {"backslash is plain", "'a\\ b'", {"a\\", "b"}},
      {"unclosed quote runs to the end", "\"a 'b c\"", {"a", "b c"}},
      {"tabs and line feeds", "\"a\\tb\\nc  \"", {"a", "b", "c"}},
      {"list items interpolated", "[run, '${X:-1}', {a: 1}]", {"run", "1"}},
      {"number", "8080", {"8080"}},
      {"mapping", "{a: b}", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shellWords(yamlOf(c.yaml)), c.want);
  }
}

TEST(InitCompose, ServicesAndBuildContexts) {
  ComposeProject p = composeOf(R"(
services:
  Web_App:
    image: nginx
  ___:
    image: x
  text: just-text
  root:
    build: .
  api:
    build: {context: ./api/, dockerfile: Other}
  win:
    build: '.\svc\win\'
  nullbuild:
    build: null
    image: redis
  up:
    build: ../other/./x
  deps:
    image: x
    depends_on: {b: {condition: service_started}, a: {}}
  deplist:
    image: x
    depends_on: [b, {x: 1}, a]
)");
  std::vector<std::string> keys;
  for (const auto& s : p.services) keys.push_back(s.key);
  EXPECT_THAT(keys, ElementsAre("Web_App", "api", "deplist", "deps", "nullbuild", "root", "up", "win"));
  EXPECT_EQ(p.names.at("Web_App"), "web-app");
  EXPECT_EQ(p.names.count("___"), 0u);
  auto find = [&](const std::string& key) {
    for (const auto& s : p.services) {
      if (s.key == key) return s;
    }
    return ComposeService{};
  };
  EXPECT_TRUE(find("root").built);
  EXPECT_EQ(find("root").build, ".");
  EXPECT_EQ(find("api").build, "api");
  EXPECT_EQ(find("win").build, "svc/win");
  EXPECT_EQ(find("up").build, "../other/x");
  EXPECT_FALSE(find("nullbuild").built);
  EXPECT_THAT(find("deps").dependsOn, ElementsAre("a", "b"));
  EXPECT_THAT(find("deplist").dependsOn, ElementsAre("b", "a"));
}

TEST(InitCompose, NotYamlIsAnErrorNamingTheFile) {
  auto p = parseCompose("docker-compose.yml", "services: [\n");
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().message().rfind("docker-compose.yml: yaml: line", 0), 0u) << p.error().message();
  // Shapes that are not a services mapping give no services.
  for (const char* text : {"", "services: 1", "[a]", "services: [a, b]"}) {
    auto q = parseCompose("compose.yaml", text);
    ASSERT_TRUE(q.ok());
    EXPECT_TRUE(q->services.empty());
  }
}

TEST(InitCompose, HostTemplates) {
  EXPECT_EQ(hostTemplate("redis"), "{{ .Service.redis.Host }}");
  EXPECT_EQ(hostTemplate("redis-cache"), "{{ (index .Service \"redis-cache\").Host }}");
  // A name that is not an identifier cannot follow a dot in a template.
  EXPECT_EQ(hostTemplate("3proxy"), "{{ (index .Service \"3proxy\").Host }}");
}

TEST(InitCompose, ReplaceHost) {
  const std::string t = "T";
  struct Case {
    const char* name;
    const char* value;
    const char* key;
    const char* want;
  } cases[] = {
      {"url after credentials", "postgres://u:p@db:5432/app", "db", "postgres://u:p@T:5432/app"},
      {"url host", "http://api/x", "api", "http://T/x"},
      {"url host at end", "http://api", "api", "http://T"},
      {"url host then query", "amqp://mq?x=1", "mq", "amqp://T?x=1"},
      {"host port", "redis:6379", "redis", "T:6379"},
      {"host list", "kafka:9092,zk:2181,kafka:9093", "kafka", "T:9092,zk:2181,T:9093"},
      {"after equals", "host=db:5432", "db", "host=T:5432"},
      {"inside words", "mongodb://x/db_name", "db", "mongodb://x/db_name"},
      {"port needs a digit", "db:x", "db", "db:x"},
      {"whole value is left alone", "db", "db", "db"},
      {"url host followed by a letter", "http://dbx", "db", "http://dbx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(replaceHost(c.value, c.key, t), c.want);
  }
}

TEST(InitCompose, ServiceRefs) {
  ComposeProject p;
  p.names = {{"db", "db"}, {"redis", "redis"}, {"redis-cache", "redis-cache"}, {"other", "other"}};
  std::set<std::string> known = {"db", "redis", "redis-cache"};
  EXPECT_EQ(serviceRefs(p, "DATABASE_URL", "postgres://app:secret@db:5432/app", known),
            "postgres://app:secret@{{ .Service.db.Host }}:5432/app");
  EXPECT_EQ(serviceRefs(p, "REDIS", "redis:6379", known), "{{ .Service.redis.Host }}:6379");
  EXPECT_EQ(serviceRefs(p, "CACHE_HOST", "redis-cache", known), "{{ (index .Service \"redis-cache\").Host }}");
  EXPECT_EQ(serviceRefs(p, "CACHE", "redis-cache:1", known), "{{ (index .Service \"redis-cache\").Host }}:1");
  EXPECT_EQ(serviceRefs(p, "DB_HOST", "db", known), "{{ .Service.db.Host }}");
  EXPECT_EQ(serviceRefs(p, "LABEL", "db", known), "db");
  EXPECT_EQ(serviceRefs(p, "DRIVER", "redis", known), "redis");
  // Only known services are referred to.
  EXPECT_EQ(serviceRefs(p, "OTHER_HOST", "other", known), "other");
}

// The matcher looks keys up only where a host can stand; it must give what
// trying every key in order on the whole value gives, keys made of odd
// characters and keys met again inside inserted templates included.
TEST(InitCompose, HostMatcherGivesWhatTryingEveryKeyGives) {
  ComposeProject p;
  std::set<std::string> known;
  const std::vector<std::string> keys = {"db", "db-1", "a=b", "x y", "Host", "@", "//", ",", "1", "b", "ab",
                                         "redis", "redis-cache", "index", "Service"};
  for (const std::string& k : keys) {
    std::string name = cleanName(k).empty() ? "n" + std::to_string(p.names.size()) : cleanName(k);
    p.names[k] = name;
    known.insert(name);
  }
  p.names["unknown"] = "unknown";
  auto everyKey = [&](const std::string& var, const std::string& value) {
    std::vector<std::string> ordered;
    for (const auto& [k, v] : p.names) ordered.push_back(k);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string v = value;
    for (const std::string& k : ordered) {
      if (known.count(p.names.at(k)) == 0) continue;
      if (v == k) {
        if (var.find("HOST") != std::string::npos) return hostTemplate(p.names.at(k));
        continue;
      }
      v = replaceHost(v, k, hostTemplate(p.names.at(k)));
    }
    return v;
  };
  const std::vector<std::string> values = {
      "db", "db:5432", "db-1:1,db:2", "postgres://u:p@db:5432/x", "http://db-1/", "x y:80", "a=b:1", "=a=b:1",
      "Host:9", "redis:6379 redis-cache:6380", "//db", "@@:1", "//:1", ",:1,", "1:1", "b:1,ab:2", "abab:1",
      "index:1", "Service:2", "unknown:1", "mongodb://db", "db_name=db:1", "", "redis-cache", "a=b"};
  HostMatcher matcher(p, known);
  for (const std::string& value : values) {
    for (const char* var : {"DB_HOST", "LABEL"}) {
      SCOPED_TRACE(std::string(var) + "=" + value);
      EXPECT_EQ(matcher.rewrite(var, value), everyKey(var, value));
    }
  }
}

TEST(InitCompose, Quoting) {
  EXPECT_EQ(q("a\"<b>&"), "\"a\\\"<b>&\"");
  EXPECT_EQ(q("\\\n\r\t\x01"), "\"\\\\\\n\\r\\t\\u0001\"");
  EXPECT_EQ(q("\xff"), "\"\xEF\xBF\xBD\"");
  EXPECT_EQ(q("\u2028\u00e9\u0085\x7f"), "\"\\u2028\u00e9\\u0085\\u007f\"");
  EXPECT_EQ(qList({}), "[]");
  EXPECT_EQ(qList({"a", "b c"}), "[\"a\", \"b c\"]");
  // Every quoted text reads back as itself.
  for (std::string s : {"x\"y", "a\\b", "tab\there", "nel\u0085x", "del\x7f", "\u00a0", "<&>", "yes", "1.5"}) {
    SCOPED_TRACE(s);
    auto back = yaml::ReadJSON("v: " + q(s));
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ((*back)["v"], s);
  }
}

TEST(InitCompose, YamlNames) {
  for (const char* plain : {".", "api", "services/api", "deploy/docker/Dockerfile", "a_b.c-d"}) {
    EXPECT_EQ(yamlName(plain), plain);
  }
  for (std::string s : {"svc,v2", "#x", "yes", "null", "1.5", "123", "-x", "a b", "{x}", "~", "0x1f", "a:b"}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(yamlName(s), q(s));
    auto back = yaml::ReadJSON("{v: " + yamlName(s) + "}");
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ((*back)["v"], s);
  }
}

TEST(InitCompose, DependencyManifestStatefulSet) {
  ComposeService s;
  s.name = "db";
  s.image = "postgres:16";
  s.ports = {{5432, "TCP"}};
  s.volume = "/var/lib/postgresql/data";
  s.probe = {"pg_isready"};
  s.entrypoint = {"docker-entrypoint.sh"};
  s.command = {"postgres", "-c", "a=b"};
  s.probeTimes = {10, 3, 5, 2};
  EXPECT_EQ(dependencyManifest("compose.yaml", s),
            R"(# Drafted by tovra init from compose.yaml. Compose is read once to draft this file and never deployed.
# Read it and correct it before you commit it. Its variables are in tovra/tovra.env under [db].
apiVersion: apps/v1
kind: StatefulSet
metadata:
  name: db
  labels:
    app.kubernetes.io/name: db
spec:
  serviceName: db
  replicas: 1
  selector:
    matchLabels:
      app.kubernetes.io/name: db
  template:
    metadata:
      labels:
        app.kubernetes.io/name: db
    spec:
      containers:
        - name: db
          image: "postgres:16"
          command: ["docker-entrypoint.sh"]
          args: ["postgres", "-c", "a=b"]
          ports:
            - containerPort: 5432
              protocol: TCP
          readinessProbe:
            exec:
              command: ["pg_isready"]
            periodSeconds: 10
            timeoutSeconds: 3
            failureThreshold: 5
            initialDelaySeconds: 2
          volumeMounts:
            - name: data
              mountPath: "/var/lib/postgresql/data"
              subPath: data
  volumeClaimTemplates:
    - metadata:
        name: data
      spec:
        accessModes: [ReadWriteOnce]
        resources:
          requests:
            storage: 1Gi
---
apiVersion: v1
kind: Service
metadata:
  name: db
  labels:
    app.kubernetes.io/name: db
spec:
  selector:
    app.kubernetes.io/name: db
  ports:
    - name: tcp-5432
      port: 5432
      targetPort: 5432
      protocol: TCP
)");
}

TEST(InitCompose, BuiltManifestWithoutPorts) {
  EXPECT_EQ(builtManifest("worker", "services/worker/Dockerfile", {}),
            R"(# Drafted by tovra init for the service built from services/worker/Dockerfile.
# Each environment builds the image from its own branch and runs it here in place of the image below.
# Read it and correct it before you commit it. Its variables are in tovra/tovra.env under [worker].
apiVersion: apps/v1
kind: Deployment
metadata:
  name: worker
  labels:
    app.kubernetes.io/name: worker
spec:
  replicas: 1
  selector:
    matchLabels:
      app.kubernetes.io/name: worker
  template:
    metadata:
      labels:
        app.kubernetes.io/name: worker
    spec:
      containers:
        - name: worker
          image: "worker"
)");
  // A name YAML would read as something else is quoted; the manifest stays
  // readable as two documents whatever the header holds.
  std::string m = builtManifest("123", "a\nb/Dockerfile", {{80, "TCP"}, {53, "UDP"}});
  EXPECT_THAT(m, ::testing::HasSubstr("  name: \"123\"\n"));
  EXPECT_THAT(m, ::testing::HasSubstr("from a b/Dockerfile.\n"));
  EXPECT_THAT(m, ::testing::HasSubstr("    - name: udp-53\n"));
  auto docs = yaml::ReadJSON(m);
  ASSERT_TRUE(docs.ok()) << docs.error().message();
  EXPECT_EQ((*docs)["metadata"]["name"], "123");
}

TEST(InitCompose, LinkingAndTakingOverCompose) {
  ComposeProject p = composeOf(R"(
services:
  worker:
    build: ./services/worker-svc
    environment: {QUEUE_HOST: queue, LOG: info, FROM_ENV: compose}
    ports: ["7000"]
    depends_on: [queue, worker, ghost, cache_a]
  api:
    build: ./elsewhere
    environment: [ONLY=api]
  orphan:
    build: ./nothing
    environment: [LOST=1]
  queue:
    image: rabbitmq
    environment: [PASSWORD=guest, ADDR=queue:5672, "SHELL_VAR=${FROM_SHELL}", "AMQP_URL=amqp://g:${PW}@queue"]
  cache_a:
    image: redis
  cache-a:
    image: memcached
  nothing:
    environment: [A=1]
)");
  ServiceTable services;
  std::vector<Found> dockerfiles = {{"api", "api", ""}, {"worker-svc", "services/worker-svc", ""}};
  for (const Found& f : dockerfiles) services[f.name].build = f;
  services["worker-svc"].ports = {};
  VariableTable vars;
  vars.addVariable("worker-svc", "FROM_ENV", "dotenv", false, "");
  InitDraft draft;
  auto drafted = draftCompose(draft, p, services, dockerfiles, vars);

  EXPECT_THAT(drafted, ElementsAre(::testing::Key("cache-a"), ::testing::Key("queue")));
  EXPECT_THAT(draft.composeBuilt, ElementsAre("api", "orphan", "worker"));
  std::vector<std::string> paths;
  for (const DraftFile& f : draft.files) paths.push_back(f.path);
  // Of two keys that clean to one name, the first (in key order) is drafted.
  EXPECT_THAT(paths, ElementsAre("tovra/cache-a/cache-a.yaml", "tovra/queue/queue.yaml"));
  EXPECT_THAT(draft.files[0].content, ::testing::HasSubstr("image: \"memcached\""));
  EXPECT_THAT(draft.noPorts, ElementsAre("cache-a", "queue"));
  EXPECT_EQ(p.names.at("worker"), "worker-svc");
  EXPECT_EQ(p.names.at("orphan"), "orphan");

  EXPECT_EQ(services["worker-svc"].ports, (std::vector<ComposePort>{{7000, "TCP"}}));
  EXPECT_THAT(services["worker-svc"].dependsOn, ElementsAre("cache-a", "queue"));
  const auto& sections = vars.sections();
  EXPECT_THAT(sections.at("worker-svc"),
              ElementsAre(EnvLine{"FROM_ENV", "dotenv", false, ""}, EnvLine{"LOG", "info", false, ""},
                          EnvLine{"QUEUE_HOST", "{{ .Service.queue.Host }}", true, ""}));
  EXPECT_THAT(sections.at("api"), ElementsAre(EnvLine{"ONLY", "api", false, ""}));
  EXPECT_EQ(sections.count("orphan"), 0u);
  EXPECT_THAT(sections.at("queue"),
              ElementsAre(EnvLine{"PASSWORD", "guest", false, ""},
                          EnvLine{"ADDR", "{{ .Service.queue.Host }}:5672", true, ""},
                          EnvLine{"SHELL_VAR", "${FROM_SHELL}", false,
                                  "SHELL_VAR reads a variable from the shell in compose.yaml. Give it a value here"},
                          // Going into a secret whole, it keeps its host as written.
                          EnvLine{"AMQP_URL", "amqp://g:${PW}@queue", false, ""}));
}

}  // namespace
}  // namespace tovra::draft
