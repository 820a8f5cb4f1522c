#include "pkg/tovraspec/problems.h"

#include <nlohmann/json.hpp>

namespace tovra::spec {

std::string Problem::Error() const {
  std::string out = file;
  if (line > 0) {
    out += ':';
    out += std::to_string(line);
  }
  if (!field.empty()) {
    out += ' ';
    out += field;
  }
  out += ": ";
  out += message;
  return out;
}

nlohmann::ordered_json ToJson(const Problem& problem) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["file"] = problem.file;
  if (!problem.field.empty()) out["field"] = problem.field;
  if (problem.line != 0) out["line"] = problem.line;
  out["message"] = problem.message;
  if (problem.warning) out["warning"] = true;
  if (!problem.service.empty()) out["service"] = problem.service;
  return out;
}

nlohmann::ordered_json ToJson(const Problems& problems) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const Problem& p : problems) out.push_back(ToJson(p));
  return out;
}

std::string Problems::Error() const {
  std::string out;
  for (std::size_t i = 0; i < size(); ++i) {
    if (i > 0) out += '\n';
    out += (*this)[i].Error();
  }
  return out;
}

Problems Problems::Errors() const {
  Problems out;
  for (const Problem& p : *this) {
    if (!p.warning) out.push_back(p);
  }
  return out;
}

std::pair<Problems, std::map<std::string, Problems>> Problems::Split() const {
  std::pair<Problems, std::map<std::string, Problems>> out;
  for (const Problem& p : *this) {
    if (p.warning) continue;
    if (p.service.empty()) {
      out.first.push_back(p);
    } else {
      out.second[p.service].push_back(p);
    }
  }
  return out;
}

Problem CutFindings(const Problems& problems) {
  Problem p;
  p.file = kFolder;
  p.message = std::to_string(problems.cut()) + " more findings were left out after the first " +
              std::to_string(problems.limit()) + ". Fix these and check again";
  return p;
}

}  // namespace tovra::spec
