// Text from outside (a server, a repository) made safe to show on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace tovra::format {

// Which controls SafeText leaves as they are.
enum class Keep {
  Tabs,             // one-line values: names, fields, table cells
  Nothing,          // what must read exactly as it will run: even a tab shows
  TabsAndNewlines,  // texts of several lines: messages, results
};

// s with C0 controls, DEL, C1 controls and the bidirectional controls
// U+202A..U+202E, U+2066..U+2069 written as \t, \n, \r or \uXXXX (except the
// controls keep names), so that none can fake lines, drive the terminal or
// reorder text. Bytes that are not UTF-8 pass unchanged.
std::string SafeText(std::string_view s, Keep keep = Keep::Tabs);

}  // namespace tovra::format
