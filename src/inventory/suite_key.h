// The registry places of the installed-application inventory, under HKEY_LOCAL_MACHINE.
#pragma once

namespace kelvo {

// One subkey per installed program, with "DisplayName" and "DisplayVersion".
inline constexpr const wchar_t* kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The maker's utility suite: "ExeName", and one subkey per suite application.
inline constexpr const wchar_t* kSuiteKey = L"SOFTWARE\\Varnik\\DASHWERK_II";
// The version the library recorded for an uninstall entry.
inline constexpr const wchar_t* kRecordedVersionValue = L"vpl3f0c9a42-8d1e-4c7b-a5e2-61b9d07f3c18";

}  // namespace kelvo
