#include "pkg/tovraspec/ci_formats.h"

#include <map>

#include <nlohmann/json.hpp>

#include "internal/format/safe.h"
#include "pkg/i18n/findings.h"

namespace tovra::spec {
namespace {

constexpr const char* kFallbackSummary = "A finding about the tovra folder";

std::string escape(std::string_view text, bool property) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '%': out += "%25"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      case ':': out += property ? "%3A" : ":"; break;
      case ',': out += property ? "%2C" : ","; break;
      default: out += c;
    }
  }
  return out;
}

// text with every control but line breaks escaped: names from the repository
// reach a terminal or a log viewer, and the runner encodes only CR and LF.
std::string withoutControls(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", from);
    if (end == std::string_view::npos) end = text.size();
    out += format::SafeText(text.substr(from, end - from));
    if (end < text.size()) out += text[end];
    from = end + 1;
  }
  return out;
}

std::string ruleId(const Problem& p) { return p.code.empty() ? kFallbackRule : "tovra/" + p.code; }

}  // namespace

std::string LocatedMessage(const Problem& problem) {
  return problem.field.empty() ? problem.message : problem.field + ": " + problem.message;
}

std::string GithubEscapeData(std::string_view text) { return escape(text, false); }
std::string GithubEscapeProperty(std::string_view text) { return escape(text, true); }

std::string GithubAnnotations(const Problems& problems) {
  std::string out;
  for (const Problem& p : problems) {
    out += p.warning ? "::warning" : "::error";
    out += " file=" + GithubEscapeProperty(p.file);
    if (p.line > 0) out += ",line=" + std::to_string(p.line);
    out += ",title=" + GithubEscapeProperty("tovra validate");
    out += "::" + GithubEscapeData(withoutControls(LocatedMessage(p))) + "\n";
  }
  return out;
}

nlohmann::ordered_json Sarif(const Problems& problems, std::string_view version) {
  using Json = nlohmann::ordered_json;
  Json rules = Json::array();
  std::map<std::string, int> index;
  Json results = Json::array();
  for (const Problem& p : problems) {
    const std::string id = ruleId(p);
    auto [it, added] = index.emplace(id, static_cast<int>(rules.size()));
    if (added) {
      const i18n::FindingFormat* format = p.code.empty() ? nullptr : i18n::FindFinding(p.code);
      Json rule = Json::object();
      rule["id"] = id;
      rule["shortDescription"] = {{"text", format != nullptr ? std::string(format->summary) : kFallbackSummary}};
      rules.push_back(std::move(rule));
    }
    Json physical = Json::object();
    physical["artifactLocation"] = {{"uri", p.file}};
    if (p.line > 0) physical["region"] = {{"startLine", p.line}};
    Json result = Json::object();
    result["ruleId"] = id;
    result["ruleIndex"] = it->second;
    result["level"] = p.warning ? "warning" : "error";
    result["message"] = {{"text", LocatedMessage(p)}};
    Json location = Json::object();
    location["physicalLocation"] = std::move(physical);
    result["locations"] = Json::array();
    result["locations"].push_back(std::move(location));
    results.push_back(std::move(result));
  }

  Json driver = Json::object();
  driver["name"] = "tovra";
  driver["version"] = std::string(version);
  driver["rules"] = std::move(rules);
  Json run = Json::object();
  run["tool"] = {{"driver", std::move(driver)}};
  run["results"] = std::move(results);
  Json log = Json::object();
  log["version"] = "2.1.0";
  log["$schema"] = kSarifSchema;
  log["runs"] = Json::array();
  log["runs"].push_back(std::move(run));
  return log;
}

}  // namespace tovra::spec
