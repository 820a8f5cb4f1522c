/*
 * Feeds SafeText tables of inputs and compares the whole output byte for byte. The first test
 * takes the default Keep::Nothing, the second runs one input under each Keep, and the third covers
 * the command syntax of a CI runner. The cases share no state, and SCOPED_TRACE puts the name of a
 * failing one in its message.
 */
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
  // The C1 literal is split before 2J because a \x escape takes every hex digit that follows and
  // would swallow the 2. U+200B is a near miss: its bytes E2 80 8B differ from those of the
  // escaped U+200E only in the last.
  const Case cases[] = {
      {"plain kept, a tab shown", "a\tb ü مرحبا", "a\\tb ü مرحبا"},
      {"line ends", "a\r\nb", "a\\r\\nb"},
      {"escape sequence", "\x1b]0;title\x07", "\\u001b]0;title\\u0007"},
      {"DEL", "a\x7f", "a\\u007f"},
      {"C1 control", "a\xc2\x9b" "2J", "a\\u009b2J"},
      {"bidi override and isolates", "\u202e\u2066x\u2069", "\\u202e\\u2066x\\u2069"},
      {"invalid bytes kept", "\xff\xfe", "\xff\xfe"},
      {"marks and separators", "a\u200eb\u200fc\u2028d\u2029e", "a\\u200eb\\u200fc\\u2028d\\u2029e"},
      {"zero width space is printable enough", "a\u200bb", "a\u200bb"},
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
  // The CR and the ESC are escaped under every Keep, so only the tab and the line feed tell the
  // three results apart.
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

TEST(SafeTextTest, BreaksTheCommandsOfACiRunner) {
  struct Case {
    const char* name;
    std::string in;
    Keep keep;
    std::string want;
  };
  // In "###[c" the first # passes, since the three bytes from it are "###"; the match begins at
  // the second.
  const Case cases[] = {
      {"command at the start", "::add-mask::preview", Keep::Tabs, "\\u003a:add-mask::preview"},
      {"after spaces and a tab", " \t::stop-commands::x", Keep::Tabs, " \t\\u003a:stop-commands::x"},
      {"after Unicode spaces the runner trims", "\u00a0\u3000\u2003\ufeff::error::x", Keep::Tabs,
       "\u00a0\u3000\u2003\ufeff\\u003a:error::x"},
      {"inside a text stays", "a::b [::1]:80", Keep::Tabs, "a::b [::1]:80"},
      {"one colon stays", ":8080", Keep::Tabs, ":8080"},
      {"after an escaped control the line has begun", "\r::x", Keep::Tabs, "\\r::x"},
      {"every kept line", "a\n  ::warning::x\n::y", Keep::TabsAndNewlines, "a\n  \\u003a:warning::x\n\\u003a:y"},
      {"an escaped line end does not begin a line", "a\n::x", Keep::Tabs, "a\\n::x"},
      {"older form anywhere", "x ##[set-output name=a;]b ###[c", Keep::Tabs, "x \\u0023#[set-output name=a;]b #\\u0023#[c"},
      {"hash without bracket stays", "## heading #[", Keep::Tabs, "## heading #["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = SafeText(c.in, c.keep);
    EXPECT_EQ(got, c.want);
    // An escaped # leaves only "#[" behind it, so no result may still hold the full marker.
    EXPECT_EQ(got.find("##["), std::string::npos);
  }
}

}  // namespace
}  // namespace tovra::format
