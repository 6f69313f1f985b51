// Text for the person at the console: wide text to a console window as it is, and as UTF-8
// when the output goes to a file or a pipe.
#pragma once

#include <string>

namespace kelvo_tool {

void PrintOut(const std::wstring& text);
void PrintError(const std::wstring& text);

}  // namespace kelvo_tool
