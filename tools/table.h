// A table for the console, fitted to a line width: columns keep their natural width while the
// lines fit; otherwise the widest columns that may shrink give way first, down to their
// narrowest, and a text too long for its column is cut with a visible mark, or, in a wrapping
// last column, continues on further lines under it. No line of the table is wider than the
// width, so no row is ever broken by the console.
#pragma once

#include <string>
#include <vector>

#include "console.h"

namespace kelvo_tool {

struct Column {
  std::wstring header;
  size_t narrowest = 0;  // the width it may shrink to; 0: never shrinks
  bool wrap = false;     // for the last column: continue on further lines instead of cutting
};

class Table {
 public:
  explicit Table(std::vector<Column> columns, std::wstring indent = std::wstring());
  // One row; missing cells are empty, control characters in them become blanks.
  void Add(std::vector<std::wstring> cells);
  bool empty() const { return rows_.empty(); }
  // The lines, header first, each at most `width` cells wide and ending with a line end.
  std::wstring Render(size_t width, const std::wstring& cutMark) const;
  // Rendered for the standard output stream's width and mark.
  std::wstring ForOutput() const;

 private:
  std::vector<size_t> Widths(size_t width) const;
  std::vector<Column> columns_;
  std::wstring indent_;
  std::vector<std::vector<std::wstring>> rows_;
};

}  // namespace kelvo_tool
