// The rules on names that a draft of the folder must keep as well: what a
// variable may be called, and which names hold credentials.
#pragma once

#include <string_view>

namespace tovra::spec {

// Letters, digits and underscores, not beginning with a digit.
bool isVariableName(std::string_view s);
// A name that looks like a credential (API_KEY, DB_PASSWORD, GITHUB_TOKEN).
bool looksLikeCredential(std::string_view name);

}  // namespace tovra::spec
