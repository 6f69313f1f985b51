/*
 * Narrows a catalogue of updates to those that apply to this machine, editing the lists in place.
 * Four passes run in turn: drivers without a matching device go, then applications that are not
 * installed, then the lesser of two entries with one title, and last the entries that offer
 * nothing newer. The helpers above them split ids, versions and dates into parts with a tokenizer
 * that writes into its input, so callers hand it private copies. The last pass also notes the
 * installed version in the entries it keeps.
 */
#include "literal_filter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace kelvo_oracle {
namespace {

using kelvo::CHWInfo;
using kelvo::CInstalledItem;
using kelvo::FilterLists;
using kelvo::TextRules;
using kelvo::UpdateEntry;

size_t Length(const char16_t* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// A private, NUL-terminated copy of `text`.
std::vector<char16_t> Copy(const char16_t* text) { return std::vector<char16_t>(text, text + Length(text) + 1); }

// The C library's token walk: the next token after skipping separators, NUL-terminated in
// place, or null at the end.
char16_t* NextToken(char16_t*& cursor, char16_t separator) {
  while (*cursor == separator) ++cursor;
  // Runs of separators count as one, so an empty part never becomes a token: "1..2" gives "1" and
  // "2".
  if (!*cursor) return nullptr;
  char16_t* token = cursor;
  while (*cursor && *cursor != separator) ++cursor;
  // The separator is overwritten and stepped over, so the next call starts behind it. At the end
  // of the text the cursor stays on the terminator and the next call returns null.
  if (*cursor) *cursor++ = 0;
  return token;
}

// atoi on UTF-16: white space, a sign, digits; saturating at the 32-bit range.
int32_t ToInteger(const char16_t* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Holding the value at 2^31 keeps the next multiplication far from overflow, while still
    // telling INT32_MIN apart from INT32_MAX + 1 when the sign is applied below.
    if (value > 2147483648LL) value = 2147483648LL;
  }
  if (negative) return value >= 2147483648LL ? INT32_MIN : static_cast<int32_t>(-value);
  return value > 2147483647LL ? INT32_MAX : static_cast<int32_t>(value);
}

bool Contains(const char16_t* set, const char16_t* part) {
  const size_t n = Length(set), m = Length(part);
  // Written as a sum because `n - m` would wrap around for a part longer than the set.
  for (size_t at = 0; at + m <= n; ++at)
    if (std::memcmp(set + at, part, m * sizeof(char16_t)) == 0) return true;
  return false;
}

template <size_t N>
void Fields(const char16_t* text, char16_t separator, int32_t (&fields)[N]) {
  std::vector<char16_t> copy = Copy(text);
  char16_t* cursor = copy.data();
  for (size_t i = 0; i < N; ++i) {
    const char16_t* token = NextToken(cursor, separator);
    fields[i] = token ? ToInteger(token) : 0;
    if (!token) {
      for (size_t j = i + 1; j < N; ++j) fields[j] = 0;
      break;
    }
  }
}

// The pointer refers into the list, so it is good only until that list changes.
const CInstalledItem* FirstWithTitle(const kelvo::RecordList<CInstalledItem>& list, const char16_t* title,
                                     const TextRules& rules) {
  for (size_t i = 0; i < list.size(); ++i)
    if (rules.compareIgnoringCase(list[i].m_szTitle, title) == 0) return &list[i];
  return nullptr;
}

void RemoveItem(kelvo::RecordList<UpdateEntry>& list, size_t index) { list.RemoveAt(index); }

// One device must both match the id and be older than the offer, by version or by date; either is
// enough. `found` is written only when the result is true.
bool DeviceQualifies(const UpdateEntry& entry, const kelvo::RecordList<CHWInfo>& devices, const TextRules& rules,
                     const CHWInfo** found) {
  for (const kelvo::HardwareEntry& hw : entry.m_aHWInfo) {
    for (size_t k = 0; k < devices.size(); ++k) {
      if (!LiteralCompareHWID(devices[k].m_szHWID, hw.m_sHWID.c_str(), rules.upper)) continue;
      if (LiteralCompareDriverByVersion(devices[k].m_szVersion, hw.m_sVersion.c_str()) ||
          LiteralCompareDriverByDate(devices[k].m_szDate, hw.m_sDate.c_str())) {
        *found = &devices[k];
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// Every "&" part of the catalogue id must occur somewhere in the device id, in any order and any
// case. "DEV_2&ven_1" matches "PCI\VEN_1&DEV_2&REV_3". An id without parts fails no search and so
// matches every device.
int LiteralCompareHWID(const char16_t* pSet, const char16_t* pSubSet, kelvo::UpperCaseFn upper) {
  std::vector<char16_t> set = Copy(pSet), subset = Copy(pSubSet);
  for (char16_t& c : set) c = c ? upper(c) : c;
  for (char16_t& c : subset) c = c ? upper(c) : c;
  char16_t* cursor = subset.data();
  for (const char16_t* part = NextToken(cursor, u'&'); part; part = NextToken(cursor, u'&'))
    if (!Contains(set.data(), part)) return 0;
  return 1;
}

// Returns 1 only if the offered version is strictly newer. Fields compare as numbers from the
// left, so "1.10" beats "1.9"; equal versions and null texts give 0.
int LiteralCompareDriverByVersion(const char16_t* pCurVer, const char16_t* pNewVer) {
  if (!pCurVer || !pNewVer) return 0;
  int32_t current[10], offered[10];
  Fields(pCurVer, u'.', current);
  Fields(pNewVer, u'.', offered);
  for (int i = 0; i < 10; ++i) {
    if (offered[i] > current[i]) return 1;
    if (offered[i] < current[i]) return 0;
  }
  return 0;
}

int LiteralCompareDriverByDate(const char16_t* pCurDate, const char16_t* pNewDate) {
  if (!pCurDate || !pNewDate) return 0;
  int32_t current[3], offered[3];  // month, day, year
  Fields(pCurDate, u'/', current);
  Fields(pNewDate, u'/', offered);
  // The text runs month, day, year, but the year decides first, then month, then day. Against
  // "12/31/2015", "01/02/2016" is newer at the first step.
  for (int i : {2, 0, 1}) {
    if (offered[i] > current[i]) return 1;
    if (offered[i] < current[i]) return 0;
  }
  return 0;
}

void LiteralRemoveRedundantDriver(FilterLists& lists, const TextRules& rules) {
  // With no devices listed nothing is judged here; the last pass then removes the drivers that are
  // not marked downgradable.
  if (lists.devices.empty()) return;
  // Going from the end backwards, a removal shifts only entries already dealt with, so no index is
  // skipped. `entry` refers into the list and must not be used after RemoveItem.
  for (size_t i = lists.updates.size(); i-- > 0;) {
    const UpdateEntry& entry = lists.updates[i];
    if (entry.m_bType != kelvo::ITEMTYPE_DRIVER) continue;
    bool match = false;
    for (size_t j = 0; j < entry.m_aHWInfo.size() && !match; ++j)
      for (size_t k = 0; k < lists.devices.size() && !match; ++k)
        match = LiteralCompareHWID(lists.devices[k].m_szHWID, entry.m_aHWInfo[j].m_sHWID.c_str(), rules.upper) == 1;
    if (!match) RemoveItem(lists.updates, i);
  }
}

void LiteralRemoveRedundantAP(FilterLists& lists, const TextRules& rules) {
  if (lists.applications.empty()) return;
  const auto installed = [&](const char16_t* title) {
    for (size_t k = 0; k < lists.applications.size(); ++k)
      if (rules.compareIgnoringCase(lists.applications[k].m_szDisplayName, title) == 0) return true;
    return false;
  };
  for (size_t i = lists.updates.size(); i-- > 0;) {
    const UpdateEntry& entry = lists.updates[i];
    if (entry.m_bType != kelvo::ITEMTYPE_AP || installed(entry.m_sTitle.c_str())) continue;
    // This title is kept even when it is not installed.
    if (rules.compareIgnoringCase(entry.m_sTitle.c_str(), u"BiosPilot") != 0) RemoveItem(lists.updates, i);
  }
  // The installed items are cut down to the same applications, which decides what the last pass
  // can find for an entry of type AP.
  for (size_t i = lists.installedItems.size(); i-- > 0;)
    if (!installed(lists.installedItems[i].m_szTitle)) lists.installedItems.RemoveAt(i);
}

void LiteralRemoveRedundantItem(FilterLists& lists, const TextRules& rules) {
  kelvo::RecordList<UpdateEntry>& updates = lists.updates;
  if (updates.empty()) return;
  // Each round removes one entry and searches again from the start, so the loop ends once all
  // titles differ. Entries of different types compete too.
  for (;;) {
    size_t first = 0, second = 0;
    bool pair = false;
    for (size_t i = 0; i < updates.size() && !pair; ++i) {
      for (size_t j = 0; j < updates.size() && !pair; ++j) {
        if (j == i || rules.compareIgnoringCase(updates[j].m_sTitle.c_str(), updates[i].m_sTitle.c_str()) != 0)
          continue;
        first = i;
        second = j;
        pair = true;
      }
    }
    if (!pair) return;
    // On a tie the earlier entry stays. With versions ranked low, high, high, the first round
    // removes entry 0 and the second keeps the former entry 1.
    if (rules.compare(updates[first].m_sVersion.c_str(), updates[second].m_sVersion.c_str()) >= 0)
      RemoveItem(updates, second);
    else
      RemoveItem(updates, first);
  }
}

void LiteralRemoveUpdatelessItem(FilterLists& lists, const TextRules& rules) {
  const std::u16string firmware(lists.firmwareVersion);
  for (size_t i = lists.updates.size(); i-- > 0;) {
    UpdateEntry& entry = lists.updates[i];
    // Entries marked downgradable stay whatever is installed, and get no installed version here.
    if (entry.m_blDowngradable == 1) continue;
    const char16_t* version = entry.m_sVersion.c_str();
    switch (entry.m_bType) {
      case kelvo::ITEMTYPE_HOTFIX:
        // A hotfix that is not installed is kept as it is, unlike an application, which is removed
        // when no installed item has its title.
        if (const CInstalledItem* hotfix = FirstWithTitle(lists.hotfixes, entry.m_sTitle.c_str(), rules)) {
          if (rules.compare(hotfix->m_szVersion, version) >= 0)
            RemoveItem(lists.updates, i);
          else
            entry.m_sInstalledVersion = hotfix->m_szVersion;
        }
        break;
      case kelvo::ITEMTYPE_BIOS: {
        const char16_t* a = firmware.c_str();
        const char16_t* b = version;
        while (*a && *a == *b) ++a, ++b;
        if (*a >= *b)
          RemoveItem(lists.updates, i);
        else
          entry.m_sInstalledVersion = firmware.c_str();
        break;
      }
      case kelvo::ITEMTYPE_AP: {
        const CInstalledItem* item = FirstWithTitle(lists.installedItems, entry.m_sTitle.c_str(), rules);
        if (!item || rules.compare(item->m_szVersion, version) >= 0)
          RemoveItem(lists.updates, i);
        else
          entry.m_sInstalledVersion = item->m_szVersion;
        break;
      }
      case kelvo::ITEMTYPE_DRIVER: {
        const CHWInfo* device = nullptr;
        // The version noted is that of the device that qualified, even when only its date was
        // older.
        if (DeviceQualifies(entry, lists.devices, rules, &device))
          entry.m_sInstalledVersion = device->m_szVersion;
        else
          RemoveItem(lists.updates, i);
        break;
      }
      default:
        break;
    }
  }
}

// The order matters: the second pass trims the installed items that the fourth one searches, and
// duplicates are gone before versions are compared with the machine.
void LiteralFilter(FilterLists& lists, const TextRules& rules) {
  LiteralRemoveRedundantDriver(lists, rules);
  LiteralRemoveRedundantAP(lists, rules);
  LiteralRemoveRedundantItem(lists, rules);
  LiteralRemoveUpdatelessItem(lists, rules);
}

}  // namespace kelvo_oracle
