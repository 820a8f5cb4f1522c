#include "internal/format/safe.h"

#include <gtest/gtest.h>

namespace tovra::format {
namespace {

TEST(SafeTextTest, EscapesWhatCanDriveATerminal) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain kept, a tab shown", "a\tb ü مرحبا", "a\\tb ü مرحبا"},
      {"line ends", "a\r\nb", "a\\r\\nb"},
      {"escape sequence", "\x1b]0;title\x07", "\\u001b]0;title\\u0007"},
      {"DEL", "a\x7f", "a\\u007f"},
      {"C1 control", "a\xc2\x9b" "2J", "a\\u009b2J"},
      {"bidi override and isolates", "\u202e\u2066x\u2069", "\\u202e\\u2066x\\u2069"},
      {"invalid bytes kept", "\xff\xfe", "\xff\xfe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SafeText(c.in), c.want);
  }
}

TEST(SafeTextTest, KeepChoosesWhichControlsStay) {
  struct Case {
    const char* name;
    Keep keep;
    std::string want;
  };
  const std::string in = "a\tb\r\nc\x1b[2K";
  const Case cases[] = {
      {"one line keeps tabs", Keep::Tabs, "a\tb\\r\\nc\\u001b[2K"},
      {"exact shows every control", Keep::Nothing, "a\\tb\\r\\nc\\u001b[2K"},
      {"several lines keep line feeds", Keep::TabsAndNewlines, "a\tb\\r\nc\\u001b[2K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SafeText(in, c.keep), c.want);
  }
}

}  // namespace
}  // namespace tovra::format
