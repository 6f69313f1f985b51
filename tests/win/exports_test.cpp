// Reads KelvoLIB.dll as a file and checks its export and import tables: the exports of the
// interface under their ordinals and nothing else, and imports from system DLLs only, none of
// them newer than Windows XP.
#include <doctest/doctest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

using namespace kelvo_test;

namespace {

// The interface's functions and their ordinals.
const std::map<std::string, WORD> kInterface = {
    {"DownloadFile", 1},        {"EnumerateInstalledAP", 2},  {"EnumerateInstalledItem", 3},
    {"ParsingUpdateItem", 4},   {"EnumerateUpdatableItem", 5}, {"GetModelName", 6},
    {"GetProductName", 7},      {"SetMsgBody", 8},            {"UnZip", 9},
    {"UpdateFile", 10},         {"DownloadAbort", 11},        {"EnumerateLogList", 12},
    {"SetMode", 13},            {"SetApUsingModelName", 14},  {"DecryptToXml", 15},
    {"GetBiosUpdateShutdownMode", 16}, {"UpdateFileNoWait", 17}, {"WriteFeedbackFile", 18},
    {"GetType1FamilyName", 19}, {"GetType1FamilyNameChar", 20}, {"DecryptToEncryptIdx", 21},
};

// Holds the DLL exactly as it lies on disk, not as the loader maps it, so each address from its
// headers must go through At. nt points into the buffer of bytes, which must stay alive and
// unchanged in size while nt or a pointer from At is in use.
struct PeImage {
  std::vector<uint8_t> bytes;
  const IMAGE_NT_HEADERS32* nt = nullptr;

  // Each REQUIRE ends the test case when it fails, so a header is read only after the check before
  // it has passed: first the size, then the DOS signature, then the room for the NT headers at
  // e_lfanew.
  explicit PeImage(const std::wstring& path) : bytes(ReadBytes(path)) {
    REQUIRE(bytes.size() > sizeof(IMAGE_DOS_HEADER));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    REQUIRE(dos->e_magic == IMAGE_DOS_SIGNATURE);
    REQUIRE(static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32) <= bytes.size());
    nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes.data() + dos->e_lfanew);
    REQUIRE(nt->Signature == IMAGE_NT_SIGNATURE);
  }
  // The file pointer of a relative virtual address.
  const uint8_t* At(DWORD rva) const {
    const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++s) {
      // An address belongs to the section whose virtual range holds it, and its distance from the
      // section's start is the same in the file. With VirtualAddress 0x1000 and PointerToRawData
      // 0x400, address 0x1234 gives file offset 0x634.
      if (rva >= s->VirtualAddress && rva < s->VirtualAddress + s->Misc.VirtualSize) {
        const size_t off = rva - s->VirtualAddress + s->PointerToRawData;
        REQUIRE(off < bytes.size());
        return bytes.data() + off;
      }
    }
    // FAIL leaves the test case by throwing, so callers never receive the null pointer below; the
    // return only gives the function a value on every path.
    FAIL("address outside every section");
    return nullptr;
  }
  const IMAGE_DATA_DIRECTORY& Directory(int index) const { return nt->OptionalHeader.DataDirectory[index]; }
};

// The names in the module-definition file, which is what the library says it exports.
std::map<std::string, WORD> DefinitionExports() {
  std::map<std::string, WORD> exports;
  std::ifstream def(Narrow(ProgramFolder() + L"\\KelvoLIB.def"));
  REQUIRE_MESSAGE(def.good(), "cannot read KelvoLIB.def beside the program");
  std::string line;
  bool in_exports = false;
  while (std::getline(def, line)) {
    std::istringstream words(line);
    std::string name, ordinal;
    // A blank line leaves name empty, which the skip below relies on.
    words >> name;
    if (name == "EXPORTS") {
      in_exports = true;
      continue;
    }
    // Lines before EXPORTS, such as the library's own name, are passed over, as are blank lines
    // and comments starting with a semicolon.
    if (!in_exports || name.empty() || name[0] == ';') continue;
    words >> ordinal;
    REQUIRE(ordinal.size() > 1);
    // The name is cut at its first @ if it has one, and the @ before the ordinal is dropped:
    // "Foo@8 @3" is stored as Foo with 3. Without an @ in the name, find returns npos and substr
    // keeps it whole.
    exports[name.substr(0, name.find('@'))] = static_cast<WORD>(std::stoi(ordinal.substr(1)));
  }
  return exports;
}

}  // namespace

TEST_CASE("the DLL exports exactly its functions, by name and by ordinal") {
  PeImage pe(ProgramFolder() + L"\\KelvoLIB.dll");
  // The 32-bit header, thunk and ordinal-flag types used in these tests fit only an x86 image.
  CHECK(pe.nt->FileHeader.Machine == IMAGE_FILE_MACHINE_I386);
  CHECK((pe.nt->FileHeader.Characteristics & IMAGE_FILE_DLL) != 0);

  const IMAGE_DATA_DIRECTORY& dir = pe.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  REQUIRE(dir.VirtualAddress != 0);
  const auto* ex = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(pe.At(dir.VirtualAddress));
  // AddressOfNames and AddressOfNameOrdinals are parallel arrays: entry i of one belongs to entry
  // i of the other. The second holds indexes into the function table, not public ordinals, so Base
  // is added below; index 4 with Base 1 is ordinal 5.
  const auto* names = reinterpret_cast<const DWORD*>(pe.At(ex->AddressOfNames));
  const auto* ordinals = reinterpret_cast<const WORD*>(pe.At(ex->AddressOfNameOrdinals));
  const auto* functions = reinterpret_cast<const DWORD*>(pe.At(ex->AddressOfFunctions));

  std::map<std::string, WORD> exported;
  for (DWORD i = 0; i < ex->NumberOfNames; ++i)
    exported[reinterpret_cast<const char*>(pe.At(names[i]))] = static_cast<WORD>(ordinals[i] + ex->Base);
  // The function table has a slot for each ordinal from Base to the highest, and gaps hold zero.
  // Ordinals 1, 2 and 4 make four slots of which three count.
  size_t used_slots = 0;
  for (DWORD i = 0; i < ex->NumberOfFunctions; ++i) used_slots += functions[i] != 0;

  const std::map<std::string, WORD> declared = DefinitionExports();
  WORD lowest = 0xFFFF;
  for (const auto& entry : declared) lowest = std::min(lowest, entry.second);
  CHECK(ex->Base == lowest);  // 1 once every function is there
  CHECK(exported == declared);
  CHECK(used_slots == declared.size());  // no export by ordinal alone
  // This checks one direction only: whatever is exported must be in kInterface under the same
  // ordinal, while an interface function not yet exported does not fail here. The REQUIRE comes
  // first because at() throws for an unknown name.
  for (const auto& [name, ordinal] : exported) {
    INFO(name);
    REQUIRE(kInterface.count(name) == 1);
    CHECK(ordinal == kInterface.at(name));
  }

  // Loaded, each name and its ordinal resolve to the same function.
  FreshLibrary lib;
  for (const auto& [name, ordinal] : exported) {
    INFO(name);
    void* by_name = reinterpret_cast<void*>(GetProcAddress(lib.module(), name.c_str()));
    // GetProcAddress takes an ordinal in place of the name pointer when the value fits the low 16
    // bits and the rest is zero, which widening a WORD guarantees.
    void* by_ordinal = reinterpret_cast<void*>(
        GetProcAddress(lib.module(), reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal))));
    CHECK(by_name != nullptr);
    CHECK(by_name == by_ordinal);
  }
}

TEST_CASE("the DLL imports from system DLLs only, and nothing newer than Windows XP") {
  PeImage pe(ProgramFolder() + L"\\KelvoLIB.dll");
  // These names are in lower case because each imported DLL name is lowered before the lookup; a
  // new entry must be too.
  const std::set<std::string> system_dlls = {"kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll",
                                             "setupapi.dll", "wininet.dll", "msvcrt.dll",  "ole32.dll",
                                             "shlwapi.dll",  "version.dll", "gdi32.dll",   "crypt32.dll"};
  // Matched exactly, including case and any W or Ex suffix, against functions imported by name.
  // Functions looked up at run time do not appear in the import table and so are not seen here.
  const std::set<std::string> newer_than_xp = {
      "GetTickCount64",         "InitializeSRWLock",       "AcquireSRWLockExclusive", "AcquireSRWLockShared",
      "ReleaseSRWLockExclusive", "ReleaseSRWLockShared",   "TryAcquireSRWLockExclusive",
      "InitializeConditionVariable", "SleepConditionVariableCS", "SleepConditionVariableSRW",
      "WakeConditionVariable",  "WakeAllConditionVariable", "InitOnceExecuteOnce",   "InitOnceBeginInitialize",
      "InitOnceComplete",       "FlsAlloc",                "FlsFree",                 "FlsGetValue",
      "FlsSetValue",            "GetSystemTimePreciseAsFileTime", "LCMapStringEx",    "CompareStringEx",
      "GetLocaleInfoEx",        "GetUserDefaultLocaleName", "LocaleNameToLCID",      "GetDateFormatEx",
      "GetTimeFormatEx",        "GetNumberFormatEx",       "IsValidLocaleName",       "EnumSystemLocalesEx",
      "GetSystemDefaultLocaleName", "CreateEventExW",      "CreateSemaphoreExW",      "CreateSymbolicLinkW",
      "InitializeCriticalSectionEx", "GetFileInformationByHandleEx", "SetFileInformationByHandle"};

  const IMAGE_DATA_DIRECTORY& dir = pe.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  REQUIRE(dir.VirtualAddress != 0);
  std::set<std::string> dlls;
  // The descriptor array carries no count; it ends at an entry whose Name is zero.
  for (auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(pe.At(dir.VirtualAddress)); desc->Name; ++desc) {
    std::string dll = reinterpret_cast<const char*>(pe.At(desc->Name));
    // The cast to unsigned char keeps tolower defined for bytes above 0x7F, which are negative as
    // a signed char.
    for (char& c : dll) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    dlls.insert(dll);
    CHECK_MESSAGE(system_dlls.count(dll) == 1, "imports " << dll);
    // OriginalFirstThunk names the lookup table, but it may be zero; on disk FirstThunk then leads
    // to the same kind of entries.
    const DWORD thunks = desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk;
    for (auto* t = reinterpret_cast<const IMAGE_THUNK_DATA32*>(pe.At(thunks)); t->u1.AddressOfData; ++t) {
      // With the top bit set, the entry is an import by ordinal and holds no address of a name, so
      // passing it to At would be wrong.
      if (t->u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
      const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(pe.At(t->u1.AddressOfData));
      const std::string function = reinterpret_cast<const char*>(by_name->Name);
      CHECK_MESSAGE(newer_than_xp.count(function) == 0, dll << " " << function);
    }
  }
  // Shows that the walk really found imports, since the checks inside the loops would pass
  // unnoticed if it read none.
  CHECK(dlls.count("kernel32.dll") == 1);
}
