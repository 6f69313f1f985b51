/*
 * Lays out rows of text as aligned console columns. Rows are only collected at first; rendering
 * then measures them together with the headers, takes cells from the columns that may shrink, and
 * builds the header and the rows with one shared routine. The widths are worked out anew for each
 * rendering, so rows may still be added after one.
 */
#include "table.h"

#include <algorithm>

#include "text_width.h"

namespace kelvo_tool {
namespace {

constexpr size_t kGap = 2;  // blanks between columns

}  // namespace

Table::Table(std::vector<Column> columns, std::wstring indent)
    : columns_(std::move(columns)), indent_(std::move(indent)) {}

void Table::Add(std::vector<std::wstring> cells) {
  // Surplus cells are dropped and missing ones added empty, so Widths and Render can index any row
  // by column.
  cells.resize(columns_.size());
  for (std::wstring& cell : cells) cell = OneLine(cell);
  rows_.push_back(std::move(cells));
}

std::vector<size_t> Table::Widths(size_t width) const {
  std::vector<size_t> widths(columns_.size());
  for (size_t c = 0; c < columns_.size(); ++c) {
    widths[c] = DisplayWidth(columns_[c].header);
    for (const auto& row : rows_) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  }
  size_t total = DisplayWidth(indent_) + kGap * (columns_.size() - 1);
  for (size_t w : widths) total += w;
  // The widest column that may still give way gives one cell, until the lines fit.
  while (total > width) {
    // Without an indent, natural widths 4 (never shrinks) and 20 (narrowest 8) make a total of 26;
    // for a width of 22 the second column goes down to 16. Among equally wide columns the leftmost
    // gives first.
    size_t widest = columns_.size();
    for (size_t c = 0; c < columns_.size(); ++c) {
      const size_t floor = std::max<size_t>(columns_[c].narrowest, 1);
      if (columns_[c].narrowest == 0 || widths[c] <= floor) continue;
      if (widest == columns_.size() || widths[c] > widths[widest]) widest = c;
    }
    // No column can give more, so the total stays above the width and Render has to cut the lines.
    if (widest == columns_.size()) break;
    --widths[widest];
    --total;
  }
  return widths;
}

std::wstring Table::Render(size_t width, const std::wstring& cutMark) const {
  const std::vector<size_t> widths = Widths(width);
  std::wstring text;
  const auto line = [&](const std::vector<std::wstring>& cells) {
    std::vector<std::wstring> wrapped;
    std::wstring first = indent_;
    // Counts the cells before the last column, the indent for its continuation lines.
    size_t at = DisplayWidth(indent_);
    for (size_t c = 0; c < cells.size(); ++c) {
      const bool last = c + 1 == cells.size();
      if (last && columns_[c].wrap) {
        wrapped = WrapToWidth(cells[c], widths[c]);
        first += wrapped[0];
        break;
      }
      const std::wstring cell = FitToWidth(cells[c], widths[c], cutMark);
      first += last ? cell : PadToWidth(cell, widths[c] + kGap);
      if (!last) at += widths[c] + kGap;
    }
    while (!first.empty() && first.back() == L' ') first.pop_back();
    // Whatever the columns could not give up is cut at the line's end.
    text += FitToWidth(first, width, cutMark) + L"\n";
    for (size_t i = 1; i < wrapped.size(); ++i)
      text += FitToWidth(std::wstring(at, L' ') + wrapped[i], width, cutMark) + L"\n";
  };
  std::vector<std::wstring> headers;
  for (const Column& column : columns_) headers.push_back(column.header);
  line(headers);
  for (const auto& row : rows_) line(row);
  return text;
}

std::wstring Table::ForOutput() const { return Render(LineWidth(Stream::kOut), CutMark(Stream::kOut)); }

}  // namespace kelvo_tool
