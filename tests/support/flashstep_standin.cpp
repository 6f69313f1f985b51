// A stand-in for the maker's firmware update tool FlashStep.exe, written from what the library
// requires of it: it is started once per step (-GetFileInfo IMAGE, -GetROMInfo, -GetBlocks
// IMAGE, -FlashBIOS IMAGE), hidden, in its own folder, and leaves its findings in BIOSInfo.ini
// there. It flashes nothing.
//
// Each run appends one UTF-8 line to FlashStep.log in its own folder, fields separated by tabs:
//   ARGUMENTS <TAB> WORKING FOLDER <TAB> SHOW STATE
// As the test asks, through the environment it inherits:
//   KELVO_FLASHSTEP_SYSTEMFLAG=N  the -FlashBIOS run writes [File Information] SystemFlag=N
//                                 to BIOSInfo.ini beside it
//   KELVO_FLASHSTEP_EXIT=N        every run ends at once with exit code N (default 0)
#include <windows.h>

#include <string>

#include "standin_record.h"

using namespace kelvo_standin;

int wmain() {
  const std::wstring folder = OwnFolder();
  const std::wstring arguments = RawArguments();
  AppendLine(folder + L"\\FlashStep.log", arguments + L"\t" + WorkingFolder() + L"\t" + std::to_wstring(ShowState()));
  const std::wstring exitCode = Variable(L"KELVO_FLASHSTEP_EXIT");
  if (!exitCode.empty()) return _wtoi(exitCode.c_str());
  const std::wstring flag = Variable(L"KELVO_FLASHSTEP_SYSTEMFLAG");
  if (!flag.empty() && arguments.compare(0, 10, L"-FlashBIOS") == 0) {
    const std::wstring ini = folder + L"\\BIOSInfo.ini";
    WritePrivateProfileStringW(L"File Information", L"SystemFlag", flag.c_str(), ini.c_str());
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, ini.c_str());
  }
  return 0;
}
