#include "internal/format/suggest.h"

#include <gtest/gtest.h>

namespace tovra::format {
namespace {

TEST(EditDistance, CountsEditsUpToTheLimit) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t limit, want;
  } cases[] = {
      {"", "", 2, 0},          {"abc", "abc", 2, 0},     {"abc", "abd", 2, 1},  {"abc", "ab", 2, 1},
      {"ab", "abc", 2, 1},     {"mdoe", "mode", 2, 2},   {"kitten", "sitting", 5, 3},
      {"kitten", "sitting", 2, 3},  // past the limit: limit + 1
      {"a", "abcdef", 2, 3},   {"abcdef", "uvwxyz", 2, 3}, {"", "abc", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(EditDistance(c.a, c.b, c.limit), c.want);
  }
}

TEST(Closest, TheNearestKnownWordLetterCaseAside) {
  const std::vector<std::string_view> known{"version", "services", "mode", "node"};
  struct Case {
    const char* typed;
    const char* want;
  } cases[] = {
      {"service", "services"}, {"Version", "version"}, {"mdoe", "mode"},
      {"nod", "node"},          // nearer than mode
      {"modes", "mode"},        // mode and node tie at one and two: the nearer
      {"xode", "mode"},         // a tie: the earlier
      {"entirely", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(Closest(c.typed, known), c.want);
  }
}

TEST(Suggestions, NearWordsAndLongerOnesThatBeginWithWhatWasTyped) {
  const std::vector<std::string> known{"status", "sync", "secret", "down", "up", "ls"};
  struct Case {
    const char* typed;
    std::vector<std::string> want;
  } cases[] = {
      {"stats", {"status"}},
      {"us", {"up", "ls"}},  // in the order given
      {"se", {"secret", "up", "ls"}},  // secret begins with it; two-byte words are near any two bytes
      {"snyc", {"sync"}},
      {"d", {"up", "ls"}},  // one byte begins nothing: down, three edits away, is left out
      {"xyzzy", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(Suggestions(c.typed, known), c.want);
  }
}

}  // namespace
}  // namespace tovra::format
