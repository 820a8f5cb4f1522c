#include "internal/format/table.h"

#include "internal/format/utf8.h"

namespace tovra::format {
namespace {
constexpr std::size_t kPadding = 2;
}  // namespace

void TableWriter::addCell(std::string_view cell) {
  cells_.push_back({text_.size(), cell.size(), width_ == Width::Display ? DisplayWidth(cell) : CountRunes(cell)});
  text_.append(cell);
}

void TableWriter::endRow() {
  const std::size_t begin = row_ends_.empty() ? 0 : row_ends_.back();
  const std::size_t end = cells_.size();
  row_ends_.push_back(end);
  // Only cells followed by another cell in their row shape the columns.
  for (std::size_t i = begin; i + 1 < end; ++i) {
    const std::size_t column = i - begin;
    if (widths_.size() <= column) widths_.resize(column + 1, 0);
    const std::size_t w = cells_[i].width + kPadding;
    if (w > widths_[column]) widths_[column] = w;
  }
}

void TableWriter::AddRow(std::string_view tab_separated) {
  for (;;) {
    const std::size_t tab = tab_separated.find('\t');
    addCell(tab_separated.substr(0, tab));
    if (tab == std::string_view::npos) break;
    tab_separated.remove_prefix(tab + 1);
  }
  endRow();
}

void TableWriter::AddCells(std::initializer_list<std::string_view> cells) {
  if (cells.size() == 0) addCell({});
  for (std::string_view cell : cells) addCell(cell);
  endRow();
}

void TableWriter::RenderTo(std::string& out) const {
  std::size_t begin = 0;
  for (std::size_t end : row_ends_) {
    for (std::size_t i = begin; i < end; ++i) {
      const Cell& c = cells_[i];
      out.append(text_, c.begin, c.size);
      if (i + 1 < end) out.append(widths_[i - begin] - c.width, ' ');
    }
    out.push_back('\n');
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

void TableWriter::Clear() {
  text_.clear();
  cells_.clear();
  row_ends_.clear();
  widths_.clear();
}

}  // namespace tovra::format
