#include "pkg/i18n/fill.h"

#include <gtest/gtest.h>

namespace tovra::i18n {
namespace {

TEST(FillTest, FillsPlaceholdersOnceAndLeavesOtherBracesAlone) {
  constexpr std::string_view kFormat = "{count} more findings were left out after the first {limit}";
  // A value that looks like a placeholder is not filled again.
  EXPECT_EQ(Fill(kFormat, {{"count", "{limit}"}, {"limit", "10"}}),
            "{limit} more findings were left out after the first 10");
  // A placeholder without a value stays as written.
  EXPECT_EQ(Fill(kFormat, {{"count", "3"}}), "3 more findings were left out after the first {limit}");
  EXPECT_EQ(Fill("write {{ .Secret.NAME }} or {{ .Secret.{name} }}", {{"name", "KEY"}}),
            "write {{ .Secret.NAME }} or {{ .Secret.KEY }}");
  EXPECT_EQ(Placeholders("write {{ .Secret.NAME }} for {name}, {name} and {other}"),
            (std::vector<std::string>{"name", "other"}));
  std::string quoted = Fill(kFormat, {{"count", "3"}, {"limit", "7"}},
                            [](std::string_view v) { return "<" + std::string(v) + ">"; });
  EXPECT_EQ(quoted, "<3> more findings were left out after the first <7>");
}

// Inside an isolate of the format, a value goes in without the quoter's own
// isolate, so that what a user copies holds no mark.
TEST(FillTest, NoIsolateInsideAnIsolateOfTheFormat) {
  const auto isolated = [](std::string_view v) { return "\u2066" + std::string(v) + "\u2069"; };
  EXPECT_EQ(Fill("{name} \u2066{name}={{ .Secret.{name} }}\u2069", {{"name", "KEY"}}, isolated),
            "\u2066KEY\u2069 \u2066KEY={{ .Secret.KEY }}\u2069");
}

}  // namespace
}  // namespace tovra::i18n
