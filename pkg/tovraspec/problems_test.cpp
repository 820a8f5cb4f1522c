#include "pkg/tovraspec/problems.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovra::spec {
namespace {

Problem make(std::string file, std::string field, int line, std::string message, bool warning = false,
             std::string service = "") {
  return Problem{std::move(file), std::move(field), line, std::move(message), warning, std::move(service)};
}

TEST(ProblemTest, TextForm) {
  struct Case {
    const char* name;
    Problem problem;
    const char* want;
  };
  const Case cases[] = {
      {"field", make(kMainFile, "services.api.port", 0, "must be between 1 and 65535, got 70000"),
       "tovra/tovra.yaml services.api.port: must be between 1 and 65535, got 70000"},
      {"line", make(kEnvFile, "", 3, "expected NAME=value"), "tovra/tovra.env:3: expected NAME=value"},
      {"folder", make(kFolder, "", 0, "holds nothing to deploy"), "tovra: holds nothing to deploy"},
      {"line and field", make(kMainFile, "version", 2, "x"), "tovra/tovra.yaml:2 version: x"},
      {"warning and service do not show", make(kMainFile, "a", 0, "m", true, "api"), "tovra/tovra.yaml a: m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.problem.Error(), c.want);
    EXPECT_EQ(c.problem.AsError().message(), c.want);
  }
}

TEST(ProblemTest, JsonLeavesOutWhatIsNotSet) {
  EXPECT_EQ(ToJSON(make(kMainFile, "", 0, "m")).dump(), R"({"file":"tovra/tovra.yaml","message":"m"})");
  EXPECT_EQ(ToJSON(make(kEnvFile, "", 4, "m")).dump(), R"({"file":"tovra/tovra.env","line":4,"message":"m"})");
  EXPECT_EQ(ToJSON(make(kMainFile, "profiles.x", 0, "m", true)).dump(),
            R"({"file":"tovra/tovra.yaml","field":"profiles.x","message":"m","warning":true})");
  EXPECT_EQ(ToJSON(make(kMainFile, "f", 0, "m", false, "api")).dump(),
            R"({"file":"tovra/tovra.yaml","field":"f","message":"m","service":"api"})");
  EXPECT_EQ(ToJSON(Problems{}).dump(), "[]");
}

TEST(ProblemsTest, TextJoinsWithoutTrailingNewline) {
  EXPECT_EQ(Problems{}.Error(), "");
  Problems list{make(kFolder, "", 0, "a"), make(kEnvFile, "", 2, "b")};
  EXPECT_EQ(list.Error(), "tovra: a\ntovra/tovra.env:2: b");
  EXPECT_EQ(list.AsError().message(), list.Error());
}

TEST(ProblemsTest, ErrorsDropWarningsInOrder) {
  Problems onlyWarnings{make(kMainFile, "a", 0, "w1", true), make(kMainFile, "b", 0, "w2", true)};
  EXPECT_TRUE(onlyWarnings.Errors().empty());
  auto [folder, services] = onlyWarnings.Split();
  EXPECT_TRUE(folder.empty());
  EXPECT_TRUE(services.empty());

  Problems mixed{make(kMainFile, "a", 0, "e1"), make(kMainFile, "b", 0, "w", true), make(kMainFile, "a", 0, "e1")};
  EXPECT_EQ(mixed.Errors(), (Problems{mixed[0], mixed[2]}));  // duplicates stay
}

TEST(ProblemsTest, SplitByService) {
  Problem api1 = make(kMainFile, "x", 0, "one", false, "api");
  Problem whole = make(kMainFile, "y", 0, "two");
  Problem api2 = make(kMainFile, "z", 0, "three", false, "api");
  Problem warning = make(kMainFile, "w", 0, "four", true, "web");
  auto [folder, services] = Problems{api1, whole, warning, api2}.Split();
  EXPECT_EQ(folder, Problems{whole});
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services.at("api"), (Problems{api1, api2}));
}

}  // namespace
}  // namespace tovra::spec
