/*
 * Checks how variable values become plain text, Secret references or findings. The vector tests
 * feed recorded contexts and templates to Ref, render and the parser and compare results and error
 * texts exactly, except where a row asks for success or failure alone. The table tests drive the
 * error cleaning and the resolving of one variable. The remaining tests parse env or YAML text,
 * resolve it against the shared example context, and flatten variables and problems into strings,
 * so that one comparison covers content and order together.
 */
#include "pkg/tovraspec/resolve.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "internal/template/template.h"
#include "internal/testutil/core/tables.h"
#include "pkg/tovraspec/finding_test_util.h"

namespace tovra::spec {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using nlohmann::json;

// Rows go through text, dumped and parsed again, so callers get plain json whatever JSON type the
// reader yields.
std::vector<json> readJSONLines(const std::string& file) {
  std::vector<json> rows;
  for (const auto& row : testutil::ReadVectors(file)) rows.push_back(json::parse(row.dump()));
  return rows;
}

// Two digits make one byte: "0aff" gives bytes 10 and 255. An odd last digit is ignored, and a
// pair that does not start with a number makes std::stoi throw. Hex lets a vector expect bytes
// that a JSON string cannot hold, such as invalid UTF-8.
std::string fromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Every key is read with at(), so a vector lacking one throws instead of testing a default. The
// Secret name and the dropped services are not read and stay empty.
Context contextOf(const json& j) {
  Context c;
  c.environment = j.at("Environment");
  c.owner = j.at("Owner");
  c.branch = j.at("Branch");
  c.commit = j.at("Commit");
  c.namespace_ = j.at("Namespace");
  c.domain = j.at("Domain");
  // An entry holds both sides of the test: the lower-case keys port, public and dns_name are
  // input, while capitalised ones such as Host and Internal are the results RefTest expects.
  for (const auto& [name, s] : j.at("Services").items()) {
    c.services[name] = ServiceInfo{s.at("port").get<std::int32_t>(), s.at("public").get<bool>(), s.at("dns_name")};
  }
  return c;
}

// Keyed by id, which is how a template row names its context. A file that cannot be opened makes
// the parse throw, so the tests cannot pass on an empty set.
std::map<std::string, json> contexts() {
  std::ifstream in(std::string(TOVRA_VECTORS) + "/template_contexts.json");
  std::map<std::string, json> out;
  for (const json& ctx : json::parse(in)) out[ctx.at("id")] = ctx;
  return out;
}

// Builds each Ref directly, without templateData, so a wrong host or URL shows up here apart from
// any fault in template execution.
TEST(RefTest, MembersMatchTheContexts) {
  for (const auto& [id, ctx] : contexts()) {
    Context c = contextOf(ctx);
    for (const auto& [name, s] : ctx.at("Services").items()) {
      SCOPED_TRACE(id + " " + name);
      Ref ref(name, c.services.at(name), c.environment, c.domain);
      EXPECT_EQ(ref.Name(), s.at("Name"));
      EXPECT_EQ(ref.Host(), s.at("Host"));
      EXPECT_EQ(ref.Port(), s.at("Port"));
      EXPECT_EQ(ref.Internal(), s.at("Internal"));
      Result<std::string> url = ref.URL();
      // An entry with URL_error expects failure, and one without it must have URL. The ASSERTs end
      // the whole test before a result of the wrong kind is read.
      if (s.contains("URL_error")) {
        ASSERT_FALSE(url.ok());
        EXPECT_EQ(url.error().message(), s.at("URL_error"));
      } else {
        ASSERT_TRUE(url.ok()) << url.error().message();
        EXPECT_EQ(*url, s.at("URL"));
      }
    }
  }
}

// Runs each row through render and, when it fails, compares the raw message, the cleaned message
// and what parseTemplate says about the same text.
TEST(RenderTest, EveryTemplateVectorMatches) {
  std::map<std::string, std::unique_ptr<templateData>> data;
  // value() is only a view, so the map must own the data objects until the last row has run.
  // Building them up front also lets rows with the same context share one.
  for (const auto& [id, ctx] : contexts()) data[id] = std::make_unique<templateData>(contextOf(ctx));
  for (const json& c : readJSONLines("template.jsonl")) {
    const std::string text = c.at("template");
    SCOPED_TRACE("case " + std::to_string(c.at("id").get<int>()) + ": " + text);
    // Rows marked this way are held to success or failure alone; their output and messages are not
    // compared. A missing mark counts as false.
    const bool engineSpecific = c.value("go_specific", false);
    Result<std::string> out = render(text, data.at(c.at("ctx"))->value());
    if (c.at("ok")) {
      ASSERT_TRUE(out.ok()) << out.error().message();
      if (engineSpecific) continue;
      EXPECT_EQ(*out, c.contains("output_hex") ? fromHex(c.at("output_hex")) : c.at("output").get<std::string>());
      continue;
    }
    ASSERT_FALSE(out.ok()) << "succeeded with " << *out;
    if (engineSpecific) continue;
    // render reports the engine's raw message while parseTemplate reports the cleaned one, hence
    // two different expectations for the same fault.
    if (c.contains("parse_error")) {
      EXPECT_EQ(out.error().message(), c.at("parse_error"));
      Status parsed = parseTemplate(text);
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().message(), c.at("clean_error"));
    } else if (c.contains("exec_error")) {
      // The text parses and fails only on execution, so parseTemplate, which executes nothing,
      // must accept it.
      EXPECT_EQ(out.error().message(), c.at("exec_error"));
      EXPECT_TRUE(parseTemplate(text).ok());
    }
    // Parse errors get here too: cleaning render's raw message has to give the same text that
    // parseTemplate returned.
    EXPECT_EQ(cleanTemplateError(out.error()), c.at("clean_error"));
  }
}

TEST(TemplateDataTest, PrintsLikeARecord) {
  Context c;
  c.environment = "preview";
  c.owner = "o";
  c.domain = "d.test";
  c.services["db"] = {5432, false, "postgresql"};
  c.services["web"] = {0, true, ""};
  templateData data(c);
  std::string out;
  data.Print(out);
  // Fields are separated by one space and empty ones still count: branch, commit and namespace are
  // empty, so four spaces stand between "o" and "d.test". Likewise web has two spaces where its
  // DNS name would be.
  EXPECT_EQ(out, "{preview o    d.test map[db:{db postgresql preview d.test 5432 false} web:{web  preview d.test 0 true}]}");
}

TEST(CleanTemplateErrorTest, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"template: v:1: unclosed action", "unclosed action"},
      {"template: v:1:15: executing \"v\" at <.Service.db.Host>: map has no entry for key \"db\"",
       "there is no service called db"},
      {"template: v:3: unexpected EOF", "3: unexpected EOF"},
      {"plain text", "plain text"},
      {"map has no entry for key", "map has no entry for key"},
      {"map has no entry for key \"", "map has no entry for key \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanTemplateError(std::string_view(c.in)), c.want);
  }
}

// An empty Value is enough as data, because the text is returned before any of it is looked up.
TEST(RenderTest, TextWithoutActionsNeverReachesTheEngine) {
  // Text the engine would refuse passes unchanged when it holds no "{{".
  Result<std::string> out = render("a }} b $x {", tpl::Value());
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out, "a }} b $x {");
  // It is "{{" that sends text to the parser: here the unclosed action at the end fails, while a
  // lone "}}" on the next line passes as plain text.
  EXPECT_TRUE(parseTemplate("}} {{").ok() == false);
  EXPECT_TRUE(parseTemplate("}}").ok());
}

// The environment of the examples: preview, api (8080, not public), web
// (3000, public), db behind postgresql.
Context example() {
  Context c;
  c.environment = "preview";
  c.domain = "preview.example.test";
  c.secret_name = "app-secrets";
  c.services["api"] = {8080, false, ""};
  c.services["web"] = {3000, true, ""};
  c.services["db"] = {0, false, "postgresql"};
  return c;
}

// Puts success and failure into one string so that a table needs a single expected column. The
// ordered JSON keeps name first, which makes comparing the dumped text reliable.
std::string show(const Result<EnvVar>& r) {
  if (!r.ok()) return "fail " + r.error().message();
  return ToJSON(*r).dump();
}

// Each row replaces the domain and the Secret name of the example, so one table also covers
// installations that lack either.
TEST(ResolveVarTest, Table) {
  struct Case {
    const char* name;
    std::string value;
    bool literal;
    std::string domain, secretName;
    std::string want;
  };
  const std::string d = "preview.example.test";
  // In the URL failures "V: " is the variable and 11 the column, left over once "template: v:1:"
  // is cut from the engine's message. The empty value shows that ToJSON leaves the value key out,
  // and the literal rows that template text then passes untouched, even a secret reference.
  const Case cases[] = {
      {"plain", "a }} b $x", false, d, "s", R"({"name":"V","value":"a }} b $x"})"},
      {"empty", "", false, d, "s", R"({"name":"V"})"},
      {"internal with port", "{{ .Service.api.Internal }}", false, d, "s",
       R"({"name":"V","value":"http://api-preview-preview:8080"})"},
      {"internal without port", "{{ .Service.db.Internal }}", false, d, "s",
       R"({"name":"V","value":"http://postgresql-preview-preview"})"},
      {"url", "{{ .Service.web.URL }}", false, d, "s",
       R"({"name":"V","value":"https://web-preview-preview.preview.example.test"})"},
      {"url without a domain", "{{ .Service.web.URL }}", false, "", "s",
       "fail V: 11: executing \"v\" at <.Service.web.URL>: error calling URL: no preview domain is configured for "
       "this installation"},
      {"url of a private service", "{{ .Service.api.URL }}", false, d, "s",
       "fail V: 11: executing \"v\" at <.Service.api.URL>: error calling URL: api is not public. Mark it public in "
       "tovra.yaml or use .Service.api.Internal"},
      {"missing service", "{{ .Service.cache.Host }}", false, d, "s", "fail V: there is no service called cache"},
      {"dns name for host only", "{{ .Service.db.Host }} {{ .Service.db.Name }}", false, d, "s",
       R"({"name":"V","value":"postgresql-preview-preview db"})"},
      {"secret", "{{ .Secret.DB_PASSWORD }}", false, d, "app-secrets",
       R"({"name":"V","valueFrom":{"secretKeyRef":{"name":"app-secrets","key":"DB_PASSWORD"}}})"},
      {"secret with spaces", "{{.Secret.K}}", false, d, "x", R"({"name":"V","valueFrom":{"secretKeyRef":{"name":"x","key":"K"}}})"},
      {"secret without secrets", "{{ .Secret.DB_PASSWORD }}", false, d, "", "fail V: this application has no secrets yet"},
      {"secret inside text", "postgres://u:{{ .Secret.PW }}@db", false, d, "s",
       "fail V: a secret must be the whole value written {{ .Secret.NAME }}"},
      {"literal", "{{ .Environment }}", true, d, "s", R"({"name":"V","value":"{{ .Environment }}"})"},
      {"literal secret", "{{ .Secret.X }}", true, d, "s", R"({"name":"V","value":"{{ .Secret.X }}"})"},
      {"parse error", "{{ .Environment ", false, d, "s", "fail V: unclosed action"},
      {"index of a dashed name", R"({{ (index .Service "api").Port }})", false, d, "s", R"({"name":"V","value":"8080"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx = example();
    ctx.domain = c.domain;
    ctx.secret_name = c.secretName;
    // Must come after the domain is set, since the URLs are made from the context given here. It
    // needs a name of its own because value() is a view that has to stay valid during resolveVar.
    templateData data(ctx);
    EXPECT_EQ(show(resolveVar("V", c.value, c.literal, ctx, data.value())), c.want);
  }
}

// Gives "error [api] ..." or "warning ...", with the brackets left out when the problem names no
// service. The tests thus check severity, service, place and message at once.
std::vector<std::string> texts(const Problems& problems) {
  std::vector<std::string> out;
  for (const Problem& p : problems) {
    out.push_back((p.warning ? "warning " : "error ") + (p.service.empty() ? "" : "[" + p.service + "] ") + testing::Checked(p));
  }
  return out;
}

// Flattens each list to NAME=value, or NAME=secret:KEY for a reference, keeping the order of the
// variables. The name of the Secret is not shown, and a service gets a key here only through its
// first variable.
std::map<std::string, std::vector<std::string>> shown(const ResolvedEnv& r) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [service, vars] : r.env) {
    for (const EnvVar& v : vars) out[service].push_back(v.name + "=" + (v.secret ? "secret:" + v.secret->key : v.value));
  }
  return out;
}

TEST(ResolveTest, SectionsOverrideCommonVariablesInPlace) {
  EnvReading env = ParseEnv("LOG_LEVEL=info\nPORT=80\n[api]\nLOG_LEVEL=debug\nEXTRA={{ .Environment }}\n");
  ASSERT_THAT(env.problems, IsEmpty());
  // Resolve takes the Env by value, so passing it without std::move copies it and leaves the
  // reading intact.
  ResolvedEnv r = Resolve(env.env, example());
  EXPECT_THAT(r.problems, IsEmpty());
  // For api, LOG_LEVEL changes its value but keeps first place, ahead of PORT, and EXTRA, unknown
  // to the common part, goes to the end.
  std::map<std::string, std::vector<std::string>> want = {
      {"api", {"LOG_LEVEL=debug", "PORT=80", "EXTRA=preview"}},
      {"db", {"LOG_LEVEL=info", "PORT=80"}},
      {"web", {"LOG_LEVEL=info", "PORT=80"}},
  };
  EXPECT_EQ(shown(r), want);
}

TEST(ResolveTest, ServicesWithoutVariablesHaveNoEntry) {
  EnvReading env = ParseEnv("[api]\nA=1\n");
  ResolvedEnv r = Resolve(env.env, example());
  // There are no common variables, so db and web have nothing to list although the environment
  // deploys them.
  EXPECT_EQ(shown(r), (std::map<std::string, std::vector<std::string>>{{"api", {"A=1"}}}));
}

TEST(ResolveTest, ProblemsComeInTheirOrder) {
  EnvReading env = ParseEnv(
      "BAD={{ .Service.nope.Host }}\n"     // 1: common failure
      "OK=1\n"                             // 2
      "[zeta]\nZ=1\n"                      // 3-4: no such service
      "[web]\nW={{ .Service.api.URL }}\n"  // 5-6: failure for web
      "[api]\nS=x{{ .Secret.A }}\n"        // 7-8: failure for api
      "[alpha]\nA=1\nB=2\n");              // 9-11: no such service, first variable's line
  ASSERT_THAT(env.problems, IsEmpty());
  ResolvedEnv r = Resolve(env.env, example());
  // BAD is reported once although three services would inherit it. Then api comes before web, by
  // name and not by place in the file, and the warnings follow, alpha before zeta for the same
  // reason.
  EXPECT_THAT(texts(r.problems),
              ElementsAre("error tovra/tovra.env:1: BAD: there is no service called nope",
                          "error tovra/tovra.env:8: S: a secret must be the whole value written {{ .Secret.NAME }}",
                          "error tovra/tovra.env:6: W: 11: executing \"v\" at <.Service.api.URL>: error calling URL: "
                          "api is not public. Mark it public in tovra.yaml or use .Service.api.Internal",
                          "warning tovra/tovra.env:10: [alpha] is not a service of this application, so its "
                          "variables were not used",
                          "warning tovra/tovra.env:4: [zeta] is not a service of this application, so its "
                          "variables were not used"));
  // A failed variable is left out alone: web loses W and keeps the common OK.
  EXPECT_EQ(shown(r)["web"], std::vector<std::string>{"OK=1"});
}

// A common variable that names a dropped service is refused for each service that would inherit
// it, not once for all. Hence api and db report SEARCH_URL, while web, which has its own value,
// does not.
TEST(ResolveTest, DroppedServicesRefuseTheVariablesThatNameThem) {
  EnvReading env = ParseEnv(
      "SEARCH_URL={{ .Service.search.Internal }}\n"  // 1: set aside
      "RAW='{{ .Service.search.Host }}'\n"           // 2: literal, kept
      "[web]\nSEARCH_URL=none\n"                     // 3-4: web overrides it
      "[api]\nOWN={{ $.Service.search.Host }}\n"     // 5-6: refused for api
      "[search]\nX=1\n");                            // 7-8: dropped section, silent
  ASSERT_THAT(env.problems, IsEmpty());
  Context c = example();
  // The key is the service and the value its profile. Both are search here, which is why the
  // phrase below says the word twice.
  c.dropped["search"] = "search";
  ResolvedEnv r = Resolve(env.env, c);
  const std::string phrase = " names search which is in the profile search that this environment did not choose. ";
  EXPECT_THAT(texts(r.problems), ElementsAre("error [api] tovra/tovra.env:1: SEARCH_URL" + phrase + "api is not deployed",
                                             "error [api] tovra/tovra.env:6: OWN" + phrase + "api is not deployed",
                                             "error [db] tovra/tovra.env:1: SEARCH_URL" + phrase + "db is not deployed"));
  // SEARCH_URL comes after RAW for web although it is the first common variable: that one was set
  // aside, so web's own value finds no place to take over and is appended.
  std::map<std::string, std::vector<std::string>> want = {
      {"api", {"RAW={{ .Service.search.Host }}"}},
      {"db", {"RAW={{ .Service.search.Host }}"}},
      {"web", {"RAW={{ .Service.search.Host }}", "SEARCH_URL=none"}},
  };
  EXPECT_EQ(shown(r), want);
}

TEST(ResolveTest, FindingsPastTheLimitAreOnlyCounted) {
  // Each of 30 common variables naming a dropped service is refused once
  // for each of three services: 90 findings.
  std::string text;
  for (int i = 0; i < 30; ++i) text += "V" + std::to_string(i) + "={{ .Service.search.Host }}\n";
  EnvReading env = ParseEnv(text);
  Context c = example();
  c.dropped["search"] = "search";
  ResolvedEnv r = Resolve(env.env, c, {.findings = 10});
  // size() counts the findings kept and cut() those beyond the limit, so the two add up to all 90.
  EXPECT_EQ(r.problems.size(), 10u);
  EXPECT_EQ(r.problems.cut(), 80u);
}

TEST(ResolveTest, ValuesPastTheBudgetStopTheResolving) {
  // 40 bytes for each service: api and db get theirs, web would pass 100.
  EnvReading env = ParseEnv("WIDE={{ printf \"%36d\" 1 }}\n");
  // The budget counts names and rendered values, not template source: WIDE is 4 bytes and its
  // value 36. The total is 40 after api, 80 after db, and would be 120 after web.
  ResolveLimits limits{.valueBytes = 100};
  ResolvedEnv r = Resolve(env.env, example(), limits);
  EXPECT_EQ(r.env.size(), 2u);
  EXPECT_THAT(texts(r.problems), ElementsAre("error tovra/tovra.env: the variables come to more than 100 bytes in "
                                             "all, so the variables of web and the services after it were left out"));

  // A section's own values count too, and so do the common ones alone.
  EnvReading section = ParseEnv("[api]\nA={{ printf \"%200d\" 1 }}\n");
  EXPECT_THAT(texts(Resolve(section.env, example(), limits).problems),
              ElementsAre("error tovra/tovra.env:2: the variables come to more than 100 bytes in all, so the "
                          "variables of api and the services after it were left out"));
  // Each variable takes 61 bytes, so B brings the common list to 122 and the resolving ends there,
  // before any service gets a list.
  EnvReading common = ParseEnv("A={{ printf \"%60d\" 1 }}\nB={{ printf \"%60d\" 1 }}\n");
  ResolvedEnv none = Resolve(common.env, example(), limits);
  EXPECT_TRUE(none.env.empty());
  EXPECT_THAT(texts(none.problems), ElementsAre("error tovra/tovra.env:2: the variables come to more than 100 bytes "
                                                "in all, so no service's variables were resolved"));
}

// A line whose templates call each other twice per level, each call
// formatting 10,000 bytes and writing nothing: 2^20 calls in few steps. The
// work of the built-ins stops it, with small budgets given here.
TEST(ResolveTest, TemplateWorkIsBoundedForEachValueAndInAll) {
  // The result goes to $x, so nothing is written and a limit on output would not stop this.
  std::string bomb = "BOMB={{define \"l0\"}}{{$x := printf \"%09999d\" 0 | js}}{{end}}";
  // Each level calls the one below twice: l1 runs l0 twice, l2 four times, l20 1,048,576 times,
  // from a text of only 21 short definitions.
  for (int i = 1; i <= 20; ++i) {
    const std::string below = "{{template \"l" + std::to_string(i - 1) + "\"}}";
    bomb += "{{define \"l" + std::to_string(i) + "\"}}" + below + below + "{{end}}";
  }
  bomb += "{{template \"l20\"}}\nAFTER=x\n";
  EnvReading env = ParseEnv(bomb);
  ASSERT_THAT(env.problems, IsEmpty());
  // 1 << 20 is the 1048576 in the expected message. At about 10,000 bytes a call it is used up
  // after roughly a hundred calls at most.
  ResolveLimits limits{.valueWork = 1 << 20};
  ResolvedEnv r = Resolve(env.env, example(), limits);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].code, Finding::kVariableTemplateError);
  EXPECT_THAT(r.problems[0].message, ::testing::StartsWith("BOMB: "));
  EXPECT_THAT(r.problems[0].message, ::testing::HasSubstr("exceeded the maximum of 1048576 bytes of work"));
  // Exceeding the limit for one value costs that value alone: BOMB is gone, and AFTER, which comes
  // later, is still there.
  EXPECT_EQ(r.env.at("api").size(), 1u) << "the other values are resolved";

  // Each value writes 400,000 bytes (800,000 of work); the third reaches
  // what is left of the whole budget, the fourth stops the resolving.
  std::string heavy;
  for (int i = 1; i <= 5; ++i) heavy += "V" + std::to_string(i) + "={{ printf \"%0399999d\" 0 }}\n";
  // 800,000 bytes of work fit the 1,048,576 allowed to one value, so just the total can refuse
  // these. V1 and V2 use 1,600,000 of 2,097,152, which leaves 497,152, too little for V3.
  ResolveLimits all{.valueWork = 1 << 20, .totalWork = 2 << 20};
  ResolvedEnv stopped = Resolve(ParseEnv(heavy).env, example(), all);
  // V3 fails as a value and V4 ends the resolving, so V5 gets no finding of its own.
  ASSERT_EQ(stopped.problems.size(), 2u);
  EXPECT_THAT(stopped.problems[0].message, ::testing::StartsWith("V3: "));
  EXPECT_THAT(stopped.problems[0].message, ::testing::HasSubstr("bytes of work"));
  EXPECT_EQ(testing::Checked(stopped.problems[1]),
            "tovra/tovra.env:4: V4: the templates of tovra.env did more than 2097152 bytes of work together, so "
            "resolving stopped here");
  // The stop came among the common variables, before any service had a list, so even V1 and V2,
  // which were rendered, appear nowhere.
  EXPECT_TRUE(stopped.env.empty());
}

TEST(ResolveBuildArgsTest, RefusesSecretsAndDroppedServices) {
  SpecReading spec = ParseSpec(R"(version: 1
services:
  api:
    build:
      context: .
      args: {A: '{{ .Commit }}', B: '{{ .Service.search.Host }}', C: '{{ .Service.nope.Host }}', D: 'x.Secret'}
  broken:
    build: {context: ., args: {X: '{{ .Service.nope.Host }}'}}
  search:
    build: {context: ., args: {A: '1'}}
  web:
    build: {context: .}
)");
  // An empty spec resolves without error to nothing, so YAML that failed to parse has to be caught
  // here.
  ASSERT_TRUE(spec.spec.has_value());
  Context c = example();
  c.commit = "abc";
  c.dropped["search"] = "search";
  ResolvedArgs r = ResolveBuildArgs(spec.spec, c);
  // Of api's arguments only A is left. broken keeps an entry with no arguments because it declares
  // some, while web, which has none, and search, which was dropped, have no entry.
  EXPECT_EQ(r.args, (std::map<std::string, std::map<std::string, std::string>>{{"api", {{"A", "abc"}}}, {"broken", {}}}));
  // Findings follow service and argument name. D contains no "{{" and is refused all the same, so
  // the refusal does not depend on the text being a template.
  EXPECT_THAT(texts(r.problems),
              ElementsAre("error [api] tovra/tovra.yaml services.api.build.args.B: B names search which is in the "
                          "profile search that this environment did not choose. api is not deployed",
                          "error tovra/tovra.yaml services.api.build.args.C: there is no service called nope",
                          "error tovra/tovra.yaml services.api.build.args.D: a secret cannot be a build argument "
                          "because build arguments are recorded in the image. Give the secret to the service in "
                          "tovra.env instead",
                          "error tovra/tovra.yaml services.broken.build.args.X: there is no service called nope"));
  EXPECT_TRUE(ResolveBuildArgs(std::optional<Spec>(), c).args.empty());
}

// Migration variables may be Secret references, unlike build arguments, but a secret inside other
// text is refused here as well.
TEST(ResolveMigrateEnvTest, ResolvesEachVariable) {
  SpecReading spec = ParseSpec(R"(version: 1
services:
  api:
    migrate:
      command: [m]
      env: {URL: '{{ .Service.db.Internal }}', PW: '{{ .Secret.DB_PASSWORD }}', S: '{{ .Service.search.Host }}'}
  bad:
    migrate: {command: [m], env: {X: 'a{{ .Secret.B }}'}}
)");
  ASSERT_TRUE(spec.spec.has_value());
  Context c = example();
  c.dropped["search"] = "search";
  ResolvedEnv r = ResolveMigrateEnv(spec.spec, c);
  // PW precedes URL although the YAML lists URL first: the order is by name. S was refused, and
  // bad has no variable left to show.
  EXPECT_EQ(shown(r), (std::map<std::string, std::vector<std::string>>{
                          {"api", {"PW=secret:DB_PASSWORD", "URL=http://postgresql-preview-preview"}}}));
  // The failure for bad reads "X: X:" because the place ends in the variable's name and the
  // message begins with it again. Build argument failures above do not repeat it.
  EXPECT_THAT(texts(r.problems),
              ElementsAre("error [api] tovra/tovra.yaml services.api.migrate.env.S: S names search which is in the "
                          "profile search that this environment did not choose. api is not deployed",
                          "error tovra/tovra.yaml services.bad.migrate.env.X: X: a secret must be the whole value "
                          "written {{ .Secret.NAME }}"));
}

}  // namespace
}  // namespace tovra::spec
