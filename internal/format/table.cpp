/*
 * Collects or measures rows, then pads their cells so that the columns line up. AddCells copies
 * the text into one buffer and widens the columns, and RenderTo cuts the rows out again and sends
 * them through the same writeRow that WriteRow uses. Widths must be complete before the first row
 * is written, or earlier rows would be padded to narrower columns than later ones.
 */
#include "internal/format/table.h"

#include <algorithm>

#include "internal/format/utf8.h"

namespace tovra::format {
namespace {
constexpr std::size_t kPadding = 2;
}  // namespace

TableWriter::TableWriter(std::vector<std::size_t> least, std::size_t cap) : least_(std::move(least)), cap_(cap) {}

// The cap limits only the measured width; a least width above it still wins. With a cap of 10, a
// cell 60 wide measures 62 and counts as 10.
std::size_t TableWriter::width(std::size_t column) const {
  std::size_t widest = column < widest_.size() ? std::min(widest_[column], cap_) : 0;
  return std::max(widest, column < least_.size() ? least_[column] : 0);
}

template <class Cells>
void TableWriter::measure(const Cells& cells) {
  // Only cells followed by another cell in their row shape the columns.
  std::size_t column = 0;
  for (auto it = cells.begin(); it != cells.end() && std::next(it) != cells.end(); ++it, ++column) {
    if (widest_.size() <= column) widest_.resize(column + 1, 0);
    widest_[column] = std::max(widest_[column], DisplayWidth(*it) + kPadding);
  }
}

template <class Cells>
void TableWriter::writeRow(std::string& out, const Cells& cells) const {
  std::size_t column = 0;
  for (auto it = cells.begin(); it != cells.end(); ++it, ++column) {
    std::string_view cell = *it;
    if (isolate_) out.append("\u2068");
    out.append(cell);
    if (isolate_) out.append("\u2069");
    if (std::next(it) == cells.end()) break;
    std::size_t shown = DisplayWidth(cell), room = width(column);
    // Testing before subtracting keeps room - shown from wrapping below zero. With room 10, a cell
    // of 8 gets 2 spaces and one of 4 gets 6; a cell of 9 no longer fits and gets the plain 2.
    out.append(shown + kPadding <= room ? room - shown : kPadding, ' ');
  }
  out.push_back('\n');
}

template <class Cells>
void TableWriter::add(const Cells& cells) {
  measure(cells);
  for (std::string_view cell : cells) {
    // Offsets stay right when text_ grows and moves its buffer, which views would not.
    cells_.push_back({text_.size(), cell.size()});
    text_.append(cell);
  }
  // Even a row without cells is stored as one empty cell, so each range in row_ends_ holds at
  // least one.
  if (cells.size() == 0) cells_.push_back({text_.size(), 0});
  row_ends_.push_back(cells_.size());
}

void TableWriter::AddCells(std::initializer_list<std::string_view> cells) { add(cells); }
void TableWriter::AddCells(const std::vector<std::string>& cells) { add(cells); }
void TableWriter::Measure(std::initializer_list<std::string_view> cells) { measure(cells); }
void TableWriter::Measure(const std::vector<std::string>& cells) { measure(cells); }
void TableWriter::WriteRow(std::string& out, std::initializer_list<std::string_view> cells) const {
  writeRow(out, cells);
}
void TableWriter::WriteRow(std::string& out, const std::vector<std::string>& cells) const { writeRow(out, cells); }

void TableWriter::RenderTo(std::string& out) const {
  std::size_t begin = 0;
  std::vector<std::string_view> row;
  for (std::size_t end : row_ends_) {
    row.clear();
    for (std::size_t i = begin; i < end; ++i) row.push_back(std::string_view(text_).substr(cells_[i].begin, cells_[i].size));
    writeRow(out, row);
    begin = end;
  }
}

std::string TableWriter::Render() const {
  std::string out;
  // Padding is usually a small share of the text.
  out.reserve(text_.size() + text_.size() / 2 + row_ends_.size() * 8);
  RenderTo(out);
  return out;
}

// The least widths, the cap and the isolate setting stay as they were.
void TableWriter::Clear() {
  text_.clear();
  cells_.clear();
  row_ends_.clear();
  widest_.clear();
}

}  // namespace tovra::format
