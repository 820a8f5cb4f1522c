// Findings about a project folder. Rules report what they find as Problem
// values and carry on; only a missing folder and a disk that cannot be read
// are errors in the ordinary sense.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "internal/base/result.h"
#include "pkg/i18n/i18n.h"
#include "pkg/tovraspec/findings.h"

namespace tovra::spec {

// The files a finding can be about, as paths relative to the repository.
inline constexpr const char* kMainFile = "tovra/tovra.yaml";
inline constexpr const char* kEnvFile = "tovra/tovra.env";
inline constexpr const char* kFolder = "tovra";

// One finding.
struct Problem {
  std::string file;     // kMainFile, kEnvFile or kFolder
  std::string field;    // dotted path into the main file ("services.api.port"), or empty
  // 1-based line in file: of the variables file's line, or of the main
  // file's key or list item that field names (the nearest one written when
  // the field itself is not); 0 for findings about a file as a whole and
  // for what an override document gave.
  int line = 0;
  std::string message;  // English, lower case unless it begins with a value or a name
  bool warning = false;  // the kind's severity
  std::string service;  // the service this error refuses, for per-service errors only
  // The finding's kind (findings.h) and the values of its placeholders;
  // message is the English rendering. None for a message no row describes.
  std::optional<Finding> code;
  i18n::Params params;

  // The message in lang: the row's text with params when there is a code,
  // message otherwise. quote, when given, is applied to every value.
  std::string Message(std::string_view lang, std::string (*quote)(std::string_view) = nullptr) const;

  // Where the finding is: file, ":line" when there is a line, " field" when
  // there is a field.
  std::string Where() const;

  // The one-line text: Where(), then ": " and the message.
  //   tovra/tovra.yaml services.api.port: must be between 1 and 65535, got 70000
  //   tovra/tovra.env:7: expected NAME=value
  std::string Error() const;
  tovra::Error AsError() const { return tovra::Error(Error()); }

  // Makes this finding one of kind, with its place and values kept.
  void Recode(Finding kind);

  friend bool operator==(const Problem&, const Problem&) = default;
};

// A finding of the kind code about field of file, its message rendered in
// English from params, a warning when its kind is one.
Problem MakeProblem(std::string file, std::string field, Finding code, i18n::Params params = {});

// The JSON form: file and message always; field, line, warning and service
// only when set; members in that order.
nlohmann::ordered_json ToJSON(const Problem& problem);

// How many findings a list keeps by default before it only counts them, so
// that a small file cannot make millions of findings.
inline constexpr std::size_t kMaxFindings = 10'000;

// The largest file of the folder read (the main file, the variables file, a
// manifest): a larger one is a finding or passed over, unread, so that time
// and memory stay in proportion to a sane file.
inline constexpr std::size_t kMaxFolderFile = 8 << 20;

// An ordered list of findings, in the order the rules found them.
class Problems : public std::vector<Problem> {
 public:
  using std::vector<Problem>::vector;

  // Appends p, or only counts it once the list holds limit() findings.
  void Add(Problem p) {
    if (Full()) {
      ++cut_;
    } else {
      push_back(std::move(p));
    }
  }
  // Whether Add would only count: a rule may then skip making the finding
  // and call Cut() instead.
  bool Full() const { return size() >= limit_; }
  void Cut() { ++cut_; }
  // Findings counted but not kept.
  std::size_t cut() const { return cut_; }
  std::size_t limit() const { return limit_; }
  void SetLimit(std::size_t limit) { limit_ = limit; }

  // The text forms joined by "\n" (none after the last); "" when empty.
  std::string Error() const;
  tovra::Error AsError() const { return tovra::Error(Error()); }

  // Only the members that are not warnings, in their order.
  Problems Errors() const;

  // Warnings dropped; the errors that concern the whole folder, and each
  // service's own errors by service name, both in input order.
  std::pair<Problems, std::map<std::string, Problems>> Split() const;

  // Adds every member of more, and counts what more already cut.
  void Append(const Problems& more) {
    for (const Problem& p : more) Add(p);
    cut_ += more.cut_;
  }

 private:
  std::size_t limit_ = kMaxFindings;
  std::size_t cut_ = 0;
};

// The finding that says how many findings past the list's limit were left
// out; an error, since the folder cannot be called valid unseen.
Problem CutFindings(const Problems& problems);

nlohmann::ordered_json ToJSON(const Problems& problems);

// The line of each field path written in the main file: of its key, or of
// its item in a list ("services.api.port", "definitions[0]").
using FieldLines = std::map<std::string, int>;

// Gives every finding about the main file that has a field and no line the
// line of that field, or else of its longest ancestor that is written
// ("services.api.build.context" of an empty build section gets the line of
// "services.api.build"); a field with no written ancestor gets none.
void PlaceLines(const FieldLines& lines, Problems& problems);

}  // namespace tovra::spec
