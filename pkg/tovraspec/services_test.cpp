// The rules on the services map of the main file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/tovraspec/spec.h"
#include "pkg/tovraspec/rules.h"
#include "pkg/tovraspec/finding_test_util.h"

namespace tovra::spec {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Each finding as "error ..." or "warning ..." with its one-line text.
std::vector<std::string> findings(const std::string& services) {
  // The header supplies the version and the services key, so every row starts its services at two
  // spaces of indent and no finding about the version gets in the way.
  SpecReading r = ParseSpec("version: 1\nservices:\n" + services);
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void. On
  // text that gives no spec the helper goes on with the reader's problems, so the failed row shows
  // them too.
  EXPECT_TRUE(r.spec.has_value()) << r.problems.Error();
  std::vector<std::string> out;
  // The rules run a second time here instead of being taken from r.problems, which also holds the
  // reader's findings. A row that was read but has an unknown key therefore shows nothing about
  // that key. The reader's problems appear only when there is no spec.
  for (const Problem& p : r.spec ? Validate(*r.spec) : r.problems) {
    EXPECT_EQ(p.file, kMainFile);
    EXPECT_EQ(p.service, "");
    // sizeof counts the closing NUL, so the 16 characters of the file name give 17, and substr
    // drops the name and the one character after it. What remains begins with the field.
    out.push_back((p.warning ? "warning " : "error ") + testing::Checked(p).substr(sizeof("tovra/tovra.yaml")));
  }
  return out;
}

// A plain character pointer, so the rows wrap the text in front of it in std::string: adding two
// character pointers does not compile.
constexpr const char* kCredentialArg =
    "looks like a credential. Build arguments are recorded in the image and anyone who can pull it can read them";
constexpr const char* kSecretArg =
    "a secret cannot be a build argument because build arguments are recorded in the image and anyone who can pull "
    "it can read them. Give the secret to the service in tovra.env instead";

// The rows fix the text of the findings and their order. Validate sorts by field in byte order, so
// BAD-NAME comes before BROKEN and "services" before "services.a". Findings on the same field stay
// in the order the rules made them: port -1 gives the range error first and then the warning.
TEST(ValidateServicesTest, Table) {
  struct Case {
    const char* name;
    std::string services;
    // The complete list, in order. An empty list means that the row must give no finding at all.
    std::vector<std::string> want;
  };
  // The two names sit on either side of the length limit, kMaxServiceName. Their characters are
  // valid, so length alone decides.
  const std::string name40(40, 'a');
  const std::string name41(41, 'a');
  // Some rows differ in one detail. The build argument 'a.Secretb' is refused because
  // validateBuild looks for ".Secret", while the migration value 'the .Secret word' passes because
  // validateMigrateEnv looks for ".Secret." with a second dot. EMPTY_TOKEN passes because its
  // value is empty, though its name looks like a credential. In "from with target" and "empty
  // build" the first finding ends the check of that build, so the unknown "nope" and the
  // dockerfile "../x" are not reported.
  const Case cases[] = {
      {"name of 40 passes", "  " + name40 + ": {}\n", {}},
      {"name of 41 fails",
       "  " + name41 + ": {}\n",
       {"error services." + name41 +
        ": a service name must be lowercase letters and digits and dashes and at most 40 long"}},
      {"name with a capital", "  Api: {}\n",
       {"error services.Api: a service name must be lowercase letters and digits and dashes and at most 40 long"}},
      {"port 0 without public", "  api: {port: 0}\n", {}},
      {"port without public warns",
       "  api: {port: 8080}\n",
       {"warning services.api.port: is only used for the public URL, and this service is not public"}},
      {"port out of range", "  api: {port: 70000, public: true}\n",
       {"error services.api.port: must be between 1 and 65535, got 70000"}},
      {"negative port gives both",
       "  api: {port: -1}\n",
       {"error services.api.port: must be between 1 and 65535, got -1",
        "warning services.api.port: is only used for the public URL, and this service is not public"}},
      {"replicas 0 and 10 pass", "  a: {replicas: 0}\n  b: {replicas: 10}\n", {}},
      {"replicas 11", "  a: {replicas: 11}\n",
       {"error services.a.replicas: must be between 0 and 10 in an environment, got 11"}},
      {"replicas -1", "  a: {replicas: -1}\n",
       {"error services.a.replicas: must be between 0 and 10 in an environment, got -1"}},
      {"empty migrate", "  a: {migrate: {}}\n", {"error services.a.migrate.command: must name the command to run"}},
      {"scheduling Keep", "  a: {scheduling: Keep}\n",
       {"error services.a.scheduling: must be keep or left out, got \"Keep\""}},
      {"scheduling keep", "  a: {scheduling: keep}\n", {}},
      {"from a built service", "  api: {build: {from: web}}\n  web: {build: {context: web}}\n", {}},
      {"from a service without build", "  api: {build: {from: web}}\n  web: {}\n",
       {"error services.api.build.from: \"web\" must be a service that is built"}},
      {"from an unknown service", "  api: {build: {from: nope}}\n",
       {"error services.api.build.from: \"nope\" must be a service that is built"}},
      {"from a service with an empty build", "  api: {build: {from: web}}\n  web: {build: {}}\n",
       {"error services.api.build.from: \"web\" must be a service that is built",
        "error services.web.build.context: must name the folder to build, relative to the repository root"}},
      {"from a service that reuses",
       "  api: {build: {from: web}}\n  base: {build: {context: .}}\n  web: {build: {from: base}}\n",
       {"error services.api.build.from: \"web\" itself reuses \"base\". Name \"base\" directly"}},
      {"from itself", "  api: {build: {from: api}}\n",
       {"error services.api.build.from: \"api\" itself reuses \"api\". Name \"api\" directly"}},
      {"from with target", "  api: {build: {from: nope, target: x}}\n",
       {"error services.api.build: from reuses another service's image, so it takes nothing else"}},
      {"from with args", "  api: {build: {from: web, args: {A: b}}}\n  web: {build: {context: .}}\n",
       {"error services.api.build: from reuses another service's image, so it takes nothing else"}},
      {"empty build", "  api: {build: {dockerfile: ../x, args: {DB_PASSWORD: x}}}\n",
       {"error services.api.build.context: must name the folder to build, relative to the repository root"}},
      {"contexts inside the repository", "  a: {build: {context: .}}\n  b: {build: {context: ./svc/api}}\n", {}},
      {"context outside",
       "  a: {build: {context: ../other}}\n  b: {build: {context: /abs, dockerfile: ../Dockerfile}}\n",
       {"error services.a.build.context: must be a folder inside the repository, got \"../other\"",
        "error services.b.build.context: must be a folder inside the repository, got \"/abs\"",
        "error services.b.build.dockerfile: must be a file inside the build context, got \"../Dockerfile\""}},
      {"build arguments",
       "  a:\n    build:\n      context: .\n      args:\n        DB_PASSWORD: '{{ .Commit }}'\n"
       "        VERSION: '{{ .Secret.X }}'\n        BROKEN: '{{ .Commit '\n        PLAIN: '1'\n"
       "        REF: '{{ .Service.db.URL }}'\n        NOTE: 'a.Secretb'\n",
       {"error services.a.build.args.BROKEN: unclosed action",
        std::string("error services.a.build.args.DB_PASSWORD: ") + kCredentialArg,
        std::string("error services.a.build.args.NOTE: ") + kSecretArg,
        std::string("error services.a.build.args.VERSION: ") + kSecretArg}},
      {"migration variables",
       "  a:\n    migrate:\n      command: [run]\n      env:\n        BAD-NAME: x\n        DB_PASSWORD: plain\n"
       "        EMPTY_TOKEN: ''\n        REF_SECRET: '{{ .Secret.DB_PASSWORD }}'\n"
       "        URL: 'postgres://u:{{ .Secret.PW }}@db'\n        BROKEN: '{{ if }}'\n"
       "        API_KEY: '{{ .Secret.API_KEY }}'\n        NOTE: 'the .Secret word'\n",
       {"error services.a.migrate.env.BAD-NAME: is not a variable name. Use letters and digits and underscores",
        "error services.a.migrate.env.BROKEN: missing value for if",
        "error services.a.migrate.env.DB_PASSWORD: looks like a credential. This file is in git. Set it as a "
        "secret and write DB_PASSWORD: '{{ .Secret.DB_PASSWORD }}'",
        "error services.a.migrate.env.URL: a secret must be the whole value written {{ .Secret.NAME }}"}},
      {"ingress on a service that is not public",
       "  a:\n    ingress:\n      annotations:\n        cert-manager.io/issuer: x\n"
       "        nginx.ingress.kubernetes.io/auth-url: http://a\n        bad key: x\n        a/b/c: x\n"
       "        nginx.ingress.kubernetes.io/auth-tls-secret: s\n        example.com/tls-secret: ns/s\n"
       "        example.com/own-secret: s\n",
       {"warning services.a.ingress: is only used for a public service and this service is not public",
        "error services.a.ingress.annotations.a/b/c: is not a valid annotation name",
        "error services.a.ingress.annotations.bad key: is not a valid annotation name",
        "error services.a.ingress.annotations.cert-manager.io/issuer: cannot be used because it sets a host or TLS "
        "or the ingress class or makes something outside the namespace",
        "error services.a.ingress.annotations.example.com/tls-secret: cannot be used because it names a Secret in "
        "another namespace",
        "error services.a.ingress.annotations.nginx.ingress.kubernetes.io/auth-tls-secret: cannot be used because "
        "it adds a host or configures the shared ingress controller or reaches another namespace"}},
      {"empty annotations on a service that is not public", "  a: {ingress: {annotations: {}}}\n", {}},
      {"depends on itself",
       "  a: {dependsOn: [a, B_x, '']}\n",
       {"error services: dependsOn goes round in a circle: a -> a",
        "error services.a.dependsOn: a service cannot depend on itself",
        "error services.a.dependsOn: \"B_x\" is not a service name", "error services.a.dependsOn: \"\" is not a service name"}},
      {"cycle text starts where the cycle does",
       "  a: {dependsOn: [b]}\n  b: {dependsOn: [c]}\n  c: {dependsOn: [b]}\n",
       {"error services: dependsOn goes round in a circle: b -> c -> b"}},
      {"unknown dependencies are no cycle", "  a: {dependsOn: [x, w]}\n  b: {dependsOn: [a, x]}\n", {}},
      {"diamond is no cycle", "  a: {dependsOn: [b, c]}\n  b: {dependsOn: [d]}\n  c: {dependsOn: [d]}\n", {}},
  };
  for (const Case& c : cases) {
    // Names the row in each failure below, including those raised inside findings().
    SCOPED_TRACE(c.name);
    // ElementsAreArray compares number and order, so an extra finding fails the row just as a
    // missing one does.
    EXPECT_THAT(findings(c.services), ElementsAreArray(c.want));
  }
}

TEST(DependencyCycleTest, FirstCycleInNameOrder) {
  std::map<std::string, Service> services;
  // z and y form a cycle of their own. The map walks its keys in order, so b is the first root
  // although it is entered later, and the walk returns before it reaches y.
  services["z"].depends_on = {"y"};
  services["y"].depends_on = {"z"};
  // The name "a" has no entry and counts as a service without dependencies. It is not even looked
  // at here, because the walk follows c to its end first.
  services["b"].depends_on = {"c", "a"};
  services["c"].depends_on = {"d"};
  services["d"].depends_on = {"b"};
  // The path is b, c, d when d names b again, and the repeated name closes the text.
  EXPECT_EQ(dependencyCycle(services), "b -> c -> d -> b");
  EXPECT_EQ(dependencyCycle({}), "");
}

TEST(DependencyCycleTest, LongChainDoesNotExhaustTheStack) {
  std::map<std::string, Service> services;
  const int n = 20000;
  // Each service names the next one. The last, s19999, names s20000, which has no entry yet, so
  // the chain ends there without a cycle.
  for (int i = 0; i < n; ++i) services["s" + std::to_string(i)].depends_on = {"s" + std::to_string(i + 1)};
  EXPECT_EQ(dependencyCycle(services), "");
  // Closes the chain of 20001 names into a ring.
  services["s" + std::to_string(n)].depends_on = {"s0"};
  // "s0" is the smallest key in byte order, so the walk and the text start there. Comparing the
  // start is enough to show that the ring was found.
  EXPECT_TRUE(dependencyCycle(services).starts_with("s0 -> s1 -> "));
}

// Unlike the table, this reads r.problems, so findings of the reader count as well as those of the
// rules. The service db is named in dependsOn but has no entry under services, which gives no
// finding. The worker may reuse api because api has a build context of its own.
TEST(ValidateServicesTest, ExampleFileHasNoServiceFindings) {
  SpecReading r = ParseSpec(R"(version: 1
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
    scheduling: keep
    ingress:
      annotations: {nginx.ingress.kubernetes.io/proxy-body-size: 10m}
  worker:
    build: {from: api}
)");
  // Fatal, so a text that gives no spec stops the test here.
  ASSERT_TRUE(r.spec.has_value());
  EXPECT_THAT(r.problems, IsEmpty()) << r.problems.Error();
}

}  // namespace
}  // namespace tovra::spec
