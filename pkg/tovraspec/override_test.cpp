#include "pkg/tovraspec/override.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/yaml/generic.h"
#include "internal/yaml/node.h"
#include "pkg/tovraspec/spec.h"

namespace tovra::spec {
namespace {

using ::testing::StartsWith;
using json = nlohmann::json;

TEST(MergeMapsTest, Table) {
  struct Case {
    const char* name;
    const char* base;
    const char* over;
    const char* want;
  };
  const Case cases[] = {
      {"nested merge keeps siblings", R"({"s":{"api":{"port":1,"public":true},"web":{}}})",
       R"({"s":{"api":{"port":2}}})", R"({"s":{"api":{"port":2,"public":true},"web":{}}})"},
      {"null removes", R"({"s":{"api":{},"web":{}}})", R"({"s":{"api":null}})", R"({"s":{"web":{}}})"},
      {"null of an absent key", R"({"a":1})", R"({"b":null})", R"({"a":1})"},
      {"list replaces", R"({"d":[1,2,3]})", R"({"d":[4]})", R"({"d":[4]})"},
      {"scalar replaces map", R"({"a":{"b":1}})", R"({"a":"x"})", R"({"a":"x"})"},
      {"map replaces scalar", R"({"a":"x"})", R"({"a":{"b":null,"c":1}})", R"({"a":{"b":null,"c":1}})"},
      {"new keys added", R"({})", R"({"a":{"b":1}})", R"({"a":{"b":1}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json base = json::parse(c.base), over = json::parse(c.over);
    json before = base;
    EXPECT_EQ(mergeMaps(base, over), json::parse(c.want));
    EXPECT_EQ(base, before);
  }
}

TEST(MergeTest, OverrideOverMainFile) {
  const char* main = "version: 1\nservices:\n  api:\n    port: 8080\n    public: true\n  web:\n    build: {context: web}\n"
                     "definitions: [{path: a}, {path: b}]\n";
  Result<std::string> merged = Merge(main, "services:\n  api:\n    replicas: 3\n  web: null\ndefinitions: [{path: c}]\n");
  ASSERT_TRUE(merged.ok()) << merged.error().message();
  SpecReading r = ParseSpec(*merged);
  ASSERT_TRUE(r.spec) << *merged;
  EXPECT_EQ(r.spec->version, 1);
  ASSERT_EQ(r.spec->services.size(), 1u);
  const Service& api = r.spec->services.at("api");
  EXPECT_EQ(api.replicas, 3);
  EXPECT_EQ(api.port, 8080);
  EXPECT_TRUE(api.public_);
  ASSERT_EQ(r.spec->definitions.size(), 1u);
  EXPECT_EQ(r.spec->definitions[0].path, "c");
}

TEST(MergeTest, KeysWrittenInOrder) {
  Result<std::string> merged = Merge("b: 1\na: {d: x, c: w}\n", "e: z\n");
  ASSERT_TRUE(merged.ok());
  EXPECT_EQ(*merged, "a:\n  c: w\n  d: x\nb: 1\ne: z\n");
}

TEST(MergeTest, EmptyOrCommentOnlyMain) {
  for (const char* main : {"", "# only a comment\n", "~\n"}) {
    SCOPED_TRACE(main);
    Result<std::string> merged = Merge(main, "mode: shared\n");
    ASSERT_TRUE(merged.ok()) << merged.error().message();
    EXPECT_EQ(*merged, "mode: shared\n");
  }
}

TEST(MergeTest, UnknownKeysPassThrough) {
  Result<std::string> merged = Merge("servce: {}\n", "x: 1\n");
  ASSERT_TRUE(merged.ok());
  EXPECT_EQ(*merged, "servce: {}\nx: 1\n");
}

TEST(MergeTest, Failures) {
  Result<std::string> badOverride = Merge("version: 1\n", "a: [1\n");
  ASSERT_FALSE(badOverride.ok());
  EXPECT_THAT(badOverride.error().message(), StartsWith("the override: yaml: line"));
  EXPECT_NE(badOverride.error().detail<yaml::ParseErrorDetail>(), nullptr);

  Result<std::string> badMain = Merge("version: [\n", "a: 1\n");
  ASSERT_FALSE(badMain.ok());
  EXPECT_THAT(badMain.error().message(), StartsWith("tovra/tovra.yaml: yaml: line"));
  EXPECT_NE(badMain.error().detail<yaml::ParseErrorDetail>(), nullptr);

  Result<std::string> listOverride = Merge("version: 1\n", "- a\n");
  ASSERT_FALSE(listOverride.ok());
  EXPECT_THAT(listOverride.error().message(), StartsWith("the override: yaml: line 1: expected a mapping"));
}

}  // namespace
}  // namespace tovra::spec
