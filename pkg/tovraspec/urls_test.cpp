// Passwords inside URLs and addresses of the local machine in values.
#include "pkg/tovraspec/urls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pkg/tovraspec/envfile.h"
#include "pkg/tovraspec/password_forms_test_util.h"
#include "pkg/tovraspec/spec.h"

namespace tovra::spec {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The texts the spans cover.
std::vector<std::string> texts(std::string_view value, const std::vector<Span>& spans) {
  std::vector<std::string> out;
  for (const Span& s : spans) out.emplace_back(value.substr(s.pos, s.size));
  return out;
}

TEST(UrlPasswordsTest, Table) {
  struct Case {
    const char* name;
    std::string value;
    std::vector<std::string> passwords;
  };
  const Case cases[] = {
      {"user and password", "postgres://shop:shop@localhost:5432/shop", {"shop"}},
      {"password only", "redis://:s3cret@redis:6379/0", {"s3cret"}},
      {"password with an at sign", "mysql://u:p@ss@db/x", {"p@ss"}},
      {"scheme with plus", "mongodb+srv://u:pw@cluster.example.com/db", {"pw"}},
      {"inside other text", "--db=postgres://u:pw@db/x --cache=redis://c:pw2@r", {"pw", "pw2"}},
      {"after a query", "https://h/?next=amqp://g:guest@q", {"guest"}},
      {"a template as the password", "postgres://u:{{ .Secret.PW }}@db/x", {"{{ .Secret.PW }}"}},
      {"any template as the password", "postgres://u:{{ .Environment }}@db/x", {"{{ .Environment }}"}},
      {"a secret as the whole user part", "postgres://{{ .Secret.AUTH }}@db/x", {"{{ .Secret.AUTH }}"}},
      {"a template user without a password", "postgres://{{ .Environment }}@db/x", {}},
      {"a colon inside an action is not the separator", "http://{{ index .Service \"a:b\" }}@h", {}},
      {"an at sign inside an action is not the user part's end", "http://u:{{ \"x@y\" }}", {}},
      {"user without password", "postgres://app@{{ .Service.db.Host }}:5432/app", {}},
      {"empty password", "postgres://app:@db/x", {}},
      {"empty user and password", "redis://:@redis:6379", {}},
      {"at sign in the path", "http://host:8080/@user", {}},
      {"at sign in the query", "http://host:8080?mail=a@b.c", {}},
      {"an e-mail address", "admin@example.com", {}},
      {"an scp address", "git@github.com:org/repo.git", {}},
      {"user and password without a scheme", "u:p@host:5432", {}},
      {"no scheme before the slashes", "://u:p@h", {}},
      {"a whole secret reference", "{{ .Secret.DATABASE_URL }}", {}},
      {"ends at a quote", "{\"url\":\"redis://h\"} a:b@c", {}},
      {"white space does not end a password before its at sign", "http://u:p d@h", {"p d"}},
      {"a port before an at sign in the path", "http://api:8080/notify?to=ops@example.com", {}},
      {"hosts with ports before an at sign in the query", "mongodb://a:27017,b:27017/db?to=ops@example.com", {}},
      {"a user before an at sign in the path", "https://git@github.com/o/r?x=a@b", {}},
      {"a short user is a name, not a token", "https://deploy-bot@github.com/o/r", {}},
      {"a path of a scheme-relative address", "//cdn.example.com/lib.js", {}},
      {"two slashes inside a path", "/var//lib:x@y", {}},
      {"a parameter named like a password", "-c password_encryption=scram-sha-256", {}},
      {"a key of a query", "https://h/?sort=asc&key=name", {}},
      {"an empty query password", "https://h/?password=&x=1", {}},
      {"an empty quoted password", "host=db password='' dbname=x", {}},
      {"Go MySQL without a password", "shop@tcp(db:3306)/shop", {}},
      {"an unclosed brace hides nothing after it", "mysql://u:{{p@db", {"{{p"}},
      {"many at signs stay linear", "http://u:p?" + std::string(20000, '@') + "x", {"p?" + std::string(19999, '@')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(texts(c.value, urlPasswords(c.value)), ElementsAreArray(c.passwords));
    EXPECT_EQ(urlPassword(c.value), !c.passwords.empty());
  }
}

TEST(UrlPasswordsTest, EveryForm) {
  for (const testing::PasswordForm& f : testing::PasswordForms()) {
    SCOPED_TRACE(f.name);
    EXPECT_THAT(texts(f.value, urlPasswords(f.value)), ElementsAre(f.password));
    const std::string masked = withoutPasswords(f.value, "***");
    EXPECT_EQ(masked.find(testing::kFragment), std::string::npos) << masked;
    EXPECT_NE(masked.find("***"), std::string::npos);
  }
}

TEST(UrlPasswordsTest, ShapeLeavesThePasswordOut) {
  EXPECT_EQ(withoutPasswords("postgres://shop:shop@db:5432/shop"), "postgres://shop:\u2026@db:5432/shop");
  EXPECT_EQ(withoutPasswords("a://u:1@h b://:2@i"), "a://u:\u2026@h b://:\u2026@i");
  EXPECT_EQ(withoutPasswords("redis://redis:6379"), "redis://redis:6379");
}

TEST(LocalAddressesTest, Table) {
  struct Case {
    const char* name;
    std::string value;
    // Each place as the host as written and its port.
    std::vector<std::pair<std::string, int>> places;
  };
  const Case cases[] = {
      {"localhost in a URL", "http://localhost", {{"localhost", 0}}},
      {"with a port and a path", "http://localhost:3000/api", {{"localhost", 3000}}},
      {"any case", "http://LocalHost:80", {{"LocalHost", 80}}},
      {"after a user part", "postgres://shop:shop@localhost:5432/shop", {{"localhost", 5432}}},
      {"127.0.0.1 in a URL", "redis://127.0.0.1:6379/0", {{"127.0.0.1", 6379}}},
      {"0.0.0.0 in a URL", "http://0.0.0.0:8080", {{"0.0.0.0", 8080}}},
      {"[::1] in a URL", "http://[::1]:9000/x", {{"[::1]", 9000}}},
      {"[::1] without a port", "http://[::1]/x", {{"[::1]", 0}}},
      {"a port that is a template", "http://localhost:{{ .Service.api.Port }}", {{"localhost", 0}}},
      {"hosts of a list", "mongodb://u@localhost:27017,db:27018,127.0.0.1:27019/x",
       {{"localhost", 27017}, {"127.0.0.1", 27019}}},
      {"two URLs", "a=http://localhost:1 b=http://localhost:2", {{"localhost", 1}, {"localhost", 2}}},
      {"bare host and port", "localhost:5432", {{"localhost", 5432}}},
      {"bare with a user", "app@localhost:5432/shop", {{"localhost", 5432}}},
      {"bare in a list", "db=127.0.0.1:5432,cache=[::1]:6379", {{"127.0.0.1", 5432}, {"[::1]", 6379}}},
      {"bare host alone", "localhost", {{"localhost", 0}}},
      {"bare 127.0.0.1 alone", "127.0.0.1", {{"127.0.0.1", 0}}},
      {"bare host alone in capitals", "LOCALHOST", {{"LOCALHOST", 0}}},
      {"bare 0.0.0.0 is where a server listens", "0.0.0.0", {}},
      {"0.0.0.0 with a port", "0.0.0.0:8080", {{"0.0.0.0", 8080}}},
      {"a longer word", "localhostname", {}},
      {"a word ending in it", "mylocalhost:5432", {}},
      {"a host under it", "http://localhost.example.com:80", {}},
      {"a host ending in it", "http://mylocalhost:80", {}},
      {"a longer address", "10.127.0.0.1:80", {}},
      {"an address going on", "127.0.0.10:80", {}},
      {"bare host in a list without ports", "localhost,127.0.0.1,.internal", {}},
      {"bare host in a sentence", "runs on localhost only", {}},
      {"a service host", "redis://redis:6379", {}},
      {"a template host", "http://{{ .Service.api.Host }}:8080", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, int>> got;
    for (const LocalAddress& a : localAddresses(c.value)) {
      got.emplace_back(c.value.substr(a.host.pos, a.host.size), a.port);
    }
    EXPECT_THAT(got, ElementsAreArray(c.places));
    EXPECT_EQ(localAddress(c.value), !c.places.empty());
  }
}

constexpr const char* kPassword =
    "holds a password inside a URL; keep the whole value in a secret and write {{ .Secret.NAME }} in its place";
constexpr const char* kLocal =
    "points at localhost, which inside an environment is the service itself; use {{ .Service.NAME.Host }}";

// Each finding as "error ..." or "warning ..." with its one-line text.
std::vector<std::string> lines(const Problems& problems) {
  std::vector<std::string> out;
  for (const Problem& p : problems) out.push_back((p.warning ? "warning " : "error ") + p.Error());
  return out;
}

TEST(UrlChecksTest, VariablesFile) {
  EnvReading r = ParseEnv(
      "DATABASE_URL=postgres://shop:shop@localhost:5432/shop\n"
      "WHOLE={{ .Secret.DATABASE_URL }}\n"
      "[api]\n"
      "TEMPLATED=\"postgres://u:{{ .Secret.PW }}@{{ .Service.db.Host }}/x\"\n"
      "CACHE='redis://127.0.0.1:6379'\n"
      "DB_PASSWORD=postgres://u:p@h\n"
      "HOST=0.0.0.0\n"
      "NO_PASSWORD=postgres://app@{{ .Service.db.Host }}:5432/app\n");
  EXPECT_THAT(lines(r.problems),
              ElementsAre("error tovra/tovra.env:1: DATABASE_URL: " + std::string(kPassword),
                          "warning tovra/tovra.env:1: DATABASE_URL: " + std::string(kLocal),
                          "error tovra/tovra.env:4: TEMPLATED: " + std::string(kPassword),
                          "warning tovra/tovra.env:5: CACHE: " + std::string(kLocal),
                          // A credential's value is refused whole, once.
                          "error tovra/tovra.env:6: DB_PASSWORD looks like a credential. This file is in git. Set it "
                          "as a secret and write DB_PASSWORD={{ .Secret.DB_PASSWORD }}"));
  ASSERT_GE(r.problems.size(), 4u);
  EXPECT_EQ(r.problems[0].code, Finding::kEnvUrlPassword);
  EXPECT_EQ(r.problems[1].code, Finding::kEnvUrlLocalhost);
  EXPECT_EQ(r.problems[0].Message("ar").find("shop"), std::string::npos) << "the password is never repeated";
  EXPECT_NE(r.problems[0].Message("ar").find("\u2066DATABASE_URL\u2069"), std::string::npos);
  // The variables are still read: the findings are about their values.
  EXPECT_EQ(r.env.common.size(), 2u);
}

TEST(UrlChecksTest, BuildArgumentsAndMigrationVariables) {
  SpecReading r = ParseSpec(R"(version: 1
services:
  api:
    build:
      context: .
      args:
        NPM_REGISTRY: https://ci:hunter2@npm.example.com/
        API_BASE: http://localhost:8080
        WITH_REF: "https://u:{{ .Secret.PW }}@npm.example.com"
        PLAIN: https://npm.example.com
    migrate:
      command: [./migrate]
      env:
        DATABASE_URL: postgres://shop:shop@db:5432/shop
        TEMPLATED: 'postgres://shop:{{ .Environment }}@db/shop'
        CACHE: redis://[::1]:6379
        WHOLE: '{{ .Secret.DATABASE_URL }}'
        FINE: postgres://shop@{{ .Service.db.Host }}/shop
)");
  std::vector<std::string> got;
  for (const std::string& l : lines(r.problems)) {
    if (l.find(".args.") != std::string::npos || l.find(".migrate.env.") != std::string::npos) got.push_back(l);
  }
  EXPECT_THAT(got,
              ElementsAre("warning tovra/tovra.yaml:8 services.api.build.args.API_BASE: " + std::string(kLocal),
                          "error tovra/tovra.yaml:7 services.api.build.args.NPM_REGISTRY: holds a password inside a "
                          "URL, and build arguments are recorded in the image where anyone who can pull it can read "
                          "them. Give the value to the service as a secret in tovra.env instead",
                          // Refused already as a secret in a build argument.
                          "error tovra/tovra.yaml:9 services.api.build.args.WITH_REF: a secret cannot be a build "
                          "argument because build arguments are recorded in the image and anyone who can pull it can "
                          "read them. Give the secret to the service in tovra.env instead",
                          "warning tovra/tovra.yaml:16 services.api.migrate.env.CACHE: " + std::string(kLocal),
                          "error tovra/tovra.yaml:14 services.api.migrate.env.DATABASE_URL: " + std::string(kPassword),
                          "error tovra/tovra.yaml:15 services.api.migrate.env.TEMPLATED: " + std::string(kPassword)));
  for (const Problem& p : r.problems) {
    if (p.field == "services.api.migrate.env.DATABASE_URL") {
      EXPECT_EQ(p.code, Finding::kUrlPassword);
    }
    if (p.field == "services.api.build.args.NPM_REGISTRY") {
      EXPECT_EQ(p.code, Finding::kBuildArgUrlPassword);
    }
  }
}

// In the main file too, each form of password is one finding that quotes
// nothing of the value, whatever a template parser would make of it.
TEST(UrlChecksTest, EveryFormInTheMainFileIsOneFinding) {
  std::string yaml = "version: 1\nservices:\n  api:\n    build: {context: ., args: {";
  std::string migrate;
  const auto& forms = testing::PasswordForms();
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const std::string quoted = testing::DoubleQuoted(forms[i].value);
    yaml += std::string(i > 0 ? ", " : "") + "A" + std::to_string(i) + ": " + quoted;
    migrate += "        M" + std::to_string(i) + ": " + quoted + "\n";
  }
  yaml += "}}\n    migrate:\n      command: [./migrate]\n      env:\n" + migrate;
  SpecReading r = ParseSpec(yaml);
  std::map<std::string, int> perField;
  for (const Problem& p : r.problems) {
    if (p.field.find(".args.") == std::string::npos && p.field.find(".migrate.env.") == std::string::npos) continue;
    EXPECT_TRUE(p.code == Finding::kUrlPassword || p.code == Finding::kBuildArgUrlPassword) << p.Error();
    EXPECT_EQ(p.Error().find(testing::kFragment), std::string::npos) << p.Error();
    ++perField[p.field];
  }
  EXPECT_EQ(perField.size(), 2 * forms.size());
  for (const auto& [field, count] : perField) EXPECT_EQ(count, 1) << field;
}

TEST(UrlChecksTest, ArabicTextsKeepTheTemplatesWhole) {
  Problems out;
  checkMigrateValue(out, "services.a.migrate.env.X", "http://localhost");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].Message("ar").find("\u2066{{ .Service.NAME.Host }}\u2069"), std::string::npos);
  EXPECT_THAT(out[0].params, IsEmpty());
}

}  // namespace
}  // namespace tovra::spec
