// Text from outside (a server, a repository) made safe to show on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace tovra::format {

// s with C0 controls other than tab, DEL, C1 controls and the bidirectional
// controls U+202A..U+202E, U+2066..U+2069 written as \n, \r or \uXXXX, so
// that none can fake lines, drive the terminal or reorder text.
std::string SafeText(std::string_view s);

}  // namespace tovra::format
