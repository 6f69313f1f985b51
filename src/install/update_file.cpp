// UpdateFile and UpdateFileNoWait: installing one update item from its unpacked package, and
// the bookkeeping after it (history entry, feedback file, hotfix version).
#include <windows.h>

#include <string>

#include "KelvoLIB.h"
#include "frame/ansi.h"
#include "frame/debug_output.h"
#include "frame/export_guard.h"
#include "frame/library_state.h"
#include "frame/module_paths.h"
#include "frame/record_layout.h"
#include "frame/text.h"
#include "install/bios_update.h"
#include "install/command_text.h"
#include "install/run_and_wait.h"
#include "install/update_bookkeeping.h"
#include "inventory/installed_apps.h"
#include "inventory/installed_items.h"
#include "inventory/product_mode.h"
#include "records/feedback_file.h"
#include "records/history_log.h"

namespace kelvo {
namespace {

constexpr DWORD kShortPathRoom = 1024;

// A text field of the caller's record, read within the field: a text without its terminator
// ends at the field's end.
template <size_t N>
std::wstring Text(const char16_t (&field)[N]) {
  const std::u16string_view text = FieldText(field);
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

// The history entry of an installation attempt.
void RecordInHistory(bool success, const CUpdateItem& item) {
  RecordUpdateAttempt(success, FieldText(item.m_szFriendlyTitle), FieldText(item.m_szDescription), item.m_bType);
}

bool FeedbackAsked() { return Library().m_dwOption == 1; }

void SetCurrentPackageFolder(const std::wstring& folder) { SetEnvironmentVariableW(L"CURDIR", folder.c_str()); }

// The "Temp" package folder of UpdateFile beside the host program, without trailing '\'.
std::wstring TempPackageFolder(int32_t index) { return HostProgramFolder() + L"\\Temp\\" + std::to_wstring(index); }

// Hands the product's new setup program over; the library's part ends once it has started.
int SelfUpdate(const CUpdateItem& item, const std::wstring& folder) {
  const std::wstring setup = folder + L"\\setup.exe";
  const DWORD attributes = GetFileAttributesW(setup.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SendDebugString(L"UpdateFile: the self-update has no %s\r\n", setup.c_str());
    return 0;
  }
  MessageBeep(MB_OK);
  const std::wstring title = Text(item.m_szTitle);
  const CInstalledItem* installed = GetInstalledItem(ITEMTYPE_AP, title.c_str());
  const std::wstring version = installed ? Text(installed->m_szVersion) : std::wstring();
  SetSelfUpdating(version.c_str(), Text(item.m_szPath).c_str());
  if (!ShellOpen(setup.c_str(), L"-s", folder.c_str(), SW_SHOW, nullptr)) {
    SendDebugString(L"UpdateFile: %s cannot be started (error %lu)\r\n", setup.c_str(), GetLastError());
    return 0;
  }
  return 1;
}

// The 8-bit short path of the firmware image that the flash tool is given, exactly the file
// named: false (one debug line) when the image is missing or its path has no exact 8-bit form
// of at most 255 bytes.
bool FirmwareImagePath(const std::wstring& image, char (&ansi)[256]) {
  const DWORD attributes = GetFileAttributesW(image.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SendDebugString(L"UpdateFile: the firmware image %s is missing\r\n", image.c_str());
    return false;
  }
  wchar_t shortPath[kShortPathRoom] = {};
  const DWORD units = GetShortPathNameW(image.c_str(), shortPath, kShortPathRoom);
  if (units == 0 || units >= kShortPathRoom) {
    SendDebugString(L"UpdateFile: no short path for the firmware image %s (error %lu)\r\n", image.c_str(),
                    GetLastError());
    return false;
  }
  switch (ToAnsiExact(shortPath, ansi)) {
    case AnsiConversion::kExact:
      return true;
    case AnsiConversion::kNotRepresentable:
      SendDebugString(L"UpdateFile: the firmware image path %s has no exact form in the ANSI code page\r\n", shortPath);
      return false;
    case AnsiConversion::kTooLong:
      SendDebugString(L"UpdateFile: the firmware image path %s needs more than 255 bytes\r\n", shortPath);
      return false;
  }
  return false;
}

int UpdateFirmware(const CUpdateItem& item, const std::wstring& folder) {
  SendDebugString(L"UpdateFile Type == ITEMTYPE_BIOS");
  char image[256];
  const bool success = FirmwareImagePath(folder + L"\\" + Text(item.m_szExe), image) && UpdateBIOSFunction(image) != 0;
  RecordInHistory(success, item);
  if (success && FeedbackAsked()) WriteFeedbackFile(Text(item.m_szPath).c_str());
  return success ? 1 : 0;
}

// Pre-patch, uninstall, installer and post-patch, each waited for; the first command that
// cannot be started ends the sequence. Empty optional commands are passed over.
int RunInstallers(const CUpdateItem& item, const std::wstring& folder) {
  const std::wstring prepatch = Text(item.m_szPrepatch), uninstall = Text(item.m_szUninstall), exe = Text(item.m_szExe),
                     postpatch = Text(item.m_szPostpatch);
  int success = 1;
  if (!prepatch.empty()) success = RunAndWait(folder.c_str(), prepatch.c_str(), 1);
  if (success && !uninstall.empty()) success = RunAndWait(folder.c_str(), uninstall.c_str(), 1);
  if (success) success = RunAndWait(folder.c_str(), exe.c_str(), 1);
  if (success && !postpatch.empty()) success = RunAndWait(folder.c_str(), postpatch.c_str(), 1);
  RecordInHistory(success != 0, item);
  if (success && FeedbackAsked()) WriteFeedbackFile(Text(item.m_szPath).c_str());
  if (success && item.m_bType == ITEMTYPE_HOTFIX)
    SetHotfixData(Text(item.m_szTitle).c_str(), Text(item.m_szVersion).c_str());
  if (success && item.m_bType == ITEMTYPE_AP)
    RenewRecordedAPVersion(Text(item.m_szTitle).c_str(), Text(item.m_szVersion).c_str());
  return success;
}

int UpdateFileImpl(const CUpdateItem& item) {
  if (HostProgramFolder().empty()) {
    SendDebugString(L"UpdateFile: the host program's folder is unknown\r\n");
    return 0;
  }
  const std::wstring folder = TempPackageFolder(item.m_nIndex);
  SetCurrentPackageFolder(folder);
  if (lstrcmpiW(Text(item.m_szTitle).c_str(), Return_PROGRAM_NAME()) == 0) return SelfUpdate(item, folder);
  if (item.m_bType == ITEMTYPE_BIOS) return UpdateFirmware(item, folder);
  return RunInstallers(item, folder);
}

int UpdateFileNoWaitImpl(const CUpdateItem& item) {
  const std::u16string folder16 = FolderWithTrailingSlash(FieldText(item.m_szDestPath));
  const std::wstring folder(reinterpret_cast<const wchar_t*>(folder16.data()), folder16.size());
  SetCurrentPackageFolder(folder);
  const int success = RunAndWait(folder.c_str(), Text(item.m_szExe).c_str(), 0);
  RecordInHistory(success != 0, item);
  if (success && FeedbackAsked()) WriteFeedbackFileToSystemDrive(Text(item.m_szPath).c_str());
  return success;
}

// The boundary of both exports: a missing item fails, nothing thrown passes.
int InstallExport(const wchar_t* name, const ::CUpdateItem* pActiveItem, int (*install)(const CUpdateItem&)) {
  return GuardExport(name, 0, [&] {
    if (!pActiveItem) {
      SendDebugString(L"%s: no item\r\n", name);
      return 0;
    }
    return install(*reinterpret_cast<const CUpdateItem*>(pActiveItem));
  });
}

}  // namespace
}  // namespace kelvo

extern "C" {

int WINAPI UpdateFile(CUpdateItem* pActiveItem) {
  return kelvo::InstallExport(L"UpdateFile", pActiveItem, kelvo::UpdateFileImpl);
}

int WINAPI UpdateFileNoWait(CUpdateItem* pActiveItem) {
  return kelvo::InstallExport(L"UpdateFileNoWait", pActiveItem, kelvo::UpdateFileNoWaitImpl);
}

}  // extern "C"
