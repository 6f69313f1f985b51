/*
 * Puts in place what an installation test needs and reads back what the run left behind. The guard
 * objects set up their folder, variable or window in the constructor and take it away in the
 * destructor, so a case only has to keep them alive while started programs use them. Started
 * installers find their record file through an inherited environment variable, so an
 * InstallerRecord must exist before the first start. Records are parsed anew at each question,
 * which lets a case watch a program that is still running. Package and flash tool folders have
 * fixed places, so one test process at a time may use them.
 */
#include "install_fixture.h"

#include "message_window.h"

#include <doctest/doctest.h>

#include <sstream>

namespace kelvo_test {
namespace {

std::vector<RecordLine> ReadRecord(const std::wstring& path) {
  std::vector<RecordLine> lines;
  std::wistringstream text(FromUtf8(ReadBytes(path)));
  std::wstring line;
  while (std::getline(text, line)) {
    // getline removes the line feed only, so a carriage return would otherwise stay in the last
    // field.
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    if (line.empty()) continue;
    RecordLine fields;
    size_t start = 0;
    // Empty fields are kept, so n tabs give n + 1 fields and a program started without arguments
    // still has its folder at the same index.
    for (size_t tab; (tab = line.find(L'\t', start)) != std::wstring::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    lines.push_back(fields);
  }
  return lines;
}

// Removes `path` whole. A program that has just ended can keep its file busy for a moment
// under Wine, so removal is tried again for a while.
void RemoveFolder(const std::wstring& path) {
  for (int attempt = 0; attempt < 250; ++attempt) {
    RemoveTree(path);
    // Success is judged by the path being gone, so a folder that never existed returns on the
    // first pass. The limit is 250 tries 20 ms apart, about 5 s.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    Sleep(20);
  }
  // FAIL_CHECK reports without throwing. Destructors call this function, and an exception leaving
  // one would end the whole test program.
  FAIL_CHECK("cannot remove " << Narrow(path));
}

bool CopyStandIn(const wchar_t* name, const std::wstring& to) {
  return CopyFileW((ProgramFolder() + L"\\" + name).c_str(), to.c_str(), FALSE) != 0;
}

}  // namespace

std::unique_ptr<CUpdateItem> NewItem(BYTE type, INT32 index) {
  // The empty parentheses value-initialise the item, which is what zeroes its fields; without them
  // they would hold whatever the heap held.
  std::unique_ptr<CUpdateItem> item(new CUpdateItem());
  item->m_bType = type;
  item->m_nIndex = index;
  return item;
}

PackageFolder::PackageFolder(INT32 index) : path_(ProgramFolder() + L"\\Temp\\" + std::to_wstring(index)) {
  // Clears what a broken earlier run left. Creating Temp may fail because it is already there and
  // goes unchecked, but the package folder itself must be newly made.
  RemoveFolder(path_);
  CreateDirectoryW((ProgramFolder() + L"\\Temp").c_str(), nullptr);
  REQUIRE(CreateDirectoryW(path_.c_str(), nullptr));
}

PackageFolder::~PackageFolder() { RemoveFolder(path_); }

void PackageFolder::AddInstaller(const std::wstring& name) const {
  REQUIRE(CopyStandIn(L"kelvo_installer.exe", path_ + L"\\" + name));
}

void PackageFolder::AddFile(const std::wstring& name) const {
  REQUIRE(WriteBytes(path_ + L"\\" + name, {'K', 'V', 0, 1}));
}

InstallerRecord::InstallerRecord()
    : path_(ProgramFolder() + L"\\installer-" + std::to_wstring(GetCurrentProcessId()) + L".log") {
  // The name holds the process id, so a second record in the same process shares the file, and
  // making one discards the lines written so far.
  DeleteFileW(path_.c_str());
  SetEnvironmentVariableW(L"KELVO_INSTALLER_LOG", path_.c_str());
}

InstallerRecord::~InstallerRecord() {
  SetEnvironmentVariableW(L"KELVO_INSTALLER_LOG", nullptr);
  DeleteFileW(path_.c_str());
}

std::vector<RecordLine> InstallerRecord::Lines() const { return ReadRecord(path_); }

std::vector<std::wstring> InstallerRecord::Events() const {
  std::vector<std::wstring> events;
  for (const RecordLine& line : Lines())
    if (line.size() >= 2) events.push_back(line[0] + L" " + line[1]);
  return events;
}

bool InstallerRecord::WaitFor(const std::wstring& event, const std::wstring& name) const {
  for (int waited = 0; waited < 30000; waited += 20) {
    for (const RecordLine& line : Lines())
      if (line.size() >= 2 && line[0] == event && line[1] == name) return true;
    Sleep(20);
  }
  return false;
}

FlashTool::FlashTool(bool present) : folder_(ProgramFolder() + L"\\Varnik Update") {
  RemoveFolder(folder_);
  if (!present) return;
  REQUIRE(CreateDirectoryW(folder_.c_str(), nullptr));
  REQUIRE(CopyStandIn(L"FlashStep.exe", folder_ + L"\\FlashStep.exe"));
}

FlashTool::~FlashTool() { RemoveFolder(folder_); }

std::vector<RecordLine> FlashTool::Runs() const { return ReadRecord(folder_ + L"\\FlashStep.log"); }

void FlashTool::WriteSystemFlag(const wchar_t* value) const {
  const std::wstring ini = folder_ + L"\\BIOSInfo.ini";
  CreateDirectoryW(folder_.c_str(), nullptr);
  WritePrivateProfileStringW(L"File Information", L"SystemFlag", value, ini.c_str());
  // With all names null this call writes cached changes out to the file, so that another program
  // reading it sees the new flag.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, ini.c_str());
}

ScopedVariable::ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
  SetEnvironmentVariableW(name, value);
}

// Removes the variable instead of restoring an earlier value, so use names that are otherwise
// unset.
ScopedVariable::~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), nullptr); }

MessageWindow::MessageWindow() {
  hwnd_ = kelvo_tool::CreateMessageWindow(L"KelvoInstallTestWindow", Proc, this);
  REQUIRE_MESSAGE(hwnd_ != nullptr, "CreateWindowExW failed, error " << GetLastError());
}

MessageWindow::~MessageWindow() { DestroyWindow(hwnd_); }

std::vector<MessageWindow::Message> MessageWindow::Received() {
  MSG msg;
  while (PeekMessageW(&msg, hwnd_, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  return received_;
}

LRESULT CALLBACK MessageWindow::Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The object's pointer arrives with WM_NCCREATE; until then `self` is null and messages take the
  // default path. WM_NCCREATE goes on to DefWindowProcW as well, whose result lets the creation
  // continue.
  if (msg == WM_NCCREATE)
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
  auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && msg >= WM_USER) {
    const Message m{msg, wparam, lparam};
    self->received_.push_back(m);
    if (self->onMessage) self->onMessage(m);
    return 0;
  }
  // Timer messages reach the callback but are not recorded, so Received() holds only messages from
  // WM_USER up.
  if (self && msg == WM_TIMER && self->onMessage) {
    self->onMessage(Message{msg, wparam, lparam});
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

std::wstring FeedbackText(const std::wstring& path) {
  const std::string password = Narrow(DeploymentSettings::TestPassword());
  // RC4 is its own inverse, so enciphering the file again with the same key, the MD5 of the
  // password, gives the plain text.
  const std::vector<uint8_t> plain = Rc4(Md5(std::vector<uint8_t>(password.begin(), password.end())), ReadBytes(path));
  std::wstring text;
  // Joins little-endian byte pairs, 0x3C 0x00 giving '<'. The first pair is skipped and an odd
  // last byte dropped.
  for (size_t i = 2; i + 1 < plain.size(); i += 2) text.push_back(static_cast<wchar_t>(plain[i] | (plain[i + 1] << 8)));
  return text;
}

RegistryValue ReadMachineValue(const std::wstring& subkey, const wchar_t* name) {
  RegistryValue value;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return value;
  BYTE data[2048] = {};
  // Holds back one zeroed character, so a string stored without a terminator still ends inside the
  // buffer. A value that does not fit is reported as not present.
  DWORD size = sizeof data - sizeof(wchar_t);
  if (RegQueryValueExW(key, name, nullptr, &value.type, data, &size) == ERROR_SUCCESS) {
    value.present = true;
    if (value.type == REG_DWORD && size == sizeof(DWORD)) value.number = *reinterpret_cast<DWORD*>(data);
    if (value.type == REG_SZ) value.text = reinterpret_cast<const wchar_t*>(data);
  }
  RegCloseKey(key);
  return value;
}

void CreateMachineKey(const std::wstring& subkey, const wchar_t* name, const wchar_t* text) {
  HKEY key = nullptr;
  REQUIRE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
          ERROR_SUCCESS);
  if (name)
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

std::vector<CLogItem> History() {
  CLogItem* block = nullptr;
  int count = 0;
  EnumerateLogList(&block, &count);
  std::vector<CLogItem> records;
  if (block) {
    // The block belongs to the caller and comes from the process heap, so the records are copied
    // before it is freed.
    records.assign(block, block + count);
    HeapFree(GetProcessHeap(), 0, block);
  }
  return records;
}

std::wstring FromUtf8(const std::vector<uint8_t>& bytes) {
  // MultiByteToWideChar fails on a length of 0, so empty input is answered before the two calls
  // that measure and convert.
  if (bytes.empty()) return std::wstring();
  const char* text = reinterpret_cast<const char*>(bytes.data());
  const int units = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(bytes.size()), &wide[0], units);
  return wide;
}

}  // namespace kelvo_test
