/*
 * Checks object names, public hosts and environment names, first against a file of recorded
 * vectors, then with cases worked out by hand around the 63 and 20 byte limits.
 */
#include "pkg/tovraspec/naming.h"
#include "internal/testutil/core/tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace tovra::spec {
namespace {

TEST(NamingTest, Vectors) {
  int rows = 0;
  for (auto row : testutil::ReadVectors("objectname.jsonl")) {
    SCOPED_TRACE("row " + std::to_string(row["id"].get<int>()));
    std::string name = row["name"], environment = row["environment"], domain = row["domain"];
    std::string object = ObjectName(name, environment);
    EXPECT_EQ(object, row["object_name"].get<std::string>());
    EXPECT_EQ(object.size(), row["length"].get<std::size_t>());
    EXPECT_EQ(PublicHost(name, environment, domain), row["public_host"].get<std::string>());
    ++rows;
  }
  // Without this, a vector file with no rows would pass unnoticed.
  EXPECT_GT(rows, 0);
}

TEST(NamingTest, Shortening) {
  EXPECT_EQ(ObjectName("api", "preview"), "api-preview-preview");
  // 47 + 16 = 63 stays; 48 + 16 is shortened.
  EXPECT_EQ(ObjectName(std::string(47, 'a'), "preview").size(), 63u);
  // The suffix takes 16 bytes, so 56 - 16 = 40 letters stay: 40 + 1 dash + 6 digits + 16 = 63.
  std::string shortened = ObjectName(std::string(48, 'a'), "preview");
  EXPECT_EQ(shortened.substr(0, 41), std::string(40, 'a') + "-");
  EXPECT_EQ(shortened.size(), 63u);

  std::string sixty(60, 'n');
  std::string got = ObjectName(sixty, "preview");
  EXPECT_EQ(got.size(), 63u);
  EXPECT_EQ(got.substr(0, 40), sixty.substr(0, 40));
  // The suffix starts at 47, after 40 letters, the dash and six digits.
  EXPECT_EQ(got.substr(47), "-preview-preview");

  // Dashes at the cut go before the digits are added.
  std::string dashed = std::string(38, 'b') + "--" + std::string(20, 'c');
  // The cut at 40 falls just behind the two dashes. Both are dropped and the freed room is not
  // refilled, which gives 38 + 1 + 6 + 16 = 61.
  std::string cut = ObjectName(dashed, "preview");
  EXPECT_EQ(cut.substr(0, 39), std::string(38, 'b') + "-");
  EXPECT_EQ(cut.size(), 61u);

  // The digits come from the whole name.
  EXPECT_NE(ObjectName(sixty + "x", "preview"), ObjectName(sixty + "y", "preview"));
}

TEST(NamingTest, PublicHost) {
  // With or without the leading dot the host is the same, so no double dot can appear.
  EXPECT_EQ(PublicHost("web", "preview", ".example.test"), "web-preview-preview.example.test");
  EXPECT_EQ(PublicHost("web", "preview", "example.test"), "web-preview-preview.example.test");
  EXPECT_EQ(PublicHost("web", "preview", ""), "");
}

TEST(NamingTest, EnvironmentNames) {
  // Exactly 20 is still allowed; 21 below is the first length refused.
  EXPECT_TRUE(ValidEnvironmentName(std::string(20, 'a')));
  EXPECT_TRUE(ValidEnvironmentName("feature-1"));
  EXPECT_FALSE(ValidEnvironmentName(std::string(21, 'a')));
  EXPECT_FALSE(ValidEnvironmentName("Preview"));
  EXPECT_FALSE(ValidEnvironmentName("-preview"));
  EXPECT_FALSE(ValidEnvironmentName("preview-"));
  EXPECT_FALSE(ValidEnvironmentName(""));
}

}  // namespace
}  // namespace tovra::spec
