// Firmware table dumps: the structure table found in each layout, and damaged dumps refused
// with a reason. Every dump is held in an exact-sized block, so a read past it is seen.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "identity/dmi_dump.h"
#include "smbios_tables.h"

using namespace smbios_test;

namespace {

// The good dumps all carry this one table behind different headers, so its size and bytes are what
// must be found again.
const Bytes kTable = Table({Bios("1.05"), System("Model X", "Kelvo Desktop"), Baseboard("VX-B450"), EndOfTable()});

// For an empty dump data() may be null, so the reader has to go by the size.
gs::DmiDumpResult Read(const Bytes& dump) { return gs::ReadDmiDump(dump.data(), dump.size()); }

// Looks for a fragment, so a case is tied to the part of the message that tells its reason from
// the others, not to the full wording.
bool Mentions(const gs::DmiDumpResult& result, const char* fragment) {
  return result.problem.find(fragment) != std::string::npos;
}

}  // namespace

TEST_CASE("each layout gives the structure table it holds") {
  struct Case {
    const char* name;
    Bytes dump;
    gs::DumpLayout layout;
    size_t offset;
    bool legacy;
    const char* description;
  };
  // Both dmidecode layouts have the table at offset 32, although the entry points are shorter:
  // 0x1F bytes for "_SM_" and 0x18 for "_SM3_". The raw layout has an 8-byte header instead.
  const Case cases[] = {
      {"dmidecode, _SM_", DmidecodeDump(kTable), gs::DumpLayout::kSmbios2, 32, true,
       "dmidecode dump, SMBIOS 2.8 (\"_SM_\" entry point)"},
      {"dmidecode, _SM3_", DmidecodeDump(kTable, true), gs::DumpLayout::kSmbios3, 32, false,
       "dmidecode dump, SMBIOS 3.2 (\"_SM3_\" entry point)"},
      {"RSMB", RawSmbios(kTable), gs::DumpLayout::kRawSmbios, 8, false,
       "raw SMBIOS table as GetSystemFirmwareTable returns it, SMBIOS 2.8"},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    const gs::DmiDumpResult result = Read(c.dump);
    REQUIRE(result.dump);
    CHECK(result.problem.empty());
    CHECK(result.dump->layout == c.layout);
    CHECK(result.dump->tableOffset == c.offset);
    CHECK(result.dump->tableSize == kTable.size());
    CHECK(result.dump->legacyEntryPoint == c.legacy);
    CHECK(gs::DescribeDumpLayout(*result.dump) == c.description);
    // Ties the expected offset to real bytes: what follows it in the dump, up to the end, must be
    // the table itself.
    CHECK(Bytes(c.dump.begin() + static_cast<std::ptrdiff_t>(c.offset), c.dump.end()) == kTable);
  }
}

TEST_CASE("an _SM3_ table shorter than its stated maximum ends with the file") {
  // The entry point puts the table at 32 and allows it 0x10000 bytes. Padding the header to 32
  // makes that address true, and the size reported is then what the file holds from there on.
  Bytes dump = Sm3EntryPoint(32, 0x10000);
  dump.resize(32, 0);
  dump.insert(dump.end(), kTable.begin(), kTable.end());
  const gs::DmiDumpResult result = Read(dump);
  REQUIRE(result.dump);
  CHECK(result.dump->tableSize == kTable.size());
}

TEST_CASE("a raw table with bytes after the length its header gives keeps to that length") {
  Bytes raw = RawSmbios(kTable);
  // For a raw table the header's length is exact, not a maximum, so the sixteen extra bytes must
  // not be counted.
  raw.insert(raw.end(), 16, 0xEE);
  const gs::DmiDumpResult result = Read(raw);
  REQUIRE(result.dump);
  CHECK(result.dump->tableSize == kTable.size());
}

TEST_CASE("damaged dumps are refused with what is wrong") {
  const Bytes sm = DmidecodeDump(kTable);
  const Bytes sm3 = DmidecodeDump(kTable, true);
  // Takes the bytes by value, so the shared good dumps stay unchanged for the other rows.
  auto changed = [](Bytes bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  auto cut = [](const Bytes& bytes, size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
  };
  auto relocated = [](uint32_t address) {
    Bytes dump = DmidecodeDump(kTable);
    PutU32(dump, 0x18, address);
    // The inner checksum at 0x15 has to be set first. It lies within the 0x1F bytes that the outer
    // one at 0x04 covers, so setting it last would spoil the outer sum.
    return WithChecksum(WithChecksum(dump, 0x15, 0x10, 0x0F), 0x04, 0, 0x1F);
  };
  struct Case {
    const char* name;
    Bytes dump;
    const char* reason;
  };
  // A row that damages a field behind a checksum sets that checksum again, otherwise the reader
  // would stop there and not reach the check the row is about. The rows on checksums leave the sum
  // wrong on purpose. In "_DMI_ part changed" only the outer sum is repaired, so the inner one is
  // what fails.
  const Case cases[] = {
      {"empty file", {}, "too few"},
      {"_SM_ checksum", changed(sm, 0x04, static_cast<uint8_t>(sm[0x04] + 1)), "checksum of the \"_SM_\""},
      {"_DMI_ part changed", WithChecksum(changed(sm, 0x17, static_cast<uint8_t>(sm[0x17] + 1)), 0x04, 0, 0x1F),
       "\"_DMI_\" part"},
      {"_DMI_ anchor missing", WithChecksum(changed(sm, 0x10, 'X'), 0x04, 0, 0x1F), "\"_DMI_\" part"},
      {"_SM_ own length", WithChecksum(changed(sm, 0x05, 0x40), 0x04, 0, 0x1F), "own length as 0x40"},
      {"file ends in _SM_", cut(sm, 0x1A), "ends inside the \"_SM_\""},
      {"table cut short", cut(sm, sm.size() - 1), "does not hold"},
      {"table address past the file", relocated(0xE1000), "at offset 0xE1000"},
      {"table over the entry point", relocated(4), "at offset 0x4"},
      {"zero table length",
       [&] {
         Bytes d = sm;
         PutU16(d, 0x16, 0);
         // Both sums are set again, inner before outer, so that the zero length is the only thing
         // wrong.
         return WithChecksum(WithChecksum(d, 0x15, 0x10, 0x0F), 0x04, 0, 0x1F);
       }(),
       "length of 0"},
      {"_SM3_ checksum", changed(sm3, 0x05, static_cast<uint8_t>(sm3[0x05] + 1)), "checksum of the \"_SM3_\""},
      {"file ends in _SM3_", cut(sm3, 0x10), "ends inside the \"_SM3_\""},
      {"_SM3_ table past the file", WithChecksum(changed(sm3, 0x11, 0x10), 0x05, 0, 0x18), "does not hold"},
      {"_SM3_ table of no length",
       [&] {
         Bytes d = sm3;
         PutU32(d, 0x0C, 0);
         // An "_SM3_" entry point has a single checksum, over its 0x18 bytes.
         return WithChecksum(d, 0x05, 0, 0x18);
       }(),
       "length of 0"},
      {"raw header longer than the file", cut(RawSmbios(kTable), 8 + kTable.size() - 1), "not a firmware table dump"},
      {"raw header of no table", RawSmbios({}), "not a firmware table dump"},
      {"text file", Bytes({'<', '?', 'x', 'm', 'l', ' ', 'v', 'e', 'r', 's', 'i', 'o', 'n'}),
       "not a firmware table dump"},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    const gs::DmiDumpResult result = Read(c.dump);
    CAPTURE(name);
    // Shows the message actually given when a row fails, which tells a wrong reason from a missing
    // one.
    CAPTURE(result.problem);
    CHECK_FALSE(result.dump);
    CHECK(Mentions(result, c.reason));
  }
}

TEST_CASE("a file larger than any dump is refused before it is looked at") {
  // One byte over the limit and all zeros, so no layout would be recognised either. Getting the
  // message about size shows that the size is checked first.
  const Bytes huge(gs::kMaxDumpSize + 1, 0);
  const gs::DmiDumpResult result = Read(huge);
  CHECK_FALSE(result.dump);
  CHECK(Mentions(result, "more than any firmware table dump"));
}
