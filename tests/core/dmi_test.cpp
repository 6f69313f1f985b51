// The SMBIOS structure walker over tables in memory, and the memory-scan variant over a fake
// physical memory: entry point search, the two table mappings, the messages, the releases.
#include <doctest/doctest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fake_physical_memory.h"
#include "identity/dmi.h"
#include "smbios_tables.h"

using namespace smbios_test;

namespace {

// A walk over a table held in an exact-sized heap block, so any read past it is seen.
class TableHelp : public gs::DmiHelp {
 public:
  // The null callbacks stand in for mapping functions: this class overrides GetDmiBase and
  // Release, so its table comes from m_table and not from a mapping.
  explicit TableHelp(const Bytes& table) : DmiHelp(nullptr, nullptr), m_table(table) {}

 protected:
  // The returned pointer stays valid until Release or the next GetDmiBase, since m_copy owns the
  // block.
  const uint8_t* GetDmiBase(uint32_t& size) override {
    m_copy = std::make_unique<uint8_t[]>(m_table.size() + 1);
    std::copy(m_table.begin(), m_table.end(), m_copy.get());
    size = static_cast<uint32_t>(m_table.size());
    return m_copy.get();
  }
  void Release() override { m_copy.reset(); }

 private:
  Bytes m_table;
  std::unique_ptr<uint8_t[]> m_copy;
};

// The strings are held by value, so a visit can still be checked after the helper has closed its
// table.
struct Visit {
  int type;
  std::string string1;
  std::string string2;
};

// A failed Open and a table without structures both give an empty list, so tests that must tell
// them apart call Open themselves. On success Close runs here, before the caller looks at the fake
// memory, so the releases it sees don't depend on the helper's destructor.
template <class Help>
std::vector<Visit> WalkAll(Help& help) {
  std::vector<Visit> visits;
  if (!help.Open()) return visits;
  for (; !help.IsDone(); help.Next()) visits.push_back({help.GetType(), help.GetString(1), help.GetString(2)});
  help.Close();
  return visits;
}

std::vector<Visit> WalkTable(const Bytes& table) {
  TableHelp help(table);
  return WalkAll(help);
}

gs::DmiHelpByScanMem ScanMem() {
  return gs::DmiHelpByScanMem(fake_memory::Map, fake_memory::Unmap, fake_memory::Message);
}

}  // namespace

TEST_CASE("a walk visits each structure with its strings and ends at type 127") {
  // The end marker is not a visit itself and hides the baseboard behind it, which leaves four
  // visits from six structures.
  const Bytes table = Table({Bios("1.07"), System("KV-5000", "Kelvo Pro"), Structure(3, 0x0D, {}, {}),
                             Baseboard("KB-77"), EndOfTable(), Baseboard("after the end")});
  const auto visits = WalkTable(table);
  REQUIRE(visits.size() == 4);
  CHECK(visits[0].type == 0);
  CHECK(visits[0].string2 == "1.07");
  CHECK(visits[1].type == 1);
  CHECK(visits[1].string2 == "KV-5000");
  // A structure without strings: its string 1 is empty and the next one is found.
  CHECK(visits[2].type == 3);
  CHECK(visits[2].string1.empty());
  CHECK(visits[3].type == 2);
  CHECK(visits[3].string2 == "KB-77");
}

TEST_CASE("GetString: 0, negative and numbers past the last string are empty") {
  TableHelp help(Table({System("KV-5000", "Family")}));
  REQUIRE(help.Open());
  // String numbers count from 1. The family is the sixth and last string of this structure, so 7
  // is the first number past the set.
  CHECK(help.GetString(0).empty());
  CHECK(help.GetString(-3).empty());
  CHECK(help.GetString(6) == "Family");
  CHECK(help.GetString(7).empty());
  CHECK(help.GetString(300).empty());
  help.Close();
  CHECK_FALSE(help.IsOpen());
}

TEST_CASE("tables that end early or are malformed") {
  const Bytes system = System("KV-5000", "Family");
  struct Case {
    const char* name;
    Bytes table;
    std::vector<int> types;  // the structures visited
  };
  const Bytes cut_in_strings(system.begin(), system.begin() + 0x1B + 8);  // "Maker\0KV" and no end
  Bytes no_double_nul = system;
  no_double_nul.pop_back();
  Bytes length_past_end = Bios("1.0");
  length_past_end.resize(0x10);
  // A structure cut inside its strings is still visited, but one whose formatted area does not fit
  // in the table is not. In the zero-length case the only double NUL is the last two bytes, so the
  // walk has to get past the 'x' to find the type 0 after it.
  const Case cases[] = {
      {"type 127 first", Table({EndOfTable(), System("KV", "F")}), {}},
      {"empty table", {}, {}},
      {"no type 127: ends at the size", Table({Bios("1"), Baseboard("B")}), {0, 2}},
      {"strings cut by the end", Table({Bios("1"), cut_in_strings}), {0, 1}},
      {"string set without its double NUL", no_double_nul, {1}},
      {"formatted area past the end", Table({Bios("1"), length_past_end}), {0}},
      {"a lone type byte", Table({Bios("1"), Bytes{2}}), {0}},
      {"a zero length byte still moves on", Table({Bytes{5, 0, 'x', 0, 0}, Bios("1")}), {5, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int> types;
    for (const Visit& v : WalkTable(c.table)) types.push_back(v.type);
    INFO("case: " << std::string(c.name) << ", visited " << types.size());
    CHECK(types == c.types);
  }
  // The cut structure is visited, but the string that has no NUL inside the table is empty.
  TableHelp help(cut_in_strings);
  REQUIRE(help.Open());
  CHECK(help.GetString(1) == "Maker");
  CHECK(help.GetString(2).empty());
}

TEST_CASE("memory scan: the entry point is found on the 16-byte grid up to offset 0xFFF0") {
  const uint32_t table_address = 0x000E0000;
  const Bytes table = Table({System("KV-5000", "Family"), EndOfTable()});
  const auto length = static_cast<uint16_t>(table.size());
  struct Case {
    size_t offset;
    bool found;
  };
  // 0xFFE8 and 0x0004 hold the same entry point but are not multiples of 16, so they must be
  // missed. 0xFFF0 is the last grid place in the window: of the 0xFFFE bytes mapped, only 14
  // remain from there.
  for (const Case c :
       {Case{0x0000, true}, Case{0x5A30, true}, Case{0xFFF0, true}, Case{0xFFE8, false}, Case{0x0004, false}}) {
    INFO("offset " << c.offset);
    // Map serves the first segment that covers a request, so without the reset the previous case's
    // window would answer again.
    fake_memory::Reset();
    fake_memory::Add(kWindowAddress, Window(c.offset, SmEntryPoint(table_address, length)));
    fake_memory::Add(table_address, table);
    auto help = ScanMem();
    const auto visits = WalkAll(help);
    CHECK(visits.size() == (c.found ? 1u : 0u));
    CHECK(fake_memory::Current().messages ==
          (c.found ? std::vector<std::string>{} : std::vector<std::string>{"Can not find SMBIOS Header"}));
    CHECK(fake_memory::Current().views.empty());  // everything mapped was given back
  }
}

TEST_CASE("memory scan: the table is mapped from its 64 KB boundary, else at its address") {
  const Bytes table = Table({Baseboard("KB-77"), EndOfTable()});
  const auto length = static_cast<uint16_t>(table.size());
  const uint32_t address = 0x000E1230;
  fake_memory::Reset();
  // doctest runs the whole test case anew for each subcase, so each one starts from a reset memory
  // that holds only this window.
  fake_memory::Add(kWindowAddress, Window(0x100, SmEntryPoint(address, length)));

  SUBCASE("the boundary mapping") {
    // The filler puts the table at 0xE0000 + 0x1230 = 0xE1230, so the walk must start 0x1230 bytes
    // into the view and not at its base.
    Bytes below(0x1230, 0xCC);
    below.insert(below.end(), table.begin(), table.end());
    fake_memory::Add(0x000E0000, below);
    auto help = ScanMem();
    REQUIRE(WalkAll(help).size() == 1);
    char table_map[40];
    std::snprintf(table_map, sizeof table_map, "map 000E0000 %X ok", 0x1230u + length);
    CHECK(fake_memory::Current().calls ==
          std::vector<std::string>{"map 000F0000 FFFE ok", table_map, "unmap", "unmap"});
  }
  SUBCASE("the exact mapping when the boundary one fails") {
    // The segment starts at 0xE1230, so a request from 0xE0000 begins below it and fails.
    fake_memory::Add(address, table);
    auto help = ScanMem();
    const auto visits = WalkAll(help);
    REQUIRE(visits.size() == 1);
    CHECK(visits[0].string2 == "KB-77");
    const auto& calls = fake_memory::Current().calls;
    // The window, the failed boundary mapping, the exact mapping and two releases.
    REQUIRE(calls.size() == 5);
    CHECK(calls[1].find("fail") != std::string::npos);
    CHECK(calls[2].rfind("map 000E1230 ", 0) == 0);
    CHECK(fake_memory::Current().views.empty());
  }
  SUBCASE("neither mapping: the message, and the window is given back") {
    auto help = ScanMem();
    // Close is not called after a failed Open, so Open itself has to give the window back.
    CHECK_FALSE(help.Open());
    CHECK(fake_memory::Current().messages == std::vector<std::string>{"Can not map DMI header"});
    CHECK(fake_memory::Current().views.empty());
  }
}

TEST_CASE("memory scan: no window, or a table past 4 GB") {
  fake_memory::Reset();
  SUBCASE("no window") {
    auto help = ScanMem();
    CHECK_FALSE(help.Open());
    CHECK(fake_memory::Current().messages == std::vector<std::string>{"Can not find SMBIOS Header"});
  }
  SUBCASE("a table address and length that wrap past 4 GB are not mapped") {
    // 0xFFFFFF00 + 0x200 is 0x100000100, which would wrap to 0x100 in 32 bits. The range is
    // refused before any attempt to map it, so no failed map call is recorded.
    fake_memory::Add(kWindowAddress, Window(0, SmEntryPoint(0xFFFFFF00, 0x200)));
    auto help = ScanMem();
    CHECK_FALSE(help.Open());
    CHECK(fake_memory::Current().calls.size() == 2);  // the window and its release only
    CHECK(fake_memory::Current().messages == std::vector<std::string>{"Can not map DMI header"});
  }
}
