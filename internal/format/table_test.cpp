#include "internal/format/table.h"

#include <gtest/gtest.h>

namespace tovra::format {
namespace {

#define LRI "\u2066"
#define PDI "\u2069"

std::string render(std::initializer_list<std::string_view> rows) {
  TableWriter t;
  for (std::string_view row : rows) t.AddRow(row);
  return t.Render();
}

TEST(TableWriterTest, Tables) {
  struct Case {
    const char* name;
    std::initializer_list<std::string_view> rows;
    std::string_view want;
  };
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

// Pod names of at most five characters count seven with their isolates, so
// the first column is nine wide whatever the script.
TEST(TableWriterTest, PodTableWithIsolates) {
  TableWriter t;
  t.AddRow("POD\tCONTAINER\tSTATE\tRESTARTS\tLAST STOP");
  t.AddRow(LRI "api-1" PDI "\t" LRI "web" PDI "\trunning\t0\t");
  t.AddRow(LRI "db" PDI "\t" LRI "migrate (init)" PDI "\tterminated\t2\texit 2");
  t.AddRow(LRI "مرحبا" PDI "\t" LRI "نعم" PDI "\tCrashLoopBackOff\t12\tError exit 1");
  EXPECT_EQ(t.Render(),
            "POD      CONTAINER         STATE             RESTARTS  LAST STOP\n"
            LRI "api-1" PDI "  " LRI "web" PDI "             running           0         \n"
            LRI "db" PDI "     " LRI "migrate (init)" PDI "  terminated        2         exit 2\n"
            LRI "مرحبا" PDI "  " LRI "نعم" PDI "             CrashLoopBackOff  12        Error exit 1\n");
}

// Counting what a terminal shows: marks none, wide characters two, so the
// columns line up on screen whatever the names hold.
TEST(TableWriterTest, DisplayWidthsLineUpOnScreen) {
  TableWriter t(TableWriter::Width::Display);
  t.AddRow("POD\tSTATE");
  t.AddRow(LRI "api" PDI "\trunning");
  t.AddRow(LRI "数据库" PDI "\tok");
  t.AddRow(LRI "مرحبا" PDI "\tok");
  t.AddRow("e\u0301x\tok");
  EXPECT_EQ(t.Render(),
            "POD     STATE\n"
            LRI "api" PDI "     running\n"
            LRI "数据库" PDI "  ok\n"
            LRI "مرحبا" PDI "   ok\n"
            "e\u0301x      ok\n");
}

TEST(TableWriterTest, CellsOneByOneMatchTabSeparatedRows) {
  TableWriter cells;
  cells.AddCells({"a", "bb", "c"});
  cells.AddCells({"dddd", "", "f"});
  cells.AddCells({});
  EXPECT_EQ(cells.Render(), render({"a\tbb\tc", "dddd\t\tf", ""}));
}

TEST(TableWriterTest, ClearStartsAfresh) {
  TableWriter t;
  t.AddRow("a very long first cell\tx");
  t.Clear();
  EXPECT_TRUE(t.empty());
  t.AddRow("a\tx");
  EXPECT_EQ(t.Render(), "a  x\n");
}

TEST(TableWriterTest, RenderToAppends) {
  TableWriter t;
  t.AddRow("a\tb");
  std::string out = "head\n";
  t.RenderTo(out);
  EXPECT_EQ(out, "head\na  b\n");
}

}  // namespace
}  // namespace tovra::format
