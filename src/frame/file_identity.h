// Telling whether two names or handles are one file: the volume and the file index agree.
#pragma once

#include <windows.h>

#include <string>

namespace kelvo {

// True when the open handles `a` and `b` are one file.
bool SameOpenFile(HANDLE a, HANDLE b);

// True when the open handle `file` and the path `path` are one existing file.
bool IsSameFile(HANDLE file, const std::wstring& path);

// True when the paths `a` and `b` both name one existing file.
bool SameFile(const std::wstring& a, const std::wstring& b);

}  // namespace kelvo
