// A front end that only writes feedback lines, for the test of several processes at once:
//     feedback_writer MODEL NAME COUNT RESULTS START
// loads KelvoLIB.dll from its folder, sets MODEL as the model name, waits for the named event
// START (so that all writers begin together) and writes COUNT lines
// "<zip-path> http://host/NAME/line-N.zip </zip-path>". RESULTS gets one line (UTF-8) for each
// line the library reported written. Exit code 0 when it ran to its end.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 6) return 2;
  HMODULE library = LoadLibraryW(L"KelvoLIB.dll");
  if (!library) return 3;
  using SetModelFn = void(WINAPI*)(LPCWSTR);
  using WriteFn = int(WINAPI*)(LPCWSTR);
  const auto setModel =
      reinterpret_cast<SetModelFn>(reinterpret_cast<void*>(GetProcAddress(library, "SetApUsingModelName")));
  const auto write = reinterpret_cast<WriteFn>(reinterpret_cast<void*>(GetProcAddress(library, "WriteFeedbackFile")));
  if (!setModel || !write) return 4;
  FILE* results = _wfopen(argv[4], L"wb");
  if (!results) return 5;
  setModel(argv[1]);
  HANDLE start = OpenEventW(SYNCHRONIZE, FALSE, argv[5]);
  if (!start || WaitForSingleObject(start, 60000) != WAIT_OBJECT_0) return 6;
  CloseHandle(start);
  const long count = std::wcstol(argv[3], nullptr, 10);
  for (long i = 0; i < count; ++i) {
    const std::wstring path = L"http://host/" + std::wstring(argv[2]) + L"/line-" + std::to_wstring(i) + L".zip";
    if (write(path.c_str()) == 1) std::fprintf(results, "%ls\n", path.c_str());
  }
  std::fclose(results);
  FreeLibrary(library);
  return 0;
}
