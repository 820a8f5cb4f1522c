/*
 * Validates JSON documents by running a Python script as a child process. The schema and the
 * documents are written to a temporary folder, their quoted paths become the script's arguments,
 * and its tab-separated output is read back into a map. Problems with the run are recorded as test
 * failures, and the caller still gets a map.
 */
#include "internal/testutil/core/jsonschema.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "internal/testutil/core/tempdir.h"

namespace tovra::testutil {
namespace {

// Debian's interpreter, where python3-jsonschema lands, ahead of any other
// python3 on the PATH.
std::string python() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// Single quotes for the shell; the paths are the test's own.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  // A quote inside closes the string, adds an escaped quote and opens it again: it's becomes
  // 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::map<std::string, std::string> CheckJSONSchema(const nlohmann::ordered_json& schema,
                                                   const std::map<std::string, nlohmann::json>& documents) {
  // Must live until pclose returns, because the child reads its files from this folder.
  TempDir dir;
  std::string command = python() + " " + shellQuote(std::string(TOVRA_VECTORS) + "/jsonschema/check.py") + " " +
                        shellQuote(dir.write("schema.json", schema.dump(2)));
  for (const auto& [name, document] : documents) {
    command += " " + shellQuote(dir.write("documents/" + name, document.dump()));
  }
  // Brings Python's error messages into output, where the failure texts below show them.
  command += " 2>&1";
  std::map<std::string, std::string> verdicts;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return verdicts;
  }
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  // Waits for the child. The pipe has been read to its end by now, so the child cannot hang on a
  // full pipe.
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << "check.py failed (is python3-jsonschema installed? scripts/setup --tests installs it):\n" << output;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) verdicts[line.substr(0, tab)] = line.substr(tab + 1);
  }
  EXPECT_EQ(verdicts.size(), documents.size()) << output;
  return verdicts;
}

nlohmann::ordered_json ReadTestSchema(const std::string& name) {
  std::ifstream in(std::string(TOVRA_VECTORS) + "/jsonschema/" + name);
  EXPECT_TRUE(in) << "cannot open " << name;
  // With exceptions off, malformed text gives a discarded value instead of a throw.
  return nlohmann::ordered_json::parse(in, nullptr, false);
}

}  // namespace tovra::testutil
