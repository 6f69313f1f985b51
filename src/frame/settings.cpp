/*
 * Reads deployment settings from KelvoLIB.ini in the library's own folder. Each call goes through
 * ReadSetting again, as no value is kept here. The other functions add a debug line or a default
 * for a missing setting.
 */
#include "frame/settings.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>

#include "frame/debug_output.h"
#include "frame/module_paths.h"

namespace kelvo {

std::optional<std::wstring> ReadSetting(const wchar_t* name) {
  const std::wstring folder = LibraryFolder();
  if (folder.empty()) return std::nullopt;
  // A full path is needed: for a bare name the platform looks in the Windows folder.
  const std::wstring ini = folder + L"\\KelvoLIB.ini";
  wchar_t value[1024] = {};
  const DWORD n = GetPrivateProfileStringW(L"Deployment", name, L"", value, 1024, ini.c_str());
  // A missing file, a missing key and an empty value all end here.
  if (n == 0) return std::nullopt;
  return std::wstring(value, n);
}

std::optional<ContainerSettings> ReadContainerSettings() {
  std::optional<std::wstring> password = ReadSetting(L"FilePassword");
  std::optional<std::wstring> container = ReadSetting(L"KeyContainer");
  // Both settings are read before either is tested, so one call reports both when both are
  // missing.
  if (!password) SendDebugString(L"KelvoLIB.ini: the setting FilePassword is missing\r\n");
  if (!container) SendDebugString(L"KelvoLIB.ini: the setting KeyContainer is missing\r\n");
  if (!password || !container) return std::nullopt;
  return ContainerSettings{std::move(*password), std::move(*container)};
}

std::optional<std::wstring> PatchServerBase() {
  std::optional<std::wstring> base = ReadSetting(L"PatchServer");
  if (!base) SendDebugString(L"KelvoLIB.ini: the setting PatchServer is missing\r\n");
  return base;
}

unsigned SettleDelayMs() {
  const std::optional<std::wstring> text = ReadSetting(L"SettleDelayMs");
  if (!text) return 10000;
  wchar_t* end = nullptr;
  const unsigned long value = std::wcstoul(text->c_str(), &end, 10);
  // The whole text must be a number: "250" gives 250, but "250ms" stops at 'm' and gives 10000.
  if (end == text->c_str() || *end != L'\0') return 10000;
  return static_cast<unsigned>(value);
}

}  // namespace kelvo
