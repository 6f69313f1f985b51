// kelvo identity --from-dump as a publisher runs it on a customer's firmware table dump: the
// texts the DLL would report, in each layout; the fallback where the main way finds no system
// structure; damaged and missing dumps refused with a message and exit code 3.
#include <doctest/doctest.h>

#include <windows.h>

#include <string>

#include "run_program.h"
#include "smbios_tables.h"
#include "test_support.h"

using namespace kelvo_test;
using namespace smbios_test;

namespace {

// Both paths are wrapped in quotes so that folders with spaces arrive as one argument. `path` must
// not end in a backslash, because a backslash before the closing quote would escape it.
ProgramRun IdentityFromDump(const std::wstring& path) {
  return RunProgram(L"\"" + ProgramFolder() + L"\\kelvo.exe\" identity --from-dump \"" + path + L"\"", ProgramFolder());
}

// The folder is a local object, so the dump has to outlive only the run itself: the result is
// complete before the folder is destroyed.
ProgramRun IdentityOf(const Bytes& dump) {
  TempFolder folder;
  const std::wstring path = folder.File(L"dump.bin");
  REQUIRE(WriteBytes(path, dump));
  return IdentityFromDump(path);
}

bool Contains(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

// The line `label: value`, with the value in its column.
std::string Line(const std::string& label, const std::string& value) {
  // The value starts at column 18: "Model:" has 6 characters and gets 12 spaces, "Firmware
  // version:" has 17 and gets one. An empty value adds no padding, so an empty family is the bare
  // "Family:". A longer label would be cut by resize.
  std::string line = label + ":";
  if (!value.empty()) line.resize(18, ' ');
  return line + value + "\n";
}

// The type 4 structure, with a string of its own, lies between system and baseboard, so the board
// is reached only by stepping over a structure the identity does not use.
const Bytes kMachine = Table({Bios("1.05"), System("Model X", "Kelvo Desktop"), Structure(4, 0x28, {}, {"U3E1"}),
                              Baseboard("VX-B450"), EndOfTable()});

}  // namespace

TEST_CASE("each layout of a dump gives the texts the DLL reports") {
  struct Case {
    const char* layout;
    Bytes dump;
    const char* description;
  };
  const Case cases[] = {
      {"dmidecode, _SM_", DmidecodeDump(kMachine), "dmidecode dump, SMBIOS 2.8 (\"_SM_\" entry point)"},
      {"dmidecode, _SM3_", DmidecodeDump(kMachine, true), "dmidecode dump, SMBIOS 3.2 (\"_SM3_\" entry point)"},
      {"RSMB", RawSmbios(kMachine), "raw SMBIOS table as GetSystemFirmwareTable returns it, SMBIOS 2.8"},
  };
  for (const Case& c : cases) {
    const std::string layout = c.layout;
    CAPTURE(layout);
    const ProgramRun run = IdentityOf(c.dump);
    INFO(run.output);
    CHECK(run.exitCode == 0);
    CHECK(Contains(run.output, Line("Dump", c.description + std::string(", structure table of ") +
                                                std::to_string(kMachine.size()) + " bytes")));
    // The five lines form one fragment, so the check also covers their order and that nothing
    // stands between them.
    CHECK(Contains(run.output, Line("Model", "Model X") + Line("Board product", "VX-B450") +
                                   Line("Family", "Kelvo Desktop") + Line("Family (8-bit)", "Kelvo Desktop") +
                                   Line("Firmware version", "1.05")));
    CHECK_FALSE(Contains(run.output, "note:"));
  }
}

TEST_CASE("the texts follow the identity rules: 59 characters, the last baseboard, no family in a short structure") {
  const std::string long_model(70, 'M');
  // The family's string number sits at offset 0x1A, so a structure of length 0x19 ends before it
  // and the family stays empty. With no BIOS structure the firmware version is empty as well.
  const Bytes table =
      Table({System(long_model, "Kelvo Desktop", 0x19), Baseboard("FIRST"), Baseboard("SECOND"), EndOfTable()});
  const ProgramRun run = IdentityOf(DmidecodeDump(table));
  INFO(run.output);
  CHECK(run.exitCode == 0);
  CHECK(Contains(run.output, Line("Model", long_model.substr(0, 59)) + Line("Board product", "SECOND") +
                                 Line("Family", "") + Line("Family (8-bit)", "") + Line("Firmware version", "")));
}

TEST_CASE("without a system structure for the main way, the fallback's texts where the dump has its entry point") {
  // The main way stops at the end-of-table marker; the fallback walks on to the table's length.
  const Bytes table = Table({Bios("1.05"), EndOfTable(), System("Model X", "Kelvo Desktop"), Baseboard("VX-B450")});
  SUBCASE("_SM_: its \"_DMI_\" part leads the fallback to the same table") {
    const ProgramRun run = IdentityOf(DmidecodeDump(table));
    INFO(run.output);
    CHECK(run.exitCode == 0);
    CHECK(Contains(run.output,
                   Line("Model", "Model X") + Line("Board product", "VX-B450") + Line("Family", "Kelvo Desktop")));
    CHECK(Contains(run.output, "the texts are those the library's fallback reads"));
  }
  SUBCASE("RSMB: whether the machine has the older entry point is not in the dump") {
    const ProgramRun run = IdentityOf(RawSmbios(table));
    INFO(run.output);
    CHECK(run.exitCode == 0);
    CHECK(Contains(run.output, Line("Model", "") + Line("Board product", "")));
    // The BIOS structure comes before the end-of-table marker, so its version is still read, while
    // the system and baseboard structures behind the marker are not.
    CHECK(Contains(run.output, Line("Firmware version", "1.05")));
    CHECK(Contains(run.output, "which this dump does not show"));
  }
}

TEST_CASE("a damaged or missing dump is refused with exit code 3, and wrong arguments with 2") {
  Bytes bad_checksum = DmidecodeDump(kMachine);
  // One flipped bit in the checksum byte is enough: the entry point's bytes no longer add up to 0
  // modulo 256.
  bad_checksum[0x04] ^= 0x01;
  Bytes cut_short = DmidecodeDump(kMachine);
  // The entry point in front still gives the full table length, so the ten bytes missing at the
  // end must be noticed.
  cut_short.resize(cut_short.size() - 10);
  struct Case {
    const char* name;
    Bytes dump;
    const char* reason;
  };
  const Case cases[] = {
      {"checksum", bad_checksum, "checksum of the \"_SM_\" entry point does not add up"},
      {"cut short", cut_short, "the dump is cut short"},
      {"empty file", {}, "too few"},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    const ProgramRun run = IdentityOf(c.dump);
    INFO(run.output);
    CHECK(run.exitCode == 3);
    CHECK(Contains(run.output, "is refused: "));
    CHECK(Contains(run.output, c.reason));
    // A refused dump must print no texts, since a partial result could be taken for the machine's
    // identity.
    CHECK_FALSE(Contains(run.output, "Model:"));
  }
  TempFolder folder;
  const ProgramRun missing = IdentityFromDump(folder.File(L"none.bin"));
  CHECK(missing.exitCode == 3);
  CHECK(Contains(missing.output, "none.bin: no such file"));
  const ProgramRun folder_given = IdentityFromDump(folder.path());
  CHECK(folder_given.exitCode == 3);

  // The option without its path is an error of the command line, not of a dump, hence 2 instead of
  // 3.
  const ProgramRun usage = RunProgram(L"\"" + ProgramFolder() + L"\\kelvo.exe\" identity --from-dump", ProgramFolder());
  CHECK(usage.exitCode == 2);
  CHECK(Contains(usage.output, "usage: kelvo identity"));
}
