// Text from outside (a server, a repository) made safe to show on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace tovra::format {

// Which controls SafeText leaves as they are.
enum class Keep {
  Nothing,          // values: names, fields, table cells; a tab could forge a cell
  Tabs,             // one-line texts whose tabs only space them out
  TabsAndNewlines,  // texts of several lines: messages, results
};

// s with C0 controls, DEL, C1 controls, the bidirectional controls U+200E,
// U+200F, U+202A..U+202E, U+2066..U+2069 and the separators U+2028, U+2029
// written as \t, \n, \r or \uXXXX (except the controls keep names), so that
// none can fake lines, drive the terminal or reorder text. A CI runner's
// command syntax is broken the same way: the first ":" of a "::" that begins s
// (or a kept line of it) after white space, and the first "#" of every "##[",
// are written \u003a and \u0023, since s may begin a line of a CI log. Bytes
// that are not UTF-8 pass unchanged.
std::string SafeText(std::string_view s, Keep keep = Keep::Nothing);

}  // namespace tovra::format
