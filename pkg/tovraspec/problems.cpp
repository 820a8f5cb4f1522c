#include "pkg/tovraspec/problems.h"

#include <nlohmann/json.hpp>

namespace tovra::spec {

std::string Problem::Where() const {
  std::string out = file;
  if (line > 0) {
    out += ':';
    out += std::to_string(line);
  }
  if (!field.empty()) {
    out += ' ';
    out += field;
  }
  return out;
}

std::string Problem::Error() const {
  std::string out = Where();
  out += ": ";
  out += message;
  return out;
}

std::string Problem::Message(std::string_view lang, std::string (*quote)(std::string_view)) const {
  if (!code) return quote != nullptr ? quote(message) : message;
  return RenderFinding(lang, *code, params, quote);
}

void Problem::Recode(Finding kind) {
  code = kind;
  message = RenderFinding("en", kind, params);
  warning = KindOf(kind).severity == Severity::kWarning;
}

Problem MakeProblem(std::string file, std::string field, Finding code, i18n::Params params) {
  Problem p;
  p.file = std::move(file);
  p.field = std::move(field);
  p.params = std::move(params);
  p.Recode(code);
  return p;
}

nlohmann::ordered_json ToJSON(const Problem& problem) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["file"] = problem.file;
  if (!problem.field.empty()) out["field"] = problem.field;
  if (problem.line != 0) out["line"] = problem.line;
  out["message"] = problem.message;
  if (problem.warning) out["warning"] = true;
  if (!problem.service.empty()) out["service"] = problem.service;
  return out;
}

nlohmann::ordered_json ToJSON(const Problems& problems) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const Problem& p : problems) out.push_back(ToJSON(p));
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

void PlaceLines(const FieldLines& lines, Problems& problems) {
  if (lines.empty()) return;
  for (Problem& p : problems) {
    if (p.file != kMainFile || p.line != 0) continue;
    std::string_view field = p.field;
    while (!field.empty()) {
      if (auto it = lines.find(std::string(field)); it != lines.end()) {
        p.line = it->second;
        break;
      }
      std::size_t cut = field.find_last_of(".[");
      field = field.substr(0, cut == std::string_view::npos ? 0 : cut);
    }
  }
}

Problem CutFindings(const Problems& problems) {
  return MakeProblem(kFolder, "", Finding::kCutFindings,
                     {{"count", std::to_string(problems.cut())}, {"limit", std::to_string(problems.limit())}});
}

}  // namespace tovra::spec
