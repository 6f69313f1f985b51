// The machine identity read from the SMBIOS tables once and kept in the library-wide texts:
// model, board product, family (also as the firmware's 8-bit text) and firmware version.
#pragma once

#include <cstdint>
#include <string>

namespace kelvo {

// The main way: walks the table of the SMBIOS reader unless a system-information structure
// has been read before. True once one has been read.
bool GetDMIInfoByClass();
bool GetDMIInfoRomApi();

// The fallback: scans physical memory for the "_DMI_" entry point and fills only the texts
// that are still empty.
void GetDMIInfo();

// The getters' sequence: the main way, and the fallback while the main way has found nothing.
void ReadIdentity() noexcept;

// The texts the identity getters report, as one machine's firmware gives them.
struct IdentityTexts {
  std::wstring model;
  std::wstring product;
  std::wstring family;
  std::wstring biosVersion;
  char family8[60] = {};         // the family as GetType1FamilyNameChar gives it
  bool systemStructure = false;  // the main way found a system-information structure
};

// What the getters would report on a machine whose firmware holds the structure table
// `table`: the main way over it and, when that finds no system-information structure and
// the firmware also has the older "_DMI_" entry point to the same table (`legacyEntryPoint`),
// the fallback over it. Nothing of the library-wide identity changes.
IdentityTexts IdentityOfTable(const uint8_t* table, uint32_t size, bool legacyEntryPoint);

// Forgets everything read, as at load (for tests that run several identities in one process).
void ForgetIdentity();

}  // namespace kelvo
