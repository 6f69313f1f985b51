// Folders the library works in: the host program's (history, feedback files, plain copies)
// and the library module's own (deployment settings, the maker's components).
#pragma once

#include <string>

namespace kelvo {

// The calling process's executable path (at most 1024 units) cut at its last '\'; the
// result has no trailing backslash. Empty when the path cannot be read.
std::wstring HostProgramFolder();

// The folder of KelvoLIB.dll itself (or of the program it is linked into), no trailing '\'.
std::wstring LibraryFolder();

}  // namespace kelvo
