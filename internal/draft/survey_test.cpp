/*
 * Checks how names, ports and variables found in a repository are read, and how the draft's main
 * file and variables file are worded. Small functions are driven by tables of inputs and wanted
 * results; draftInit runs on folder trees built in a TempDir, and the writers are handed tables
 * filled in by the test. Expected output is compared as literal text, in places whole, so a
 * changed word in a written comment or another order of lines has to be changed here as well. The
 * tests share no state and can run in any order.
 */
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/draft/parts.h"
#include "internal/testutil/core/tempdir.h"
#include "internal/yaml/generic.h"

namespace tovra::draft {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// --- the survey's pieces ---------------------------------------------------------

TEST(InitSurvey, CleanName) {
  // Runs of other characters become one dash and dashes at the ends go, so a name of dots alone
  // ends up empty. Two non-ASCII letters do have an ASCII lower case: U+0130 gives i and the
  // Kelvin sign U+212A gives k, while ß counts as a separator. Names are cut to 40 characters, and
  // the row of a's shows that a dash left at the cut is removed too.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"My Shop", "my-shop"},
      {"Web_App", "web-app"},
      {"--api--", "api"},
      {"---", ""},
      {"...", ""},
      {"a..b__c", "a-b-c"},
      {"\u0130stanbul", "istanbul"},
      {"\u212Aey", "key"},
      {"Stra\u00dfe", "stra-e"},
      {"caf\xff", "caf"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-bbbbbbbbbb", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"01234567890123456789012345678901234567890123456789", "0123456789012345678901234567890123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanName(c.in), c.want);
  }
}

TEST(InitSurvey, EnvRank) {
  // The wanted ranks are 0 for the flag's own environment, 1 for a local file, 2 for plain .env, 3
  // for samples and examples and 4 for the rest. Case in the file name does not matter, but a flag
  // with a capital finds no match: .env.Local with flag Local falls to 1, where .env.local with
  // flag local gets 0.
  struct Case {
    const char* name;
    const char* flag;
    int want;
  } cases[] = {
      {".env.development", "development", 0}, {"development.env", "development", 0},
      {".ENV.Development", "development", 0}, {".env.local", "local", 0},
      {".env.local", "development", 1},       {"local.env", "development", 1},
      {".env", "development", 2},             {".env.sample", "development", 3},
      {"example.env", "development", 3},      {".env.example", "development", 3},
      {"config.env", "development", 4},       {".env.test", "development", 4},
      {".env.Local", "Local", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(envRank(c.name, c.flag), c.want);
  }
}

TEST(InitSurvey, EnvFileLines) {
  // Each line tries one rule: an export prefix and a carriage return are dropped, keys that are
  // empty or hold white space are skipped, and an unquoted # stays in the value. NOT_A_VAR stands
  // inside the quoted CERT value, so it must not come out as a variable of its own.
  auto pairs = parseEnvFile(
      "# comment\n"
      "export DB_HOST=db\r\n"
      "MY KEY=1\n"
      "=1\n"
      "A='x'\n"
      "B=a # b\n"
      "NOEQUALS\n"
      "   C  =  \"\"'c'\"\"  \n"
      "CERT=\"-----BEGIN\n"
      "NOT_A_VAR=1\n"
      "-----END\"\n"
      "SINGLE='\n"
      "x'\n"
      "A=again\n"
      "TAB\tKEY=1\n"
      "#X=1\n"
      "LAST=\"open");
  // The first A wins over A=again. Values whose quotes span lines, or never close as in LAST, are
  // replaced by kMultilineMarker, which writeEnvLine later turns into a secret reference.
  EXPECT_THAT(pairs, ElementsAre(EnvPair{"DB_HOST", "db"}, EnvPair{"A", "x"}, EnvPair{"B", "a # b"},
                                 EnvPair{"C", "c"}, EnvPair{"CERT", kMultilineMarker},
                                 EnvPair{"SINGLE", kMultilineMarker}, EnvPair{"LAST", kMultilineMarker}));
}

TEST(InitSurvey, ExposedPorts) {
  // Without a protocol a port is TCP. The repeated 9090, the word abc and 70000, which is above
  // the highest port 65535, add nothing.
  EXPECT_EQ(exposedPorts("FROM x\nEXPOSE 8080/udp 9090 9090 abc 70000\n"),
            (std::vector<ComposePort>{{8080, "UDP"}, {9090, "TCP"}}));
  // The same port and protocol written two ways is one port.
  EXPECT_EQ(exposedPorts("expose 80 80/tcp\nEXPOSE 80/TCP 80/udp\n"),
            (std::vector<ComposePort>{{80, "TCP"}, {80, "UDP"}}));
  // Comments, an EXPOSE without arguments, variables, ranges, zero, signed numbers and the word
  // expose inside a RUN line yield no port.
  EXPECT_TRUE(exposedPorts("# EXPOSE 1\nEXPOSE\nEXPOSE ${PORT} 8000-8010 0 +80\nRUN expose 5\n").empty());
  // A Dockerfile that cannot be read gives an empty list, not an error.
  EXPECT_TRUE(dockerfilePorts("/nonexistent/Dockerfile").empty());
}

TEST(InitSurvey, ServicesAndSections) {
  // Three Dockerfiles compete for one service name: the one in api is drafted, and those below
  // services/api must not show up in the main file.
  testutil::TempDir dir;
  dir.write("repo/api/Dockerfile", "FROM x\n");
  dir.write("repo/services/api/Dockerfile", "FROM x\n");
  dir.write("repo/services/api/.env", "FROM_SERVICES=1\n");
  dir.write("repo/api/config/.env", "FROM_CONFIG=1\n");
  dir.write("repo/api/environments/.env", "SHARED=environments\n");
  dir.write("repo/api/.env", "SHARED=api\n");
  dir.write("repo/.env", "TOP=1\n");
  dir.write("repo/lib/.env", "LIB=1\n");
  dir.write("repo/services/api/deploy/docker/Dockerfile", "FROM x\n");
  auto draft = draftInit(dir.path() + "/repo", "development");
  // ASSERT stops the test here on failure, since the lines below dereference the draft.
  ASSERT_TRUE(draft.ok());
  EXPECT_THAT(draft->yaml, HasSubstr("services:\n  api:\n    build: {context: api}\n    public: true\n"));
  EXPECT_THAT(draft->yaml, ::testing::Not(HasSubstr("services/api")));
  // Starting the match at the end of the header proves that nothing precedes TOP. SHARED comes
  // from api/.env rather than api/environments/.env, and the variables of services/api still land
  // in the api section although its Dockerfile was not used.
  EXPECT_THAT(draft->env,
              HasSubstr("secret set.\nTOP=1\nLIB=1\n\n[api]\nSHARED=api\nFROM_CONFIG=1\nFROM_SERVICES=1\n"));
  std::vector<std::string> paths;
  for (const DraftFile& f : draft->files) paths.push_back(f.path);
  EXPECT_THAT(paths, ElementsAre("tovra/api/api.yaml"));
  // FROM x exposes nothing, so the service is reported as built without ports.
  EXPECT_THAT(draft->builtNoPorts, ElementsAre("api"));
}

TEST(InitSurvey, TopDockerfileKeepsOnlyTopVariables) {
  // With the Dockerfile at the root, the service takes the folder's name, shop. The root .env and
  // the one in env go to its section, while the one in sub stays above the first section heading.
  testutil::TempDir dir;
  dir.write("shop/Dockerfile", "FROM x\n");
  dir.write("shop/.env", "TOP=1\n");
  dir.write("shop/env/.env", "ENV_FOLDER=1\n");
  dir.write("shop/sub/.env", "SUB=1\n");
  auto draft = draftInit(dir.path() + "/shop", "development");
  ASSERT_TRUE(draft.ok());
  EXPECT_THAT(draft->env, HasSubstr("secret set.\nSUB=1\n\n[shop]\nTOP=1\nENV_FOLDER=1\n"));
}

// --- texts of the draft ----------------------------------------------------------

TEST(InitWrite, QuoteIfNeeded) {
  // A backslash alone does not call for quotes, but is doubled once something else does: C:\temp
  // stays as it is, while the space in C:\temp dir brings both. A leading tab forces quotes
  // because trimming would change the value, and is itself kept raw.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"hello world", "\"hello world\""},
      {"a\"b c", "\"a\\\"b c\""},
      {"C:\\temp dir", "\"C:\\\\temp dir\""},
      {"C:\\temp", "C:\\temp"},
      {"x#y", "\"x#y\""},
      {"it's", "\"it's\""},
      {"line\nbreak", "\"line\\nbreak\""},
      {"\tlead", "\"\tlead\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(quoteIfNeeded(c.in), c.want);
  }
}

TEST(InitWrite, EnvLines) {
  // The field secret is the wanted return value, which tells writeDraftEnv to list the key. The
  // order of checks matters: the name comes first, so my-password is left out and is no secret; a
  // credential's name comes before its URL, so the address of DB_PASSWORD_URL is not shown. Line
  // breaks in a quoted shape become spaces, or INJECTED=1 would be a variable.
  struct Case {
    const char* name;
    std::string key, value;
    bool tpl;
    std::string comment;
    std::string want;
    bool secret;
  } cases[] = {
      {"plain", "A", "1", false, "", "A=1\n", false},
      {"empty", "A", "", false, "", "A=\n", false},
      {"credential", "API_KEY", "abc", false, "", "API_KEY={{ .Secret.API_KEY }}\n", true},
      {"multi-line", "CERT", kMultilineMarker, false, "", "CERT={{ .Secret.CERT }}\n", true},
      {"comment first", "A", "1", false, "note", "# note.\nA=1\n", false},
      {"template bare", "DB", "{{ .Service.db.Host }}", true, "", "DB={{ .Service.db.Host }}\n", false},
      {"template with quotes", "C", "{{ (index .Service \"r-c\").Host }}", true, "",
       "C=\"{{ (index .Service \\\"r-c\\\").Host }}\"\n", false},
      {"laptop", "REDIS_URL", "redis://localhost:6379", false, "",
       "# REDIS_URL pointed at redis://localhost:6379 on a laptop. Point it at a service of the environment.\n"
       "REDIS_URL=redis://localhost:6379\n",
       false},
      {"a word holding localhost", "H", "mylocalhost:80", false, "", "H=mylocalhost:80\n", false},
      {"laptop v6", "A", "http://[::1]:80", false, "",
       "# A pointed at http://[::1]:80 on a laptop. Point it at a service of the environment.\nA=http://[::1]:80\n",
       false},
      {"password in a URL", "DATABASE_URL", "postgres://shop:shop@db:5432/shop", false, "",
       "# was postgres://shop:\u2026@db:5432/shop\nDATABASE_URL={{ .Secret.DATABASE_URL }}\n", true},
      {"password from the shell, after its note", "AMQP", "amqp://g:${PW}@q", false, "AMQP reads a variable",
       "# AMQP reads a variable.\n# was amqp://g:\u2026@q\nAMQP={{ .Secret.AMQP }}\n", true},
      {"a credential's address is never shown", "DB_PASSWORD_URL", "postgres://u:p@h/secret-path", false, "",
       "DB_PASSWORD_URL={{ .Secret.DB_PASSWORD_URL }}\n", true},
      {"a shape cannot start a line of its own", "U", "x://u:p@h\nINJECTED=1", false, "",
       "# was x://u:\u2026@h INJECTED=1\nU={{ .Secret.U }}\n", true},
      {"not ours but braces", "T", "{{ x }}", false, "", "T='{{ x }}'\n", false},
      {"braces and a single quote", "T", "it's {{ x }}", false, "",
       "# T holds {{ and will be read as a template. Check it.\nT=\"it's {{ x }}\"\n", false},
      {"not a variable name", "my.key", "v", false, "",
       "# my.key is not a variable name a service can be given, so it was left out.\n", false},
      {"credential not a name", "my-password", "v", false, "",
       "# my-password is not a variable name a service can be given, so it was left out.\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // writeEnvLine appends, so a fresh string for each row lets the comparison cover everything it
    // wrote.
    std::string out;
    EXPECT_EQ(writeEnvLine(out, c.key, c.value, c.tpl, c.comment), c.secret);
    EXPECT_EQ(out, c.want);
  }
}

// An address of the laptop becomes the host of the one drafted service with
// its port; the rest keep the laptop note.
TEST(InitWrite, LaptopAddressesOfDraftedServices) {
  VariableTable vars;
  vars.addVariable("", "REDIS_URL", "redis://localhost:6379", false, "");
  vars.addVariable("", "GATEWAY", "http://127.0.0.1:8080/v1", false, "");
  // One unmatched address keeps the whole value: 5432 belongs to db, but no service has 9999, so
  // neither host is replaced.
  vars.addVariable("", "PAIR", "localhost:5432,localhost:9999", false, "");
  vars.addVariable("", "NOPORT", "localhost", false, "");
  // The password is looked at before the address, so this becomes a secret although db has port
  // 5432.
  vars.addVariable("", "DB", "postgres://u:p@localhost:5432/x", false, "");
  // Braces in a value not marked as a template block the replacement; otherwise the foreign {{ x
  // }} would be rendered along with the new host.
  vars.addVariable("", "THEIRS", "{{ x }}localhost:6379", false, "");
  // The brackets belong to the replaced host. The dash in api-gw calls for the index form of the
  // template, whose double quotes then force the value into escaped quotes.
  vars.addVariable("api", "SELF", "[::1]:8080", false, "");
  auto [text, secrets] = writeDraftEnv(vars, "", {{5432, "db"}, {6379, "redis"}, {8080, "api-gw"}});
  // The comparison starts at the header's last line. Should that line be missing, npos + 1 wraps
  // to 0 and the whole text is compared, so the test fails with the full output.
  EXPECT_EQ(text.substr(text.find("\n# {{") + 1),
            R"(# {{ .Service.backend.URL }} or {{ .Service.redis.Host }}. Secrets are set with tovra secret set.
# REDIS_URL pointed at redis://localhost:6379 on a laptop.
REDIS_URL=redis://{{ .Service.redis.Host }}:6379
# GATEWAY pointed at http://127.0.0.1:8080/v1 on a laptop.
GATEWAY="http://{{ (index .Service \"api-gw\").Host }}:8080/v1"
# PAIR pointed at localhost:5432,localhost:9999 on a laptop. Point it at a service of the environment.
PAIR=localhost:5432,localhost:9999
# NOPORT pointed at localhost on a laptop. Point it at a service of the environment.
NOPORT=localhost
# was postgres://u:…@localhost:5432/x
DB={{ .Secret.DB }}
# THEIRS pointed at {{ x }}localhost:6379 on a laptop. Point it at a service of the environment.
THEIRS='{{ x }}localhost:6379'

[api]
# SELF pointed at [::1]:8080 on a laptop.
SELF="{{ (index .Service \"api-gw\").Host }}:8080"
)");
  EXPECT_THAT(secrets, ElementsAre("DB"));
}

TEST(InitWrite, MainFileWithEverything) {
  ServiceTable services;
  DraftService api;
  api.build = Found{"api", "api", ""};
  api.isPublic = true;
  HookMigration m;
  m.service = "api";
  m.command = {"./migrate", "up"};
  // B is given before A, yet A is written first: the writer does not sort, so the order comes from
  // the container.
  m.env = {{"B", "2"}, {"A", "{{ .Secret.A }}"}, {"odd-name", "x"}};
  // The line break must be flattened, or the word line would leave the comment and become YAML.
  m.comments = {"first", "second\nline"};
  m.file = "charts/api/templates/job.yaml";
  m.job = "api-migrate";
  api.migrate = m;
  api.dependsOn = {"db"};
  services["api"] = api;
  DraftService odd;
  // Inside braces a bare comma would end the context value, and a # after a space would start a
  // comment, so both need quotes.
  odd.build = Found{"svc-v2", "svc,v2", "#x/Dockerfile"};
  // Unquoted, 123 would be read back as a number.
  odd.dependsOn = {"123", "db"};
  services["svc-v2"] = odd;
  DraftService only;
  only.migrate = m;
  // With no variables the env key is left out altogether.
  only.migrate->env.clear();
  // YAML 1.1 readers take a bare yes for a boolean, so the key itself is quoted.
  services["yes"] = only;
  ComposeProject compose;
  compose.file = "compose.yaml";
  std::string text = writeDraftSpec(services, &compose);
  EXPECT_EQ(text, R"(# Drafted by tovra init. Read it and correct it before you commit it.
# Every folder under tovra/ holding a Helm chart or a kustomization or manifests is deployed.
# The manifests drafted from compose.yaml are under tovra/ too. Compose is never deployed.
# See the tovra README (The project folder) for every option.
version: 1
mode: full
services:
  api:
    build: {context: api}
    public: true
    # From the Helm hook Job api-migrate in charts/api/templates/job.yaml.
    # Tovra runs it with this service's image and variables before the service starts.
    # first.
    # second line.
    migrate:
      command: ["./migrate", "up"]
      env:
        A: "{{ .Secret.A }}"
        B: "2"
        odd-name: "x"
    dependsOn: [db]
  svc-v2:
    build: {context: "svc,v2", dockerfile: "#x/Dockerfile"}
    dependsOn: ["123", db]
  "yes":
    # From the Helm hook Job api-migrate in charts/api/templates/job.yaml.
    # Tovra runs it with this service's image and variables before the service starts.
    # first.
    # second line.
    migrate:
      command: ["./migrate", "up"]
)");
  // Reading the text back shows that the quoted names survive as strings, which the literal
  // comparison alone cannot prove.
  auto back = yaml::ReadJSON(text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ((*back)["services"]["svc-v2"]["build"]["context"], "svc,v2");
  EXPECT_EQ((*back)["services"]["svc-v2"]["dependsOn"][0], "123");
  EXPECT_TRUE((*back)["services"].contains("yes"));
}

}  // namespace
}  // namespace tovra::draft
