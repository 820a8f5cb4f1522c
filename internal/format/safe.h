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

// s with C0 controls, DEL, C1 controls and the bidirectional controls
// U+202A..U+202E, U+2066..U+2069 written as \t, \n, \r or \uXXXX (except the
// controls keep names), so that none can fake lines, drive the terminal or
// reorder text. Bytes that are not UTF-8 pass unchanged.
std::string SafeText(std::string_view s, Keep keep = Keep::Nothing);

}  // namespace tovra::format
