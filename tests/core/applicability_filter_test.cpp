// The applicability filter's rules on small catalogues, and its fast passes against the
// literal algorithm on random ones.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "catalogue/applicability_filter.h"
#include "catalogue/driver_compare.h"
#include "filter_cases.h"
#include "frame/text.h"
#include "literal_filter.h"

using kelvo::ApplicabilityFilter;
using kelvo::LeftOutReason;
using kelvo_oracle::FilterCase;
using kelvo_oracle::PortableTextRules;

namespace {

using kelvo_oracle::AddApplication;
using kelvo_oracle::AddDevice;
using kelvo_oracle::AddHardware;
using kelvo_oracle::AddItem;

// Hands back the new entry, so a test can add hardware ids or set a flag in the same statement.
kelvo::UpdateEntry& Add(FilterCase& c, uint8_t type, const char16_t* title, const char16_t* version) {
  return kelvo_oracle::AddEntry(c, type, title, version);
}

// Keeps copies of the texts in the order of the reports, to be checked after the run, when the
// entries left out are gone from the list.
struct Recorder : kelvo::FilterObserver {
  struct Seen {
    std::u16string title;
    LeftOutReason reason;
    std::u16string detail;
  };
  std::vector<Seen> seen;
  void LeftOut(const kelvo::UpdateEntry& entry, const kelvo::LeftOutDetail& why) override {
    std::u16string detail(why.installed);
    // For a duplicate the version of the entry that stays is recorded, otherwise the installed
    // version the filter compared with.
    if (why.keptInstead) detail = std::u16string(why.keptInstead->m_sVersion);
    seen.push_back({std::u16string(entry.m_sTitle), why.reason, detail});
  }
};

// Runs the fast filter and returns "title|installed version" of what remains.
std::vector<std::u16string> Filter(FilterCase& c, Recorder* recorder = nullptr) {
  // The filter works on the case's own lists, so the case is changed afterwards and a second call
  // starts from what the first one left.
  ApplicabilityFilter(c.Lists(), PortableTextRules(), recorder).Run();
  std::vector<std::u16string> kept;
  for (size_t i = 0; i < c.updates.size(); ++i)
    kept.push_back(std::u16string(c.updates[i].m_sTitle) + u"|" + std::u16string(c.updates[i].m_sInstalledVersion));
  return kept;
}

using Texts = std::vector<std::u16string>;

}  // namespace

TEST_CASE("driver versions compare field by field as numbers, dates as month/day/year") {
  struct Case {
    const char16_t* installed;
    const char16_t* offered;
    // 1 when the offered version or date is higher; 0 stands for both equal and lower.
    int higher;
  };
  // Empty fields are skipped: ".5" equals "5", whereas an empty field read as 0 would make "5"
  // higher. Missing fields and "x" count as 0. Ten fields are compared: the tenth decides 9
  // against 10, an eleventh is ignored. 99999999999 wrapped to 32 bits would be 1215752191, below
  // 2147483647, so the expected 0 shows that a huge number must not wrap.
  const Case versions[] = {
      {u"7.1.0", u"7.2.0", 1},
      {u"7.1.0", u"7.1.0", 0},
      {u"1.0", u"1.0.0.0", 0},
      {u"2.9", u"2.10", 1},
      {u"", u"0.0.1", 1},
      {u"", u"0.0", 0},
      {u"1..2", u"1.3", 1},
      {u"1.x", u"1.0.1", 1},
      {u"1.2.3.4.5.6.7.8.9.10", u"1.2.3.4.5.6.7.8.9.10.11", 0},
      {u"1.2.3.4.5.6.7.8.9.9", u"1.2.3.4.5.6.7.8.9.10", 1},
      {u"3", u"-1", 0},
      {u"99999999999", u"2147483647", 0},
      {u".5", u"5", 0},
  };
  // The literal versions are held to the same table, because the random tests below use the
  // literal algorithm as their measure.
  for (const Case& c : versions) {
    CHECK(kelvo::CompareDriverByVersion(c.installed, c.offered) == c.higher);
    CHECK(kelvo_oracle::LiteralCompareDriverByVersion(c.installed, c.offered) == c.higher);
  }
  // The year decides before month and day: 12/20/2016 is older than 01/05/2017 although 12 is more
  // than 1. Without a year, "07/04" is older than the same day of 2016, and a fourth field is
  // ignored.
  const Case dates[] = {
      {u"12/20/2016", u"01/05/2017", 1}, {u"12/31/2016", u"01/01/2017", 1},
      {u"07/04/2016", u"07/04/2016", 0}, {u"07/05/2016", u"07/04/2016", 0},
      {u"", u"01/01/1601", 1},           {u"7//4/2016", u"07/04/2016", 0},
      {u"07/04", u"07/04/2016", 1},      {u"07/04/2016/9", u"07/04/2016", 0},
  };
  for (const Case& c : dates) {
    CHECK(kelvo::CompareDriverByDate(c.installed, c.offered) == c.higher);
    CHECK(kelvo_oracle::LiteralCompareDriverByDate(c.installed, c.offered) == c.higher);
  }
  // A null on either side gives 0, unlike an empty text, which counts as older in the tables
  // above.
  CHECK(kelvo::CompareDriverByVersion(nullptr, u"1") == 0);
  CHECK(kelvo::CompareDriverByDate(u"01/01/2000", nullptr) == 0);
}

TEST_CASE("a catalogue id matches a device id containing each of its parts") {
  struct Case {
    const char16_t* device;
    const char16_t* catalogue;
    int match;
  };
  // Parts are separated by '&' and looked up as substrings, in any order and without regard to
  // case. "DEV_1C3" is therefore found in "DEV_1C3A", but not the other way round. An empty part
  // is passed over without ending the list: "VEN_8086&&DEV_1" still fails on its last part. An id
  // with no parts at all matches every device.
  const Case cases[] = {
      {u"PCI\\VEN_8086&DEV_1C3A&SUBSYS_1", u"VEN_8086&DEV_1C3A", 1},
      {u"PCI\\VEN_8086&DEV_1C3A", u"dev_1c3a&ven_8086", 1},
      {u"PCI\\VEN_8086&DEV_1C3A", u"DEV_1C3", 1},
      {u"PCI\\VEN_8086&DEV_1C3", u"DEV_1C3A", 0},
      {u"PCI\\VEN_8086", u"VEN_8086&&DEV_1", 0},
      {u"anything", u"&&", 1},
      {u"anything", u"", 1},
      {u"", u"A", 0},
  };
  for (const Case& c : cases) {
    CHECK(kelvo::CompareHWID(c.device, c.catalogue, PortableTextRules().upper) == c.match);
    CHECK(kelvo_oracle::LiteralCompareHWID(c.device, c.catalogue, PortableTextRules().upper) == c.match);
  }
}

TEST_CASE("driver entries: a present device whose driver is older by version or date") {
  FilterCase c;
  AddDevice(c, u"PCI\\VEN_10EC&DEV_8168&SUBSYS_1", u"7.1.0", u"12/20/2016");
  // The higher version is enough by itself; the offered date is empty.
  AddHardware(Add(c, kelvo::ITEMTYPE_DRIVER, u"newer version", u"1"), u"VEN_10EC&DEV_8168", u"7.2.0", u"");
  AddHardware(Add(c, kelvo::ITEMTYPE_DRIVER, u"same version, older date", u"1"), u"VEN_10EC&DEV_8168", u"7.1.0",
              u"12/01/2016");
  AddHardware(Add(c, kelvo::ITEMTYPE_DRIVER, u"same version, later date", u"1"), u"VEN_10EC&DEV_8168", u"7.1.0",
              u"01/05/2017");
  // Version 9 would beat the installed 7.1.0, but the vendor part is not in the device id, so
  // versions do not matter.
  AddHardware(Add(c, kelvo::ITEMTYPE_DRIVER, u"other device", u"1"), u"VEN_8086&DEV_8168", u"9", u"");
  Add(c, kelvo::ITEMTYPE_DRIVER, u"no ids", u"1");
  Recorder recorder;
  CHECK(Filter(c, &recorder) == Texts{u"newer version|7.1.0", u"same version, later date|7.1.0"});
  // Reports come pass by pass, not in catalogue order: both entries without a device are reported
  // before the one with the older date, though that one was added ahead of them.
  REQUIRE(recorder.seen.size() == 3);
  CHECK(recorder.seen[0].title == u"other device");
  CHECK(recorder.seen[0].reason == LeftOutReason::kNoMatchingDevice);
  CHECK(recorder.seen[1].title == u"no ids");
  CHECK(recorder.seen[2].title == u"same version, older date");
  CHECK(recorder.seen[2].reason == LeftOutReason::kDriverNotOlder);
  CHECK(recorder.seen[2].detail == u"7.1.0");

  SUBCASE("without any device every driver goes, in the update pass") {
    FilterCase none;
    AddHardware(Add(none, kelvo::ITEMTYPE_DRIVER, u"a", u"1"), u"VEN_10EC", u"9", u"");
    Recorder seen;
    CHECK(Filter(none, &seen).empty());
    // at() throws when nothing was reported, so the test fails instead of reading past the end.
    CHECK(seen.seen.at(0).reason == LeftOutReason::kNoMatchingDevice);
  }
}

TEST_CASE("versions of duplicates, hotfixes and applications compare as text; firmware by code units") {
  FilterCase c;
  // Duplicates are found across item types and whatever the case of the title. As numbers 1.10
  // would beat 1.9; as text '1' sorts before '9' at the third character.
  Add(c, kelvo::ITEMTYPE_NONE, u"Tool", u"1.9");
  Add(c, kelvo::ITEMTYPE_HOTFIX, u"TOOL", u"1.10");  // "1.10" sorts before "1.9": the first stays
  Add(c, kelvo::ITEMTYPE_NONE, u"Same", u"2");
  Add(c, kelvo::ITEMTYPE_HOTFIX, u"same", u"2");   // equal: the earlier one stays
  Add(c, kelvo::ITEMTYPE_HOTFIX, u"KB1", u"3");    // installed "2": stays with it
  Add(c, kelvo::ITEMTYPE_HOTFIX, u"KB2", u"3");    // installed "3": goes
  Add(c, kelvo::ITEMTYPE_HOTFIX, u"KB3", u"1");    // not installed: stays, empty
  Add(c, kelvo::ITEMTYPE_BIOS, u"BIOS", u"1.07");  // equal to the firmware: goes
  // "1.07a" continues "1.07" and so sorts after it: newer than the firmware.
  Add(c, kelvo::ITEMTYPE_BIOS, u"BIOS new", u"1.07a");
  Add(c, kelvo::ITEMTYPE_AP, u"BiosPilot", u"1");  // kept by the application pass, no item: goes
  // The entry stays, but the installed "9" is not filled in, hence "Viewer|" in the expected list.
  Add(c, kelvo::ITEMTYPE_HOTFIX, u"Viewer", u"2.0").m_blDowngradable = 1;  // installed "9", but downgradable
  Add(c, 7, u"Unknown type", u"1");
  AddItem(c.hotfixes, u"kb1", u"2");
  AddItem(c.hotfixes, u"KB2", u"3");
  AddItem(c.hotfixes, u"Viewer", u"9");
  // Its title matches no entry; it is here because the application pass changes nothing while no
  // application is listed.
  AddApplication(c, u"Other");
  c.firmware = u"1.07";
  Recorder recorder;
  const Texts kept = Filter(c, &recorder);
  CHECK(kept == Texts{u"Tool|", u"Same|", u"KB1|2", u"KB3|", u"BIOS new|1.07", u"Viewer|", u"Unknown type|"});
  std::vector<LeftOutReason> reasons;
  for (const auto& s : recorder.seen) reasons.push_back(s.reason);
  // In order, the reasons belong to "TOOL", "same", "KB2", "BIOS" and "BiosPilot".
  CHECK(reasons == std::vector<LeftOutReason>{LeftOutReason::kDuplicate, LeftOutReason::kDuplicate,
                                              LeftOutReason::kNotNewer, LeftOutReason::kNotNewer,
                                              LeftOutReason::kNoInstalledVersion});
  CHECK(recorder.seen[0].detail == u"1.9");  // the version of the entry that stays
  CHECK(recorder.seen[3].detail == u"1.07");
}

TEST_CASE("applications: installed ones compare with the first installed item of their title") {
  FilterCase c;
  Add(c, kelvo::ITEMTYPE_AP, u"Nimbo Manager", u"2.4.1");
  Add(c, kelvo::ITEMTYPE_AP, u"Gone", u"1");
  AddApplication(c, u"NIMBO MANAGER");
  // This item decides: 2.4.1 is newer than 2.4.0. Compared with the 2.5 of the next item, the
  // entry would have been left out.
  AddItem(c.installedItems, u"nimbo manager", u"2.4.0");
  AddItem(c.installedItems, u"Nimbo Manager", u"2.5");  // a later item of the same title is not looked at
  AddItem(c.installedItems, u"Gone", u"0.9");           // not an installed application: removed
  CHECK(Filter(c) == Texts{u"Nimbo Manager|2.4.0"});
  // Three items went in and one was removed; two items of the same title may stay side by side.
  REQUIRE(c.installedItems.size() == 2);

  SUBCASE("with no application found, the application pass changes nothing") {
    FilterCase none;
    Add(none, kelvo::ITEMTYPE_AP, u"Tool", u"2");
    Add(none, kelvo::ITEMTYPE_AP, u"Bare", u"2");
    AddItem(none.installedItems, u"Tool", u"1");
    // "Bare" has no installed item, so it goes even though the application pass left it alone.
    CHECK(Filter(none) == Texts{u"Tool|1"});
    CHECK(none.installedItems.size() == 1);
  }
}

TEST_CASE("a second run over the kept entries and a fresh parse keeps each title once") {
  FilterCase c;
  AddApplication(c, u"Tool");
  AddItem(c.installedItems, u"Tool", u"1");
  Add(c, kelvo::ITEMTYPE_AP, u"Tool", u"2");
  CHECK(Filter(c) == Texts{u"Tool|1"});
  // The list now holds the kept entry, its installed version already filled in, and the same title
  // fresh from the parser. The duplicate rule has to reduce them to one.
  Add(c, kelvo::ITEMTYPE_AP, u"Tool", u"2");  // the same catalogue parsed again
  CHECK(Filter(c) == Texts{u"Tool|1"});
}

TEST_CASE("the fast passes leave what the literal algorithm leaves, in the same order") {
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    // Both filters change their lists in place, so each gets its own case, built from the same
    // seed.
    FilterCase fast, literal;
    // Sizes run from 0 to 39; seed 40, for instance, tests an empty catalogue.
    const size_t entries = seed % 40;
    kelvo_oracle::MakeRandomCase(seed, entries, fast);
    kelvo_oracle::MakeRandomCase(seed, entries, literal);
    ApplicabilityFilter(fast.Lists(), PortableTextRules()).Run();
    kelvo::FilterLists lists = literal.Lists();
    kelvo_oracle::LiteralFilter(lists, PortableTextRules());
    // Shown only on failure; the seed is enough to build the failing case again.
    INFO("seed " << seed);
    REQUIRE(kelvo_oracle::Outcome(fast) == kelvo_oracle::Outcome(literal));
  }
}

namespace {

// A key for the portable comparison: the letters folded as it folds them. Titles with a "C"
// get none, so that keyed and compared titles meet in one run.
bool FoldedKey(const char16_t* text, std::string& key) {
  // Built aside, so `key` is untouched when a title is refused.
  std::string made;
  for (; *text; ++text) {
    // Only the capital is refused: "Cab" has no key while "cab" has one, and the two must still be
    // matched as the same title.
    if (*text == u'C') return false;
    // Folds a-z and the Latin-1 letters 0xE0 to 0xFE by subtracting 0x20. 0xF7 is left out because
    // it is the division sign, not a letter.
    const char16_t c = (*text >= u'a' && *text <= u'z') || (*text >= 0xE0 && *text <= 0xFE && *text != 0xF7)
                           ? static_cast<char16_t>(*text - 0x20)
                           : *text;
    // Two bytes for each unit, high byte first, so different folded texts cannot share a key. 'A'
    // gives 0x00 0x41: the key contains zero bytes and must be handled by its length.
    made += static_cast<char>(c >> 8);
    made += static_cast<char>(c & 0xFF);
  }
  key = made;
  return true;
}

}  // namespace

TEST_CASE("titles matched by their sort keys give what the comparison gives, also where some have none") {
  kelvo::TextRules keyed = PortableTextRules();
  keyed.titleKey = FoldedKey;
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    FilterCase fast, literal;
    const size_t entries = seed % 40;
    kelvo_oracle::MakeRandomCase(seed, entries, fast);
    kelvo_oracle::MakeRandomCase(seed, entries, literal);
    // Only the fast filter gets the keys; the literal one keeps the plain comparison and shows
    // what the result has to be.
    ApplicabilityFilter(fast.Lists(), keyed).Run();
    kelvo::FilterLists lists = literal.Lists();
    kelvo_oracle::LiteralFilter(lists, PortableTextRules());
    INFO("seed " << seed);
    REQUIRE(kelvo_oracle::Outcome(fast) == kelvo_oracle::Outcome(literal));
  }
}

TEST_CASE("parts of every length, at every place of a device id, match as the literal substring test has them") {
  // Ids over a small alphabet, so that parts shorter than four characters, parts at the start
  // and the end of an id and parts repeated in one id all occur.
  const char16_t alphabet[] = u"ab&_1";
  uint32_t r = 7;
  const auto next = [&r](size_t n) {
    // Unsigned arithmetic, so the product wraps in a defined way. The lowest eight bits are
    // dropped because they repeat after short periods in a generator of this kind.
    r = r * 1103515245u + 12345u;
    return static_cast<size_t>((r >> 8) % n);
  };
  const auto text = [&](size_t longest) {
    std::u16string t;
    // The length, 0 to `longest`, is drawn once at the start of the loop; next(5) never reaches
    // the terminator of the alphabet.
    for (size_t n = next(longest + 1); n-- > 0;) t += alphabet[next(5)];
    return t;
  };
  for (int round = 0; round < 400; ++round) {
    FilterCase fast, literal;
    const uint32_t start = r;
    for (FilterCase* c : {&fast, &literal}) {
      // Rewinding gives both cases the same draws. After the second one `r` stands behind them, so
      // the next round gets new ids.
      r = start;
      for (size_t k = next(8); k-- > 0;) AddDevice(*c, text(14), u"1.0", u"01/01/2017");
      for (size_t i = next(10); i-- > 0;) {
        kelvo::UpdateEntry& entry = Add(*c, kelvo::ITEMTYPE_DRIVER, (u"driver " + text(3)).c_str(), u"1");
        // An entry gets none, one or two ids. Offered "1.0" equals the installed version and "2.0"
        // is higher, so a matching entry may stay or go; the empty date never helps.
        for (size_t j = next(3); j-- > 0;) AddHardware(entry, text(9), next(2) ? u"2.0" : u"1.0", u"");
      }
    }
    ApplicabilityFilter(fast.Lists(), PortableTextRules()).Run();
    kelvo::FilterLists lists = literal.Lists();
    kelvo_oracle::LiteralFilter(lists, PortableTextRules());
    INFO("round " << round);
    REQUIRE(kelvo_oracle::Outcome(fast) == kelvo_oracle::Outcome(literal));
  }
}
