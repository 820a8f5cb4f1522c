/*
 * Checks the language choice, the yes words and the exact bytes the printer writes to each stream
 * in English and Arabic. Most printer tests build a Streams, set Lang where it matters, call a
 * method and compare the captured text. Expected Arabic lines take their wording from the catalog
 * where possible, so that these checks rest on order, escaping and isolate marks. Hostile input
 * with control and direction characters shows that escaping happens before isolation.
 */
#include "internal/ui/printer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "internal/sys/env.h"
#include "internal/ui/catalog.h"

namespace tovra::ui {
namespace {

// Each case feeds the flag and a made-up environment to Lang. "a" is a prefix of "ar" but does not
// begin with it, so it decides nothing, and with LANG set to "C" the result is the default "en".
TEST(Lang, TakesTheFirstSourceThatNamesEnglishOrArabic) {
  struct Case {
    const char* name;
    std::string flag;
    std::map<std::string, std::string> env;
    std::string want;
  } cases[] = {
      {"nothing set", "", {}, "en"},
      {"flag ar", "ar", {}, "ar"},
      {"flag wins over an Arabic LANG", "en", {{"LANG", "ar_EG.UTF-8"}}, "en"},
      {"LC_ALL wins over LANG", "", {{"LC_ALL", "en_US.UTF-8"}, {"LANG", "ar_EG.UTF-8"}}, "en"},
      {"another language passes on", "de", {{"LANG", "ar_SA.UTF-8"}}, "ar"},
      {"TOVRA_LANG before LC_ALL", "", {{"TOVRA_LANG", "AR"}, {"LC_ALL", "en_US"}}, "ar"},
      {"upper case", "", {{"LANG", "AR_EG"}}, "ar"},
      {"too short to decide", "a", {{"LANG", "C"}}, "en"},
      {"French only", "", {{"LANG", "fr_FR.UTF-8"}}, "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Lang(c.flag, sys::MapEnv(c.env)), c.want);
  }
}

// Space around the answer and letter case do not count, but the rest must match in full: "yeah",
// "ye s" and the Arabic yes with an exclamation mark are all refused.
TEST(Affirmative, AcceptsOnlyTheYesWords) {
  for (const char* yes : {"y", "Y", "yes", " YES \n", "\u0646", "\u0646\u0639\u0645", "  \u0646\u0639\u0645\r\n"}) {
    SCOPED_TRACE(yes);
    EXPECT_TRUE(Affirmative(yes));
  }
  for (const char* no : {"", "n", "no", "yeah", "\u0646\u0639\u0645!", "ye s", "\u0644\u0627"}) {
    SCOPED_TRACE(no);
    EXPECT_FALSE(Affirmative(no));
  }
}

// T compares the language exactly, so "AR" gives English here, while Lang turns an upper-case
// source into "ar" before a printer sees it.
TEST(T, FallsBackToTheKeyAndPicksArabicOnlyForExactlyAr) {
  EXPECT_EQ(T("ar", "no.such.key"), "no.such.key");
  EXPECT_EQ(T("en", "error"), "Error");
  EXPECT_EQ(T("AR", "error"), "Error");
  EXPECT_EQ(T("", "error"), "Error");
  EXPECT_NE(T("ar", "error"), "Error");
}

// Captures both outputs of one printer. The streams are declared before the printer because it
// keeps pointers to them, and members are built in that order. Lang starts empty, which prints
// English.
struct Streams {
  std::ostringstream out, err;
  Printer printer{out, err};
};

TEST(Printer, LineJoinsWordsAndKeepsEmptyArguments) {
  Streams s;
  s.printer.Lang = "en";
  // The empty second argument still gets its separating space, so the expected line ends in "myapp
  // ".
  s.printer.Line("up.creating", {"myapp", ""});
  s.printer.Line("list.none");
  s.printer.Line("no.such.key", {"x"});
  EXPECT_EQ(s.out.str(), "Creating environment myapp \nNo environments.\nno.such.key x\n");
  EXPECT_EQ(s.err.str(), "");
}

TEST(Printer, WarnLabelsTheLineOnStandardError) {
  Streams s;
  // Lang is left empty on purpose of the default: the label and the message come out in English.
  s.printer.Warn("up.problem", {"services.api: bad"});
  EXPECT_EQ(s.err.str(), "Warning: the tovra folder has a problem: services.api: bad\n");
  EXPECT_EQ(s.out.str(), "");
}

TEST(Printer, KVIsolatesTheValueInArabicOnly) {
  Streams s;
  s.printer.Lang = "en";
  s.printer.KV("config.server", "https://x.example.com");
  s.printer.KV("config.user", "");
  EXPECT_EQ(s.out.str(), "Server: https://x.example.com\nUser: \n");

  Streams a;
  a.printer.Lang = "ar";
  a.printer.KV("config.server", "https://x.example.com");
  // The marks enclose the value alone; the label, the colon and the space stay outside.
  EXPECT_EQ(a.out.str(), std::string(T("ar", "config.server")) + ": \u2066https://x.example.com\u2069\n");
}

TEST(Printer, ErrorWritesOneLinePerCause) {
  Streams s;
  // The first cause has a known code with a parameter and a field. The second has an unknown code,
  // printed as it was sent, and no field, which leaves the empty brackets.
  s.printer.Error("tovra.api.admission", {},
                  {{"spec.ttl", "tovra.env.ttl.invalid", {{"requested", "0s"}}}, {"", "unknown.code", {}}});
  EXPECT_EQ(s.err.str(),
            "Error: The platform rejected the request. See the details.\n"
            "  - TTL 0s must be greater than zero. (spec.ttl)\n"
            "  - unknown.code ()\n");
  EXPECT_EQ(s.out.str(), "");
}

TEST(Printer, ErrorShowsWhatTheServerSentEscaped) {
  Streams s;
  s.printer.Error("tovra.api.forbidden", {{"action", "delete\r\x1b]0;owned\x07"}},
                  {{"spec\u202ex", "unknown\x1b[2J.code", {}}});
  s.printer.Error("tovra.\x1b]52;c;cm0gLXJm\x07", {}, {});
  EXPECT_EQ(s.err.str(),
            "Error: You are not allowed to do this (delete\\r\\u001b]0;owned\\u0007).\n"
            "  - unknown\\u001b[2J.code (spec\\u202ex)\n"
            "Error: tovra.\\u001b]52;c;cm0gLXJm\\u0007\n");
}

TEST(Printer, ArabicErrorsIsolateWhatTheServerSentAfterEscapingIt) {
  Streams s;
  // The marks around the service name come from the catalog's own text, those around the field
  // from Show. The unknown code in the second cause is escaped but gets no marks, since Render
  // adds none.
  s.printer.Lang = "ar";
  // A value that tries to close the isolate early stays inside it, escaped.
  s.printer.Error("tovra.api.admission", {},
                  {{"spec.services[0]", "tovra.env.override.sharedService", {{"service", "api\u2069--force"}}},
                   {"", "unknown\u2066.code", {}}});
  EXPECT_EQ(s.err.str(), std::string(T("ar", "error")) + ": " + i18n::Render("ar", "tovra.api.admission", {}) +
                             "\n"
                             "  - الخدمة \u2066api\\u2069--force\u2069 اعتمادية مشتركة ولا يمكن استبدالها. "
                             "(\u2066spec.services[0]\u2069)\n"
                             "  - unknown\\u2066.code ()\n");
}

TEST(Printer, OwnMessagesKeepTheirDirectionInArabic) {
  Streams s;
  s.printer.Lang = "ar";
  // A message that starts left to right is isolated as a whole in Arabic, which keeps leading
  // signs such as "--" or "/" in place. An Arabic message is returned unchanged.
  EXPECT_EQ(s.printer.Show(OwnSaid("--server is required")), "\u2066--server is required\u2069");
  EXPECT_EQ(s.printer.Show(OwnSaid("/tmp/x: no such file")), "\u2066/tmp/x: no such file\u2069");
  const std::string arabic(T("ar", "noworkspace"));
  EXPECT_EQ(s.printer.Show(OwnSaid(arabic)), arabic);
  // Isolated words ahead of the Arabic do not make it a left-to-right text.
  EXPECT_EQ(s.printer.Show(OwnSaid("\u2066tovra\u2069 مجلد")), "\u2066tovra\u2069 مجلد");
  s.printer.Lang = "en";
  EXPECT_EQ(s.printer.Show(OwnSaid("--server is required")), "--server is required");
}

// Whatever reaches the printer as a value is escaped and, in Arabic only,
// isolated; only the forms named for it pass text through.
TEST(Printer, ValuesAreEscapedAndIsolatedUnlessAskedOtherwise) {
  // Holds a closing isolate mark, a tab, an escape character and a bell, so a form that skips
  // escaping shows up at once.
  const std::string hostile = "api\u2069\t\x1b]0;x\x07";
  const std::string escaped = "api\\u2069\\t\\u001b]0;x\\u0007";
  // One argument with its expected text in both languages. In the last case only the first colon
  // of "::add-mask::x" is escaped, which is enough to stop the line from starting with "::".
  struct Case {
    const char* name;
    Arg arg;
    std::string en, ar;
  } cases[] = {
      {"value", Arg(hostile), escaped, "\u2066" + escaped + "\u2069"},
      {"plain", Plain(hostile), escaped, escaped},
      {"lines keep tabs and line ends", Lines("a\tb\nc\x1b"), "a\tb\nc\\u001b", "a\tb\nc\\u001b"},
      {"remark", Remark("bad\x1b"), "bad\\u001b", "\u2066bad\\u001b\u2069"},
      {"an Arabic remark keeps its direction", Remark("خطأ"), "خطأ", "خطأ"},
      {"own text as it stands", Own("\u2066x\u2069"), "\u2066x\u2069", "\u2066x\u2069"},
      {"a CI runner's command", Arg("::add-mask::x"), "\\u003a:add-mask::x", "\u2066\\u003a:add-mask::x\u2069"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Streams s;
    s.printer.Lang = "en";
    EXPECT_EQ(s.printer.Show(c.arg), c.en);
    s.printer.Lang = "ar";
    EXPECT_EQ(s.printer.Show(c.arg), c.ar);
  }

  // The same rules must hold through the methods that write lines, not just in Show: a tab, a line
  // end and a carriage return inside arguments stay visible escapes, so each call still writes one
  // line.
  Streams s;
  s.printer.Lang = "ar";
  s.printer.Line("down.deleted", {"a\tb"});
  s.printer.KV("config.server", "x\ny");
  s.printer.Warn("up.problem", {Remark("p\r")});
  EXPECT_EQ(s.out.str(), std::string(T("ar", "down.deleted")) + " \u2066a\\tb\u2069\n" +
                             std::string(T("ar", "config.server")) + ": \u2066x\\ny\u2069\n");
  EXPECT_EQ(s.err.str(), std::string(T("ar", "warn")) + ": " + std::string(T("ar", "up.problem")) +
                             " \u2066p\\r\u2069\n");
}

TEST(Printer, FormatFillsThePatternsHoles) {
  Streams s;
  s.printer.Lang = "ar";
  // The three arguments take different forms, so one pattern shows a value isolated, a plain text
  // only escaped and an own text untouched.
  EXPECT_EQ(s.printer.Format("  [{}]  {} {}", {"api", Plain("\x7f"), Own("\u25cf")}),
            "  [\u2066api\u2069]  \\u007f \u25cf");
  // Holes without arguments stay as written; arguments without holes are dropped.
  EXPECT_EQ(s.printer.Format("{} {}", {"a"}), "\u2066a\u2069 {}");
  EXPECT_EQ(s.printer.Format("x", {"a"}), "x");
  s.printer.Print("- {}", {"b"});
  EXPECT_EQ(s.out.str(), "- \u2066b\u2069\n");
}

TEST(Printer, TablesEscapeCellsAndIsolateThemInArabic) {
  for (const char* lang : {"en", "ar"}) {
    SCOPED_TRACE(lang);
    Streams s;
    s.printer.Lang = lang;
    Table table = s.printer.MakeTable();
    table.Add({"a\tb", "x"});
    table.Add({"c", "y"});
    std::string out;
    table.RenderTo(out);
    if (std::string_view(lang) == "en") {
      // The escaped first cell is four characters wide. With a gap of two, the one-character "c"
      // is followed by five spaces.
      EXPECT_EQ(out, "a\\tb  x\nc     y\n");
    } else {
      EXPECT_EQ(out, "\u2068a\\tb\u2069  \u2068x\u2069\n\u2068c\u2069     \u2068y\u2069\n");
    }
  }
}

}  // namespace
}  // namespace tovra::ui
