#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ui/catalog.h"

namespace tovra::ui {
namespace {

// Every key the commands look up. A key missing here or in the catalog prints
// as the bare key to the user.
constexpr std::string_view kKeys[] = {
    "error", "warn", "cause", "warn.plaintext", "noconfig", "noworkspace", "aborted",
    "phase", "owner", "expires",
    "login.open", "login.where", "login.paste", "login.setupNote", "login.again",
    "login.waiting", "login.done", "login.saved",
    "up.creating", "up.waiting", "up.ready", "up.preview", "up.header", "up.services",
    "up.copy", "up.shared", "up.portforward", "up.profiles", "up.problem",
    "down.deleted", "down.confirm", "sync.updated", "extend.done",
    "list.none", "list.name", "list.workspace", "list.app", "list.phase", "list.preview",
    "config.server", "config.signedIn", "config.user", "config.workspace",
    "config.application", "config.caFile", "config.file", "config.yes", "config.no",
    "config.unknownKey", "config.unreadable",
    "terminal.connect", "terminal.audited", "terminal.closed",
    "agent.wants", "agent.confirm", "agent.declined",
    "env.secret", "secret.saved", "scan.kind", "scan.entrypoint", "scan.services",
    "scan.shared", "scan.questions", "scan.nothing", "app.none", "app.full", "app.shared",
    "app.default", "registry.none", "registry.default", "registry.result",
    "registry.failed", "registry.anonymous",
    "logs.noPods", "logs.col.pod", "logs.col.container", "logs.col.state",
    "logs.col.restarts", "logs.col.lastStop", "logs.hint",
    "init.exists", "init.wrote", "init.next", "init.skipped", "init.skippedFolder",
    "init.migrate", "init.compose", "init.composeBuilt", "init.composeNoPorts",
    "init.builtNoPorts", "init.chart", "init.nextValidate", "init.secrets", "init.outside", "init.link",
    "validate.badEnv", "validate.noFolder", "validate.failed", "validate.mode",
    "validate.definitions", "validate.services", "validate.built", "validate.uses",
    "validate.env", "validate.ok", "validate.profiles", "validate.skipped",
    "validate.error", "validate.warning",
};

const CatalogRow* Find(std::string_view key) {
  for (const CatalogRow& row : CatalogRows()) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

// The conversions of a printf format, in order ("%%" is text).
std::vector<std::string> PrintfVerbs(std::string_view format) {
  std::vector<std::string> verbs;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < format.size() &&
           std::string_view("-+# 0123456789.*").find(format[end]) != std::string_view::npos) {
      ++end;
    }
    if (end < format.size()) ++end;  // the verb letter
    verbs.emplace_back(format.substr(i, end - i));
    i = end - 1;
  }
  return verbs;
}

// Whether text holds a letter of the Arabic block (U+0600..U+06FF, whose UTF-8
// lead bytes are 0xD8..0xDB).
bool HasArabicLetter(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0xD8 && byte <= 0xDB) return true;
  }
  return false;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::string_view LeadingSpace(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && IsSpace(text[n])) ++n;
  return text.substr(0, n);
}

std::string_view TrailingSpace(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && IsSpace(text[text.size() - 1 - n])) ++n;
  return text.substr(text.size() - n);
}

TEST(CatalogRowsTest, KeysAreUniqueDottedAsciiWords) {
  std::set<std::string_view> seen;
  for (const CatalogRow& row : CatalogRows()) {
    SCOPED_TRACE(std::string(row.key));
    EXPECT_TRUE(seen.insert(row.key).second) << "duplicate key";
    ASSERT_FALSE(row.key.empty());
    EXPECT_NE(row.key.front(), '.');
    EXPECT_NE(row.key.back(), '.');
    for (char c : row.key) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.';
      EXPECT_TRUE(ok) << "unexpected character '" << c << "'";
    }
  }
}

TEST(CatalogRowsTest, HoldsEveryKeyTheCommandsUseAndNoOther) {
  for (std::string_view key : kKeys) {
    EXPECT_NE(Find(key), nullptr) << "missing key " << key;
  }
  EXPECT_EQ(CatalogRows().size(), std::size(kKeys));
}

TEST(CatalogRowsTest, NoTextIsEmpty) {
  for (const CatalogRow& row : CatalogRows()) {
    SCOPED_TRACE(std::string(row.key));
    EXPECT_FALSE(row.en.empty());
    EXPECT_FALSE(row.ar.empty());
  }
}

TEST(CatalogRowsTest, ArabicKeepsThePrintfVerbsInOrder) {
  // Guards the helper: a verb finder that finds nothing would pass every row.
  ASSERT_EQ(PrintfVerbs("Delete environment %s? [y/N] "), std::vector<std::string>{"%s"});
  ASSERT_EQ(PrintfVerbs("100%% %-8s %q%d"), (std::vector<std::string>{"%-8s", "%q", "%d"}));

  for (const CatalogRow& row : CatalogRows()) {
    SCOPED_TRACE(std::string(row.key));
    EXPECT_EQ(PrintfVerbs(row.ar), PrintfVerbs(row.en));
  }
}

TEST(CatalogRowsTest, ArabicKeepsTheShapeTheLayoutsRelyOn) {
  for (const CatalogRow& row : CatalogRows()) {
    SCOPED_TRACE(std::string(row.key));
    // Prompts end in a space and cause lines begin with two.
    EXPECT_EQ(LeadingSpace(row.ar), LeadingSpace(row.en));
    EXPECT_EQ(TrailingSpace(row.ar), TrailingSpace(row.en));
    // A text ending in a colon introduces the argument printed after it.
    if (!row.en.empty() && row.en.back() == ':') {
      EXPECT_EQ(row.ar.back(), ':');
    }
  }
}

TEST(CatalogRowsTest, ArabicTextsAreArabic) {
  for (const CatalogRow& row : CatalogRows()) {
    SCOPED_TRACE(std::string(row.key));
    if (row.key == "cause") continue;  // the same symbol in both languages
    EXPECT_TRUE(HasArabicLetter(row.ar)) << row.ar;
    // The name is written توفرا in running text and tovra in command lines.
    EXPECT_EQ(row.ar.find("Tovra"), std::string_view::npos) << row.ar;
  }
}

TEST(CatalogRowsTest, TextsThatBehaviourRestsOnAreExact) {
  struct Case {
    std::string_view key;
    std::string_view en;
    std::string_view ar;
  };
  const Case cases[] = {
      {"down.confirm", "Delete environment %s? [y/N] ", "هل تريد حذف البيئة %s؟ [نعم/لا] "},
      {"agent.confirm", "Run it? [y/N]", "هل تريد تنفيذه؟ [نعم/لا]"},
      {"cause", "  -", "  -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key));
    const CatalogRow* row = Find(c.key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->en, c.en);
    EXPECT_EQ(row->ar, c.ar);
  }
}

}  // namespace
}  // namespace tovra::ui
