/*
 * Checks TableWriter by comparing whole rendered tables, spaces included. Most tests add rows and
 * call Render; one sends the same rows through Measure and WriteRow and expects equal output. The
 * helpers cells and render turn tab-separated strings into rows, so a table in a case reads much
 * like its result.
 */
#include "internal/format/table.h"

#include <gtest/gtest.h>

namespace tovra::format {
namespace {

// Macros rather than constants, so that they join the string literals beside them.
#define LRI "\u2066"
#define PDI "\u2069"

// Each row written as tab-separated cells, for short tables in tests.
std::vector<std::string> cells(std::string_view row) {
  std::vector<std::string> out;
  for (;;) {
    auto tab = row.find('\t');
    out.emplace_back(row.substr(0, tab));
    // The rest after the last tab is always a cell, even when empty: "\t\t" gives three empty
    // cells and "" gives one.
    if (tab == std::string_view::npos) return out;
    row.remove_prefix(tab + 1);
  }
}

std::string render(std::initializer_list<std::string_view> rows) {
  TableWriter t;
  for (std::string_view row : rows) t.AddCells(cells(row));
  return t.Render();
}

TEST(TableWriterTest, Tables) {
  struct Case {
    const char* name;
    std::initializer_list<std::string_view> rows;
    std::string_view want;
  };
  // In the first full table "worker-long" is 11 wide, so column one takes 13 and "api" gets 10
  // spaces; "running" makes column two 9. An empty cell that is not the last still takes the two
  // columns of padding.
  const Case cases[] = {
      {"no rows", {}, ""},
      {"one cell", {"alone"}, "alone\n"},
      {"columns as wide as the widest cell plus two",
       {"NAME\tSTATE\tAGE", "api\trunning\t5m", "worker-long\tok\t1h"},
       "NAME         STATE    AGE\n"
       "api          running  5m\n"
       "worker-long  ok       1h\n"},
      {"empty last cell still pads the column before it",
       {"A\tB\tC", "a\tbbb\t", "a\tb\tc"},
       "A  B    C\n"
       "a  bbb  \n"
       "a  b    c\n"},
      {"empty cells in the middle",
       {"A\t\tC", "\t\t"},
       "A    C\n"
       "     \n"},
      {"a shorter row neither widens nor is padded",
       {"A\tB\tC", "a much longer note", "a\tb\tc", "x\ty"},
       "A  B  C\n"
       "a much longer note\n"
       "a  b  c\n"
       "x  y\n"},
      {"a longer row adds columns",
       {"A\tB", "a\tbb\tccc\td"},
       "A  B\n"
       "a  bb  ccc  d\n"},
      {"wide last column does not widen anything",
       {"k\tv", "key\ta value much longer than the header"},
       "k    v\n"
       "key  a value much longer than the header\n"},
      {"invalid bytes count one each",
       {"\xFF\xFE\tx", "abc\ty"},
       "\xFF\xFE   x\n"
       "abc  y\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(c.rows), c.want);
  }
}

// Counting what a terminal shows: marks none, wide characters two, so the
// columns line up on screen whatever the names hold.
TEST(TableWriterTest, DisplayWidthsLineUpOnScreen) {
  TableWriter t;
  t.AddCells({"POD", "STATE"});
  t.AddCells({LRI "api" PDI, "running"});
  t.AddCells({LRI "数据库" PDI, "ok"});
  t.AddCells({LRI "مرحبا" PDI, "ok"});
  t.AddCells({"e\u0301x", "ok"});
  EXPECT_EQ(t.Render(),
            "POD     STATE\n"
            LRI "api" PDI "     running\n"
            LRI "数据库" PDI "  ok\n"
            LRI "مرحبا" PDI "   ok\n"
            "e\u0301x      ok\n");
}

// A cell past the cap is written whole and pads nothing else, so the output
// grows with the input, not with the input times the rows.
TEST(TableWriterTest, ACellPastTheCapWidensNothing) {
  std::string name(60, 'n');
  // Least width 6 for the first column only, cap 10 for all. "abcdefgh" plus padding is exactly 10
  // and sets the column, while the name of 60 is cut to the same 10 in the reckoning and gets just
  // two spaces.
  TableWriter t({6}, 10);
  t.AddCells({"NAME", "STATE", "AGE"});
  t.AddCells({name, "ok", "1h"});
  t.AddCells({"abcdefgh", "running", "2h"});
  t.AddCells({"a", "b", "c"});
  EXPECT_EQ(t.Render(),
            "NAME      STATE    AGE\n" +
            name + "  ok       1h\n"
            "abcdefgh  running  2h\n"
            "a         b        c\n");
  TableWriter least({8, 8});
  least.AddCells({"a", "b", "c"});
  EXPECT_EQ(least.Render(), "a       b       c\n") << "never narrower than the layout's widths";
}

TEST(TableWriterTest, MeasuredRowsWrittenOneByOneMatchTheCollectedTable) {
  const std::vector<std::vector<std::string>> rows = {{"a", "bb", "c"}, {"dddd", "", "f"}, {"\u65e5\u672c", "x", ""}};
  // The least width of 3 changes nothing here, since "dddd" already makes the first column 6 wide;
  // the two tables can therefore be equal.
  TableWriter collected, streamed({3});
  for (const auto& row : rows) {
    collected.AddCells(row);
    streamed.Measure(row);
  }
  std::string out;
  // A second pass is needed: the widest first cell is not in the first row.
  for (const auto& row : rows) streamed.WriteRow(out, row);
  EXPECT_EQ(out, collected.Render());
}

TEST(TableWriterTest, ClearStartsAfresh) {
  TableWriter t;
  t.AddCells({"a very long first cell", "x"});
  // If the old width survived, the new "a" would be padded to 24 columns instead of 3.
  t.Clear();
  EXPECT_TRUE(t.empty());
  t.AddCells({"a", "x"});
  EXPECT_EQ(t.Render(), "a  x\n");
}

TEST(TableWriterTest, RenderToAppends) {
  TableWriter t;
  t.AddCells({"a", "b"});
  std::string out = "head\n";
  t.RenderTo(out);
  EXPECT_EQ(out, "head\na  b\n");
}

}  // namespace
}  // namespace tovra::format
