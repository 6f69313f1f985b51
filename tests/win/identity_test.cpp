// The machine identity through both ways: the main way over the firmware-table function (a
// fake one serving a given table) or over physical memory, and the "_DMI_" fallback, both
// through the stand-in vkio.dll beside this program. The message boxes go to a capture.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "frame/library_state.h"
#include "identity/dmi_info.h"
#include "identity/dmi_reader.h"
#include "physical_memory_image.h"
#include "smbios_tables.h"
#include "test_support.h"

using namespace kelvo_test;
using namespace smbios_test;

namespace {

std::vector<uint8_t> g_rawSmbios;  // what the fake firmware-table function returns
// Counts size queries as well as fetches, so one complete read of the table makes two calls.
int g_firmwareCalls = 0;
std::vector<std::string> g_messages;

// Keeps the contract of GetSystemFirmwareTable: without a buffer, or with one too small, it writes
// nothing and returns the size needed; otherwise it copies the table and returns the bytes
// written. Another provider or table id gives 0, and so does an empty g_rawSmbios, which a caller
// sees as having no table.
UINT WINAPI FakeFirmwareTable(DWORD provider, DWORD id, void* buffer, DWORD size) {
  ++g_firmwareCalls;
  if (provider != 0x52534D42 || id != 0) return 0;
  const UINT needed = static_cast<UINT>(g_rawSmbios.size());
  if (!buffer || size < needed) return needed;
  std::memcpy(buffer, g_rawSmbios.data(), needed);
  return needed;
}

void CaptureMessage(const char* text) { g_messages.push_back(text); }

// One identity per case: forgotten before and after, with the seams set and restored.
class Identity {
 public:
  // The function and message box in use are saved before the body replaces them. The closing
  // UseFirmwareTable({}) makes a case that sets up nothing see an empty machine instead of the
  // real one's table.
  Identity()
      : firmware_(gs::FirmwareTableFunction()), box_(gs::ReplaceMessageBox(CaptureMessage)), memory_(dir_.path()) {
    kelvo::ForgetIdentity();
    g_messages.clear();
    g_firmwareCalls = 0;
    UseFirmwareTable({});
  }
  ~Identity() {
    // Runs before the members are destroyed, so the library has forgotten its texts and has its
    // own functions back while the memory image and its folder still exist.
    gs::ReplaceFirmwareTableFunction(firmware_);
    gs::ReplaceMessageBox(box_);
    kelvo::ForgetIdentity();
  }
  // The firmware-table function returns this table behind the 8-byte header.
  void UseFirmwareTable(const Bytes& table) {
    // The last four header bytes, where the table's length belongs, stay 0 whatever the table's
    // size, so the returned size is what tells how much data there is.
    g_rawSmbios = {0, 2, 8, 0, 0, 0, 0, 0};
    g_rawSmbios.insert(g_rawSmbios.end(), table.begin(), table.end());
    // An empty table drops the header too, so the function returns 0 and not 8. A case that wants
    // a header without a table has to fill g_rawSmbios itself.
    if (table.empty()) g_rawSmbios.clear();
    gs::ReplaceFirmwareTableFunction(FakeFirmwareTable);
  }
  // No firmware-table function: the table comes from physical memory.
  void UseMemoryScan() { gs::ReplaceFirmwareTableFunction(nullptr); }
  // A legacy machine: the window holds only a "_DMI_" entry point, the table lies at 0xE1000.
  void LegacyMemory(const Bytes& table) {
    // The entry point holds the table's length in 16 bits, so a test table must stay below 65536
    // bytes.
    memory_.Add(kWindowAddress, Window(0x20, DmiEntryPoint(0xE1000, static_cast<uint16_t>(table.size()))));
    memory_.Add(0xE1000, PagePadded(table));
  }
  // A current machine: "_SM_" in the window, the table at 0xE1000 in memory from 0xE0000.
  void SmbiosMemory(const Bytes& table) {
    memory_.Add(kWindowAddress, Window(0x7A0, SmEntryPoint(0xE1000, static_cast<uint16_t>(table.size()))));
    // The mapping is expected to start at the 64 KiB boundary below the table, 0xE0000 for a table
    // at 0xE1000. The image therefore begins there, with 0x1000 zero bytes before the table.
    Bytes from_boundary(0x1000, 0);
    from_boundary.insert(from_boundary.end(), table.begin(), table.end());
    memory_.Add(0xE0000, PagePadded(from_boundary));
  }
  PhysicalMemoryImage& memory() { return memory_; }

 private:
  static Bytes PagePadded(Bytes table) {
    // Rounds up to whole 4 KiB pages: 0x123 bytes become 0x1000, 0x1001 become 0x2000, and an
    // empty table stays empty.
    table.resize((table.size() + 0xFFF) / 0x1000 * 0x1000, 0);
    return table;
  }
  gs::FirmwareTableFn firmware_;
  gs::MessageFn box_;
  // Must stay declared before memory_: members are initialised in declaration order, and memory_
  // is built from this folder's path.
  TempFolder dir_;
  PhysicalMemoryImage memory_;
};

// The type 3 structure has no strings. Such a structure still ends with two zero bytes, which a
// reader has to step over to reach the baseboard behind it.
const Bytes kMachine =
    Table({Bios("1.07"), System("KV-5000", "Kelvo Pro"), Structure(3, 0x0D, {}, {}), Baseboard("KB-77"), EndOfTable()});

}  // namespace

TEST_CASE("the main way reads model, board, family and firmware version once, from the firmware table") {
  Identity identity;
  identity.UseFirmwareTable(kMachine);
  // Has to exist before the first getter, because that call does the reading and writes the debug
  // lines checked below.
  DebugCapture debug;
  CHECK(std::wstring(GetModelName()) == L"KV-5000");
  CHECK(std::wstring(GetProductName()) == L"KB-77");
  CHECK(std::wstring(GetType1FamilyName()) == L"Kelvo Pro");
  CHECK(std::string(GetType1FamilyNameChar()) == "Kelvo Pro");
  CHECK(kelvo::Library().m_sBIOSVersion == L"1.07");
  CHECK(debug.Contains(L"GetDMIInfoByClass BIOS version: 1.07"));
  CHECK(debug.Contains(L"GetDMIInfoByClass Model name: KV-5000"));
  CHECK(debug.Contains(L"GetDMIInfoByClass Family name: Kelvo Pro"));
  CHECK(debug.Contains(L"GetDMIInfoByClass Product name: KB-77"));
  // Once a system structure was read, nothing is read again.
  CHECK(g_firmwareCalls == 2);
  // A second read would show up twice over: as the text "OTHER" and as a higher call count.
  identity.UseFirmwareTable(Table({System("OTHER", "OTHER")}));
  CHECK(std::wstring(GetModelName()) == L"KV-5000");
  CHECK(g_firmwareCalls == 2);
  // With the firmware-table function there, no physical memory is touched and no box shown.
  CHECK(identity.memory().Calls().empty());
  CHECK(g_messages.empty());
}

TEST_CASE("firmware texts keep 59 characters; a short system structure has no family") {
  Identity identity;
  const std::string long70(70, 'F');
  SUBCASE("a 70-byte family and model") {
    identity.UseFirmwareTable(Table({System(std::string(70, 'M'), long70)}));
    CHECK(std::wstring(GetModelName()) == std::wstring(59, L'M'));
    CHECK(std::wstring(GetType1FamilyName()) == std::wstring(59, L'F'));
    const char* family = GetType1FamilyNameChar();
    CHECK(std::string(family) == std::string(59, 'F'));
  }
  SUBCASE("a system structure of length 0x19") {
    identity.UseFirmwareTable(Table({System("KV-5000", "Kelvo Pro", 0x19)}));
    CHECK(std::wstring(GetModelName()) == L"KV-5000");
    CHECK(std::wstring(GetType1FamilyName()).empty());
    const char* family = GetType1FamilyNameChar();
    // All 60 bytes are compared, not just the first, so nothing of an earlier family may remain
    // behind the terminator.
    CHECK(std::vector<char>(family, family + 60) == std::vector<char>(60, 0));
  }
}

TEST_CASE("two baseboards: the main way keeps the second, the fallback takes the first") {
  const Bytes table = Table({System("KV-5000", "Kelvo Pro"), Baseboard("FIRST"), Baseboard("SECOND"), EndOfTable()});
  Identity identity;
  SUBCASE("main way") {
    identity.UseFirmwareTable(table);
    CHECK(std::wstring(GetProductName()) == L"SECOND");
  }
  SUBCASE("fallback on a machine without _SM_") {
    identity.UseMemoryScan();
    identity.LegacyMemory(table);
    DebugCapture debug;
    CHECK(std::wstring(GetProductName()) == L"FIRST");
    CHECK(std::wstring(GetModelName()) == L"KV-5000");
    CHECK(debug.Contains(L"Product name: FIRST"));
    CHECK(debug.Contains(L"Model name: KV-5000"));
    // Two getters, two boxes: texts found by the fallback do not stop the next getter from trying
    // the main way again and reporting its failure.
    CHECK(g_messages == std::vector<std::string>{"Can not find SMBIOS Header", "Can not find SMBIOS Header"});
  }
}

TEST_CASE("a family field naming string 4 of six: the main way reads 4, the fallback 6") {
  // Offset 0x05 names string 2, the model, and offset 0x1A names string 4, the family. Length 0x1B
  // is the shortest that still includes the family field. The six different strings show which one
  // was taken: the main way follows the field, the fallback does not.
  const Bytes system = Structure(1, 0x1B, {{0x05, 2}, {0x1A, 4}}, {"Maker", "KV-5000", "1.0", "FOUR", "SKU", "SIX"});
  Identity identity;
  SUBCASE("main way") {
    identity.UseFirmwareTable(Table({system}));
    CHECK(std::wstring(GetType1FamilyName()) == L"FOUR");
    CHECK(std::string(GetType1FamilyNameChar()) == "FOUR");
  }
  SUBCASE("fallback") {
    identity.UseMemoryScan();
    identity.LegacyMemory(Table({system}));
    CHECK(std::wstring(GetType1FamilyName()) == L"SIX");
    CHECK(std::string(GetType1FamilyNameChar()) == "SIX");
  }
}

TEST_CASE("SetApUsingModelName before and after a getter") {
  Identity identity;
  SUBCASE("before: the main way overwrites it") {
    identity.UseFirmwareTable(kMachine);
    SetApUsingModelName(L"Chosen");
    CHECK(std::wstring(GetModelName()) == L"KV-5000");
  }
  // The fallback fills in the board but leaves a model name that is already set, whereas the main
  // way writes its own over it.
  SUBCASE("before: the fallback keeps it") {
    identity.UseMemoryScan();
    identity.LegacyMemory(kMachine);
    SetApUsingModelName(L"Chosen");
    CHECK(std::wstring(GetModelName()) == L"Chosen");
    CHECK(std::wstring(GetProductName()) == L"KB-77");
  }
  SUBCASE("after a successful getter the new name stays; null empties it") {
    identity.UseFirmwareTable(kMachine);
    CHECK(std::wstring(GetProductName()) == L"KB-77");
    SetApUsingModelName(L"Chosen/Name");
    CHECK(std::wstring(GetModelName()) == L"Chosen/Name");
    SetApUsingModelName(nullptr);
    CHECK(std::wstring(GetModelName()).empty());
  }
}

TEST_CASE("the memory-scan variant reads the table through vkio.dll and gives back both mappings") {
  Identity identity;
  identity.UseMemoryScan();
  identity.SmbiosMemory(kMachine);
  CHECK(std::wstring(GetModelName()) == L"KV-5000");
  CHECK(std::wstring(GetProductName()) == L"KB-77");
  const std::vector<std::string> calls = identity.memory().Calls();
  // The library is loaded once per process, so VKIO_Open may have run in an earlier case.
  std::vector<std::string> maps;
  for (const auto& c : calls)
    if (c != "open") maps.push_back(c);
  // Two getters but one pair of mappings, since the second getter finds the texts already read.
  // The check also guards the indexing below.
  REQUIRE(maps.size() == 4);
  CHECK(maps[0] == "map 000F0000 FFFE ok");
  // Compared as a prefix, because the mapped size depends on the table's length.
  CHECK(maps[1].rfind("map 000E0000 ", 0) == 0);
  CHECK(maps[2] == "unmap");
  CHECK(maps[3] == "unmap");
  CHECK(g_messages.empty());
}

TEST_CASE("no table either way: empty texts, and every getter tries again") {
  Identity identity;
  identity.UseMemoryScan();
  SUBCASE("nothing in physical memory") {
    CHECK(std::wstring(GetModelName()).empty());
    CHECK(std::string(GetType1FamilyNameChar()).empty());
    CHECK(g_messages == std::vector<std::string>{"Can not find SMBIOS Header", "Can not find SMBIOS Header"});
    CHECK(identity.memory().Calls().back() == "map 000F0000 FFFE fail");  // the fallback's window
  }
  SUBCASE("the entry point names a table that cannot be mapped") {
    // The entry point itself is valid, but no memory image is added at 0x00300000, so the window
    // maps and the table does not. That gives a different message from a missing entry point.
    identity.memory().Add(kWindowAddress, Window(0, SmEntryPoint(0x00300000, 0x80)));
    CHECK(std::wstring(GetProductName()).empty());
    CHECK(g_messages == std::vector<std::string>{"Can not map DMI header"});
  }
  SUBCASE("the firmware-table function returns only its header") {
    identity.UseFirmwareTable({});
    // Now the function succeeds with 8 bytes, a header with no structure behind it, which must end
    // in empty texts without a message box.
    g_rawSmbios.assign(8, 0);
    CHECK(std::wstring(GetModelName()).empty());
    CHECK(g_messages.empty());
  }
}
