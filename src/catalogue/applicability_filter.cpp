#include "catalogue/applicability_filter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frame/text.h"

namespace kelvo {
namespace {

constexpr char16_t kBiosPilot[] = u"BiosPilot";

// A text as the platform's comparisons see it: up to its first NUL.
std::u16string_view CText(const EntryText& text) { return std::u16string_view(text.c_str()); }

// A set of devices, by their index in the device list.
class DeviceSet {
 public:
  DeviceSet(size_t devices, bool all) : words_((devices + 63) / 64, all ? ~uint64_t{0} : 0) {
    if (all && devices % 64) words_.back() = (uint64_t{1} << (devices % 64)) - 1;
  }
  void Add(size_t device) { words_[device / 64] |= uint64_t{1} << (device % 64); }
  void IntersectWith(const DeviceSet& other) {
    for (size_t i = 0; i < words_.size(); ++i) words_[i] &= other.words_[i];
  }
  bool Empty() const {
    return std::all_of(words_.begin(), words_.end(), [](uint64_t w) { return w == 0; });
  }
  // Calls `visit(device)` in ascending order until it returns true; true when one did.
  template <class Visit>
  bool FindFirst(Visit visit) const {
    for (size_t i = 0; i < words_.size(); ++i) {
      for (uint64_t w = words_[i]; w != 0; w &= w - 1) {
        if (visit(i * 64 + static_cast<size_t>(__builtin_ctzll(w)))) return true;
      }
    }
    return false;
  }

 private:
  std::vector<uint64_t> words_;
};

}  // namespace

// The sort key of every distinct title a run meets, made once; none where the rules give no
// keys or the platform made none for the text.
class TitleKeys {
 public:
  explicit TitleKeys(const TextRules& rules) : rules_(rules) {}

  const TextRules& rules() const { return rules_; }

  const std::string* Of(const char16_t* text) {
    if (!rules_.titleKey) return nullptr;
    const auto [at, added] = keys_.try_emplace(std::u16string(text));
    if (added) {
      std::string key;
      if (rules_.titleKey(text, key)) at->second = std::move(key);
    }
    return at->second ? &*at->second : nullptr;
  }

  // Whether the title comparison finds `a` and `b` equal; by their keys where both have one.
  bool Equal(const char16_t* a, const char16_t* b) {
    const std::string* keyA = Of(a);
    const std::string* keyB = Of(b);
    return keyA && keyB ? *keyA == *keyB : rules_.compareIgnoringCase(a, b) == 0;
  }

 private:
  const TextRules& rules_;
  std::unordered_map<std::u16string, std::optional<std::string>> keys_;
};

namespace {

// Titles sorted once, so that finding the first listed title equal to another takes a binary
// search: by their sort keys when every one has a key, else with the title comparison. Equal
// titles keep their list order.
class SortedTexts {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  SortedTexts(const std::vector<const char16_t*>& texts, TitleKeys& keys) : keys_(keys) {
    sorted_.reserve(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string* key = keys.Of(texts[i]);
      keyed_ = keyed_ && key;
      sorted_.push_back({texts[i], key, i});
    }
    std::stable_sort(sorted_.begin(), sorted_.end(), [this](const Item& a, const Item& b) { return Before(a, b); });
  }

  // The list index of the first text equal to `text`, or npos.
  size_t FindFirst(const char16_t* text) const {
    const Item probe{text, keyed_ ? keys_.Of(text) : nullptr, npos};
    if (keyed_ && !probe.key) return FirstByComparison(text);
    const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), probe,
                                     [this](const Item& a, const Item& b) { return Before(a, b); });
    return at != sorted_.end() && Same(*at, probe) ? at->index : npos;
  }
  bool Contains(const char16_t* text) const { return FindFirst(text) != npos; }

  // Calls `group(members)` for every run of equal texts, with their list indices in list order.
  template <class Group>
  void ForEachGroup(Group group) const {
    std::vector<size_t> members;
    for (size_t start = 0; start < sorted_.size();) {
      members.clear();
      size_t end = start;
      while (end < sorted_.size() && Same(sorted_[start], sorted_[end])) members.push_back(sorted_[end++].index);
      group(members);
      start = end;
    }
  }

 private:
  struct Item {
    const char16_t* text;
    const std::string* key;  // set for every item when keyed_
    size_t index;
  };

  bool Before(const Item& a, const Item& b) const {
    return keyed_ ? *a.key < *b.key : keys_.rules().compareIgnoringCase(a.text, b.text) < 0;
  }
  bool Same(const Item& a, const Item& b) const {
    return keyed_ ? *a.key == *b.key : keys_.rules().compareIgnoringCase(a.text, b.text) == 0;
  }
  // For a text without a key among keyed ones: the first equal text in list order, compared.
  size_t FirstByComparison(const char16_t* text) const {
    size_t first = npos;
    for (const Item& item : sorted_)
      if (item.index < first && keys_.rules().compareIgnoringCase(item.text, text) == 0) first = item.index;
    return first;
  }

  std::vector<Item> sorted_;
  TitleKeys& keys_;
  bool keyed_ = true;
};

template <class Record, class Field>
SortedTexts SortedFields(const RecordList<Record>& list, Field field, TitleKeys& keys) {
  std::vector<const char16_t*> texts;
  texts.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) texts.push_back(field(list[i]));
  return SortedTexts(texts, keys);
}

void SetInstalledVersion(UpdateEntry& entry, std::u16string_view version) {
  entry.m_sInstalledVersion.assign(FieldCut(version, kShortTextRoom));
}

}  // namespace

namespace {

// The runtime's upper-casing with the Latin-1 range asked once: hardware ids are ASCII, and
// the filter upper-cases thousands of their letters.
class UpperCase {
 public:
  explicit UpperCase(UpperCaseFn upper) : upper_(upper) {
    for (size_t c = 0; c < table_.size(); ++c) table_[c] = upper(static_cast<char16_t>(c));
  }
  char16_t operator()(char16_t c) const { return c < table_.size() ? table_[c] : upper_(c); }

 private:
  UpperCaseFn upper_;
  std::array<char16_t, 256> table_;
};

}  // namespace

// The devices' first ids, upper-cased once and indexed by the four characters that start at
// each place, so that the devices containing a part are found from the places of its rarest
// four characters; each part's devices are kept for the run.
class ApplicabilityFilter::DeviceIndex {
 public:
  DeviceIndex(const RecordList<CHWInfo>& devices, UpperCaseFn upper) : count_(devices.size()), upper_(upper) {
    for (size_t k = 0; k < devices.size(); ++k) {
      starts_.push_back(text_.size());
      for (char16_t c : FieldText(devices[k].m_szHWID)) text_.push_back(upper_(c));
      ends_.push_back(text_.size());
      text_.push_back(u'\0');
      for (size_t p = starts_.back(); p + kGram <= ends_.back(); ++p)
        places_.push_back({Gram(p), static_cast<uint32_t>(p), static_cast<uint32_t>(k)});
      versions_.push_back(ParseDriverVersion(FieldText(devices[k].m_szVersion)));
      dates_.push_back(ParseDriverDate(FieldText(devices[k].m_szDate)));
    }
    std::sort(places_.begin(), places_.end(), [](const Place& a, const Place& b) { return a.gram < b.gram; });
  }

  size_t size() const { return count_; }
  const VersionFields& Version(size_t device) const { return versions_[device]; }
  const DriverDate& Date(size_t device) const { return dates_[device]; }

  // The devices whose id contains every "&"-separated part of `catalogueId` (all for an id
  // without parts), both sides upper-cased; kept for the run, since both driver passes ask.
  const DeviceSet& Matching(std::u16string_view catalogueId) {
    const std::u16string id(catalogueId);
    auto known = matching_.find(id);
    if (known != matching_.end()) return known->second;
    std::u16string upper(catalogueId);
    for (char16_t& c : upper) c = upper_(c);
    DeviceSet matching(count_, true);
    for (std::u16string_view part : SplitPieces(upper, u'&')) {
      matching.IntersectWith(Containing(part));
      if (matching.Empty()) break;
    }
    return matching_.emplace(id, std::move(matching)).first->second;
  }

 private:
  static constexpr size_t kGram = 4;
  struct Place {
    uint64_t gram;    // the four characters from there
    uint32_t at;      // in text_
    uint32_t device;  // whose id holds it
  };
  using Places = std::pair<std::vector<Place>::const_iterator, std::vector<Place>::const_iterator>;

  Places PlacesOf(std::u16string_view four) const {
    return std::equal_range(places_.begin(), places_.end(), Place{Gram(four), 0, 0},
                            [](const Place& a, const Place& b) { return a.gram < b.gram; });
  }

  uint64_t Gram(size_t position) const { return Gram(std::u16string_view(text_).substr(position, kGram)); }
  static uint64_t Gram(std::u16string_view four) {
    uint64_t gram = 0;
    for (char16_t c : four) gram = gram << 16 | c;
    return gram;
  }
  std::u16string_view Id(size_t device) const {
    return std::u16string_view(text_).substr(starts_[device], ends_[device] - starts_[device]);
  }

  const DeviceSet& Containing(std::u16string_view part) {
    const std::u16string key(part);
    auto known = parts_.find(key);
    if (known != parts_.end()) return known->second;
    DeviceSet devices(count_, false);
    if (part.size() < kGram) {
      for (size_t k = 0; k < count_; ++k)
        if (Id(k).find(part) != std::u16string_view::npos) devices.Add(k);
    } else {
      // Every place the part starts has each of its four-character pieces at its offset: the
      // places of the rarest piece, checked whole, are all the part's places.
      Places rarest = PlacesOf(part.substr(0, kGram));
      size_t offset = 0;
      for (size_t o = 1; o + kGram <= part.size(); ++o) {
        const Places places = PlacesOf(part.substr(o, kGram));
        if (places.second - places.first < rarest.second - rarest.first) {
          rarest = places;
          offset = o;
        }
      }
      for (auto place = rarest.first; place != rarest.second; ++place) {
        if (place->at < offset) continue;
        if (text_.compare(place->at - offset, part.size(), part.data(), part.size()) == 0) devices.Add(place->device);
      }
    }
    return parts_.emplace(key, std::move(devices)).first->second;
  }

  size_t count_;
  UpperCase upper_;
  std::u16string text_;         // each device's upper-cased first id, ended by a NUL
  std::vector<size_t> starts_;  // where each device's id starts in text_
  std::vector<size_t> ends_;    // and where it ends
  std::vector<Place> places_;   // the places of text_ that four characters follow, by them
  std::vector<VersionFields> versions_;
  std::vector<DriverDate> dates_;
  std::unordered_map<std::u16string, DeviceSet> parts_;
  std::unordered_map<std::u16string, DeviceSet> matching_;
};

ApplicabilityFilter::ApplicabilityFilter(FilterLists lists, const TextRules& rules, FilterObserver* observer)
    : lists_(lists), rules_(rules), observer_(observer), titles_(std::make_unique<TitleKeys>(rules)) {}

ApplicabilityFilter::~ApplicabilityFilter() = default;

ApplicabilityFilter::DeviceIndex& ApplicabilityFilter::Devices() {
  if (!devices_) devices_ = std::make_unique<DeviceIndex>(lists_.devices, rules_.upper);
  return *devices_;
}

void ApplicabilityFilter::Run() {
  RemoveRedundantDriver();
  RemoveRedundantAP();
  RemoveRedundantItem();
  RemoveUpdatelessItem();
}

namespace {

// Tells the observer of each marked entry, in list order, and removes them all.
void RemoveMarked(RecordList<UpdateEntry>& updates, const std::vector<bool>& marked,
                  const std::vector<LeftOutDetail>& details, FilterObserver* observer) {
  if (observer) {
    for (size_t i = 0; i < updates.size(); ++i)
      if (marked[i]) observer->LeftOut(updates[i], details[i]);
  }
  updates.RemoveWhere([&](size_t i) { return marked[i]; });
}

}  // namespace

void ApplicabilityFilter::RemoveRedundantDriver() {
  RecordList<UpdateEntry>& updates = lists_.updates;
  if (lists_.devices.empty()) return;
  DeviceIndex& devices = Devices();
  std::vector<bool> marked(updates.size(), false);
  std::vector<LeftOutDetail> details(updates.size(), LeftOutDetail(LeftOutReason::kNoMatchingDevice));
  for (size_t i = 0; i < updates.size(); ++i) {
    const UpdateEntry& entry = updates[i];
    if (entry.m_bType != ITEMTYPE_DRIVER) continue;
    marked[i] = std::none_of(entry.m_aHWInfo.begin(), entry.m_aHWInfo.end(),
                             [&](const HardwareEntry& hw) { return !devices.Matching(CText(hw.m_sHWID)).Empty(); });
  }
  RemoveMarked(updates, marked, details, observer_);
}

void ApplicabilityFilter::RemoveRedundantAP() {
  if (lists_.applications.empty()) return;
  const SortedTexts applications = SortedFields(
      lists_.applications, [](const CInstalledAP& ap) { return ap.m_szDisplayName; }, *titles_);
  RecordList<UpdateEntry>& updates = lists_.updates;
  std::vector<bool> marked(updates.size(), false);
  std::vector<LeftOutDetail> details(updates.size(), LeftOutDetail(LeftOutReason::kApplicationNotInstalled));
  for (size_t i = 0; i < updates.size(); ++i) {
    const UpdateEntry& entry = updates[i];
    if (entry.m_bType != ITEMTYPE_AP) continue;
    marked[i] = !applications.Contains(entry.m_sTitle.c_str()) && !titles_->Equal(entry.m_sTitle.c_str(), kBiosPilot);
  }
  RemoveMarked(updates, marked, details, observer_);
  lists_.installedItems.RemoveWhere(
      [&](size_t i) { return !applications.Contains(lists_.installedItems[i].m_szTitle); });
}

void ApplicabilityFilter::RemoveRedundantItem() {
  RecordList<UpdateEntry>& updates = lists_.updates;
  if (updates.empty()) return;
  const SortedTexts titles = SortedFields(
      updates, [](const UpdateEntry& e) { return e.m_sTitle.c_str(); }, *titles_);
  std::vector<bool> marked(updates.size(), false);
  std::vector<LeftOutDetail> details(updates.size(), LeftOutDetail(LeftOutReason::kDuplicate));
  titles.ForEachGroup([&](const std::vector<size_t>& members) {
    // Each removal keeps the earlier entry unless the later one's version is greater.
    size_t survivor = members[0];
    for (size_t m = 1; m < members.size(); ++m) {
      const size_t other = members[m];
      if (rules_.compare(updates[survivor].m_sVersion.c_str(), updates[other].m_sVersion.c_str()) < 0) survivor = other;
    }
    for (size_t member : members) {
      if (member == survivor) continue;
      marked[member] = true;
      details[member].keptInstead = &updates[survivor];
    }
  });
  RemoveMarked(updates, marked, details, observer_);
}

void ApplicabilityFilter::RemoveUpdatelessItem() {
  RecordList<UpdateEntry>& updates = lists_.updates;
  const auto itemTitle = [](const CInstalledItem& item) { return item.m_szTitle; };
  const SortedTexts items = SortedFields(lists_.installedItems, itemTitle, *titles_);
  const SortedTexts hotfixes = SortedFields(lists_.hotfixes, itemTitle, *titles_);
  std::vector<bool> marked(updates.size(), false);
  std::vector<LeftOutDetail> details(updates.size(), LeftOutDetail(LeftOutReason::kNotNewer));
  const std::u16string firmware(lists_.firmwareVersion.substr(0, lists_.firmwareVersion.find(u'\0')));

  // The entry stays with `installed` as its installed version unless that compares greater
  // than or equal to the entry's version.
  const auto keepIfNewer = [&](size_t i, const char16_t* installed, bool ordinal) {
    UpdateEntry& entry = updates[i];
    const int order = ordinal ? std::u16string_view(installed).compare(CText(entry.m_sVersion))
                              : rules_.compare(installed, entry.m_sVersion.c_str());
    if (order >= 0) {
      marked[i] = true;
      details[i].installed = installed;
    } else {
      SetInstalledVersion(entry, installed);
    }
  };

  for (size_t i = 0; i < updates.size(); ++i) {
    UpdateEntry& entry = updates[i];
    if (entry.m_blDowngradable == 1) continue;
    switch (entry.m_bType) {
      case ITEMTYPE_HOTFIX: {
        const size_t found = hotfixes.FindFirst(entry.m_sTitle.c_str());
        if (found != SortedTexts::npos) keepIfNewer(i, lists_.hotfixes[found].m_szVersion, false);
        break;
      }
      case ITEMTYPE_BIOS:
        keepIfNewer(i, firmware.c_str(), true);
        break;
      case ITEMTYPE_AP: {
        const size_t found = items.FindFirst(entry.m_sTitle.c_str());
        if (found == SortedTexts::npos) {
          marked[i] = true;
          details[i].reason = LeftOutReason::kNoInstalledVersion;
        } else {
          keepIfNewer(i, lists_.installedItems[found].m_szVersion, false);
        }
        break;
      }
      case ITEMTYPE_DRIVER: {
        DeviceIndex* devices = lists_.devices.empty() ? nullptr : &Devices();
        size_t firstMatch = SortedTexts::npos;
        size_t qualifying = SortedTexts::npos;
        for (const HardwareEntry& hw : entry.m_aHWInfo) {
          if (!devices) break;
          const VersionFields version = ParseDriverVersion(CText(hw.m_sVersion));
          const DriverDate date = ParseDriverDate(CText(hw.m_sDate));
          const DeviceSet& matching = devices->Matching(CText(hw.m_sHWID));
          const bool found = matching.FindFirst([&](size_t k) {
            if (firstMatch == SortedTexts::npos) firstMatch = k;
            if (!IsHigherVersion(devices->Version(k), version) && !IsLaterDate(devices->Date(k), date)) return false;
            qualifying = k;
            return true;
          });
          if (found) break;
        }
        if (qualifying != SortedTexts::npos) {
          SetInstalledVersion(entry, FieldText(lists_.devices[qualifying].m_szVersion));
        } else {
          marked[i] = true;
          details[i].reason =
              firstMatch == SortedTexts::npos ? LeftOutReason::kNoMatchingDevice : LeftOutReason::kDriverNotOlder;
          if (firstMatch != SortedTexts::npos) {
            details[i].installed = FieldText(lists_.devices[firstMatch].m_szVersion);
            details[i].installedDate = FieldText(lists_.devices[firstMatch].m_szDate);
          }
        }
        break;
      }
      default:
        break;
    }
  }
  RemoveMarked(updates, marked, details, observer_);
}

}  // namespace kelvo
