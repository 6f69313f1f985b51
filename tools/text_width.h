// How wide a text is on a console, in character cells, and texts cut or wrapped to a width:
// East Asian wide characters take two cells, combining marks none, and a surrogate pair is
// one character, never split.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvo_tool {

size_t DisplayWidth(std::wstring_view text);

// `text` as one line: control characters (line ends, tabs) become blanks.
std::wstring OneLine(std::wstring_view text);

// `text` cut to at most `width` cells; a cut text ends with `mark`, which counts in the width.
std::wstring FitToWidth(std::wstring_view text, size_t width, std::wstring_view mark);

// `text` followed by blanks up to `width` cells.
std::wstring PadToWidth(std::wstring_view text, size_t width);

// `text` in lines of at most `width` cells, broken at blanks where it can be; at least one line.
std::vector<std::wstring> WrapToWidth(std::wstring_view text, size_t width);

}  // namespace kelvo_tool
