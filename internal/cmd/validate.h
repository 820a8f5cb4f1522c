// validate: checks a repository's tovra folder by every rule the platform
// applies and shows what one environment would get from it. Local only.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "internal/base/strings.h"
#include "internal/base/result.h"
#include "internal/cmd/session.h"
#include "pkg/tovraspec/problems.h"
#include "pkg/tovraspec/resolve.h"
#include "pkg/tovraspec/spec.h"

namespace tovra::cmd {

// The default of --domain: a host under a domain reserved for testing.
inline constexpr const char* kExampleDomain = "preview.example.test";

// One service of the example environment.
struct validateService {
  std::string name;
  std::string build;   // build context, or ""
  std::string uses;    // build.from, or ""
  std::string url;     // "https://" + public host, public services with a domain only
  std::string host;    // ObjectName in the environment
  std::string source;  // the manifests folder that defines it, or tovra/tovra.yaml
};

// One service's variables as the report lists them, ascending by name, each
// value as shown: a secret reference as "secret:" and its key, a password
// as ***.
struct ShownVars {
  spec::EnvVars vars;  // values as shown, none with a secret

  // The shown value of the variable called name; throws std::out_of_range
  // when there is none.
  const std::string& at(std::string_view name) const;
};

struct validateReport {
  std::string mode;
  std::vector<spec::Definition> definitions;  // kept by the selection
  std::vector<validateService> services;      // ascending by name
  std::map<std::string, ShownVars> env;
  spec::Problems problems;
  std::vector<std::string> profiles;  // chosen, ascending
  std::map<std::string, std::string> skipped;  // folder paths and service names to their profile
};

// Writes the JSON form to standard output as printJSON would, piece by
// piece: empty lists as null, env always an object, profiles and skipped
// left out when empty.
Status printValidateJSON(const Session& session, const validateReport& report);

// The budget of one report: at most findings findings (the rest are counted
// in one more finding that says how many were left out), and at most
// valueBytes bytes of variable names and values over all services.
struct ValidateLimits {
  std::size_t findings = spec::kMaxFindings;
  std::size_t valueBytes = spec::kMaxValueBytes;
};

// Loads the folder at repository (a path of this system) and builds the
// report for the environment; fails only when the disk cannot be read or the
// repository has no tovra folder (spec::IsMissingFolder).
Result<validateReport> buildValidateReport(const std::string& repository, const std::string& environment,
                                           const std::string& domain, const std::vector<std::string>& profiles,
                                           const ValidateLimits& limits = {});

// The text form. Names and values from the repository have their control
// characters (tab aside) and bidirectional controls escaped, so that none can
// fake report lines or reorder text on a terminal.
void printValidateReport(const Session& session, const validateReport& report, const std::string& environment);



}  // namespace tovra::cmd
