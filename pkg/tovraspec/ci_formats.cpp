/*
 * Turns a list of problems into the two outputs that CI systems read: GitHub Actions commands as
 * text, and a SARIF log as JSON. Both take the place of a finding from CiPath and then encode it
 * in their own way, as a command property or as a URI. The GitHub form first makes control
 * characters visible and then escapes the result, so that a line break in a message cannot end a
 * command. The SARIF form describes a rule when its id first appears and lets later results point
 * back to it by index.
 */
#include "pkg/tovraspec/ci_formats.h"

#include <map>

#include <nlohmann/json.hpp>

#include "internal/format/safe.h"

namespace tovra::spec {
namespace {

// Written without a full stop, because rule() adds one when it builds the longer texts.
constexpr const char* kFallbackSummary = "A finding about the tovra folder";

// One pass over the input, so the "%" of an inserted "%0A" is not escaped again. "a,b: 5%" becomes
// "a%2Cb%3A 5%25" as a property and "a,b: 5%25" as data.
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
    // The end must be a real position: from = npos + 1 would wrap to 0 and the loop would never
    // finish. With it, the last piece sets from to size + 1, which ends the loop, and no line
    // break is added after it.
    if (end == std::string_view::npos) end = text.size();
    out += format::SafeText(text.substr(from, end - from));
    if (end < text.size()) out += text[end];
    from = end + 1;
  }
  return out;
}

std::string ruleId(const Problem& p) { return p.code ? "tovra/" + std::string(CodeOf(*p.code)) : kFallbackRule; }

// The message with the field, a name from the repository, made safe whole.
std::string ciMessage(const Problem& p) {
  // Line breaks stay real here and become %0A or %0D later, in GithubEscapeData. The field goes
  // through SafeText whole instead, because a break inside a name is no layout.
  std::string message = withoutControls(p.message);
  return p.field.empty() ? message : format::SafeText(p.field) + ": " + message;
}

struct RuleText {
  std::string summary;  // one line
  std::string reads;    // the finding's English form, each placeholder as <name>
};

// An empty reads tells rule() to leave out the sentence that quotes the finding. That is the case
// with no code, and for kNotChecked, which has no fixed wording to quote.
RuleText ruleText(std::optional<Finding> code) {
  if (!code) return {kFallbackSummary, ""};
  // The caller words the whole message.
  if (*code == Finding::kNotChecked) return {FindingSummary(*code), ""};
  // Filling each placeholder with its own name in angle brackets leaves the
  // format's literal braces as they are; limits show their values.
  i18n::Params names;
  for (const std::string& name : i18n::Placeholders(KindOf(*code).message.EN)) names[name] = "<" + name + ">";
  return {FindingSummary(*code), RenderFinding("en", *code, names)};
}

// "unknown-key" as "UnknownKey": the rule's name, for readers that show one.
std::string ruleName(std::optional<Finding> kind) {
  if (!kind) return "Finding";
  std::string_view code = CodeOf(*kind);
  std::string out;
  bool upper = true;
  for (char c : code) {
    if (c == '-') {
      upper = true;
      continue;
    }
    // Only a lower-case ASCII letter at the start of a word changes; a digit there is copied and
    // still ends the start. In "unknown-key", u becomes U, the hyphen is dropped and k becomes K.
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

nlohmann::ordered_json rule(const std::string& id, std::optional<Finding> code) {
  using Json = nlohmann::ordered_json;
  const RuleText text = ruleText(code);
  const std::string& summary = text.summary;
  std::string full = summary + ".";
  if (!text.reads.empty()) full += " tovra validate reports it as: " + std::string(text.reads) + ".";
  std::string help = full +
                     " Fix it at the place shown (the file and line, or the field path in the message), then run "
                     "tovra validate again; it lists every finding with the environment the folder would give.";
  Json out = Json::object();
  out["id"] = id;
  out["name"] = ruleName(code);
  // The double braces make a JSON object with one member. Single braces would make an array of two
  // strings.
  out["shortDescription"] = {{"text", summary}};
  out["fullDescription"] = {{"text", full}};
  out["help"] = {{"text", help}};
  out["helpUri"] = kInformationUri;
  return out;
}

}  // namespace

// Leaves both parts raw, unlike ciMessage: Sarif stores the result in a JSON string, and writing
// that out escapes control characters below 0x20.
std::string LocatedMessage(const Problem& problem) {
  return problem.field.empty() ? problem.message : problem.field + ": " + problem.message;
}

// Returns the path unescaped, so each output must encode it. base is joined with "/", so it should
// not end in one: "tovra" and "tovra.yaml" give "tovra/tovra.yaml".
std::string CiPath(const Problem& problem, std::string_view base) {
  const std::string file = problem.file == kFolder ? kMainFile : problem.file;
  return base.empty() ? file : std::string(base) + "/" + file;
}

std::string GithubEscapeData(std::string_view text) { return escape(text, false); }
std::string GithubEscapeProperty(std::string_view text) { return escape(text, true); }

std::string GithubAnnotations(const Problems& problems, std::string_view base) {
  std::string out;
  for (const Problem& p : problems) {
    out += p.warning ? "::warning" : "::error";
    out += " file=" + GithubEscapeProperty(CiPath(p, base));
    // A line of 0 or less means the finding has no line, and the property is left out rather than
    // sent as 0.
    if (p.line > 0) out += ",line=" + std::to_string(p.line);
    out += ",title=" + GithubEscapeProperty("tovra validate");
    // The newline is added after escaping, so it is the one real line break in the command and
    // marks its end.
    out += "::" + GithubEscapeData(ciMessage(p)) + "\n";
  }
  return out;
}

std::string SarifMessageText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    // SARIF reads "{0}" in a message as a slot for an argument; doubled, it is plain text again.
    if (c == '{' || c == '}') out += c;
  }
  return out;
}

std::string UriPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // unsigned char keeps both kHex indexes within 0 to 15; a signed UTF-8 byte would give a
  // negative one. A space becomes "%20". "%" is encoded as well, so pass a raw path: "%20" would
  // come out as "%2520".
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-._~/!$&'()*+,;=@").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

nlohmann::ordered_json Sarif(const Problems& problems, std::string_view version, std::string_view base) {
  using Json = nlohmann::ordered_json;
  // Starting from arrays makes an empty problem list give "rules": [] and "results": []; a
  // default-constructed value would be written as null.
  Json rules = Json::array();
  std::map<std::string, int> index;
  Json results = Json::array();
  for (const Problem& p : problems) {
    const std::string id = ruleId(p);
    // The size is read before the rule is added, so a new id gets the position its rule is about
    // to take, and a known id keeps its old one. Ids a, b, a give the indexes 0, 1, 0.
    auto [it, added] = index.emplace(id, static_cast<int>(rules.size()));
    if (added) rules.push_back(rule(id, p.code));
    Json physical = Json::object();
    physical["artifactLocation"] = {{"uri", UriPath(CiPath(p, base))}};
    if (p.line > 0) physical["region"] = {{"startLine", p.line}};
    Json result = Json::object();
    result["ruleId"] = id;
    result["ruleIndex"] = it->second;
    result["level"] = p.warning ? "warning" : "error";
    result["message"] = {{"text", SarifMessageText(LocatedMessage(p))}};
    Json location = Json::object();
    location["physicalLocation"] = std::move(physical);
    // push_back gives an array of one element without doubt; a brace list around a single JSON
    // value can be taken as a plain copy by some compilers.
    result["locations"] = Json::array();
    result["locations"].push_back(std::move(location));
    results.push_back(std::move(result));
  }

  Json driver = Json::object();
  driver["name"] = "tovra";
  driver["version"] = std::string(version);
  driver["informationUri"] = kInformationUri;
  // Moved after the loop, once no more rules can be added. ruleIndex in the results counts
  // positions in this array, so sorting or filtering it here would point results at the wrong
  // rules.
  driver["rules"] = std::move(rules);
  Json run = Json::object();
  run["tool"] = {{"driver", std::move(driver)}};
  run["results"] = std::move(results);
  // ordered_json writes members in the order they are set, so these assignments fix the layout of
  // the log.
  Json log = Json::object();
  log["version"] = "2.1.0";
  log["$schema"] = kSarifSchema;
  log["runs"] = Json::array();
  log["runs"].push_back(std::move(run));
  return log;
}

}  // namespace tovra::spec
