// Loading vkio.dll: only from the folder of the library module, never through the search path;
// a missing library is reported and tried again on the next call; once loaded, VKIO_Open runs
// once. The stand-in lies beside this program as vkio-standin.dll until a case puts it in place.
#include <doctest/doctest.h>

#include <windows.h>

#include <string>

#include "identity/io.h"
#include "physical_memory_image.h"
#include "test_support.h"

using namespace kelvo_test;

namespace {

std::wstring Beside(const wchar_t* name) { return ProgramFolder() + L"\\" + name; }

}  // namespace

// One case, in order: the library is loaded for good once it is found.
TEST_CASE("vkio.dll is loaded from the library's own folder only, and retried while missing") {
  TempFolder elsewhere;
  PhysicalMemoryImage memory(elsewhere.path());
  memory.Add(0x1000, std::vector<uint8_t>(16, 0xAB));
  DeleteFileW(Beside(L"vkio.dll").c_str());

  // A vkio.dll in the current folder and on PATH is not taken.
  const std::wstring planted = elsewhere.File(L"vkio.dll");
  REQUIRE(CopyFileW(Beside(L"vkio-standin.dll").c_str(), planted.c_str(), FALSE));
  wchar_t saved_folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, saved_folder);
  SetCurrentDirectoryW(elsewhere.path().c_str());
  SetEnvironmentVariableW(L"PATH", (elsewhere.path() + L";C:\\windows\\system32").c_str());
  {
    DebugCapture debug;
    CHECK(kelvo::MapMem(0x1000, 16) == nullptr);
    CHECK(kelvo::MapMem(0x1000, 16) == nullptr);
    int failures = 0;
    for (const auto& line : debug.Lines()) failures += line == L"Failed LoadLibrary: vkio.dll";
    CHECK(failures == 2);
    kelvo::UnmapMem(nullptr);  // null is never passed on
  }
  SetCurrentDirectoryW(saved_folder);
  CHECK(memory.Calls().empty());
  CHECK(GetModuleHandleW(L"vkio.dll") == nullptr);

  // Beside the library it loads, VKIO_Open runs once, and views come and go.
  REQUIRE(CopyFileW(Beside(L"vkio-standin.dll").c_str(), Beside(L"vkio.dll").c_str(), FALSE));
  const uint8_t* view = kelvo::MapMem(0x1000, 16);
  REQUIRE(view != nullptr);
  CHECK(view[15] == 0xAB);
  kelvo::UnmapMem(view);
  CHECK(kelvo::MapMem(0x2000, 16) == nullptr);
  CHECK(memory.Calls() == std::vector<std::string>{"open", "map 00001000 10 ok", "unmap", "map 00002000 10 fail"});
}
