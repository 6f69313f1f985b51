/*
 * Builds inputs for the applicability filter and turns the state after a run into comparable
 * lines. The Add functions create single records, and both generators are made from them.
 * MakeRandomCase draws from small pools of texts that nearly match each other, while
 * MakeBenchmarkCase computes titles and ids from counters, so its shape governs how much matches.
 * Both append to the lists they are given without clearing them, so a caller who wants only
 * generated records passes a fresh case.
 */
#include "filter_cases.h"

#include <random>

#include "frame/text.h"

namespace kelvo_oracle {
namespace {

using kelvo::CopyToField;

// The standard fixes the number sequence of mt19937 but not the results of its distributions, so a
// plain modulo is used. Below needs n above 0.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  size_t Below(size_t n) { return static_cast<size_t>(engine_() % n); }
  bool Chance(unsigned percent) { return Below(100) < percent; }
  template <size_t N>
  const char16_t* Pick(const char16_t* const (&pool)[N]) {
    return pool[Below(N)];
  }

 private:
  std::mt19937 engine_;
};

// "Audio Drive" and "Chipset " with its trailing space are near misses that must not equal their
// neighbours, while the accented pair needs Latin-1 folding to match.
const char16_t* const kTitles[] = {
    u"Audio Driver",   u"audio driver",   u"AUDIO DRIVER", u"Chipset",     u"chipset",   u"Nimbo Manager",
    u"NIMBO manager",  u"BIOS",           u"KB4012212",    u"kb4012212",   u"BiosPilot", u"biospilot",
    u"Caf\u00e9 Tool", u"CAF\u00c9 TOOL", u"Kelvo Update", u"Audio Drive", u"Chipset "};
// "1.10" is listed twice, which makes equal versions more frequent.
const char16_t* const kVersions[] = {u"1.9", u"1.10",      u"1.10", u"2.0",  u"2",    u"",      u"1.0.0.0",
                                     u"1.0", u"10.1.17.0", u"v2",   u"1.9a", u"1.09", u"7.1.0", u"7.2.0"};
const char16_t* const kCatalogueIds[] = {
    u"VEN_8086&DEV_A2A3", u"ven_8086&dev_a2a3", u"DEV_A2A",  u"VEN_10EC&&DEV_8168", u"&", u"",
    u"PCI\\VEN_1&DEV_2",  u"SUBSYS_1",          u"VEN_8086", u"&DEV_0256&"};
const char16_t* const kDeviceIds[] = {u"PCI\\VEN_8086&DEV_A2A3&SUBSYS_1",
                                      u"PCI\\VEN_10EC&DEV_8168&REV_01",
                                      u"pci\\ven_8086&dev_a2c8",
                                      u"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0256",
                                      u"ROOT\\KELVO",
                                      u"PCI\\VEN_1&DEV_2"};
const char16_t* const kDriverVersions[] = {u"7.1.0", u"7.2.0", u"10.1.17.0", u"", u"1.0", u"2.10", u"2.9", u"7.1"};
const char16_t* const kDates[] = {u"07/04/2016", u"12/31/2016", u"01/01/2017", u"01/05/2017",
                                  u"",           u"1/1/2017",   u"13/40/2017", u"12/20/2016"};
const char16_t* const kFirmware[] = {u"1.07", u"1.06", u"", u"1.10", u"1.07a"};
const uint8_t kTypes[] = {0, 1, 2, 3, 4, 7};

// Lower-case letters lie 0x20 above their capitals, so 0xE9 folds to 0xC9. 0xF7 is the division
// sign, and 0xFF has no capital within Latin-1, so both stay as they are. A shorter text ends with
// a 0 that differs from the other's unit, so neither is read past its end.
int CompareFolded(const char16_t* a, const char16_t* b) {
  const auto fold = [](char16_t c) -> char16_t {
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 0x20);
    return c;
  };
  for (;; ++a, ++b) {
    const char16_t x = fold(*a), y = fold(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

// "1.10" sorts before "1.9" here, because '1' is below '9' at the third unit.
int CompareUnits(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }

std::u16string Text(const char16_t* field) { return field; }

}  // namespace

kelvo::UpdateEntry& AddEntry(FilterCase& c, uint8_t type, std::u16string_view title, std::u16string_view version) {
  kelvo::UpdateEntry entry;
  entry.m_bType = type;
  entry.m_sTitle.assign(title);
  entry.m_sVersion.assign(version);
  c.updates.Append(std::move(entry));
  // The local entry has been moved from, so callers get the one in the list. The generators finish
  // with it before they add the next entry.
  return c.updates[c.updates.size() - 1];
}

void AddHardware(kelvo::UpdateEntry& entry, std::u16string_view id, std::u16string_view version,
                 std::u16string_view date) {
  kelvo::HardwareEntry hw = entry.NewHardwareEntry();
  hw.m_sHWID.assign(id);
  hw.m_sVersion.assign(version);
  hw.m_sDate.assign(date);
  entry.m_aHWInfo.push_back(std::move(hw));
}

void AddDevice(FilterCase& c, std::u16string_view id, std::u16string_view version, std::u16string_view date) {
  kelvo::CHWInfo* device = c.devices.AppendZeroed();
  CopyToField(device->m_szHWID, id);
  CopyToField(device->m_szVersion, version);
  CopyToField(device->m_szDate, date);
}

void AddItem(kelvo::RecordList<kelvo::CInstalledItem>& list, std::u16string_view title, std::u16string_view version) {
  kelvo::CInstalledItem* item = list.AppendZeroed();
  CopyToField(item->m_szTitle, title);
  CopyToField(item->m_szVersion, version);
}

void AddApplication(FilterCase& c, std::u16string_view name) {
  CopyToField(c.applications.AppendZeroed()->m_szDisplayName, name);
}

// Every draw comes from one sequence, so adding, removing or reordering a draw, or resizing a
// pool, changes what an existing seed produces.
void MakeRandomCase(uint32_t seed, size_t entries, FilterCase& out) {
  Random random(seed);
  for (size_t i = 0; i < entries; ++i) {
    kelvo::UpdateEntry& entry =
        AddEntry(out, kTypes[random.Below(sizeof kTypes)], random.Pick(kTitles), random.Pick(kVersions));
    entry.m_blDowngradable = random.Chance(15) ? 1 : 0;
    const size_t ids = random.Below(4);
    for (size_t j = 0; j < ids; ++j)
      AddHardware(entry, random.Pick(kCatalogueIds), random.Pick(kDriverVersions), random.Pick(kDates));
    // The stale text appears in Outcome unless the filter replaces it or drops the entry, so two
    // runs that treat it differently can be told apart.
    if (random.Chance(10)) entry.m_sInstalledVersion.assign(u"left by an earlier run");
  }
  // One case in ten has no devices at all; the others have 1 to 6.
  if (!random.Chance(10)) {
    for (size_t k = random.Below(6) + 1; k-- > 0;)
      AddDevice(out, random.Pick(kDeviceIds), random.Pick(kDriverVersions), random.Pick(kDates));
  }
  if (!random.Chance(10)) {
    for (size_t k = random.Below(5) + 1; k-- > 0;) AddApplication(out, random.Pick(kTitles));
  }
  for (size_t k = random.Below(6); k-- > 0;) AddItem(out.installedItems, random.Pick(kTitles), random.Pick(kVersions));
  for (size_t k = random.Below(4); k-- > 0;) AddItem(out.hotfixes, random.Pick(kTitles), random.Pick(kVersions));
  out.firmware = random.Pick(kFirmware);
}

// Needs at least one entry, no more duplicates than entries, and at least one device if drivers
// carry ids; otherwise a modulo by zero or an index past the end follows.
void MakeBenchmarkCase(const BenchmarkShape& shape, FilterCase& out) {
  Random random(2024);
  // Four capital hex digits of the low 16 bits, so 0x1007 gives "1007". Callers take substr(2) for
  // the low two digits.
  const auto hex = [&](size_t n) {
    std::u16string text;
    for (int i = 0; i < 4; ++i) text += u"0123456789ABCDEF"[(n >> (12 - 4 * i)) & 15];
    return text;
  };
  // Devices: PCI-style ids from a few vendors.
  const char16_t* const vendors[] = {u"8086", u"10EC", u"1022", u"10DE", u"14E4", u"168C"};
  for (size_t k = 0; k < shape.devices; ++k) {
    const std::u16string id = u"PCI\\VEN_" + std::u16string(vendors[k % 6]) + u"&DEV_" + hex(0x1000 + k * 7) +
                              u"&SUBSYS_" + hex(k * 31) + hex(0x1043) + u"&REV_0" + char16_t(u'0' + k % 10);
    AddDevice(out, id, u"10.1." + hex(k).substr(2) + u".0", u"07/04/2016");
  }
  // The duplicates are spread over the catalogue: each repeats a random earlier title in
  // capitals.
  std::vector<size_t> order(shape.entries);
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A Fisher-Yates shuffle written out, since the draws std::shuffle makes differ between
  // libraries.
  for (size_t i = order.size(); i-- > 1;) std::swap(order[i], order[random.Below(i + 1)]);
  std::vector<std::u16string> placed(shape.entries);
  std::vector<bool> isDuplicate(shape.entries, false);
  for (size_t i = 0; i < shape.duplicates; ++i) isDuplicate[order[i]] = true;
  for (size_t i = 0; i < shape.entries; ++i) {
    // Entry 0 has no earlier title to repeat, so it is made an original even if it was picked.
    // That also ensures the search below can always end.
    if (!isDuplicate[i] || i == 0) {
      placed[i] = u"Update " + hex(i) + u" for model X";
      isDuplicate[i] = false;
    } else {
      size_t original = random.Below(i);
      while (isDuplicate[original]) original = random.Below(i);
      placed[i] = placed[original];
      for (char16_t& c : placed[i]) c = AsciiUpper(c);
    }
  }
  for (size_t i = 0; i < shape.entries; ++i) {
    // Drivers on even places; applications and hotfixes between them.
    const bool driver = i % 2 == 0 && i / 2 < shape.drivers;
    // Places 3, 7, 11 and so on are hotfixes. Even places left over once the drivers run out
    // become applications. A duplicate takes the type of its own place, which may differ from its
    // original's.
    const uint8_t type = driver ? kelvo::ITEMTYPE_DRIVER : i % 4 == 3 ? kelvo::ITEMTYPE_HOTFIX : kelvo::ITEMTYPE_AP;
    kelvo::UpdateEntry& entry = AddEntry(out, type, placed[i], u"10.2." + hex(random.Below(200)).substr(2) + u".0");
    if (driver) {
      for (size_t j = 0; j < shape.idsPerDriver; ++j) {
        // Half the drivers name a device that is present, the others devices that are not.
        const size_t device = random.Below(shape.devices * 2);
        // Uses the same formula as the device ids above, so numbers below shape.devices name a
        // present device and the rest a DEV_ part that no device has.
        const std::u16string id = u"VEN_" + std::u16string(vendors[device % 6]) + u"&DEV_" + hex(0x1000 + device * 7);
        AddHardware(entry, id, u"10.1." + hex(random.Below(400)).substr(2) + u".0", u"03/12/2019");
      }
    }
  }
  for (size_t a = 0; a < shape.applications; ++a) {
    // With a multiple of 4 entries, a * 4 + 1 lands on application places, so every second
    // application carries a catalogue title. The others match none.
    const std::u16string name = a % 2 ? placed[(a * 4 + 1) % shape.entries] : u"Other application " + hex(a);
    AddApplication(out, name);
    AddItem(out.installedItems, name, u"10.2." + hex(random.Below(200)).substr(2) + u".0");
  }
  // Steps through the hotfix places in the same way: 3, 7, 11, up to 199.
  for (size_t h = 0; h < 50; ++h) AddItem(out.hotfixes, placed[(h * 4 + 3) % shape.entries], u"10.2.40.0");
  out.firmware = u"1.07";
}

// The type is written as a single character, which is a digit for 0 to 9. The marker line keeps an
// entry removed from one list from being mistaken for a change in the other.
std::vector<std::u16string> Outcome(const FilterCase& c) {
  std::vector<std::u16string> lines;
  for (size_t i = 0; i < c.updates.size(); ++i) {
    const kelvo::UpdateEntry& e = c.updates[i];
    lines.push_back(std::u16string(1, char16_t(u'0' + e.m_bType)) + u"|" + std::u16string(e.m_sTitle) + u"|" +
                    std::u16string(e.m_sVersion) + u"|" + std::u16string(e.m_sInstalledVersion));
  }
  lines.push_back(u"-- installed items");
  for (size_t i = 0; i < c.installedItems.size(); ++i)
    lines.push_back(Text(c.installedItems[i].m_szTitle) + u"|" + Text(c.installedItems[i].m_szVersion));
  return lines;
}

const kelvo::TextRules& PortableTextRules() {
  static const kelvo::TextRules rules{CompareFolded, CompareUnits, AsciiUpper};
  return rules;
}

}  // namespace kelvo_oracle
