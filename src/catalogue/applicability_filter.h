// The applicability filter: the four passes that reduce the catalogue entries to the updates
// this machine needs, and record the version found installed for each one kept.
// Platform-free: the platform's text comparisons come in as TextRules.
//
// Each pass gives exactly the result of its plain form (a walk over every entry against every
// device, application and installed item, and a duplicate search that starts again after each
// removal), in near-linear time: titles and names are sorted once (by their sort keys where
// the rules give them, else with the title comparison) and looked up by binary search, every
// duplicate title group is resolved in one walk, and device ids are upper-cased once and
// indexed by the four characters at each place. This needs the title comparison to order
// texts consistently (an equality that is an equivalence, an order that is transitive), as the
// platform's collation does, and a title key to be equal exactly where the comparison finds
// equality.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalogue/driver_compare.h"
#include "frame/record_list.h"
#include "frame/records.h"
#include "frame/update_entry.h"

namespace kelvo {

// The platform's rules for the filter's comparisons.
struct TextRules {
  // Titles and display names (lstrcmpiW): <0, 0, >0.
  int (*compareIgnoringCase)(const char16_t* a, const char16_t* b);
  // Versions of duplicates, hotfixes and applications (lstrcmpW): <0, 0, >0.
  int (*compare)(const char16_t* a, const char16_t* b);
  // Letters of hardware ids before their substring test (the runtime's towupper).
  UpperCaseFn upper;
  // Optional: the sort key of a title (LCMapStringW's for lstrcmpiW), equal for two titles
  // exactly when compareIgnoringCase finds them equal; false when none can be made. With it,
  // titles are matched by their keys: one call per distinct title instead of one per
  // comparison.
  bool (*titleKey)(const char16_t* text, std::string& key) = nullptr;
};

class TitleKeys;

// Why an entry was left out.
enum class LeftOutReason {
  kWrongWindows,             // its os list does not name the running Windows (the catalogue parse)
  kNoMatchingDevice,         // a driver for which no device is present
  kApplicationNotInstalled,  // an application that is not among the installed applications
  kDuplicate,                // another entry of the same title has a greater or equal version
  kNoInstalledVersion,       // an application for which no installed version was found
  kNotNewer,                 // the installed version is the same or newer
  kDriverNotOlder,           // the matching devices' drivers are not older, by version or date
};

struct LeftOutDetail {
  explicit LeftOutDetail(LeftOutReason why) : reason(why) {}
  LeftOutReason reason;
  std::u16string_view installed;             // kNotNewer, kDriverNotOlder: what is installed
  std::u16string_view installedDate;         // kDriverNotOlder: the installed driver's date
  std::u16string_view osList;                // kWrongWindows: the entry's os list
  const UpdateEntry* keptInstead = nullptr;  // kDuplicate: the entry of the title that stays
};

// Told of every entry the filter leaves out, just before it is released, in list order within
// a pass; the explanation of `kelvo scan` is written from these calls.
class FilterObserver {
 public:
  virtual ~FilterObserver() = default;
  virtual void LeftOut(const UpdateEntry& entry, const LeftOutDetail& why) = 0;
};

// The library's lists the filter reads and changes.
struct FilterLists {
  RecordList<UpdateEntry>& updates;    // entries are removed, installed versions set
  const RecordList<CHWInfo>& devices;  // the first id of each takes part
  const RecordList<CInstalledAP>& applications;
  RecordList<CInstalledItem>& installedItems;  // items of applications not installed are removed
  const RecordList<CInstalledItem>& hotfixes;
  std::u16string_view firmwareVersion;
};

class ApplicabilityFilter {
 public:
  ApplicabilityFilter(FilterLists lists, const TextRules& rules, FilterObserver* observer = nullptr);
  ~ApplicabilityFilter();
  ApplicabilityFilter(const ApplicabilityFilter&) = delete;
  ApplicabilityFilter& operator=(const ApplicabilityFilter&) = delete;

  // The four passes in their order.
  void Run();

  // Drops driver entries for which no device is present; nothing when there are no devices.
  void RemoveRedundantDriver();
  // Drops application entries (but "BiosPilot") whose title is no installed application, and
  // installed items of applications no longer installed; nothing without applications.
  void RemoveRedundantAP();
  // Keeps one entry per title: of each group of equal titles, the first entry whose version
  // no later entry exceeds (the earlier one on equal versions). Types are not compared.
  void RemoveRedundantItem();
  // Drops entries not newer than what is installed and sets the installed version of the
  // others; downgradable entries are not examined.
  void RemoveUpdatelessItem();

 private:
  class DeviceIndex;
  DeviceIndex& Devices();

  FilterLists lists_;
  const TextRules& rules_;
  FilterObserver* observer_;
  std::unique_ptr<DeviceIndex> devices_;  // made on first use; the device list does not change
  std::unique_ptr<TitleKeys> titles_;     // the sort key of each distinct title met
};

}  // namespace kelvo
