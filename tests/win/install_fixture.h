// What the installation tests share: update items built in memory, package folders beside the
// program holding copies of the stand-in installer, the records the stand-ins write, the flash
// tool in its folder, a message window, and the history as EnumerateLogList hands it out.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "test_support.h"

namespace kelvo_test {

// A zeroed CUpdateItem on the heap (it is 169132 bytes).
std::unique_ptr<CUpdateItem> NewItem(BYTE type, INT32 index);

// Copies `text` into a record field, cut to the field with its terminator.
template <size_t N>
void Put(WCHAR (&field)[N], const std::wstring& text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  text.copy(field, n);
  field[n] = L'\0';
}

// Settings for installation tests: no pause after started programs, and the container
// settings the feedback files need.
struct InstallSettings {
  DeploymentSettings settings{{L"SettleDelayMs", L"0"},
                              {L"FilePassword", DeploymentSettings::TestPassword()},
                              {L"KeyContainer", DeploymentSettings::TestContainer()}};
};

// The package folder of UpdateFile, Temp\<index> beside the program, removed with its content
// on destruction.
class PackageFolder {
 public:
  explicit PackageFolder(INT32 index);
  ~PackageFolder();
  PackageFolder(const PackageFolder&) = delete;
  PackageFolder& operator=(const PackageFolder&) = delete;
  const std::wstring& path() const { return path_; }
  // A copy of the stand-in installer in the folder under `name`.
  void AddInstaller(const std::wstring& name) const;
  // A file of `name` with a few bytes.
  void AddFile(const std::wstring& name) const;

 private:
  std::wstring path_;
};

// One line of the stand-in installer's record, split at its tabs.
using RecordLine = std::vector<std::wstring>;

// The record the stand-in installers of this case write (KELVO_INSTALLER_LOG), empty at first.
class InstallerRecord {
 public:
  InstallerRecord();
  ~InstallerRecord();
  InstallerRecord(const InstallerRecord&) = delete;
  InstallerRecord& operator=(const InstallerRecord&) = delete;
  std::vector<RecordLine> Lines() const;
  // "start NAME" and "end NAME" in the order the programs wrote them.
  std::vector<std::wstring> Events() const;
  // Waits (at most 30 s) until a line starting with `event` and `name` is there.
  bool WaitFor(const std::wstring& event, const std::wstring& name) const;

 private:
  std::wstring path_;
};

// FlashStep.exe in "Varnik Update" beside the program (when `present`), with its log and
// BIOSInfo.ini; the folder is removed on destruction.
class FlashTool {
 public:
  explicit FlashTool(bool present = true);
  ~FlashTool();
  FlashTool(const FlashTool&) = delete;
  FlashTool& operator=(const FlashTool&) = delete;
  const std::wstring& folder() const { return folder_; }
  // Each run of the tool: its argument text, working folder and window state.
  std::vector<RecordLine> Runs() const;
  void WriteSystemFlag(const wchar_t* value) const;

 private:
  std::wstring folder_;
};

// An environment variable of this process (inherited by what it starts) set for the case.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::wstring name_;
};

// A message-only window of this thread that records what is posted to it and lets a case act
// when a message arrives.
class MessageWindow {
 public:
  struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  MessageWindow();
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;
  HWND hwnd() const { return hwnd_; }
  // Dispatches what waits in the thread's queue, then returns every message received.
  std::vector<Message> Received();
  std::function<void(const Message&)> onMessage;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  HWND hwnd_ = nullptr;
  std::vector<Message> received_;
};

// The plain text of the feedback file `path` (enciphered with the test password), empty when
// it is missing.
std::wstring FeedbackText(const std::wstring& path);

// A REG_SZ value under HKEY_LOCAL_MACHINE, or nothing when the key or value is missing.
struct RegistryValue {
  bool present = false;
  DWORD type = REG_NONE;
  std::wstring text;
  DWORD number = 0;
};
RegistryValue ReadMachineValue(const std::wstring& subkey, const wchar_t* name);
// Creates HKLM\`subkey` and, when `name` is given, sets that REG_SZ value.
void CreateMachineKey(const std::wstring& subkey, const wchar_t* name = nullptr, const wchar_t* text = nullptr);

// The history as EnumerateLogList hands it out; empty when there is none.
std::vector<CLogItem> History();

// UTF-8 file text as UTF-16.
std::wstring FromUtf8(const std::vector<uint8_t>& bytes);

}  // namespace kelvo_test
