// Tables of cases and golden files for tests.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tovra::testutil {

// One JSON object per non-empty line of the file at path; a test failure when
// the file cannot be read or holds no row.
std::vector<nlohmann::ordered_json> ReadJSONLines(const std::string& path);

// The table NAME of the repository's testdata/ folder.
std::vector<nlohmann::ordered_json> ReadVectors(const std::string& name);

// Compares got with the file at path; with TOVRA_UPDATE_GOLDEN=1 in the
// environment it rewrites the file instead.
void ExpectGolden(const std::string& path, const std::string& got);

}  // namespace tovra::testutil
