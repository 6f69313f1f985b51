/*
 * Locates the SMBIOS structure table inside the bytes of a firmware table dump, or says in a
 * sentence why the bytes are refused. ReadDmiDump chooses one of three readers by the anchor at
 * the start. Both entry-point readers run EntryPointIntact before they read further fields, then
 * let Placed check the table's own bounds; the raw reader has no checksum and relies on sizes
 * alone. The result holds an offset and a size, so it means something only together with the same
 * bytes.
 */
#include "identity/dmi_dump.h"

#include <cstring>

#include "identity/dmi_bytes.h"

namespace gs {
namespace {

constexpr size_t kIntermediateOffset = 0x10;  // the "_DMI_" part of "_SM_"
constexpr size_t kIntermediateSize = 0x0F;
constexpr size_t kLargestEntryPoint = 0x20;
constexpr size_t kRawHeaderSize = 8;

// Adds modulo 256: 0xF0 and 0x10 give 0x100, which counts as zero. The caller must already know
// that `count` bytes exist.
bool SumsToZero(const uint8_t* bytes, size_t count) {
  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum == 0;
}

// Puts each higher digit in front: 30 gives 'E', then '1', so "0x1E". Testing after the first turn
// makes 0 come out as "0x0".
std::string Hex(uint64_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value);
  return "0x" + text;
}

DmiDumpResult Refused(std::string problem) { return DmiDumpResult{std::nullopt, std::move(problem)}; }

// The table as an entry point places it: wholly inside the dump, behind the entry point.
DmiDumpResult Placed(DmiDump dump, size_t entrySize, uint64_t address, uint64_t length, size_t size) {
  if (length == 0) return Refused("the entry point gives the structure table a length of 0: the dump is damaged");
  // The order keeps the subtraction from wrapping, as it is reached only once address < size is
  // known. In a 1000-byte file with the table at 32, a length of 968 passes and 969 is refused.
  if (address < entrySize || address >= size || length > size - address)
    return Refused("the entry point places the " + std::to_string(length) + "-byte structure table at offset " +
                   Hex(address) + ", which this " + std::to_string(size) +
                   "-byte file does not hold: the dump is cut short, or was not written by dmidecode --dump-bin");
  dump.tableOffset = static_cast<size_t>(address);
  dump.tableSize = static_cast<uint32_t>(length);
  return DmiDumpResult{dump, std::string()};
}

// What tells an entry point whole: where its own length stands, the shortest length accepted
// (SMBIOS 2.1 firmware gives 0x1E for the 0x1F bytes of "_SM_") and the bytes its fields span.
struct EntryPointForm {
  const char* anchor;
  size_t lengthAt;
  size_t shortest;
  size_t fieldsEnd;
};

constexpr EntryPointForm kSmForm{"\"_SM_\"", 0x05, 0x1E, 0x1F};
constexpr EntryPointForm kSm3Form{"\"_SM3_\"", 0x06, 0x18, 0x18};

// Checks the entry point's length byte and checksum; on failure, says what is wrong.
bool EntryPointIntact(const EntryPointForm& form, const uint8_t* data, size_t size, std::string& problem) {
  const std::string anchor = form.anchor;
  // lengthAt lies below fieldsEnd in both forms, so the first test makes the length byte readable
  // for the second. After both, the checksum loop and the callers' fixed offsets stay inside the
  // file.
  if (size < form.fieldsEnd || size < data[form.lengthAt]) {
    problem = "the file ends inside the " + anchor + " entry point, after " + std::to_string(size) +
              " bytes: the dump is cut short";
    return false;
  }
  const size_t length = data[form.lengthAt];
  if (length < form.shortest || length > kLargestEntryPoint) {
    problem = "the " + anchor + " entry point gives its own length as " + Hex(length) + ": the dump is damaged";
    return false;
  }
  if (!SumsToZero(data, length)) {
    problem = "the checksum of the " + anchor + " entry point does not add up: the dump is damaged";
    return false;
  }
  return true;
}

DmiDumpResult ReadSmbios2(const uint8_t* data, size_t size) {
  std::string problem;
  if (!EntryPointIntact(kSmForm, data, size, problem)) return Refused(problem);
  const uint8_t* intermediate = data + kIntermediateOffset;
  // This part ends at 0x10 + 0x0F = 0x1F, the fieldsEnd of kSmForm, so it is readable even when
  // the entry point states only 0x1E.
  if (std::memcmp(intermediate, "_DMI_", 5) != 0 || !SumsToZero(intermediate, kIntermediateSize))
    return Refused(
        "the \"_DMI_\" part of the \"_SM_\" entry point is missing or its checksum does not add up: "
        "the dump is damaged");
  DmiDump dump{DumpLayout::kSmbios2, data[0x06], data[0x07], 0, 0, true};
  return Placed(dump, data[0x05], ReadU32(data + 0x18), ReadU16(data + 0x16), size);
}

DmiDumpResult ReadSmbios3(const uint8_t* data, size_t size) {
  std::string problem;
  if (!EntryPointIntact(kSm3Form, data, size, problem)) return Refused(problem);
  const DmiDump dump{DumpLayout::kSmbios3, data[0x07], data[0x08], 0, 0, false};
  const uint64_t address = ReadU64(data + 0x10);
  // The length is the table's maximum: a table that ends before it is whole.
  uint64_t length = ReadU32(data + 0x0C);
  // A stated maximum of 4096 at offset 32 of a 1000-byte file becomes 968. An address at or past
  // the end is left alone, because the subtraction would give 0 or wrap; Placed then refuses it.
  if (address < size && length > size - address) length = size - address;
  return Placed(dump, data[0x06], address, length, size);
}

DmiDumpResult ReadRawSmbios(const uint8_t* data, size_t size) {
  if (size <= kRawHeaderSize)
    return Refused("this is not a firmware table dump: " + std::to_string(size) + " bytes are too few for one");
  const uint32_t length = ReadU32(data + 4);
  // size is above 8 here, so the subtraction cannot wrap. Bytes behind the stated length are
  // tolerated: a 120-byte file whose header says 100 passes.
  if (length == 0 || length > size - kRawHeaderSize)
    return Refused(
        "this is not a firmware table dump: it starts with neither the \"_SM_\" nor the \"_SM3_\" entry "
        "point of a dmidecode dump, and read as a raw SMBIOS table, its 8-byte header gives a table of " +
        std::to_string(length) + " bytes where " + std::to_string(size - kRawHeaderSize) + " follow");
  const DmiDump dump{DumpLayout::kRawSmbios, data[1], data[2], kRawHeaderSize, length, false};
  return DmiDumpResult{dump, std::string()};
}

}  // namespace

DmiDumpResult ReadDmiDump(const uint8_t* data, size_t size) {
  if (size > kMaxDumpSize)
    return Refused("the file holds " + std::to_string(size) + " bytes, more than any firmware table dump (" +
                   std::to_string(kMaxDumpSize) + " at the most)");
  // The anchors differ in their fourth byte, '3' against '_', so at most one matches. The size
  // tests come first to keep memcmp inside short input.
  if (size >= 5 && std::memcmp(data, "_SM3_", 5) == 0) return ReadSmbios3(data, size);
  if (size >= 4 && std::memcmp(data, "_SM_", 4) == 0) return ReadSmbios2(data, size);
  return ReadRawSmbios(data, size);
}

std::string DescribeDumpLayout(const DmiDump& dump) {
  const std::string version = "SMBIOS " + std::to_string(dump.major) + "." + std::to_string(dump.minor);
  switch (dump.layout) {
    case DumpLayout::kSmbios2:
      return "dmidecode dump, " + version + " (\"_SM_\" entry point)";
    case DumpLayout::kSmbios3:
      return "dmidecode dump, " + version + " (\"_SM3_\" entry point)";
    case DumpLayout::kRawSmbios:
      break;
  }
  return "raw SMBIOS table as GetSystemFirmwareTable returns it, " + version;
}

}  // namespace gs
