// Arabic output read on a right-to-left terminal: options, paths and names the
// commands put after or inside an Arabic text must keep their characters in
// order, which only isolates around them guarantee.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "internal/cmd/test_platform.h"
#include "internal/format/utf8.h"
#include "internal/testutil/core/bidi.h"
#include "internal/ui/catalog.h"

namespace tovra::cmd {
namespace {

// Runs commands with "--lang ar" against a throwaway world or a fake server and checks the bytes
// they print. Expected texts are built from the message catalog plus isolate marks placed by hand,
// so a missing or misplaced mark fails the match. Whole outputs then go through a check for words
// the display would put out of order. Table output is instead laid out in screen columns, in two
// line directions, and each cell is compared with its header. Server replies and environment
// variables must be set before the command runs.
constexpr const char* kLRI = "\u2066";
constexpr const char* kPDI = "\u2069";

std::string isolated(const std::string& text) { return kLRI + text + kPDI; }

// The two streams are checked apart, so a mark left open in one cannot affect the other.
void expectWholeWords(const testutil::RunResult& r) {
  for (const std::string& text : {r.out, r.err}) {
    const auto split = testutil::MisorderedWords(text);
    EXPECT_TRUE(split.empty()) << text << "\n" << testutil::Describe(split);
  }
}

TEST(ArabicLines, ArgumentsAndErrorsKeepTheirDirection) {
  struct Case {
    const char* name;
    // Runs the command in a world of its own; what must appear in its output.
    std::function<testutil::RunResult(testutil::World&, std::string& want)> run;
    int status;
  } cases[] = {
      {"validate without a folder",
       [](testutil::World& w, std::string& want) {
         // The folder is given as an absolute path, so the message is expected to show it in full,
         // with "/tovra" inside the same isolate.
         const std::string folder = w.workdir + "/shop";
         want = std::string(ui::T("ar", "validate.noFolder")) + " " + isolated(folder + "/tovra") + "\n";
         return w.run({"validate", folder, "--lang", "ar"});
       },
       1},
      {"validate with a bad environment name",
       [](testutil::World& w, std::string& want) {
         // The quotes belong inside the isolate, next to the value. Only the tail of the message
         // is matched.
         want = isolated("\"--Bad/x\"") + "\n";
         return w.run({"validate", "--env", "--Bad/x", "--lang", "ar"});
       },
       1},
      {"validate counts its errors in the form the number takes",
       [](testutil::World& w, std::string& want) {
         // A main file and nothing to deploy: one error.
         w.dir.write("work/repo/tovra/tovra.yaml", "version: 1\n");
         want = std::string(ui::T("ar", "validate.failed")) + ": " + ui::Count("ar", "validate.errorCount", 1) + "\n";
         return w.run({"validate", "repo", "--lang", "ar"});
       },
       1},
      {"an error that starts with an option",
       [](testutil::World& w, std::string& want) {
         // No isolate is added here: marks this message needs must already be in its catalog text,
         // and expectWholeWords judges the result.
         want = std::string(ui::T("ar", "error")) + ": " + std::string(ui::T("ar", "login.needsServer")) + "\n";
         return w.run({"login", "--lang", "ar"});
       },
       1},
      {"no workspace",
       [](testutil::World& w, std::string& want) {
         // With a token and a server given, the workspace is what is still missing, so that is the
         // error reached.
         w.env["TOVRA_TOKEN"] = "tok";
         w.env["TOVRA_SERVER"] = "https://tovra.example.com";
         want = std::string(ui::T("ar", "noworkspace")) + "\n";
         return w.run({"registry", "list", "--lang", "ar"});
       },
       1},
      {"config set with an unknown key",
       [](testutil::World& w, std::string& want) {
         // The list shares one isolate, commas included, so its items keep their left-to-right
         // order.
         want = isolated("workspace, application, server") + "\n";
         return w.run({"config", "set", "colour", "x", "--lang", "ar"});
       },
       1},
      {"init over an existing main file",
       [](testutil::World& w, std::string& want) {
         w.dir.write("work/repo/tovra/tovra.yaml", "version: 1\n");
         want = std::string(ui::T("ar", "init.exists")) + " " + isolated("repo/tovra/tovra.yaml") + "\n";
         return w.run({"init", "repo", "--lang", "ar"});
       },
       1},
      {"init skipping what exists",
       [](testutil::World& w, std::string& want) {
         w.dir.write("work/repo/api/Dockerfile", "FROM x\nEXPOSE 80\n");
         w.dir.write("work/repo/.env", "A=1\n");
         // Writes the files that the second run must find in place.
         w.run({"init", "repo"});
         // Without this the second run would stop at the existing main file with status 1, as in
         // the case above, and never report a skipped file.
         std::filesystem::remove(w.workdir + "/repo/tovra/tovra.yaml");
         want = std::string(ui::T("ar", "init.skipped")) + " " + isolated("tovra/tovra.env") + "\n";
         return w.run({"init", "repo", "--lang", "ar"});
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::World world;
    std::string want;
    // The case fills want while it runs, since some texts depend on the world's paths; want is
    // empty until this returns.
    const auto r = c.run(world, want);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Both streams are searched together, so a case need not say which one carries its text.
    EXPECT_NE((r.out + r.err).find(want), std::string::npos) << r.out << r.err;
    expectWholeWords(r);
  }
}

TEST(ArabicLines, SignInNamesTheSavedFileIsolated) {
  testutil::FakeServer server;
  testutil::World w;
  server.expect("GET", "/api/v1/me").json(R"({"email":"ana@example.com"})");
  auto r = w.run({"login", "--server", server.url(), "--token", "aaa.bbb.ccc", "--lang", "ar"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole of standard output is compared, so an extra line or mark fails too.
  EXPECT_EQ(r.out, std::string(ui::T("ar", "login.done")) + " " + isolated("ana@example.com") + "\n" +
                       std::string(ui::T("ar", "login.saved")) + " " + isolated(w.home() + "/.tovra/config.json") +
                       "\n");
  expectWholeWords(r);
}

TEST(ArabicLines, ServerMessagesIsolateTheirValuesAndFields) {
  fixture::Platform p;
  p.server.expect("GET", "/api/v1/workspaces/team/registries")
      .status(422)
      .json(R"({"code":"tovra.api.admission","causes":[
        {"field":"spec.services[0].build.path","code":"tovra.env.build.pathEscapes",
         "params":{"path":"../../etc","service":"api"}},
        {"field":"spec.ttl","code":"tovra.env.ttl.exceedsMax","params":{"requested":"96h","max":"72h"}}]})");
  auto r = p.run({"registry", "list", "--lang", "ar"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(isolated("../../etc")), std::string::npos) << r.err;
  // The parentheses stand outside the isolate and only the field name inside it.
  EXPECT_NE(r.err.find("(" + isolated("spec.ttl") + ")"), std::string::npos) << r.err;
  expectWholeWords(r);
}

// The screen columns each cell of a table line takes, counted from the left
// edge for a line laid out left to right and from the right edge (where such
// a terminal starts its lines) for one laid out right to left: cells are what
// stands between U+2068 and its U+2069, as the table writer puts them in
// Arabic. An empty cell takes none ({SIZE_MAX, 0}).
std::vector<std::pair<std::size_t, std::size_t>> cellSpans(const std::string& line, testutil::LineDirection direction) {
  std::vector<std::size_t> columns = testutil::ScreenColumns(line, direction);
  if (direction == testutil::LineDirection::RightToLeft) {
    std::size_t width = 0;
    for (std::size_t c : columns) width = std::max(width, c + 1);
    for (std::size_t& c : columns) c = width - 1 - c;
  }
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  int depth = 0;
  std::size_t rune = 0;
  // i counts bytes and rune counts characters, because columns has an entry per character. The
  // marks count as well: continue still runs ++rune.
  for (std::size_t i = 0; i < line.size(); ++rune) {
    auto decoded = format::DecodeRune(line, i);
    char32_t c = decoded.rune;
    i += decoded.size;
    if (c >= 0x2066 && c <= 0x2068) {
      // Only a U+2068 outside other isolates starts a cell; isolates nested in it, such as one
      // around a path, stay part of that cell. The start value lets min and max work from the
      // first character: columns 4, 5 and 6 give {4, 6}.
      if (depth++ == 0 && c == 0x2068) spans.push_back({SIZE_MAX, 0});
      continue;
    }
    if (c == 0x2069) {
      --depth;
      continue;
    }
    // Padding between cells lies at depth 0 and is not measured.
    if (depth > 0 && !spans.empty()) {
      spans.back().first = std::min(spans.back().first, columns.at(rune));
      spans.back().second = std::max(spans.back().second, columns.at(rune));
    }
  }
  return spans;
}

// Each header stands over its own column whichever way the terminal lays out
// the lines: the cells of a column start at one distance from the edge the
// lines start at.
void expectHeadersOverTheirColumns(const std::string& table) {
  std::vector<std::string> lines;
  // A final newline adds no empty line: "a\nb\n" gives two lines.
  for (std::size_t at = 0, next; at < table.size(); at = next + 1) {
    next = table.find('\n', at);
    if (next == std::string::npos) next = table.size();
    lines.push_back(table.substr(at, next - at));
  }
  // With a header alone the loop below would compare nothing and pass.
  ASSERT_GE(lines.size(), 2u) << table;
  for (auto direction : {testutil::LineDirection::FirstStrong, testutil::LineDirection::RightToLeft}) {
    SCOPED_TRACE(direction == testutil::LineDirection::RightToLeft ? "right to left" : "first strong letter");
    auto header = cellSpans(lines[0], direction);
    ASSERT_FALSE(header.empty()) << lines[0];
    for (std::size_t row = 1; row < lines.size(); ++row) {
      auto cells = cellSpans(lines[row], direction);
      // Must stop here on a mismatch, since header[k] is read for every cell of the row.
      ASSERT_EQ(cells.size(), header.size()) << lines[row];
      for (std::size_t k = 0; k < cells.size(); ++k) {
        // An empty cell has no column to compare.
        if (cells[k].first == SIZE_MAX) continue;
        EXPECT_EQ(cells[k].first, header[k].first) << "column " << k << " of\n" << lines[0] << "\n" << lines[row];
      }
    }
  }
}

TEST(ArabicLines, TableHeadersStandOverTheirColumns) {
  {
    SCOPED_TRACE("list");
    fixture::Platform p;
    p.server.expect("GET", "/api/v1/environments?scope=mine&workspace=team")
        .json(R"([{"name":"shop-main","workspace":"team","application":"shop","phase":"Ready","previewUrl":"https://x"},
                  {"name":"b","workspace":"t","application":"a","phase":"Pending"}])");
    auto r = p.run({"list", "--lang", "ar"});
    ASSERT_EQ(r.status, 0) << r.err;
    expectHeadersOverTheirColumns(r.out);
  }
  {
    SCOPED_TRACE("pods");
    fixture::Platform p;
    p.server.expect("GET", "/api/v1/environments/team/demo/pods")
        .json(R"([{"name":"api-7d9f4","status":[{"name":"api","state":"running","restarts":3},
                  {"name":"migrate","init":true,"state":"terminated","exitCode":1}]}])");
    auto r = p.run({"logs", "demo", "--lang", "ar"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Drops the last line, which is not part of the table. The search starts before the final
    // newline: for "h\nr\nx\n" it finds index 3, and "h\nr\n" is kept.
    expectHeadersOverTheirColumns(r.out.substr(0, r.out.rfind('\n', r.out.size() - 2) + 1));
  }
}

}  // namespace
}  // namespace tovra::cmd
