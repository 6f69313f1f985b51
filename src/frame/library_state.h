// The library-wide state kept between calls: the option word, the caller's message window,
// the abort request, the six record lists and the machine identity texts. It is created
// empty when the library loads and destroyed when it unloads; it is not locked, because the
// caller makes one call at a time (the abort request alone is shared with other threads).
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "frame/log_entries.h"
#include "frame/record_list.h"
#include "frame/records.h"
#include "frame/update_entry.h"

namespace kelvo {

class CHTTPDownload;

struct LibraryState {
  DWORD m_dwOption = 0;        // SetMode; a catalogue's "opt" attribute
  HWND g_hwndBody = nullptr;   // SetMsgBody; receives the posted messages
  bool g_bDebugString = true;  // debug output switch; nothing changes it
  std::atomic<LONG> m_nAbort{0};                     // the shared abort request
  std::atomic<CHTTPDownload*> pDownload{nullptr};    // the running download, if any
  DWORD m_langID = 0;          // description language of the catalogue parser
  int g_blIsOS64 = 0;          // set by the catalogue parser

  // Catalogue entries in a compact form; each becomes a full CUpdateItem when handed out.
  RecordList<UpdateEntry> m_aUpdateItem;
  RecordList<CHWInfo> m_aSysHWInfo;
  RecordList<CInstalledAP> m_aInstalledAP;
  RecordList<CInstalledItem> m_aInstalledItem;
  RecordList<CInstalledItem> m_aInstalledHotfix;
  // History records of the last listing in a compact form, made full when handed out.
  LogEntryList m_aLogItem;

  std::wstring m_sModelName;
  std::wstring m_sProductName;
  std::wstring m_sFamilyName;
  std::wstring m_sBIOSVersion;
  char m_family[60] = {};
};

// The one instance, alive from load to unload.
LibraryState& Library();

}  // namespace kelvo
