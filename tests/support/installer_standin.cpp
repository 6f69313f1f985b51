// A stand-in installer for tests and sample packages: records how it was started and does what
// its arguments ask, copied under whatever name a package's commands use (setup.exe, inst.exe).
//
//   kelvo_installer [ARGUMENT...]
//     --sleep=MS       takes MS milliseconds before it ends
//     --wait-for=FILE  ends once FILE exists (gives up after 60 s, recording "gave-up")
//     --write=FILE     creates FILE (relative to the working folder) holding "installed"
//     --exit=CODE      ends with CODE (default 0)
//   Other arguments (/quiet, -s, ...) are only recorded.
//
// Record file: the environment variable KELVO_INSTALLER_LOG, else installer.log in the
// program's own folder. Lines, UTF-8, fields separated by tabs:
//   start <TAB> NAME <TAB> ARGUMENTS <TAB> WORKING FOLDER <TAB> CURDIR <TAB> SHOW STATE
//   end <TAB> NAME            (or gave-up <TAB> NAME)
#include <windows.h>

#include <cwchar>
#include <string>

#include "standin_record.h"

using namespace kelvo_standin;

namespace {

// The value of "--name=value" among the arguments, or empty.
std::wstring Option(int argc, wchar_t** argv, const std::wstring& name) {
  const std::wstring prefix = L"--" + name + L"=";
  for (int i = 1; i < argc; ++i)
    if (std::wcsncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  return std::wstring();
}

bool WaitForFile(const std::wstring& file) {
  for (int waited = 0; waited < 60000; waited += 20) {
    if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(20);
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring log = Variable(L"KELVO_INSTALLER_LOG");
  if (log.empty()) log = OwnFolder() + L"\\installer.log";
  const std::wstring name = OwnName();
  AppendLine(log, L"start\t" + name + L"\t" + RawArguments() + L"\t" + WorkingFolder() + L"\t" + Variable(L"CURDIR") +
                      L"\t" + std::to_wstring(ShowState()));

  const std::wstring sleep = Option(argc, argv, L"sleep");
  if (!sleep.empty()) Sleep(static_cast<DWORD>(_wtoi(sleep.c_str())));
  const std::wstring waitFor = Option(argc, argv, L"wait-for");
  if (!waitFor.empty() && !WaitForFile(waitFor)) {
    AppendLine(log, L"gave-up\t" + name);
    return 3;
  }
  const std::wstring write = Option(argc, argv, L"write");
  if (!write.empty()) {
    HANDLE file = CreateFileW(write.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, "installed", 9, &written, nullptr);
      CloseHandle(file);
    }
  }
  AppendLine(log, L"end\t" + name);
  return _wtoi(Option(argc, argv, L"exit").c_str());
}
