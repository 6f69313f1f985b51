// Text for the person at the console: wide text to a console window as it is, and as UTF-8
// when the output goes to a file or a pipe; and how wide a line may be there.
#pragma once

#include <string>

namespace kelvo_tool {

void PrintOut(const std::wstring& text);
void PrintError(const std::wstring& text);

enum class Stream { kOut, kError };

// True when the stream is a console window (not a file or a pipe).
bool IsConsole(Stream stream);

// The cells a line of the stream may fill without wrapping: one less than the console window's
// width when the stream is a console; else the COLUMNS environment variable when it holds a
// number from 20 on, else kRedirectedWidth.
constexpr size_t kRedirectedWidth = 120;
size_t LineWidth(Stream stream);

// The mark that ends a shortened text: "…" where the stream can show it, else "~".
const wchar_t* CutMark(Stream stream);

}  // namespace kelvo_tool
