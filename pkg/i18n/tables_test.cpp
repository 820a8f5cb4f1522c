/*
 * Checks the message tables as data, row by row, for what the compiler cannot see: unique codes,
 * equal placeholders in both languages, the right script in each text, and Arabic that keeps
 * left-to-right values in order once rendered. BothTables feeds these loops, and Placeholders
 * reads the names from a text, so its own behaviour is checked before the tables are compared with
 * it. A last test ties the counted parameters back to the messages they belong to.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/testutil/core/bidi.h"
#include "pkg/i18n/i18n.h"

namespace tovra::i18n {
namespace {

// Pairs a table with the name that failure messages show. rows is a view, so copying a Table
// copies no messages.
struct Table {
  std::string_view name;
  std::span<const CodeRow> rows;
};

std::vector<Table> BothTables() {
  return {{"api", APIMessages()}, {"admission", AdmissionMessages()}};
}

// Plain ASCII ranges do not depend on the locale and are well defined for the negative char values
// that UTF-8 bytes can have, which isalnum is not.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_';
}

// The {name} placeholders of a message; nothing when a brace stands outside a
// well-formed placeholder, since rendering would then cut out ordinary text.
std::optional<std::set<std::string>> Placeholders(std::string_view text) {
  // A set, so a name used twice in one language and once in the other still compares equal, and
  // word order may differ between the two.
  std::set<std::string> names;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The closing brace of a good placeholder is skipped below, so one met here has no opening
    // brace.
    if (text[i] == '}') return std::nullopt;
    if (text[i] != '{') continue;
    std::size_t end = i + 1;
    while (end < text.size() && IsNameChar(text[end])) ++end;
    // Refuses "{}", a name that runs to the end as in "{b", and one stopped by another character
    // as in "{b c}". The size test must come before text[end] is read.
    if (end == i + 1 || end == text.size() || text[end] != '}') return std::nullopt;
    names.emplace(text.substr(i + 1, end - i - 1));
    // Stops on the closing brace, and the loop's ++i steps past it. In "({field}{detail})" the
    // first name ends at index 7, so the search goes on at 8, the next opening brace.
    i = end;
  }
  return names;
}

// Whether text holds a letter of the Arabic block (U+0600..U+06FF, whose UTF-8
// lead bytes are 0xD8..0xDB).
bool HasArabicLetter(std::string_view text) {
  for (char c : text) {
    // char may be signed, and the bytes of Arabic text would then be negative and never reach
    // 0xD8. The isolates U+2066 and U+2069 start with 0xE2, so they do not count as Arabic
    // letters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0xD8 && byte <= 0xDB) return true;
  }
  return false;
}

// Exact counts make a row lost in an edit fail here; a row added on purpose needs its count
// raised.
TEST(MessageTablesTest, HoldEveryCodeOfTheServerAndTheCluster) {
  EXPECT_EQ(APIMessages().size(), 38u);
  EXPECT_EQ(AdmissionMessages().size(), 17u);
}

TEST(MessageTablesTest, CodesAreUniqueWithinAndAcrossTables) {
  std::map<std::string_view, std::string_view> owner;  // code -> table
  for (const Table& table : BothTables()) {
    for (const CodeRow& row : table.rows) {
      SCOPED_TRACE(std::string(table.name) + " " + std::string(row.code));
      EXPECT_TRUE(row.code.starts_with("tovra."));
      // emplace leaves an existing entry as it is, so on a duplicate the iterator names the table
      // that had the code first, which may be the same table.
      const auto [it, inserted] = owner.emplace(row.code, table.name);
      EXPECT_TRUE(inserted) << "already in the " << it->second << " table";
    }
  }
}

TEST(MessageTablesTest, ArabicCarriesTheSamePlaceholders) {
  // Guards the helper: the sets it finds, and the texts it refuses.
  ASSERT_EQ(Placeholders("invalid ({field}{detail})."),
            (std::set<std::string>{"field", "detail"}));
  ASSERT_EQ(Placeholders("no placeholder"), std::set<std::string>{});
  ASSERT_EQ(Placeholders("a } b"), std::nullopt);
  ASSERT_EQ(Placeholders("a {b c}"), std::nullopt);
  ASSERT_EQ(Placeholders("a {b"), std::nullopt);

  for (const Table& table : BothTables()) {
    for (const CodeRow& row : table.rows) {
      SCOPED_TRACE(std::string(row.code));
      const auto en = Placeholders(row.message.EN);
      const auto ar = Placeholders(row.message.AR);
      // Without this stop the comparison below would read an empty optional. ASSERT leaves the
      // whole test, so rows after a malformed one are not compared in that run.
      ASSERT_TRUE(en.has_value()) << "stray brace in " << row.message.EN;
      ASSERT_TRUE(ar.has_value()) << "stray brace in " << row.message.AR;
      EXPECT_EQ(*ar, *en);
    }
  }
}

TEST(MessageTablesTest, TextsAreWrittenInBothLanguages) {
  for (const Table& table : BothTables()) {
    for (const CodeRow& row : table.rows) {
      SCOPED_TRACE(std::string(row.code));
      EXPECT_FALSE(row.message.EN.empty());
      EXPECT_FALSE(HasArabicLetter(row.message.EN)) << row.message.EN;
      EXPECT_TRUE(HasArabicLetter(row.message.AR)) << row.message.AR;
      // The name is written توفرا in running Arabic text.
      EXPECT_EQ(row.message.AR.find("Tovra"), std::string_view::npos) << row.message.AR;
    }
  }
}

// The server fills placeholders with names, fields, durations and paths:
// left-to-right values that an Arabic sentence breaks apart unless its text
// holds them between isolates.
TEST(MessageTablesTest, ArabicKeepsLeftToRightValuesWhole) {
  for (const Table& table : BothTables()) {
    for (const CodeRow& row : table.rows) {
      SCOPED_TRACE(std::string(row.code));
      const auto names = Placeholders(row.message.EN);
      ASSERT_TRUE(names.has_value());
      // A path and a flag begin with characters that have no direction of their own, so without
      // isolates an Arabic sentence would pull them to the wrong side. "12" is the sample that can
      // pass as a count.
      for (std::string_view sample : {"/home/dev/shop/tovra", "--force", "12"}) {
        Params params;
        for (const std::string& name : *names) params[name] = std::string(sample);
        // The second, empty set renders the same sentence with nothing filled in, so its order is
        // checked with the placeholders cut out too.
        for (const Params& given : {params, Params{}}) {
          const std::string text = Render("ar", row.code, given);
          const auto split = testutil::MisorderedWords(text);
          EXPECT_TRUE(split.empty()) << text << "\n" << testutil::Describe(split);
        }
      }
    }
  }
}

TEST(MessageTablesTest, CountedParametersBelongToTheirCode) {
  for (const CountedParam& row : CountedParams()) {
    SCOPED_TRACE(std::string(row.code) + " " + std::string(row.param));
    const CodeRow* found = nullptr;
    for (const Table& table : BothTables()) {
      for (const CodeRow& r : table.rows) {
        // The pointer outlives the temporary vector of tables, because the rows themselves live in
        // constant arrays.
        if (r.code == row.code) found = &r;
      }
    }
    ASSERT_NE(found, nullptr);
    const std::string placeholder = "{" + std::string(row.param) + "}";
    EXPECT_NE(found->message.EN.find(placeholder), std::string_view::npos);
    EXPECT_NE(found->message.AR.find(placeholder), std::string_view::npos);
    // other is required because unset forms fall back to it; one, two and the rest may stay empty.
    EXPECT_FALSE(row.text.en.other.empty() || row.text.ar.other.empty() || row.unknown.EN.empty() ||
                 row.unknown.AR.empty());
  }
}

}  // namespace
}  // namespace tovra::i18n
