// The library's own form of a catalogue entry: the fields of a CUpdateItem with texts kept at
// their used length and only the hardware entries the catalogue gave. A full 169132-byte
// CUpdateItem with 128 hardware slots is made from it only when a record leaves the library.
// Platform-free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "frame/records.h"
#include "frame/package_digest.h"

namespace kelvo {

// Field capacities in UTF-16 code units, terminator included; a text keeps room - 2 characters.
constexpr size_t kShortTextRoom = 100;
constexpr size_t kLongTextRoom = 512;
constexpr size_t kDateRoom = 30;

// The part of `text` that a bounded copy into a field of `room` units keeps.
std::u16string_view FieldCut(std::u16string_view text, size_t room) noexcept;

// Bytes of an entry's arena that come with it; the texts of most entries fit them.
constexpr size_t kArenaFirstBlock = 2048;

// The texts of one entry live in the entry's own arena: an entry has some twenty texts, and a
// heap block for each made a big catalogue cost more in allocation than in parsing.
using EntryText = std::pmr::u16string;

struct HardwareEntry {
  explicit HardwareEntry(std::pmr::memory_resource* texts = std::pmr::get_default_resource())
      : m_sHWID(texts), m_sVersion(texts), m_sDate(texts) {}
  EntryText m_sHWID;     // one hardware id, at most 510 characters
  EntryText m_sVersion;  // driver version, at most 98 characters
  EntryText m_sDate;     // month/day/year, at most 28 characters
};

struct UpdateEntry {
  UpdateEntry();
  // Moving keeps the arena with the texts; an entry is never copied or assigned, since its
  // texts cannot outlive their arena.
  UpdateEntry(UpdateEntry&&) noexcept = default;
  UpdateEntry(const UpdateEntry&) = delete;
  UpdateEntry& operator=(const UpdateEntry&) = delete;
  UpdateEntry& operator=(UpdateEntry&&) = delete;

  // The arena's first block comes in one allocation with the arena itself.
  struct Arena {
    Arena() : resource(firstBlock, sizeof firstBlock) {}
    alignas(std::max_align_t) std::byte firstBlock[kArenaFirstBlock];
    std::pmr::monotonic_buffer_resource resource;
  };

  // This entry's arena, for the texts of what it holds.
  std::pmr::memory_resource* texts() const { return &m_arena->resource; }
  // A hardware entry whose texts live in this entry's arena.
  HardwareEntry NewHardwareEntry() const { return HardwareEntry(texts()); }

  std::unique_ptr<Arena> m_arena;  // first: made before the texts, freed after
  uint8_t m_bType = ITEMTYPE_NONE;
  EntryText m_sTitle;             // 98 characters at most, as every short text
  EntryText m_sFriendlyTitle;
  EntryText m_sVersion;
  EntryText m_sDescription;       // 510 characters at most, as every long text
  EntryText m_sPath;
  EntryText m_sDestPath;
  EntryText m_sInstalledVersion;
  EntryText m_sExe;
  EntryText m_sUninstall;
  EntryText m_sPrepatch;
  EntryText m_sPostpatch;
  uint32_t m_dwSize = 0;
  int32_t m_nIndex = 0;
  std::array<int32_t, kMaxDependence> m_nDependence{};
  int32_t m_blNeedReboot = 0;
  int32_t m_blDowngradable = 0;
  int32_t m_blForceUpdate = 0;
  std::pmr::vector<HardwareEntry> m_aHWInfo;  // at most kMaxHWInfo
  PackageDigest m_sha256;                     // the package's digest; kept in the library, never handed out
};

// Writes the exact record of `entry` into `record`: every byte set, unused space zero.
void ExpandUpdateEntry(const UpdateEntry& entry, CUpdateItem& record) noexcept;
// The same into a record that is all zero already, writing only what the entry holds: the
// pages of a fresh zeroed block that unused fields and hardware slots cover stay untouched.
void FillZeroedUpdateRecord(const UpdateEntry& entry, CUpdateItem& record) noexcept;

}  // namespace kelvo
