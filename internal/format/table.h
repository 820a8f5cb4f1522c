// Lines of tab-separated cells lined up in columns, for tables people read in
// a console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::format {

// Collects rows, then writes them aligned. Every cell but the last of its row
// is padded with spaces to the width of its column: the widest such cell of
// that column in any row, plus two. The last cell of each row is written as it
// is, with nothing after it, and does not widen its column; so a row with
// fewer cells (a note under the table, say) leaves the columns alone. Widths
// count code points by default: every character counts one, invisible ones
// such as the isolates U+2066 and U+2069 included, and so does each byte that
// is not well-formed UTF-8. Width::Display counts the columns a terminal shows
// instead (DisplayWidth), so that rows holding wide characters or direction
// marks line up on screen.
//
//   TableWriter t;
//   t.AddRow("POD\tSTATE");
//   t.AddRow("api-1\trunning");
//   t.Render();  // "POD    STATE\napi-1  running\n"
class TableWriter {
 public:
  enum class Width { Runes, Display };
  explicit TableWriter(Width width = Width::Runes) : width_(width) {}

  // One row whose cells are separated by '\t'. The row must not hold '\n'.
  void AddRow(std::string_view tab_separated);
  // One row of the given cells, which must not hold '\t' or '\n'.
  void AddCells(std::initializer_list<std::string_view> cells);

  bool empty() const { return row_ends_.empty(); }

  // Appends every row so far, each followed by '\n', to out.
  void RenderTo(std::string& out) const;
  std::string Render() const;

  // Forgets every row.
  void Clear();

 private:
  struct Cell {
    std::size_t begin;  // offset in text_
    std::size_t size;   // bytes
    std::size_t width;  // code points or columns
  };
  void addCell(std::string_view cell);
  void endRow();

  std::string text_;                // all cell texts, one after another
  std::vector<Cell> cells_;         // all cells, row after row
  std::vector<std::size_t> row_ends_;  // index in cells_ after each row's last cell
  std::vector<std::size_t> widths_;    // per column, padding included
  Width width_;
};

}  // namespace tovra::format
