// The agent conversation: questions about one environment to the platform's
// AI agent, which runs nothing without the user's yes.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "internal/base/result.h"

namespace tovra::cmd {

// text without its trailing line feeds, with two spaces after each line feed
// left, so that text printed after two spaces is indented as a block.
std::string indent(std::string_view text);

// Whether an answer to the consent prompt means yes: "y", "yes", "ن" or
// "نعم" once trimmed and lower-cased.
bool confirmed(std::string_view answer);

// A JSON text read with every number as a double (the sign of -0 kept), the
// way the agent's replies are read.
Result<nlohmann::json> parseAgentJSON(std::string_view text);

// An action's arguments as the consent prompt shows them: map[k:v ...] with
// the keys in byte order, strings bare, numbers in their shortest form
// (2e+06), null as <nil>, objects nested the same way, lists as [a b]; null
// (no arguments) shows as map[].
std::string agentArgs(const nlohmann::json& args);

}  // namespace tovra::cmd
