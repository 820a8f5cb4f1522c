/*
 * Loads test cases from files with one JSON value per line, and compares output with stored golden
 * files or rewrites them.
 */
#include "internal/testutil/core/tables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tovra::testutil {

std::vector<nlohmann::ordered_json> ReadJSONLines(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::vector<nlohmann::ordered_json> rows;
  for (std::string line; std::getline(in, line);) {
    // A malformed line makes parse throw, so no partial table is returned.
    if (!line.empty()) rows.push_back(nlohmann::ordered_json::parse(line));
  }
  EXPECT_FALSE(rows.empty()) << path << " has no rows";
  return rows;
}

std::vector<nlohmann::ordered_json> ReadVectors(const std::string& name) {
  return ReadJSONLines(std::string(TOVRA_VECTORS) + "/" + name);
}

void ExpectGolden(const std::string& path, const std::string& got) {
  const char* update = std::getenv("TOVRA_UPDATE_GOLDEN");
  // Only the exact value 1 rewrites the file, and such a run compares nothing.
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << got;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  // A failed ASSERT leaves this function only; the calling test goes on.
  ASSERT_TRUE(in) << "missing " << path << " (run with TOVRA_UPDATE_GOLDEN=1)";
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str()) << "golden " << path;
}

}  // namespace tovra::testutil
