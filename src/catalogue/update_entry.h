// The library's own form of a catalogue entry: the fields of a CUpdateItem with texts kept at
// their used length and only the hardware entries the catalogue gave. A full 169132-byte
// CUpdateItem with 128 hardware slots is made from it only when a record leaves the library.
// Platform-free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/records.h"

namespace kelvo {

// Field capacities in UTF-16 code units, terminator included; a text keeps room - 2 characters.
constexpr size_t kShortTextRoom = 100;
constexpr size_t kLongTextRoom = 512;
constexpr size_t kDateRoom = 30;

// `text` cut as a bounded copy into a field of `room` units would cut it.
std::u16string FieldCut(std::u16string_view text, size_t room);
std::u16string FieldCut(std::u16string&& text, size_t room);

struct HardwareEntry {
  std::u16string m_sHWID;     // one hardware id, at most 510 characters
  std::u16string m_sVersion;  // driver version, at most 98 characters
  std::u16string m_sDate;     // month/day/year, at most 28 characters
};

struct UpdateEntry {
  uint8_t m_bType = ITEMTYPE_NONE;
  std::u16string m_sTitle;             // 98 characters at most, as every short text
  std::u16string m_sFriendlyTitle;
  std::u16string m_sVersion;
  std::u16string m_sDescription;       // 510 characters at most, as every long text
  std::u16string m_sPath;
  std::u16string m_sDestPath;
  std::u16string m_sInstalledVersion;
  std::u16string m_sExe;
  std::u16string m_sUninstall;
  std::u16string m_sPrepatch;
  std::u16string m_sPostpatch;
  uint32_t m_dwSize = 0;
  int32_t m_nIndex = 0;
  std::array<int32_t, kMaxDependence> m_nDependence{};
  int32_t m_blNeedReboot = 0;
  int32_t m_blDowngradable = 0;
  int32_t m_blForceUpdate = 0;
  std::vector<HardwareEntry> m_aHWInfo;  // at most kMaxHWInfo
};

// Writes the exact record of `entry` into `record`: every byte set, unused space zero.
void ExpandUpdateEntry(const UpdateEntry& entry, CUpdateItem& record) noexcept;

}  // namespace kelvo
