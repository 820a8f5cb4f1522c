/*
 * Checks how ParseEnv splits text into common variables, sections and findings, and how unquote
 * reads one value. The tests feed whole files as strings and compare the variables with their key,
 * value, line and literal flag, and the findings mostly by their text. The limit tests size their
 * input from kMaxEnvLine and kMaxFindings.
 */
#include "pkg/tovraspec/envfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/tovraspec/finding_test_util.h"

namespace tovra::spec {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::vector<std::string> texts(const Problems& problems) {
  std::vector<std::string> out;
  for (const Problem& p : problems) out.push_back(testing::Checked(p));
  return out;
}

TEST(ParseEnvTest, Example) {
  EnvReading r = ParseEnv(R"(# shared by every service
LOG_LEVEL=info
export PORT=8080
GREETING = hello # note
[api]
DATABASE_URL={{ .Service.db.URL }}
LOG_LEVEL=debug
PATTERN='{{ not a template }}'
[web]
API_URL={{ .Service.api.URL }}
)");
  EXPECT_THAT(r.problems, IsEmpty());
  EXPECT_THAT(r.env.common, ElementsAre(Var{"LOG_LEVEL", "info", 2, false}, Var{"PORT", "8080", 3, false},
                                        Var{"GREETING", "hello", 4, false}));
  ASSERT_EQ(r.env.sections.size(), 2u);
  // LOG_LEVEL is set in the common part and again here without a finding, since repeats are looked
  // for within one section. Only PATTERN was in single quotes, so it alone is literal.
  EXPECT_THAT(r.env.sections.at("api"),
              ElementsAre(Var{"DATABASE_URL", "{{ .Service.db.URL }}", 6, false}, Var{"LOG_LEVEL", "debug", 7, false},
                          Var{"PATTERN", "{{ not a template }}", 8, true}));
  EXPECT_THAT(r.env.sections.at("web"), ElementsAre(Var{"API_URL", "{{ .Service.api.URL }}", 10, false}));
}

TEST(ParseEnvTest, Cases) {
  // In the rows about headers, an unclosed [api is reported and leaves the section as it was, so A
  // lands in the common part. A closed [API] with a bad name is reported too but still becomes
  // current, so the variables below it do not slip into another section.
  struct Case {
    const char* name;
    // A std::string and not a char pointer, because one row holds a NUL byte and gives its length,
    // 6, so that the text is not cut there.
    std::string data;
    Vars common;
    // Only sections that got a variable belong here: [worker] alone must leave the map empty.
    std::map<std::string, Vars> sections;
    std::vector<std::string> problems;
  };
  const std::string f = "tovra/tovra.env:";
  const Case cases[] = {
      {"empty", "", {}, {}, {}},
      {"blank and comment lines count", "\n   \n# x\n  # y\nA=1", {{"A", "1", 5, false}}, {}, {}},
      {"crlf", "A=1\r\nB=2\r\n", {{"A", "1", 1, false}, {"B", "2", 2, false}}, {}, {}},
      {"export without equals", "export PORT\n", {}, {}, {f + "1: expected NAME=value"}},
      {"exportX is a name", "exportX=1\n", {{"exportX", "1", 1, false}}, {}, {}},
      {"export with tab is not cut", "export\tA=1\n", {}, {}, {f + "1: expected NAME=value"}},
      {"empty value", "A=\n", {{"A", "", 1, false}}, {}, {}},
      {"hash inside a value", "A=b#c\n", {{"A", "b#c", 1, false}}, {}, {}},
      {"value with equals", "A=b=c\n", {{"A", "b=c", 1, false}}, {}, {}},
      {"bad name", "1A=x\nA-B=y\n=z\n", {}, {}, {f + "1: expected NAME=value", f + "2: expected NAME=value", f + "3: expected NAME=value"}},
      {"double quote escapes", "A=\"x\\ty\"\nB=\"C:\\dir\"\nC=\"q\\\"\\\\n\\n\"\nD=\"end\\\"\n",
       {{"A", "x\ty", 1, false}, {"B", "C:\\dir", 2, false}, {"C", "q\"\\n\n", 3, false}, {"D", "end\\", 4, false}}, {}, {}},
      {"quoted then comment", "A=\"x\" # c\n", {}, {}, {f + "1: A: the closing quote is missing"}},
      {"lone quote", "A=\"\nB='\n", {}, {}, {f + "1: A: the closing quote is missing", f + "2: B: the closing quote is missing"}},
      {"single quotes keep backslashes", "A='a\\nb # c'\n", {{"A", "a\\nb # c", 1, true}}, {}, {}},
      {"repeat in common", "A=1\nB=2\nA=3\n", {{"A", "1", 1, false}, {"B", "2", 2, false}}, {},
       {f + "3: A is already set on line 1"}},
      {"same name in common and section", "A=1\n[api]\nA=2\n", {{"A", "1", 1, false}}, {{"api", {{"A", "2", 3, false}}}}, {}},
      {"section opened again", "[api]\nB=1\n[web]\nB=2\n[api]\nB=3\n", {},
       {{"api", {{"B", "1", 2, false}}}, {"web", {{"B", "2", 4, false}}}}, {f + "6: B is already set on line 2"}},
      {"bad section name still current", "[API]\nA=1\n", {}, {{"API", {{"A", "1", 2, false}}}},
       {f + "1: \"API\" is not a service name"}},
      {"unclosed header", "[api\nA=1\n", {{"A", "1", 2, false}}, {}, {f + "1: a section is written [service]"}},
      {"lone bracket", "[\n", {}, {}, {f + "1: a section is written [service]"}},
      {"empty header returns to common", "[api]\n[ ]\nA=1\n[]\nB=2\n", {{"A", "1", 3, false}, {"B", "2", 5, false}}, {}, {}},
      {"header trimmed inside", "[ api ]\nA=1\n", {}, {{"api", {{"A", "1", 2, false}}}}, {}},
      {"section without variables", "[worker]\n", {}, {}, {}},
      {"credential plain", "DB_PASSWORD=hunter2\n", {}, {},
       {f + "1: DB_PASSWORD looks like a credential. This file is in git. Set it as a secret and write "
            "DB_PASSWORD={{ .Secret.DB_PASSWORD }}"}},
      {"credential reference", "DB_PASSWORD={{ .Secret.DB_PASSWORD }}\n",
       {{"DB_PASSWORD", "{{ .Secret.DB_PASSWORD }}", 1, false}}, {}, {}},
      {"credential empty", "DB_PASSWORD=\n", {{"DB_PASSWORD", "", 1, false}}, {}, {}},
      {"credential single quoted template", "API_KEY='{{ .Secret.X }}'\n", {}, {},
       {f + "1: API_KEY looks like a credential. This file is in git. Set it as a secret and write "
            "API_KEY={{ .Secret.API_KEY }}"}},
      {"refused credential still counts as set", "TOKEN=abc\nTOKEN={{ .Secret.T }}\n", {}, {},
       {f + "1: TOKEN looks like a credential. This file is in git. Set it as a secret and write TOKEN={{ .Secret.TOKEN }}",
        f + "2: TOKEN is already set on line 1"}},
      {"white space around", "  A =  spaced value  \n", {{"A", "spaced value", 1, false}}, {}, {}},
      {"unicode white space trimmed", "\xC2\xA0" "A=1\xE2\x80\x83\n", {{"A", "1", 1, false}}, {}, {}},
      {"binary bytes", std::string("A=\xff\x00z\n", 6), {{"A", std::string("\xff\x00z", 3), 1, false}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvReading r = ParseEnv(c.data);
    EXPECT_THAT(r.env.common, ElementsAreArray(c.common));
    EXPECT_EQ(r.env.sections, c.sections);
    EXPECT_THAT(texts(r.problems), ElementsAreArray(c.problems));
    for (const Problem& p : r.problems) {
      EXPECT_EQ(p.file, kEnvFile);
      EXPECT_EQ(p.field, "");
      EXPECT_FALSE(p.warning);
    }
  }
}

// Names set again are found however many names stand between, in the
// common part and in a section opened twice, each against its own section.
TEST(ParseEnvTest, RepeatsAreFoundAmongManyNames) {
  // The lines can be counted: V0 to V2999 take 1 to 3000 and [api] is 3001, so V7 of api is on
  // 3009 and V2999 on 6001. [web] follows on 6002 and its V0 on 6003.
  std::string data;
  for (int i = 0; i < 3000; ++i) data += "V" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  data += "[api]\n";
  for (int i = 0; i < 3000; ++i) data += "V" + std::to_string(i) + "=api\n";
  data += "[web]\nV0=web\n[api]\nV2999=again\nV7=again\n[]\nV1500=again\nNEW=1\n";
  EnvReading r = ParseEnv(data);
  const std::string f = "tovra/tovra.env:";
  EXPECT_THAT(texts(r.problems), ElementsAre(f + "6005: V2999 is already set on line 6001",
                                             f + "6006: V7 is already set on line 3009",
                                             f + "6008: V1500 is already set on line 1501"));
  ASSERT_EQ(r.env.common.size(), 3001u);
  EXPECT_EQ(r.env.common.back(), (Var{"NEW", "1", 6009, false}));
  EXPECT_EQ(r.env.sections.at("api").size(), 3000u);
  EXPECT_THAT(r.env.sections.at("web"), ElementsAre(Var{"V0", "web", 6003, false}));
}

TEST(ParseEnvTest, LineLimit) {
  // A line of 1 MiB with its line feed is read; one byte more stops the reading.
  std::string fits = "A=" + std::string(kMaxEnvLine - 3, 'x') + "\n";
  // A= and the line feed take 3 bytes, so the first line has exactly kMaxEnvLine bytes, and B=2
  // after it is still read.
  EnvReading ok = ParseEnv(fits + "B=2\n");
  EXPECT_THAT(ok.problems, IsEmpty());
  ASSERT_EQ(ok.env.common.size(), 2u);
  EXPECT_EQ(ok.env.common[0].value.size(), kMaxEnvLine - 3);

  // B= and the x's alone reach kMaxEnvLine, so the line feed is one byte too many. Reading ends
  // there: A is kept and C=3 is not reached.
  std::string tooLong = "A=1\n" + std::string("B=") + std::string(kMaxEnvLine - 2, 'x') + "\nC=3\n";
  EnvReading stopped = ParseEnv(tooLong);
  EXPECT_THAT(stopped.env.common, ElementsAre(Var{"A", "1", 1, false}));
  ASSERT_EQ(stopped.problems.size(), 1u);
  EXPECT_EQ(stopped.problems[0].line, 2);
  EXPECT_EQ(stopped.problems[0].file, kEnvFile);
  EXPECT_EQ(stopped.problems[0].Error(),
            "tovra/tovra.env:2: the line is longer than 1048576 bytes, so the file was read no further");

  // The last line without a line feed is held to the same limit.
  EXPECT_EQ(ParseEnv("A=" + std::string(kMaxEnvLine - 3, 'x')).problems.size(), 0u);
  // A= plus kMaxEnvLine - 2 bytes reach the limit, which leaves no room for a line feed, so the
  // line is refused even without one.
  EXPECT_EQ(ParseEnv("A=" + std::string(kMaxEnvLine - 2, 'x')).problems.size(), 1u);
  // A carriage return counts towards the limit.
  EXPECT_EQ(ParseEnv("A=" + std::string(kMaxEnvLine - 3, 'x') + "\r\n").problems.size(), 1u);
}

TEST(ParseEnvTest, AByteOrderMarkAtTheStartIsPassedOver) {
  // The literal is split because a hex escape takes in the hex digits that follow it, and the A of
  // A=1 is one.
  EnvReading read = ParseEnv("\xEF\xBB\xBF" "A=1\n[api]\nB=2\n");
  EXPECT_THAT(read.problems, IsEmpty());
  EXPECT_THAT(read.env.common, ElementsAre(Var{"A", "1", 1, false}));
  // Anywhere else it is part of the text, and no name holds it.
  EXPECT_EQ(ParseEnv("A=1\n\xEF\xBB\xBF" "B=2\n").problems.size(), 1u);
}

// A value pasted from an Arabic screen may carry the marks that kept a name
// in order there: the finding says so, since nothing shows them.
TEST(ParseEnvTest, DirectionMarksInAValueAreNamed) {
  // The bounds are tested from outside as well: U+200D, U+2060 and U+206A share their first two
  // UTF-8 bytes with the wanted marks but end in 8D, A0 and AA, beyond 8E to 8F and A6 to A9.
  struct Case {
    const char* name;
    std::string value;
    bool found;
  } cases[] = {
      {"isolates around a secret's name", "{{ .Secret.\u2066SECRET_KEY\u2069 }}", true},
      {"a first-strong isolate", "a\u2068b", true},
      {"a right-to-left isolate", "\u2067x", true},
      {"a left-to-right mark", "x\u200E", true},
      {"a right-to-left mark", "\u200Fx", true},
      {"Arabic text alone", "مرحبا", false},
      {"a neighbouring mark of another kind", "x\u200Dy\u2060z\u206Aw", false},
      {"plain", "postgres://db:5432/app", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvReading read = ParseEnv("ADDRESS=" + c.value + "\n");
    ASSERT_EQ(read.problems.size(), c.found ? 1u : 0u);
    if (!c.found) continue;
    const Problem& p = read.problems.front();
    EXPECT_EQ(p.code, Finding::kEnvDirectionMarks);
    EXPECT_TRUE(p.warning);
    EXPECT_EQ(p.line, 1);
    EXPECT_EQ(p.message,
              "ADDRESS: the value holds invisible direction marks (U+2066 to U+2069, U+200E or U+200F), as text copied "
              "from a right-to-left screen may; delete them");
    ASSERT_EQ(read.env.common.size(), 1u) << "the variable is still read";
  }
}

TEST(ParseEnvTest, FindingsPastTheLimitAreOnlyCounted) {
  std::string text;
  for (std::size_t i = 0; i < kMaxFindings + 5; ++i) text += "x\n";
  EnvReading read = ParseEnv(text);
  EXPECT_EQ(read.problems.size(), kMaxFindings);
  EXPECT_EQ(read.problems.cut(), 5u);
  // The first findings are kept, not the last. Each line gives one, so the last one kept is on
  // line kMaxFindings.
  EXPECT_EQ(read.problems.back().line, static_cast<int>(kMaxFindings));
}

TEST(UnquoteTest, Table) {
  struct Case {
    const char* raw;
    const char* want;  // nullptr: fails
  };
  // The failing rows lack a matching quote at the end: a lone quote is too short to hold both, 'x"
  // mixes the kinds, and "x" y goes on after the quote.
  const Case cases[] = {
      {"plain", "plain"},
      {"a # comment", "a"},
      {"a  # comment", "a"},
      {"a#b", "a#b"},
      {" #x", ""},
      {"\"a # b\"", "a # b"},
      {"\"\"", ""},
      {"''", ""},
      {"\"\\z\"", "\\z"},
      {"\"\\\\\"", "\\"},
      {"\"a\\\"", "a\\"},
      {"'a\\n'", "a\\n"},
      {"\"x", nullptr},
      {"'x", nullptr},
      {"\"", nullptr},
      {"'x\"", nullptr},
      {"\"x\" y", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    Result<std::string> got = unquote(c.raw);
    if (c.want == nullptr) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), "the closing quote is missing");
    } else {
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace tovra::spec
