// A failed DownloadFile said in plain words, with what to do next: from its state code and
// the debug lines the library wrote about it (the HTTP status, the WinINet error, a package
// that does not match its catalogue entry's digest, ...).
#pragma once

#include <windows.h>

#include <string>

#include "debug_lines.h"

namespace kelvo_tool {

// `interrupted`: the person stopped the download (Ctrl+C).
std::wstring ExplainDownloadFailure(LONG code, const DebugLines& lines, bool interrupted);

}  // namespace kelvo_tool
