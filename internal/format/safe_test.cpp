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
      {"plain and tab kept", "a\tb ü مرحبا", "a\tb ü مرحبا"},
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

}  // namespace
}  // namespace tovra::format
