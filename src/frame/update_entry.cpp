/*
 * Builds catalogue entries whose texts share one arena, and expands them into fixed-size records.
 * Expansion clears the record and then fills it, because the fill writes only the used part of
 * each text field and relies on zeros for the rest. The package digest is not carried over.
 */
#include "frame/update_entry.h"

#include <algorithm>
#include <cstring>

#include "frame/text.h"

namespace kelvo {

// The result is a view into `text` and must not outlive it; a room of 100 keeps 98 units, and 0 or
// 1 gives an empty view.
std::u16string_view FieldCut(std::u16string_view text, size_t room) noexcept {
  return text.substr(0, room >= 2 ? room - 2 : 0);
}

// Each texts() call needs m_arena, which is declared first and so already exists. The vector's
// allocator does not reach the strings inside its elements; NewHardwareEntry gives them the arena.
UpdateEntry::UpdateEntry()
    : m_arena(std::make_unique<Arena>()),
      m_sTitle(texts()),
      m_sFriendlyTitle(texts()),
      m_sVersion(texts()),
      m_sDescription(texts()),
      m_sPath(texts()),
      m_sDestPath(texts()),
      m_sInstalledVersion(texts()),
      m_sExe(texts()),
      m_sUninstall(texts()),
      m_sPrepatch(texts()),
      m_sPostpatch(texts()),
      m_aHWInfo(texts()) {}

void ExpandUpdateEntry(const UpdateEntry& entry, CUpdateItem& record) noexcept {
  std::memset(&record, 0, sizeof record);
  FillZeroedUpdateRecord(entry, record);
}

void FillZeroedUpdateRecord(const UpdateEntry& entry, CUpdateItem& record) noexcept {
  record.m_bType = entry.m_bType;
  CopyToField(record.m_szTitle, entry.m_sTitle);
  CopyToField(record.m_szFriendlyTitle, entry.m_sFriendlyTitle);
  CopyToField(record.m_szVersion, entry.m_sVersion);
  CopyToField(record.m_szDescription, entry.m_sDescription);
  CopyToField(record.m_szPath, entry.m_sPath);
  CopyToField(record.m_szDestPath, entry.m_sDestPath);
  CopyToField(record.m_szInstalledVersion, entry.m_sInstalledVersion);
  CopyToField(record.m_szExe, entry.m_sExe);
  CopyToField(record.m_szUninstall, entry.m_sUninstall);
  CopyToField(record.m_szPrepatch, entry.m_sPrepatch);
  CopyToField(record.m_szPostpatch, entry.m_sPostpatch);
  record.m_dwSize = entry.m_dwSize;
  record.m_nIndex = entry.m_nIndex;
  std::copy(entry.m_nDependence.begin(), entry.m_nDependence.end(), record.m_nDependence);
  record.m_blNeedReboot = entry.m_blNeedReboot;
  record.m_blDowngradable = entry.m_blDowngradable;
  record.m_blForceUpdate = entry.m_blForceUpdate;
  // Hardware entries past kMaxHWInfo are dropped, and the stored count matches the slots filled.
  const size_t used = std::min<size_t>(entry.m_aHWInfo.size(), kMaxHWInfo);
  record.m_ahWInfoCount = static_cast<int32_t>(used);
  for (size_t i = 0; i < used; ++i) {
    CHWInfo& slot = record.m_aHWInfo[i];
    CopyToField(slot.m_szHWID, entry.m_aHWInfo[i].m_sHWID);
    CopyToField(slot.m_szVersion, entry.m_aHWInfo[i].m_sVersion);
    CopyToField(slot.m_szDate, entry.m_aHWInfo[i].m_sDate);
  }
}

}  // namespace kelvo
