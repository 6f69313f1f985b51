/*
 * Measures text in console cells and cuts, pads or wraps it by that measure. Text is walked one
 * character at a time: At decodes one or two UTF-16 units, CellsOf gives the character's cells,
 * and the caller advances by the units used. Cells and units must be kept apart, since a
 * character's cell count says nothing about its length in the string.
 */
#include "text_width.h"

namespace kelvo_tool {
namespace {

struct Character {
  char32_t code;
  size_t units;  // 1, or 2 for a surrogate pair
};

// Needs i < text.size(). The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600 and two
// units; a surrogate without its partner is returned as it stands with one unit, so a walk always
// moves on.
Character At(std::wstring_view text, size_t i) {
  const char32_t c = static_cast<char16_t>(text[i]);
  if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
    const char32_t low = static_cast<char16_t>(text[i + 1]);
    if (low >= 0xDC00 && low < 0xE000) return {0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00), 2};
  }
  return {c, 1};
}

bool In(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

size_t CellsOf(char32_t c) {
  if (In(c, 0x0300, 0x036F) || In(c, 0x200B, 0x200F) || In(c, 0xFE00, 0xFE0F) || In(c, 0x20D0, 0x20FF)) return 0;
  if (In(c, 0x1100, 0x115F) || In(c, 0x2E80, 0x303E) || In(c, 0x3041, 0x33FF) || In(c, 0x3400, 0x4DBF) ||
      In(c, 0x4E00, 0x9FFF) || In(c, 0xA000, 0xA4CF) || In(c, 0xAC00, 0xD7A3) || In(c, 0xF900, 0xFAFF) ||
      In(c, 0xFE30, 0xFE4F) || In(c, 0xFF00, 0xFF60) || In(c, 0xFFE0, 0xFFE6) || In(c, 0x1F300, 0x1F64F) ||
      In(c, 0x1F900, 0x1F9FF) || In(c, 0x20000, 0x2FFFD) || In(c, 0x30000, 0x3FFFD))
    return 2;
  return 1;
}

}  // namespace

size_t DisplayWidth(std::wstring_view text) {
  size_t cells = 0;
  for (size_t i = 0; i < text.size();) {
    const Character c = At(text, i);
    cells += CellsOf(c.code);
    i += c.units;
  }
  return cells;
}

std::wstring OneLine(std::wstring_view text) {
  std::wstring line(text);
  // Each character is replaced one for one, so the length stays the same. A tab left in would move
  // the cursor by a distance that DisplayWidth cannot know.
  for (wchar_t& c : line)
    if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029) c = L' ';
  return line;
}

std::wstring FitToWidth(std::wstring_view text, size_t width, std::wstring_view mark) {
  if (DisplayWidth(text) <= width) return std::wstring(text);
  const size_t markCells = DisplayWidth(mark);
  // Not even the mark fits, so dots fill the width instead.
  if (width < markCells) return std::wstring(width, L'.');
  std::wstring cut;
  size_t cells = 0;
  for (size_t i = 0; i < text.size();) {
    const Character c = At(text, i);
    const size_t w = CellsOf(c.code);
    // Room for the mark is kept from the start: "abcdef" at width 4 with the mark ".." becomes
    // "ab..". A wide character that does not fit whole is left out, so the result may be a cell
    // short.
    if (cells + w + markCells > width) break;
    cut.append(text.substr(i, c.units));
    cells += w;
    i += c.units;
  }
  return cut + std::wstring(mark);
}

std::wstring PadToWidth(std::wstring_view text, size_t width) {
  std::wstring padded(text);
  const size_t cells = DisplayWidth(text);
  if (cells < width) padded.append(width - cells, L' ');
  return padded;
}

std::vector<std::wstring> WrapToWidth(std::wstring_view text, size_t width) {
  if (width == 0) width = 1;
  std::vector<std::wstring> lines;
  std::wstring line;
  size_t cells = 0;
  size_t i = 0;
  while (i < text.size()) {
    // The next word and the blanks before it.
    size_t start = i;
    while (i < text.size() && text[i] == L' ') ++i;
    const size_t wordStart = i;
    while (i < text.size() && text[i] != L' ') ++i;
    const std::wstring_view blanks = text.substr(start, wordStart - start);
    std::wstring_view word = text.substr(wordStart, i - wordStart);
    const size_t wordCells = DisplayWidth(word);
    // Blanks are kept only between words on the same line; those at a line break or at the start
    // of the text are dropped. Each blank is one cell, so blanks.size() serves as its width.
    if (!line.empty() && cells + blanks.size() + wordCells <= width) {
      line.append(blanks).append(word);
      cells += blanks.size() + wordCells;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    line.clear();
    cells = 0;
    // A word wider than a line is split between characters.
    for (size_t j = 0; j < word.size();) {
      const Character c = At(word, j);
      const size_t w = CellsOf(c.code);
      // At width 4, "aa bbbbbb" becomes "aa", "bbbb" and "bb". The check for an empty line keeps a
      // two-cell character at width 1 from pushing an empty line before it.
      if (cells + w > width && !line.empty()) {
        lines.push_back(line);
        line.clear();
        cells = 0;
      }
      line.append(word.substr(j, c.units));
      cells += w;
      j += c.units;
    }
  }
  // Empty or all-blank text still yields one empty line, which lets Table::Render read the first
  // element unchecked.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

}  // namespace kelvo_tool
