// kelvo scan CATALOGUE PRODUCT [--explain] [--json]: the front end's main question, which
// updates this machine needs. The table comes from the array KelvoLIB.dll's
// EnumerateUpdatableItem hands out. With --explain, kelvo.exe also runs the same enumeration
// with the library's code linked in and an observer on the filter, and lists every entry that
// was left out and why: the reasons are the filter's own decisions, not a second reading of
// the rules.
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "arguments.h"
#include "catalogue/os_version.h"
#include "catalogue/updatable_items.h"
#include "catalogue_problem.h"
#include "command.h"
#include "console.h"
#include "frame/library_state.h"
#include "item_text.h"
#include "json_writer.h"
#include "kelvo_dll.h"
#include "records/catalogue_decrypt.h"
#include "table.h"

namespace {

using namespace kelvo_tool;
using EnumerateUpdatableItemFn = void(WINAPI*)(LPCWSTR, LPCWSTR, CUpdateItem**, int*);

// Each element becomes one wchar_t by plain conversion; no encoding is decoded, so this suits text
// already held in UTF-16 units, not UTF-8 bytes.
template <class Text>
std::wstring Wide(const Text& text) {
  return std::wstring(text.begin(), text.end());
}

// One row of the left-out list, holding its own copies of the text. The reason is a sentence for
// people, shown in the table and as "why" in the JSON; reasonCode is the fixed word that scripts
// can compare.
struct LeftOutEntry {
  std::wstring title, type, version, reason, reasonCode;
};

// Gathers every entry the filter leaves out, with its reason.
class Explanation : public kelvo::FilterObserver {
 public:
  // The tag is kept because the wrong-Windows sentence quotes it next to the entry's own os list.
  explicit Explanation(std::wstring osTag) : osTag_(std::move(osTag)) {}

  // Called by the filter while it runs. Everything needed is turned into strings before returning,
  // so no row refers to the entry or the detail afterwards.
  void LeftOut(const kelvo::UpdateEntry& entry, const kelvo::LeftOutDetail& why) override {
    entries.push_back(
        {Wide(entry.m_sTitle), ItemTypeName(entry.m_bType), Wide(entry.m_sVersion), Reason(why), Code(why.reason)});
  }
  std::vector<LeftOutEntry> entries;

 private:
  // These words are output that JSON readers may match on, so changing one changes the format,
  // whereas the sentences in Reason can be reworded freely.
  static const wchar_t* Code(kelvo::LeftOutReason reason) {
    using kelvo::LeftOutReason;
    switch (reason) {
      case LeftOutReason::kWrongWindows:
        return L"wrongWindows";
      case LeftOutReason::kNoMatchingDevice:
        return L"noMatchingDevice";
      case LeftOutReason::kApplicationNotInstalled:
        return L"applicationNotInstalled";
      case LeftOutReason::kNoInstalledVersion:
        return L"noInstalledVersion";
      case LeftOutReason::kDuplicate:
        return L"duplicate";
      case LeftOutReason::kNotNewer:
        return L"notNewer";
      case LeftOutReason::kDriverNotOlder:
        return L"driverNotOlder";
    }
    // Only a value without a case gets here. The switch has no default label, which lets the
    // compiler warn when a new enumerator is not handled.
    return L"?";
  }
  // Which members of why are read depends on the reason: osList for the wrong Windows, keptInstead
  // for a duplicate, installed and installedDate for the version cases. The filter has to fill the
  // ones that belong to the reason it reports.
  std::wstring Reason(const kelvo::LeftOutDetail& why) const {
    using kelvo::LeftOutReason;
    switch (why.reason) {
      case LeftOutReason::kWrongWindows:
        return L"wrong Windows: its os list \"" + Wide(why.osList) + L"\" does not name \"" + osTag_ + L"\"";
      case LeftOutReason::kNoMatchingDevice:
        return L"no matching device";
      case LeftOutReason::kApplicationNotInstalled:
        return L"application not installed";
      case LeftOutReason::kNoInstalledVersion:
        return L"application not installed: no installed version found";
      // Relies on keptInstead pointing at the entry that stays, since its title and version are
      // quoted in the sentence.
      case LeftOutReason::kDuplicate:
        return L"older duplicate of another entry (" + Wide(why.keptInstead->m_sTitle) + L" " +
               Wide(why.keptInstead->m_sVersion) + L" stays)";
      case LeftOutReason::kNotNewer:
        // An empty installed version is spelled out, giving "not newer than installed (empty)"
        // instead of a sentence that breaks off.
        return L"not newer than installed " + (why.installed.empty() ? L"(empty)" : Wide(why.installed));
      case LeftOutReason::kDriverNotOlder:
        return L"device driver not older: installed " + Wide(why.installed) + L" of " +
               (why.installedDate.empty() ? L"no date" : Wide(why.installedDate));
    }
    return L"?";
  }

  std::wstring osTag_;
};

// The same enumeration run with the library's code linked in; false when what it keeps
// differs from what the DLL handed out.
bool Explain(const std::wstring& file, const std::wstring& product, const CUpdateItem* items, int count,
             Explanation& explanation) {
  // This has to run before the list is read below: it leaves the kept entries in the linked-in
  // library's m_aUpdateItem and reports the others to explanation on the way.
  kelvo::CollectUpdatableItems(file.c_str(), product.c_str(), &explanation);
  // Multisets ignore order but count repeats: titles A, A, B match B, A, A but not A, B. Only
  // titles are compared, so a difference in another field does not show here.
  std::multiset<std::wstring> handedOut, kept;
  for (int i = 0; i < count; ++i) handedOut.insert(items[i].m_szTitle);
  const kelvo::RecordList<kelvo::UpdateEntry>& entries = kelvo::Library().m_aUpdateItem;
  for (size_t i = 0; i < entries.size(); ++i) kept.insert(Wide(entries[i].m_sTitle));
  return kept == handedOut;
}

std::wstring UpdatesTable(const CUpdateItem* items, int count) {
  Table table({{L"title", 12}, {L"type"}, {L"version", 8}, {L"installed", 8}, {L"reboot"}, {L"size"}});
  for (int i = 0; i < count; ++i) {
    const CUpdateItem& item = items[i];
    // The fields must follow the order of the column list above. An item whose installed version
    // starts with the terminating zero shows "-" in that column.
    table.Add({FieldText(item.m_szTitle), ItemTypeName(item.m_bType), FieldText(item.m_szVersion),
               item.m_szInstalledVersion[0] ? FieldText(item.m_szInstalledVersion) : L"-",
               item.m_blNeedReboot ? L"yes" : L"no", SizeText(item.m_dwSize)});
  }
  return table.ForOutput();
}

// Rows appear in the order in which the filter reported them; nothing is sorted here.
std::wstring LeftOutTable(const std::vector<LeftOutEntry>& entries) {
  Table table({{L"title", 12}, {L"type"}, {L"version", 8}, {L"why", 20, true}}, L"  ");
  for (const LeftOutEntry& e : entries) table.Add({e.title, e.type, e.version, e.reason});
  return table.ForOutput();
}

// What the output step needs, gathered in one place. Both pointers are borrowed: RunScan frees the
// items and holds the Explanation, so a report must not be used after either is gone. A null
// explanation means none was run.
struct ScanReport {
  std::wstring file, product, error;
  const CUpdateItem* items = nullptr;
  int count = 0;
  const Explanation* explanation = nullptr;
};

// The updates array is written even when it is empty, so readers can count on the member; error
// and leftOut appear only when there is something to carry.
void PrintJson(const ScanReport& report, int exitCode) {
  JsonWriter json;
  json.BeginObject().Field(L"command", L"scan").Field(L"exitCode", exitCode);
  json.Field(L"catalogue", report.file).Field(L"product", report.product);
  if (!report.error.empty()) json.Field(L"error", report.error);
  json.Key(L"updates").BeginArray();
  for (int i = 0; i < report.count; ++i) {
    json.BeginObject();
    WriteUpdateMembers(json, report.items[i]);
    json.EndObject();
  }
  json.EndArray();
  // The test is on the pointer, not on the number of entries: an explanation that found nothing
  // left out still writes an empty leftOut array, while a scan without one has no such member.
  if (report.explanation) {
    json.Key(L"leftOut").BeginArray();
    for (const LeftOutEntry& e : report.explanation->entries)
      json.BeginObject()
          .Field(L"title", e.title)
          .Field(L"type", e.type)
          .Field(L"version", e.version)
          .Field(L"reason", e.reasonCode)
          .Field(L"why", e.reason)
          .EndObject();
    json.EndArray();
  }
  PrintOut(json.EndObject().Text());
}

// With --json the error travels inside the object and no separate message is printed. The exit
// code is handed back unchanged so that early failures can report and return in one statement.
int Finish(const ScanReport& report, bool asJson, int exitCode) {
  if (asJson) {
    PrintJson(report, exitCode);
  } else if (!report.error.empty()) {
    PrintError(L"kelvo scan: " + report.error + L"\n");
  }
  return exitCode;
}

int RunScan(const std::vector<std::wstring>& words) {
  Arguments arguments(words);
  const bool explain = arguments.Flag(L"--explain");
  const bool asJson = arguments.Flag(L"--json");
  const std::vector<std::wstring> args = arguments.Positional();
  if (!arguments.Problem().empty() || args.size() != 2) return UsageError(L"scan", arguments.Problem());
  ScanReport report;
  report.file = args[0];
  report.product = args[1];
  // Tested before the DLL is loaded, so a wrong path gets its own message instead of looking like
  // a scan that found nothing.
  if (!kelvo::FileFound(report.file.c_str())) {
    report.error = report.file + L": no such file; check the catalogue's path";
    return Finish(report, asJson, kFailed);
  }
  KelvoDll dll;
  const auto enumerate = dll.Get<EnumerateUpdatableItemFn>("EnumerateUpdatableItem");
  if (!enumerate) {
    report.error = L"KelvoLIB.dll cannot be used; put the KelvoLIB.dll that came with kelvo.exe beside it";
    return Finish(report, asJson, kFailed);
  }
  CUpdateItem* items = nullptr;
  int count = 0;
  enumerate(report.file.c_str(), report.product.c_str(), &items, &count);
  report.items = items;
  // A negative count is treated as 0, so the loops, messages and exit code below all work from the
  // same number.
  report.count = count > 0 ? count : 0;
  int exitCode = report.count > 0 ? kDone : kNothingToDo;
  // Zero items can mean a catalogue with nothing for this machine or one that cannot be read.
  // CatalogueProblem decides: an empty text keeps exit code 1, any other text becomes the error
  // and makes it 3.
  if (report.count == 0) {
    report.error = CatalogueProblem(report.file, report.product);
    if (!report.error.empty()) exitCode = kFailed;
  }
  // Declared at function level, not inside the if, because report keeps a pointer to it until
  // Finish has printed.
  Explanation explanation(kelvo::CurrentOsVersion().tag);
  if (explain && exitCode != kFailed) {
    // Set before the run is compared, so a JSON report still lists the left-out entries when the
    // two runs disagree.
    report.explanation = &explanation;
    if (!Explain(report.file, report.product, items, report.count, explanation)) {
      report.error =
          L"the explanation's run kept other entries than the DLL handed out; the machine changed between the two "
          L"runs: run kelvo scan again";
      // A disagreement overrides an exit code of 0 or 1. In text mode this also holds back the
      // tables below, leaving only the error.
      exitCode = kFailed;
    }
  }
  // Text output of a successful scan is printed here; JSON and errors are left to Finish, so
  // nothing is printed twice.
  if (!asJson && exitCode != kFailed) {
    if (report.count > 0) {
      PrintOut(std::to_wstring(report.count) + (report.count == 1 ? L" update applies" : L" updates apply") +
               L" to this machine:\n\n" + UpdatesTable(items, report.count));
    } else {
      PrintOut(L"No update applies to this machine.\n");
      if (!explain) PrintOut(L"kelvo scan CATALOGUE PRODUCT --explain says why each entry is left out.\n");
    }
    if (report.explanation)
      PrintOut(L"\nleft out:\n" + (explanation.entries.empty() ? L"  nothing\n" : LeftOutTable(explanation.entries)));
  }
  // The result can be ignored because Finish returns the same exitCode. It must come before
  // HeapFree, as PrintJson still reads the items.
  Finish(report, asJson, exitCode);
  // The array comes from the DLL and is released by the caller on the process heap. The earlier
  // returns happen before enumerate is called, so they have nothing to free.
  if (items) HeapFree(GetProcessHeap(), 0, items);
  return exitCode;
}

}  // namespace

KELVO_COMMAND(L"scan", L"CATALOGUE PRODUCT [--explain] [--json]",
              L"the updates that apply to this machine; --explain: why every other entry does not",
              L"Lists the updates of the enciphered catalogue CATALOGUE for the product PRODUCT that apply to this\n"
              L"machine, from the array the DLL's EnumerateUpdatableItem hands out: title, type, catalogue and\n"
              L"installed version, reboot, size. The catalogue is deciphered with the settings of KelvoLIB.ini beside\n"
              L"kelvo.exe and, when it sets a CatalogueKey, read only when its signature verifies.\n"
              L"\n"
              L"  --explain  also list every entry left out and why (wrong Windows, no matching device, device\n"
              L"             driver not older, application not installed, not newer than installed, older\n"
              L"             duplicate), from the filter's own decisions in a run of the same code linked in.\n"
              L"  --json     write one JSON object instead (see the README): the updates, and with --explain the\n"
              L"             entries left out.\n"
              L"\n"
              L"When nothing applies, kelvo tells a catalogue it cannot read (missing KelvoLIB.ini or password,\n"
              L"refused signature, another password, another product) from one that has nothing for this machine.\n"
              L"\n"
              L"Exit codes: 0 updates apply, 1 none applies, 2 wrong usage, 3 failed (the catalogue or the DLL\n"
              L"cannot be read).\n",
              RunScan);
