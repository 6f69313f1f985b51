// The fallback reader: the "_DMI_" entry point, the page mapping, and a walk that fills only
// the texts still empty.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "fake_physical_memory.h"
#include "fallback_texts.h"
#include "identity/dmi_fallback.h"
#include "smbios_tables.h"

using namespace smbios_test;

namespace {

using Texts = FallbackTexts;

Texts Walk(const Bytes& table, Texts texts = {}) {
  const std::vector<uint8_t> exact(table);  // sized to the table, so reads past it are seen
  gs::WalkDmiFallbackTable(exact.data(), exact.size(), texts);
  return texts;
}

}  // namespace

TEST_CASE("the fallback takes the first baseboard and ends its walk there") {
  const Texts t = Walk(Table({Bios("1.07"), System("KV-5000", "Kelvo Pro"), Baseboard("FIRST"), Baseboard("SECOND"),
                              System("LATER", "LATER")}));
  CHECK(t.bios == "1.07");
  CHECK(t.model == "KV-5000");
  CHECK(t.family == "Kelvo Pro");
  CHECK(t.product == "FIRST");
}

TEST_CASE("the fallback's family is the sixth string, whatever the family field names") {
  const Bytes names_string_4 =
      Structure(1, 0x1B, {{0x05, 2}, {0x1A, 4}}, {"Maker", "KV-5000", "1.0", "FOUR", "SKU", "SIX"});
  CHECK(Walk(names_string_4).family == "SIX");
  // Fewer than six strings give an empty family, and the next type 1 is asked again.
  const Texts t = Walk(Table({Structure(1, 0x1B, {{0x05, 2}}, {"Maker", "KV"}), System("KV2", "Second family")}));
  CHECK(t.model == "KV");
  CHECK(t.family == "Second family");
  CHECK(t.family_sets == 2);
}

TEST_CASE("the fallback fills only the texts that are still empty") {
  Texts before;
  before.model = "Set by the caller";
  before.product = "Known board";
  const Texts t = Walk(Table({System("KV-5000", "Family"), Baseboard("B"), Bios("2.00")}), before);
  CHECK(t.model == "Set by the caller");
  CHECK(t.product == "Known board");
  CHECK(t.family == "Family");
  CHECK(t.bios == "2.00");  // a type 0 behind other structures is found
}

TEST_CASE("the fallback stays inside malformed tables") {
  const Bytes system = System("KV-5000", "Family");
  const Bytes cases[] = {
      Bytes(system.begin(), system.begin() + 0x1B + 9),      // cut inside the strings
      Bytes(system.begin(), system.begin() + 0x10),          // cut inside the formatted area
      Bytes{1},                                              // a lone type byte
      Table({Bytes{1, 0}, Bytes{2, 0, 'x'}}),                // zero length bytes, no NULs
      Table({Structure(1, 0x06, {{0x05, 200}}, {"only"})}),  // a number past the last string
  };
  for (const Bytes& table : cases) {
    const Texts t = Walk(table);
    CHECK(t.product.empty());
  }
  CHECK(Walk(cases[0]).model.empty());  // string 2 has no NUL inside the table
  CHECK(Walk(cases[4]).model.empty());
}

TEST_CASE("the fallback maps the window, the table's whole pages, and gives back both") {
  const Bytes table = Table({System("KV-5000", "Family"), Baseboard("KB-77")});
  const auto length = static_cast<uint16_t>(table.size());
  const uint32_t address = 0x000E1234;
  fake_memory::Reset();
  Bytes pages(0x234, 0);
  pages.insert(pages.end(), table.begin(), table.end());
  pages.resize(0x1000, 0);
  fake_memory::Add(0x000E1000, pages);

  struct Case {
    size_t offset;
    bool found;
  };
  for (const Case c : {Case{0xFFF0, true}, Case{0x0040, true}, Case{0x0048, false}}) {
    INFO("entry at " << c.offset);
    auto& memory = fake_memory::Current();
    memory.segments.resize(1);
    memory.calls.clear();
    fake_memory::Add(kWindowAddress, Window(c.offset, DmiEntryPoint(address, length)));
    Texts t;
    gs::ReadDmiFallback(fake_memory::Map, fake_memory::Unmap, t);
    CHECK(t.product == (c.found ? "KB-77" : ""));
    const std::vector<std::string> found = {"map 000F0000 FFFE ok", "map 000E1000 1000 ok", "unmap", "unmap"};
    const std::vector<std::string> missing = {"map 000F0000 FFFE ok", "unmap"};
    CHECK(memory.calls == (c.found ? found : missing));
    CHECK(memory.views.empty());
  }
}

TEST_CASE("the fallback maps nothing when the window or the table is not there") {
  fake_memory::Reset();
  Texts t;
  gs::ReadDmiFallback(fake_memory::Map, fake_memory::Unmap, t);
  CHECK(fake_memory::Current().calls == std::vector<std::string>{"map 000F0000 FFFE fail"});
  fake_memory::Add(kWindowAddress, Window(0, DmiEntryPoint(0x00200000, 0x100)));
  fake_memory::Current().calls.clear();
  gs::ReadDmiFallback(fake_memory::Map, fake_memory::Unmap, t);
  CHECK(fake_memory::Current().calls ==
        std::vector<std::string>{"map 000F0000 FFFE ok", "map 00200000 1000 fail", "unmap"});
  CHECK(t.model.empty());
}
