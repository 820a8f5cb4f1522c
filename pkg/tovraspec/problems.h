// Findings about a project folder. Rules report what they find as Problem
// values and carry on; only a missing folder and a disk that cannot be read
// are errors in the ordinary sense.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/base/result.h"

namespace tovra::spec {

// The files a finding can be about, as paths relative to the repository.
inline constexpr const char* kMainFile = "tovra/tovra.yaml";
inline constexpr const char* kEnvFile = "tovra/tovra.env";
inline constexpr const char* kFolder = "tovra";

// One finding.
struct Problem {
  std::string file;     // kMainFile, kEnvFile or kFolder
  std::string field;    // dotted path into the main file ("services.api.port"), or empty
  int line = 0;         // 1-based line of the variables file, or 0
  std::string message;  // English, lower case unless it begins with a value or a name
  bool warning = false;
  std::string service;  // the service this error refuses, for per-service errors only

  // The one-line text: file, ":line" when there is a line, " field" when
  // there is a field, then ": " and the message.
  //   tovra/tovra.yaml services.api.port: must be between 1 and 65535, got 70000
  //   tovra/tovra.env:7: expected NAME=value
  std::string Error() const;
  tovra::Error AsError() const { return tovra::Error(Error()); }

  friend bool operator==(const Problem&, const Problem&) = default;
};

// The JSON form: file and message always; field, line, warning and service
// only when set; members in that order.
nlohmann::ordered_json ToJson(const Problem& problem);

// An ordered list of findings, in the order the rules found them.
class Problems : public std::vector<Problem> {
 public:
  using std::vector<Problem>::vector;

  // The text forms joined by "\n" (none after the last); "" when empty.
  std::string Error() const;
  tovra::Error AsError() const { return tovra::Error(Error()); }

  // Only the members that are not warnings, in their order.
  Problems Errors() const;

  // Warnings dropped; the errors that concern the whole folder, and each
  // service's own errors by service name, both in input order.
  std::pair<Problems, std::map<std::string, Problems>> Split() const;

  // Appends every member of more.
  void Append(const Problems& more) { insert(end(), more.begin(), more.end()); }
};

nlohmann::ordered_json ToJson(const Problems& problems);

}  // namespace tovra::spec
