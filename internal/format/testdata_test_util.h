// Reading the tables of cases in the repository's testdata/ folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/testutil/core/tables.h"

namespace tovra::format::testing {

// One JSON object per line of the table NAME.
inline std::vector<nlohmann::ordered_json> ReadRows(const std::string& name) { return testutil::ReadVectors(name); }

inline std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline double FromBits(const std::string& hex) {
  const uint64_t bits = std::stoull(hex, nullptr, 16);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// A label for SCOPED_TRACE: the row's id and label (or input).
inline std::string RowName(const nlohmann::ordered_json& row) {
  std::string name = "id " + std::to_string(row.value("id", 0));
  if (row.contains("label")) name += " " + row["label"].get<std::string>();
  if (row.contains("in")) name += " in=" + row["in"].get<std::string>();
  return name;
}

}  // namespace tovra::format::testing
