// Feedback file appends: each call deciphers the whole file, adds one line and enciphers it
// again, so a call costs in proportion to the lines already recorded. Prints the time per call
// at several file lengths. Works in a temporary folder given as SystemDrive; writes
// KelvoLIB.ini beside the program only when there is none, and removes what it wrote.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_row.h"
#include "frame/library_state.h"
#include "frame/module_paths.h"
#include "records/feedback_file.h"

namespace {

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int wmain() {
  const std::wstring ini = kelvo::LibraryFolder() + L"\\KelvoLIB.ini";
  const bool own_ini = GetFileAttributesW(ini.c_str()) == INVALID_FILE_ATTRIBUTES;
  if (own_ini) {
    WritePrivateProfileStringW(L"Deployment", L"FilePassword", L"bench-password", ini.c_str());
    WritePrivateProfileStringW(L"Deployment", L"KeyContainer", L"KelvoBenchContainer", ini.c_str());
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, ini.c_str());
  }
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"kelvo-bench-feedback";
  CreateDirectoryW(folder.c_str(), nullptr);
  SetEnvironmentVariableW(L"SystemDrive", (folder + L"\\").c_str());
  kelvo::Library().m_sModelName = L"KV-5000";
  const std::wstring feedback = folder + L"\\KV-5000.fbk";
  DeleteFileW(feedback.c_str());
  const std::wstring path = L"http://updates.example/pub/Varnik/Patchline/Patch/KV-5000/driver_1.2.3.zip";

  std::wprintf(L"lines before   ms per call   file bytes\n");
  struct Measured {
    int lines;
    double msPerCall;
    bool allWritten;
  };
  std::vector<Measured> rows;
  // The first call also pays for setting up the cryptographic provider: not measured.
  int lines = kelvo::WriteFeedbackFileToSystemDrive(path.c_str());
  for (int target : {1, 100, 1000}) {
    while (lines < target) lines += kelvo::WriteFeedbackFileToSystemDrive(path.c_str());
    const int calls = 10;
    LARGE_INTEGER from, to;
    QueryPerformanceCounter(&from);
    int ok = 0;
    for (int i = 0; i < calls; ++i) ok += kelvo::WriteFeedbackFileToSystemDrive(path.c_str());
    QueryPerformanceCounter(&to);
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExW(feedback.c_str(), GetFileExInfoStandard, &data);
    const double perCall = Seconds(from, to) * 1000.0 / calls;
    std::wprintf(L"%12d   %11.3f   %10lu%ls\n", lines, perCall, data.nFileSizeLow,
                 ok == calls ? L"" : L"   (some calls failed)");
    rows.push_back({lines, perCall, ok == calls});
    lines += ok;
  }
  DeleteFileW(feedback.c_str());
  RemoveDirectoryW(folder.c_str());
  if (own_ini) DeleteFileW(ini.c_str());
  for (const Measured& m : rows) {
    const std::string figure = "WriteFeedbackFile: one line added to a file of " + std::to_string(m.lines) +
                               (m.lines == 1 ? " line" : " lines");
    kelvo_bench::Row(figure.c_str(), m.msPerCall, kelvo_bench::kNoReference, "ms", kelvo_bench::Reported(),
                     m.allWritten);
  }
  return 0;
}
