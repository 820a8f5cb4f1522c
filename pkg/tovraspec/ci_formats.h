// Findings in the forms CI systems read: GitHub Actions workflow commands and
// a SARIF 2.1.0 log. Both are in English whatever language the user reads.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "pkg/tovraspec/problems.h"

namespace tovra::spec {

// The schema a SARIF 2.1.0 log names in its "$schema" member.
inline constexpr const char* kSarifSchema =
    "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";

// The rule of findings that have no code yet.
inline constexpr const char* kFallbackRule = "tovra/finding";

// Where a SARIF reader learns more about the tool.
inline constexpr const char* kInformationUri = "https://tovra.example.com/docs/cli/validate";

// The text of a finding for a reader who sees its place apart: "field: message",
// or the message alone when there is no field.
std::string LocatedMessage(const Problem& problem);

// Where the CI forms place a finding: its file below base (the repository's
// folder relative to the current one, "" for the same or for none), and a
// finding about the whole folder at the folder's main file, never at the
// folder itself.
std::string CiPath(const Problem& problem, std::string_view base);

// One workflow command per finding, each ending in a newline:
//   ::error file=tovra/tovra.yaml,line=9,title=tovra validate::services.api.port: must be ...
// (::warning for warnings; no line property when the finding has none).
// "%", CR and LF are escaped in the message, and also ":" and "," in the
// property values, so that no value can end a command or start another; the
// field path, a name from the repository, shows its controls as the text
// report does (\r, \n).
std::string GithubAnnotations(const Problems& problems, std::string_view base = "");

// Escapes of workflow commands: the message part, and a property value.
std::string GithubEscapeData(std::string_view text);
std::string GithubEscapeProperty(std::string_view text);

// A SARIF 2.1.0 log of one run of tovra at version: a rule per kind of
// finding ("tovra/" + code, described by the findings table's summary, with a
// full description and help) in order of first appearance, and a result per
// finding with its file (CiPath, as a relative URI reference) and its line
// when it has one. Braces of message texts are doubled, as SARIF asks of
// literal braces.
nlohmann::ordered_json Sarif(const Problems& problems, std::string_view version, std::string_view base = "");

// A SARIF message text with its literal braces written as "{{" and "}}".
std::string SarifMessageText(std::string_view text);

// path as a relative URI reference: each byte outside the unreserved
// characters, "/" and the sub-delimiters percent-encoded (":" too, which a
// first segment would make a scheme).
std::string UriPath(std::string_view path);

}  // namespace tovra::spec
