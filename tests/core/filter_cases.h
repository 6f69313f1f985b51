// Catalogues and machines for checking the applicability filter against its literal form:
// random ones mixing the cases where the rules are subtle, and the benchmark's large one.
// Platform-free; the same seed gives the same case on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/applicability_filter.h"

namespace kelvo_oracle {

struct FilterCase {
  kelvo::RecordList<kelvo::UpdateEntry> updates;
  kelvo::RecordList<kelvo::CHWInfo> devices;
  kelvo::RecordList<kelvo::CInstalledAP> applications;
  kelvo::RecordList<kelvo::CInstalledItem> installedItems;
  kelvo::RecordList<kelvo::CInstalledItem> hotfixes;
  std::u16string firmware;

  kelvo::FilterLists Lists() { return {updates, devices, applications, installedItems, hotfixes, firmware}; }
};

// Pieces of a case.
kelvo::UpdateEntry& AddEntry(FilterCase& c, uint8_t type, std::u16string_view title, std::u16string_view version);
void AddHardware(kelvo::UpdateEntry& entry, std::u16string_view id, std::u16string_view version,
                 std::u16string_view date);
void AddDevice(FilterCase& c, std::u16string_view id, std::u16string_view version, std::u16string_view date);
void AddItem(kelvo::RecordList<kelvo::CInstalledItem>& list, std::u16string_view title, std::u16string_view version);
void AddApplication(FilterCase& c, std::u16string_view name);

// Titles differing only in case, equal versions, "1.10" against "1.9", every type, duplicates
// across types, downgradable entries, hardware ids with runs of "&" and parts that are
// substrings of others, and some lists left empty.
void MakeRandomCase(uint32_t seed, size_t entries, FilterCase& out);

// The benchmark's catalogue and machine: `entries` entries of which `duplicates` repeat an
// earlier title (in other letter case), `drivers` drivers with `idsPerDriver` hardware ids
// each, against `devices` devices and `applications` installed applications.
struct BenchmarkShape {
  size_t entries = 2000;
  size_t duplicates = 500;
  size_t drivers = 1000;
  size_t idsPerDriver = 4;
  size_t devices = 300;
  size_t applications = 200;
};
void MakeBenchmarkCase(const BenchmarkShape& shape, FilterCase& out);

// What a filter run leaves: every entry as type, title, version and installed version in
// list order, then every installed item; for comparing two runs.
std::vector<std::u16string> Outcome(const FilterCase& c);

// Comparisons with the shape of the platform's: titles equal ignoring the case of ASCII and
// Latin-1 letters, versions and firmware in code-unit order, ASCII upper-casing.
const kelvo::TextRules& PortableTextRules();

}  // namespace kelvo_oracle
