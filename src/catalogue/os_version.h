// The tag of the running Windows version, from GetVersion and IsWow64Process (looked up at
// run time, since Windows 2000 lacks it).
#pragma once

#include <windows.h>

#include <string>

namespace kelvo {

struct OsVersion {
  DWORD dwVersion = 0;  // GetVersion's whole value
  unsigned major = 0;
  unsigned minor = 0;
  std::wstring tag;     // the tag the catalogue's os lists are matched against
};

// Asks the system (updating the library's 64-bit flag when IsWow64Process exists) and forms
// the tag, or takes the tag set with SetOsTagOverride.
OsVersion CurrentOsVersion();

// Makes CurrentOsVersion report `tag` instead of the system's tag; null returns to the
// system's. For publisher diagnostics and white-box tests, which choose the Windows version.
void SetOsTagOverride(const wchar_t* tag);

}  // namespace kelvo
