/*
 * Pins the exact text that findings turn into for a CI run: GitHub workflow commands from
 * GithubAnnotations and a SARIF log from Sarif. Whole strings or chosen JSON members are compared,
 * so a change of wording, escaping or order shows as a failure. mixed is shared by the annotation,
 * SARIF and schema tests, which address its findings by position. ReadSarifMessage plays the
 * consumer's side and undoes the brace escaping, so that a message can be compared with what was
 * meant.
 */
#include "pkg/tovraspec/ci_formats.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/testutil/core/jsonschema.h"

namespace tovra::spec {
namespace {

Problem make(std::string file, std::string field, int line, std::string message, bool warning = false,
             std::optional<Finding> code = std::nullopt) {
  Problem p{std::move(file), std::move(field), line, std::move(message), warning, ""};
  p.code = code;
  return p;
}

// Findings with and without lines, fields and codes, and values that would
// end a workflow command or start another one if they were written as they are.
Problems mixed() {
  return Problems{
      make(kMainFile, "services.api.port", 9, "must be between 1 and 65535, got 70000"),
      make(kEnvFile, "", 7, "expected NAME=value, got \"100%\r\n::error::fake\""),
      make(kMainFile, "services.web.port", 0, "is only used for the public URL, and this service is not public", true),
      make("tovra/a:b,c%d.yaml", "", 0, "a: b, c"),
      make(kFolder, "", 0, "3 more findings were left out after the first 10. Fix these and check again", false,
           Finding::kCutFindings),
      make(kMainFile, "x", 2, "a finding of a kind no row describes", true, Finding::kNotChecked),
  };
}

TEST(GithubAnnotationsTest, OneCommandPerFindingWithEscapes) {
  EXPECT_EQ(GithubAnnotations(mixed()),
            "::error file=tovra/tovra.yaml,line=9,title=tovra validate::services.api.port: must be between 1 and "
            "65535, got 70000\n"
            "::error file=tovra/tovra.env,line=7,title=tovra validate::expected NAME=value, got \"100%25%0D%0A\\u003a:error::"
            "fake\"\n"
            "::warning file=tovra/tovra.yaml,title=tovra validate::services.web.port: is only used for the public "
            "URL, and this service is not public\n"
            "::error file=tovra/a%3Ab%2Cc%25d.yaml,title=tovra validate::a: b, c\n"
            "::error file=tovra/tovra.yaml,title=tovra validate::3 more findings were left out after the first 10. Fix these and "
            "check again\n"
            "::warning file=tovra/tovra.yaml,line=2,title=tovra validate::x: a finding of a kind no row describes\n");
  EXPECT_EQ(GithubAnnotations(Problems{}), "");
}

TEST(GithubAnnotationsTest, Escapes) {
  // Message data ends only at the line's end, so colons and commas may stay. The percent sign has
  // to be escaped too, or a literal %0A in a message would be decoded as a line break.
  EXPECT_EQ(GithubEscapeData("%\r\n:,"), "%25%0D%0A:,");
  // In a property a comma starts the next property and a double colon ends the list, so both signs
  // are escaped here as well.
  EXPECT_EQ(GithubEscapeProperty("%\r\n:,"), "%25%0D%0A%3A%2C");
  EXPECT_EQ(GithubEscapeProperty("tovra/tovra.yaml"), "tovra/tovra.yaml");
}

// A key of the repository's file cannot drive the terminal that shows the
// annotations, nor fake a line of the log.
TEST(GithubAnnotationsTest, ControlsOfTheRepositoryAreEscaped) {
  Problem p = MakeProblem(kMainFile, "services.\x1b]0;owned\x07\u202e", Finding::kCutFindings, {{"count", "1"}, {"limit", "2"}});
  EXPECT_EQ(GithubAnnotations(Problems{p}),
            "::error file=tovra/tovra.yaml,title=tovra validate::services.\\u001b]0;owned\\u0007\\u202e: 1 more findings "
            "were left out after the first 2. Fix these and check again\n");
}

TEST(SarifTest, ARulePerKindAndAResultPerFinding) {
  const nlohmann::ordered_json log = Sarif(mixed(), "1.2.3");
  EXPECT_EQ(log["version"], "2.1.0");
  EXPECT_EQ(log["$schema"], kSarifSchema);
  ASSERT_EQ(log["runs"].size(), 1u);
  const auto& run = log["runs"][0];
  const auto& driver = run["tool"]["driver"];
  EXPECT_EQ(driver["name"], "tovra");
  EXPECT_EQ(driver["version"], "1.2.3");
  EXPECT_EQ(driver["informationUri"], kInformationUri);
  // Findings without a code share one rule; a kind whose message its maker
  // words shows its summary alone.
  const auto& rules = driver["rules"];
  // Six findings give three rules: the four without a code share rule 0, and the two coded ones
  // follow in the order mixed lists them.
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0]["id"], "tovra/finding");
  EXPECT_EQ(rules[0]["name"], "Finding");
  EXPECT_EQ(rules[0]["shortDescription"]["text"], "A finding about the tovra folder");
  EXPECT_EQ(rules[1]["id"], "tovra/cut-findings");
  EXPECT_EQ(rules[1]["name"], "CutFindings");
  EXPECT_EQ(rules[1]["shortDescription"]["text"], "Findings past the report's limit were counted, not listed");
  EXPECT_EQ(rules[1]["fullDescription"]["text"],
            "Findings past the report's limit were counted, not listed. tovra validate reports it as: <count> more "
            "findings were left out after the first <limit>. Fix these and check again.");
  EXPECT_EQ(rules[1]["help"]["text"],
            rules[1]["fullDescription"]["text"].get<std::string>() +
                " Fix it at the place shown (the file and line, or the field path in the message), then run tovra "
                "validate again; it lists every finding with the environment the folder would give.");
  EXPECT_EQ(rules[2]["id"], "tovra/not-checked");
  EXPECT_EQ(rules[2]["shortDescription"]["text"],
            "The tovra folder could not be checked at all: it is missing or a file of it cannot be read");
  EXPECT_EQ(rules[2]["fullDescription"]["text"],
            "The tovra folder could not be checked at all: it is missing or a file of it cannot be read.");
  for (const auto& r : rules) {
    EXPECT_EQ(r["helpUri"], kInformationUri);
    EXPECT_TRUE(r["fullDescription"]["text"].is_string() && r["help"]["text"].is_string()) << r.dump();
  }
  const auto& results = run["results"];
  ASSERT_EQ(results.size(), 6u);
  // ordered_json keeps members in the order they were added, so comparing the dump pins that order
  // along with the values.
  EXPECT_EQ(results[0].dump(),
            R"({"ruleId":"tovra/finding","ruleIndex":0,"level":"error","message":{"text":"services.api.port: must be )"
            R"(between 1 and 65535, got 70000"},"locations":[{"physicalLocation":{"artifactLocation":{"uri":)"
            R"("tovra/tovra.yaml"},"region":{"startLine":9}}}]})");
  EXPECT_EQ(results[2]["level"], "warning");
  EXPECT_FALSE(results[2]["locations"][0]["physicalLocation"].contains("region"));
  EXPECT_EQ(results[4]["ruleId"], "tovra/cut-findings");
  EXPECT_EQ(results[4]["ruleIndex"], 1);
  // A finding about the whole folder points at its main file.
  EXPECT_EQ(results[4]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], "tovra/tovra.yaml");
  // URI escaping differs from the annotation's: the comma stays here, where GithubEscapeProperty
  // writes %2C, while the colon and the percent sign are escaped in both.
  EXPECT_EQ(results[3]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], "tovra/a%3Ab,c%25d.yaml");
  EXPECT_EQ(results[5]["ruleIndex"], 2);

  const nlohmann::ordered_json empty = Sarif(Problems{}, "1.2.3");
  EXPECT_EQ(empty["runs"][0]["tool"]["driver"]["rules"], nlohmann::ordered_json::array());
  EXPECT_EQ(empty["runs"][0]["results"], nlohmann::ordered_json::array());
}

// What a conforming viewer shows of a message text: placeholders {N} filled
// from arguments, "{{" and "}}" read as one brace; a lone brace is a fault.
std::string ReadSarifMessage(const std::string& text, const std::vector<std::string>& arguments) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A doubled brace is tried before a placeholder, so {{0}} reads as the text {0} and not as
    // argument 0. The extra ++i skips the second brace of the pair.
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      out += c;
      ++i;
    } else if (c == '{') {
      std::size_t end = text.find('}', i);
      // With no closing brace digits stays empty, which the next test counts as a lone brace. That
      // test checks for digits before it calls stoul, which throws on text without a number.
      std::string digits = end == std::string::npos ? "" : text.substr(i + 1, end - i - 1);
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(digits) >= arguments.size()) {
        return "<lone brace at " + std::to_string(i) + ">";
      }
      out += arguments[std::stoul(digits)];
      i = end;
    } else if (c == '}') {
      return "<lone brace at " + std::to_string(i) + ">";
    } else {
      out += c;
    }
  }
  return out;
}

TEST(SarifTest, BracesReadAsWrittenInAConformingViewer) {
  const Problems problems{
      make(kEnvFile, "", 3, "write {{ .Secret.NAME }} in its place"),
      make(kMainFile, "services.{a}", 1, "a lone } and { and {0}"),
  };
  const nlohmann::ordered_json log = Sarif(problems, "1");
  const auto& results = log["runs"][0]["results"];
  EXPECT_EQ(results[0]["message"]["text"], "write {{{{ .Secret.NAME }}}} in its place");
  for (std::size_t i = 0; i < problems.size(); ++i) {
    // Rendering and reading back must cancel out: with no arguments, a brace left undoubled in the
    // output would come back as a lone-brace report and differ from LocatedMessage.
    EXPECT_EQ(ReadSarifMessage(results[i]["message"]["text"], {}), LocatedMessage(problems[i]));
  }
  // The reader itself tells a lone brace.
  EXPECT_EQ(ReadSarifMessage("a { b", {}), "<lone brace at 2>");
  EXPECT_EQ(ReadSarifMessage("{0} and }}", {"x"}), "x and }");
}

// Paths as CI finds them: below the repository's folder when it lies inside
// the current one, as URI references in SARIF.
TEST(SarifTest, PathsBelowTheRepositoryFolder) {
  const Problems problems{make(kMainFile, "x", 4, "m"), make(kFolder, "", 0, "folder"), make(kEnvFile, "", 2, "e")};
  const auto log = Sarif(problems, "1", "services/my shop");
  const auto& results = log["runs"][0]["results"];
  std::vector<std::string> uris;
  for (const auto& r : results) uris.push_back(r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"]);
  EXPECT_EQ(uris, (std::vector<std::string>{"services/my%20shop/tovra/tovra.yaml", "services/my%20shop/tovra/tovra.yaml",
                                            "services/my%20shop/tovra/tovra.env"}));
  EXPECT_EQ(GithubAnnotations(problems, "services/shop"),
            "::error file=services/shop/tovra/tovra.yaml,line=4,title=tovra validate::x: m\n"
            "::error file=services/shop/tovra/tovra.yaml,title=tovra validate::folder\n"
            "::error file=services/shop/tovra/tovra.env,line=2,title=tovra validate::e\n");
  struct Case {
    std::string path, uri;
  };
  // A slash separates folders and stays, while a colon is escaped because c: at the start would
  // read as a URI scheme. Bytes outside ASCII are escaped one by one, so the two bytes D8 A7 give
  // %D8%A7.
  for (const Case& c : std::vector<Case>{{"a/b.yaml", "a/b.yaml"},
                                         {"a b/c#d?e%f", "a%20b/c%23d%3Fe%25f"},
                                         {"c:/x", "c%3A/x"},
                                         {"\xd8\xa7/\x01", "%D8%A7/%01"},
                                         {"(x)!$&'*+,;=@~", "(x)!$&'*+,;=@~"}}) {
    EXPECT_EQ(UriPath(c.path), c.uri) << c.path;
  }
}

// A line break in a field path shows as the text report writes it; in the
// message it stays one the runner decodes.
TEST(GithubAnnotationsTest, LineBreaksOfAFieldPathAreWrittenOut) {
  // Line breaks are treated in two ways: in the field CR and LF become the visible text \r\n, in
  // the message LF becomes %0A.
  EXPECT_EQ(GithubAnnotations(Problems{make(kMainFile, "services.a\r\nb", 1, "two\nlines")}),
            "::error file=tovra/tovra.yaml,line=1,title=tovra validate::services.a\\r\\nb: two%0Alines\n");
}

// The members SARIF 2.1.0 requires, checked by a JSON Schema validator.
TEST(SarifTest, HasTheRequiredMembers) {
  const auto schema = testutil::ReadTestSchema("sarif-2.1.0-required.schema.json");
  nlohmann::json broken = nlohmann::json::parse(Sarif(mixed(), "1").dump());
  broken["runs"][0]["results"][0]["locations"][0]["physicalLocation"]["region"]["startLine"] = 0;
  broken["runs"][0]["results"][1]["level"] = "fatal";
  broken["runs"][0]["tool"]["driver"].erase("name");
  // The three faults of broken.json sit in separate places, and the verdict is expected to name
  // each as keyword@path, joined by semicolons; a log without faults gives ok.
  const auto verdicts = testutil::CheckJSONSchema(
      schema, {{"log.json", nlohmann::json::parse(Sarif(mixed(), "1").dump())},
               {"empty.json", nlohmann::json::parse(Sarif(Problems{}, "1").dump())},
               {"broken.json", broken}});
  EXPECT_EQ(verdicts.at("log.json"), "ok");
  EXPECT_EQ(verdicts.at("empty.json"), "ok");
  // The check itself catches faults.
  EXPECT_EQ(verdicts.at("broken.json"),
            "enum@runs/0/results/1/level;minimum@runs/0/results/0/locations/0/physicalLocation/region/startLine;"
            "required@runs/0/tool/driver");
}

}  // namespace
}  // namespace tovra::spec
