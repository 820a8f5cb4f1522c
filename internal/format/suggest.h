// "Did you mean": which known words a mistyped one may have meant. The
// command line and the YAML reader both suggest by these rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::format {

// How many single-byte edits a suggestion may be away from what was typed.
inline constexpr std::size_t kSuggestEdits = 2;

// Levenshtein distance of a and b in bytes, or limit + 1 as soon as it must
// be more than limit.
std::size_t EditDistance(std::string_view a, std::string_view b, std::size_t limit);

// The known word nearest to typed within kSuggestEdits, letter case aside;
// the earlier of equally near ones; empty when none is that near.
std::string_view Closest(std::string_view typed, const std::vector<std::string_view>& known);

// Every known word within kSuggestEdits of typed, or that begins with typed
// when typed has two bytes or more, in the order given.
std::vector<std::string> Suggestions(std::string_view typed, const std::vector<std::string>& known);

}  // namespace tovra::format
