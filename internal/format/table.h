// Cells lined up in columns, for tables people read in a console.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::format {

// Lines up rows of cells. Widths count the columns a terminal shows
// (DisplayWidth): wide characters two, marks such as the isolates none. Every
// cell but the last of its row is padded to the width of its column: its
// widest such cell plus two, never less than the column's least width and,
// past the cap, no more; a cell wider than that is written whole with two
// spaces after it and pads nothing else, so one long name cannot multiply
// the output. The last cell of each row is written as it is and widens
// nothing; a row with fewer cells (a note under the table) leaves the columns
// alone. Cells must not hold a tab or a line break (escape outside text
// first).
//
// Two ways to use it: AddCells for every row, then RenderTo; or, holding
// nothing, Measure every row and then WriteRow every row.
//
//   TableWriter t;
//   t.AddCells({"POD", "STATE"});
//   t.AddCells({"api-1", "running"});
//   t.Render();  // "POD    STATE\napi-1  running\n"
class TableWriter {
 public:
  static constexpr std::size_t kCap = 48;

  // least: the least width of each column, padding included.
  explicit TableWriter(std::vector<std::size_t> least = {}, std::size_t cap = kCap);

  void AddCells(std::initializer_list<std::string_view> cells);
  void AddCells(const std::vector<std::string>& cells);

  // Widens the columns for a row without keeping it.
  void Measure(std::initializer_list<std::string_view> cells);
  void Measure(const std::vector<std::string>& cells);
  // Appends one row, padded to the widths measured so far, and '\n'.
  void WriteRow(std::string& out, std::initializer_list<std::string_view> cells) const;
  void WriteRow(std::string& out, const std::vector<std::string>& cells) const;

  // Writes each cell between U+2068 (first strong isolate) and U+2069, the
  // padding outside them: in right-to-left text every cell then keeps its own
  // direction, and the header and the rows are laid out alike, so that each
  // header stands over its column whichever way the terminal lays out lines.
  void IsolateCells() { isolate_ = true; }

  bool empty() const { return row_ends_.empty(); }

  // Appends every row added so far, each followed by '\n', to out.
  void RenderTo(std::string& out) const;
  std::string Render() const;

  // Forgets every row and width.
  void Clear();

 private:
  struct Cell {
    std::size_t begin;  // offset in text_
    std::size_t size;   // bytes
  };
  template <class Cells>
  void measure(const Cells& cells);
  template <class Cells>
  void writeRow(std::string& out, const Cells& cells) const;
  template <class Cells>
  void add(const Cells& cells);
  std::size_t width(std::size_t column) const;

  std::vector<std::size_t> least_;
  std::size_t cap_;
  std::string text_;                   // all cell texts, one after another
  std::vector<Cell> cells_;            // all cells, row after row
  std::vector<std::size_t> row_ends_;  // index in cells_ after each row's last cell
  std::vector<std::size_t> widest_;    // per column, the widest cell plus padding
  bool isolate_ = false;
};

}  // namespace tovra::format
