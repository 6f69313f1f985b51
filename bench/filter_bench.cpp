// The applicability filter on a big catalogue: 2,000 entries (500 repeating an earlier title,
// 1,000 drivers with 4 hardware ids each) against 300 devices and 200 installed applications.
//   1. The four passes, next to the literal algorithm of the same rules (tests/core), both with
//      lstrcmpiW, lstrcmpW and towupper; goal: at least 100 times faster.
//   2. The whole EnumerateUpdatableItem (identity, parse, device, application, item and hotfix
//      inventories, passes, hand-out) on the same catalogue enciphered, with the devices
//      registered in the prefix and the applications in its uninstall list, next to decipher
//      plus parse of that catalogue alone; goal: at most 1.3 times.
#include <windows.h>
// After windows.h, which they need.
#include <setupapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "bench_row.h"
#include "catalogue/hardware_inventory.h"
#include "catalogue/updatable_items.h"
#include "catalogue/update_entry_handout.h"
#include "filter_cases.h"
#include "frame/library_state.h"
#include "frame/module_paths.h"
#include "frame/settings.h"
#include "frame/text.h"
#include "identity/dmi_info.h"
#include "inventory/installed_apps.h"
#include "inventory/installed_items.h"
#include "literal_filter.h"
#include "records/container.h"
#include "root_device.h"

namespace {

// Two measurements share one generated case. The first filters it in memory; the second writes it
// out as an enciphered catalogue, registry keys and registered devices, so that the library has to
// gather all of it again by itself. The filter removes entries from the lists it is given, so each
// timed run starts from a newly built case or a newly parsed catalogue. The second measurement
// works on the library's shared state and needs the BenchMachine alive for as long as it
// enumerates.
const GUID kBenchClass = {0x5a0e93c7, 0x1b2d, 0x4f60, {0x8c, 0x3e, 0x71, 0x24, 0xd9, 0x0a, 0x6b, 0x15}};
const wchar_t* const kEnumerator = L"KELVOBENCH";
// This path and the next end in a backslash because subkey names are appended to them directly.
const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::wstring kHotfix = L"SOFTWARE\\Varnik\\Hotfix\\";
constexpr double kPassesGoalSpeedUp = 100;  // times faster than the literal algorithm
constexpr double kWholeGoalRatio = 1.3;     // of decipher and parse

// Runs fn once and turns the counter's ticks into milliseconds: 25,000 ticks at 10,000,000 a
// second give 2.5. The frequency is read before the first count, so its cost stays outside the
// measured span.
template <class Fn>
double Milliseconds(Fn fn) {
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  fn();
  QueryPerformanceCounter(&b);
  return 1000.0 * static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

// Takes a copy, so sorting leaves the caller's order of rounds alone. It needs at least one value;
// seven give the one at index 3, and an even count gives the upper of the two middle ones.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Copies unit by unit: wchar_t has 16 bits on Windows, so surrogate pairs come through unchanged.
std::wstring W(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
std::wstring W(const char16_t* text) { return W(std::u16string_view(text)); }

// An ampersand or a less-than sign left as it is would be read as the start of an entity or a tag,
// and the parser would not get the text back as the case holds it.
std::wstring Escaped(std::u16string_view text) {
  std::wstring out;
  for (char16_t c : text) {
    if (c == u'&')
      out += L"&amp;";
    else if (c == u'<')
      out += L"&lt;";
    else
      out += static_cast<wchar_t>(c);
  }
  return out;
}

// The case's catalogue as the publisher writes it, every entry for every Windows.
std::wstring CatalogueXml(const kelvo_oracle::FilterCase& c) {
  // Indexed by m_bType, so the order is fixed: 1 is BIOS, 2 driver, 3 AP, 4 Hotfix. A new type
  // needs its name added at its own position.
  static const wchar_t* const kTypes[] = {L"-", L"BIOS", L"driver", L"AP", L"Hotfix"};
  std::wstring xml = L"<product name=\"Model X\">\r\n";
  for (size_t i = 0; i < c.updates.size(); ++i) {
    const kelvo::UpdateEntry& e = c.updates[i];
    xml += L"<item title=\"" + Escaped(e.m_sTitle) + L"\"><type>" + kTypes[e.m_bType] +
           L"</type><os>Win7,Win7(64),Win10,Win10(64)</os><version>" + Escaped(e.m_sVersion) + L"</version>";
    for (const kelvo::HardwareEntry& hw : e.m_aHWInfo)
      xml += L"<hwid version=\"" + Escaped(hw.m_sVersion) + L"\" date=\"" + Escaped(hw.m_sDate) + L"\">" +
             Escaped(hw.m_sHWID) + L"</hwid>";
    // The package name counts from 0 and the index element from 1: the first entry gets u0.zip and
    // index 1.
    xml += L"<size>1048576</size><zip-path>/pub/Varnik/Patchline/Patch/u" + std::to_wstring(i) +
           L".zip</zip-path><execute>Setup.exe /s</execute><index>" + std::to_wstring(i + 1) +
           L"</index><description lang=\"1033\" title=\"Update\">An update.</description></item>\r\n";
  }
  return xml + L"</product>\r\n";
}

// Creates the key with any missing parents, or opens it when it is there. The result tells whether
// the key could be opened.
bool SetText(const std::wstring& key, const wchar_t* name, const std::wstring& text) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr))
    return false;
  // The byte count of a REG_SZ includes the terminating null: "1.0" is stored as (3 + 1) * 2 = 8
  // bytes.
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
  return true;
}

// Converts character by character without a code page, so text comes through intact only when it
// is ASCII.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

void PassesAgainstLiteral() {
  const kelvo::TextRules& rules = kelvo::PlatformTextRules();
  std::vector<double> fast;
  std::vector<std::u16string> fastOutcome;
  for (int round = 0; round < 7; ++round) {
    // Run shrinks the case's lists, so a second run on the same case would find little left to
    // remove. Building the case stays outside the timed call, while constructing the filter is
    // inside it.
    kelvo_oracle::FilterCase c;
    kelvo_oracle::MakeBenchmarkCase(kelvo_oracle::BenchmarkShape(), c);
    fast.push_back(Milliseconds([&] { kelvo::ApplicabilityFilter(c.Lists(), rules).Run(); }));
    fastOutcome = kelvo_oracle::Outcome(c);
  }
  // The literal algorithm gets its own case. Comparing the outcomes relies on MakeBenchmarkCase
  // building the same case at each call.
  kelvo_oracle::FilterCase c;
  kelvo_oracle::MakeBenchmarkCase(kelvo_oracle::BenchmarkShape(), c);
  // Taken before the literal run, because c.updates holds only the kept entries afterwards.
  const size_t entries = c.updates.size();
  kelvo::FilterLists lists = c.Lists();
  const double literal = Milliseconds([&] { kelvo_oracle::LiteralFilter(lists, rules); });
  const bool same = kelvo_oracle::Outcome(c) == fastOutcome;
  std::printf("four passes: %zu entries -> %zu kept%s\n", entries, c.updates.size(),
              same ? "" : "  (THE RESULTS DIFFER)");
  std::printf("  passes                 %10.2f ms (median of %zu)\n", Median(fast), fast.size());
  std::printf("  literal algorithm      %10.2f ms\n", literal);
  std::printf("  ratio                  %10.0f times faster (goal: at least %.0f)\n", literal / Median(fast),
              kPassesGoalSpeedUp);
  // The row compares fast with literal, so the goal is turned over: 100 times faster becomes a
  // ratio of at most 0.01. With 2 ms against 400 ms the ratio is 0.005, which is 200 times faster.
  kelvo_bench::Row("applicability filter: the four passes vs their literal algorithm, 2,000 entries, median",
                   Median(fast), literal, "ms", kelvo_bench::RatioAtMost(1 / kPassesGoalSpeedUp), same);
}

// The benchmark machine put into the prefix: devices, applications, hotfixes; taken out again.
class BenchMachine {
 public:
  explicit BenchMachine(const kelvo_oracle::FilterCase& c) : applications_(c.applications.size()) {
    // The titles must be in place before Remove runs, since it finds the hotfix keys through them.
    // They are copies, so the destructor does not depend on the case.
    for (size_t h = 0; h < c.hotfixes.size(); ++h) hotfixes_.push_back(W(c.hotfixes[h].m_szTitle));
    Remove();  // what a run that was stopped left behind
    for (size_t k = 0; k < c.devices.size(); ++k) {
      const kelvo_test::RootDeviceDriver driver{W(c.devices[k].m_szVersion), W(c.devices[k].m_szDate)};
      devices_ += kelvo_test::RegisterRootDevice(kBenchClass, kEnumerator, L"D" + std::to_wstring(k),
                                                 {W(c.devices[k].m_szHWID)}, &driver);
    }
    // Applications and installed items are paired by position: the version of application a comes
    // from installedItems[a], so that list must be at least as long.
    for (size_t a = 0; a < c.applications.size(); ++a) {
      const std::wstring key = kUninstall + L"KelvoBench" + std::to_wstring(a);
      SetText(key, L"DisplayName", W(c.applications[a].m_szDisplayName));
      SetText(key, L"DisplayVersion", W(c.installedItems[a].m_szVersion));
    }
    for (size_t h = 0; h < c.hotfixes.size(); ++h)
      SetText(kHotfix + hotfixes_[h], L"Version", W(c.hotfixes[h].m_szVersion));
  }
  ~BenchMachine() { Remove(); }
  int devices() const { return devices_; }

 private:
  // Runs both before the machine is set up and when it is torn down, so it must cope with keys
  // that do not exist; SHDeleteKeyW then just returns an error, which is ignored.
  void Remove() {
    kelvo_test::RemoveRootDevices(kBenchClass, kEnumerator);
    for (size_t a = 0; a < applications_; ++a)
      SHDeleteKeyW(HKEY_LOCAL_MACHINE, (kUninstall + L"KelvoBench" + std::to_wstring(a)).c_str());
    for (const std::wstring& title : hotfixes_) SHDeleteKeyW(HKEY_LOCAL_MACHINE, (kHotfix + title).c_str());
  }

  // The count is enough to find the keys again, as their names are KelvoBench0, KelvoBench1 and so
  // on.
  size_t applications_;
  int devices_ = 0;
  std::vector<std::wstring> hotfixes_;
};

constexpr int kStepRounds = 5;
// Position of the device inventory in Steps::list; it has to move along when a step is put in
// before it.
constexpr size_t kDeviceStep = 1;

struct Step {
  const char* what;
  std::vector<double> times;
};
struct Steps {
  std::vector<Step> list;
  // One time per round, kept out of the list because the device inventory already includes this
  // work.
  std::vector<double> deviceSet;
};

// Each step of the enumeration on its own, in its order and as the enumeration takes it,
// round after round; and the device set that the device inventory asks the platform for,
// made and released without a read.
Steps MeasureSteps(const std::wstring& catalogue) {
  kelvo::LibraryState& state = kelvo::Library();
  Steps steps;
  // Labels and measurements are tied together by position only: each s++ below takes the next
  // label, so both must change together.
  steps.list = {{"identity", {}},
                {"device inventory (EnumerateSystemHWID)", {}},
                {"uninstall list, read once for the two steps below", {}},
                {"installed applications (EnumerateInstalledAP)", {}},
                {"installed items (EnumerateInstalledItem)", {}},
                {"hotfixes (EnumerateInstalledHotfix)", {}},
                {"pass: drivers without a device", {}},
                {"pass: applications not installed", {}},
                {"pass: duplicate titles", {}},
                {"pass: not newer than installed", {}},
                {"hand-out of the records", {}}};
  for (int round = 0; round < kStepRounds; ++round) {
    // The passes of the round before have thinned out the list, so it is emptied and parsed again,
    // untimed, before the steps are measured.
    state.m_aUpdateItem.Clear();
    ParsingUpdateItem(catalogue.c_str(), L"Model X", nullptr, nullptr);
    size_t s = 0;
    steps.list[s++].times.push_back(Milliseconds([] { kelvo::ReadIdentity(); }));
    steps.list[s++].times.push_back(Milliseconds([] { kelvo::EnumerateSystemHWID(); }));
    // Declared outside the timed call so that the list read there survives it and serves both of
    // the next two steps.
    std::optional<kelvo::UninstallList> uninstall;
    steps.list[s++].times.push_back(Milliseconds([&] { uninstall.emplace(kelvo::UninstallList::Read()); }));
    steps.list[s++].times.push_back(Milliseconds([&] { kelvo::ListInstalledApplications(*uninstall); }));
    steps.list[s++].times.push_back(Milliseconds([&] { kelvo::ListInstalledItems(*uninstall); }));
    steps.list[s++].times.push_back(Milliseconds([] { kelvo::EnumerateInstalledHotfix(); }));
    const std::u16string firmware(state.m_sBIOSVersion.begin(), state.m_sBIOSVersion.end());
    kelvo::FilterLists lists{state.m_aUpdateItem,    state.m_aSysHWInfo,       state.m_aInstalledAP,
                             state.m_aInstalledItem, state.m_aInstalledHotfix, firmware};
    // One filter runs all four passes, each on what the pass before it left, so changing their
    // order changes what each time means. Its construction falls in none of the steps.
    kelvo::ApplicabilityFilter filter(lists, kelvo::PlatformTextRules());
    steps.list[s++].times.push_back(Milliseconds([&] { filter.RemoveRedundantDriver(); }));
    steps.list[s++].times.push_back(Milliseconds([&] { filter.RemoveRedundantAP(); }));
    steps.list[s++].times.push_back(Milliseconds([&] { filter.RemoveRedundantItem(); }));
    steps.list[s++].times.push_back(Milliseconds([&] { filter.RemoveUpdatelessItem(); }));
    CUpdateItem* block = nullptr;
    int count = 0;
    steps.list[s++].times.push_back(
        Milliseconds([&] { kelvo::HandOutUpdateEntries(state.m_aUpdateItem, &block, &count); }));
    // The array belongs to the caller and comes from the process heap; it is freed here, outside
    // the timing.
    HeapFree(GetProcessHeap(), 0, block);
    steps.deviceSet.push_back(Milliseconds([] {
      // Asks for the present devices of all setup classes. A failure is reported as
      // INVALID_HANDLE_VALUE, not as null.
      const HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
      if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
    }));
  }
  return steps;
}

void WholeEnumerationAgainstParse() {
  const std::wstring folder = kelvo::LibraryFolder();
  const std::wstring ini = folder + L"\\KelvoLIB.ini";
  // An ini file that is already there is used with its own settings and left in place; only one
  // written here is deleted at the end.
  const bool ownIni = GetFileAttributesW(ini.c_str()) == INVALID_FILE_ATTRIBUTES;
  if (ownIni) {
    WritePrivateProfileStringW(L"Deployment", L"FilePassword", L"bench-password", ini.c_str());
    WritePrivateProfileStringW(L"Deployment", L"KeyContainer", L"KelvoBenchContainer", ini.c_str());
    // With three null arguments the call flushes the cached copy of the file, so the settings are
    // on disk before they are read.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, ini.c_str());
  }
  kelvo_oracle::FilterCase c;
  kelvo_oracle::MakeBenchmarkCase(kelvo_oracle::BenchmarkShape(), c);
  const std::wstring plain = folder + L"\\filter-bench.xml", catalogue = folder + L"\\filter-bench.ide";
  {
    // The byte-order mark comes first, and the text is written as UTF-16 without a terminating
    // null. The block releases this large string before anything is timed.
    std::wstring text = L"\xFEFF" + CatalogueXml(c);
    HANDLE file = CreateFileW(plain.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
  }
  // The password and container come from the same settings the library reads, so the catalogue
  // also fits an ini file that was there before.
  const std::optional<kelvo::ContainerSettings> key = kelvo::ReadContainerSettings();
  if (!key || !kelvo::EncryptFileW(Narrow(key->container).c_str(), Narrow(key->password).c_str(), Narrow(plain).c_str(),
                                   Narrow(catalogue).c_str()))
    std::printf("the catalogue could not be enciphered\n");
  // Must exist before the first enumeration. As a local it outlives the step measurements too, and
  // its destructor cleans up when the function returns.
  const BenchMachine machine(c);

  kelvo::LibraryState& state = kelvo::Library();
  std::vector<double> parse, whole;
  int handedOut = 0;
  for (int round = 0; round < 5; ++round) {
    state.m_aUpdateItem.Clear();
    parse.push_back(Milliseconds([&] { ParsingUpdateItem(catalogue.c_str(), L"Model X", nullptr, nullptr); }));
    const size_t parsed = state.m_aUpdateItem.size();
    // Emptied so that the whole enumeration starts from the same empty list as the parse alone
    // did.
    state.m_aUpdateItem.Clear();
    CUpdateItem* items = nullptr;
    int count = 0;
    whole.push_back(Milliseconds([&] { EnumerateUpdatableItem(catalogue.c_str(), L"Model X", &items, &count); }));
    // The parse is the yardstick of the ratio, so it has to cover every entry; a smaller count
    // would mean less work was timed.
    if (parsed != c.updates.size()) std::printf("the parse kept %zu entries\n", parsed);
    handedOut = count;
    HeapFree(GetProcessHeap(), 0, items);
  }
  // Where the whole enumeration's time goes, step by step, on the same machine.
  const Steps steps = MeasureSteps(catalogue);
  std::printf("\nEnumerateUpdatableItem: %zu entries, %d devices registered, %zu applications -> %d handed out\n",
              c.updates.size(), machine.devices(), c.applications.size(), handedOut);
  std::printf("  decipher and parse     %10.2f ms (median of %zu)\n", Median(parse), parse.size());
  std::printf("  whole enumeration      %10.2f ms\n", Median(whole));
  // With 50 ms for the whole and 40 ms for the parse the ratio is 1.25, within the goal of 1.3.
  std::printf("  ratio                  %10.2f (goal: at most %.1f)\n", Median(whole) / Median(parse), kWholeGoalRatio);
  std::printf("  its steps, medians of %d rounds, ms:\n", kStepRounds);
  for (const Step& step : steps.list) std::printf("    %-52s %8.2f\n", step.what, Median(step.times));
  const double deviceSet = Median(steps.deviceSet);
  std::printf(
      "  of the device inventory, the platform's device set alone (SetupDiGetClassDevsW and its\n"
      "  release, no property read): %.2f ms\n",
      deviceSet);
  // An enumeration that hands out nothing could be quick for the wrong reason, so the row is also
  // given whether any entry came out.
  kelvo_bench::Row("EnumerateUpdatableItem, whole, 2,000 entries, 300 devices, 200 applications, vs decipher and parse",
                   Median(whole), Median(parse), "ms", kelvo_bench::RatioAtMost(kWholeGoalRatio), handedOut > 0);
  // A difference of two medians taken in separate rounds, so an estimate: 60 ms whole less 15 ms
  // for the device set leaves 45 ms to set against the parse.
  kelvo_bench::Row("EnumerateUpdatableItem without the platform's device set alone, vs decipher and parse",
                   Median(whole) - deviceSet, Median(parse), "ms", kelvo_bench::Reported(), handedOut > 0);
  kelvo_bench::Row("EnumerateUpdatableItem step: device inventory, vs the platform's device set alone",
                   Median(steps.list[kDeviceStep].times), deviceSet, "ms", kelvo_bench::Reported());
  DeleteFileW(plain.c_str());
  DeleteFileW(catalogue.c_str());
  if (ownIni) DeleteFileW(ini.c_str());
}

}  // namespace

int wmain() {
  // With no buffer the call returns the size needed, and 0 when the variable does not exist.
  // Setting it to any text, even "0", therefore skips the slow literal comparison.
  if (!GetEnvironmentVariableW(L"KELVO_BENCH_SKIP_LITERAL", nullptr, 0)) PassesAgainstLiteral();
  WholeEnumerationAgainstParse();
  return 0;
}
