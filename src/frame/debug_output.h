// Developer diagnostics: one line to the platform's debugger output, nothing else.
#pragma once

namespace kelvo {

// Formats with the platform's wide printf rules (%s takes a wide text) into 2048 UTF-16
// units, terminator included; a longer text is cut. Written when the debug switch is on.
void SendDebugString(const wchar_t* pFormat, ...);

}  // namespace kelvo
