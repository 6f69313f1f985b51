// kelvo scan CATALOGUE PRODUCT [--explain]: the front end's main question, which updates this
// machine needs. The table comes from the array KelvoLIB.dll's EnumerateUpdatableItem hands
// out. With --explain, kelvo.exe also runs the same enumeration with the library's code linked
// in and an observer on the filter, and lists every entry that was left out and why: the
// reasons are the filter's own decisions, not a second reading of the rules.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "catalogue/os_version.h"
#include "catalogue/updatable_items.h"
#include "command.h"
#include "console.h"
#include "frame/library_state.h"
#include "kelvo_dll.h"
#include "records/catalogue_decrypt.h"

namespace {

constexpr int kDone = 0;
constexpr int kNothingToDo = 1;
constexpr int kUsage = 2;
constexpr int kFailed = 3;

using EnumerateUpdatableItemFn = void(WINAPI*)(LPCWSTR, LPCWSTR, CUpdateItem**, int*);

template <class Text>
std::wstring Wide(const Text& text) {
  return std::wstring(text.begin(), text.end());
}

std::wstring Format(const wchar_t* format, ...) {
  wchar_t line[2048];
  va_list args;
  va_start(args, format);
  std::vswprintf(line, 2048, format, args);
  va_end(args);
  line[2047] = 0;
  return line;
}

const wchar_t* TypeName(unsigned type) {
  static const wchar_t* const kNames[] = {L"-", L"BIOS", L"driver", L"AP", L"Hotfix"};
  return type < 5 ? kNames[type] : L"?";
}

std::wstring Size(DWORD bytes) {
  if (bytes < 1024) return Format(L"%lu B", static_cast<unsigned long>(bytes));
  if (bytes < 1024 * 1024) return Format(L"%.1f KiB", bytes / 1024.0);
  return Format(L"%.1f MiB", bytes / (1024.0 * 1024.0));
}

void PrintTable(const CUpdateItem* items, int count) {
  kelvo_tool::PrintOut(Format(L"%-32ls %-7ls %-16ls %-16ls %-6ls %ls\n", L"title", L"type", L"version", L"installed",
                              L"reboot", L"size"));
  for (int i = 0; i < count; ++i) {
    const CUpdateItem& item = items[i];
    kelvo_tool::PrintOut(Format(L"%-32ls %-7ls %-16ls %-16ls %-6ls %ls\n", item.m_szTitle, TypeName(item.m_bType),
                                item.m_szVersion, item.m_szInstalledVersion[0] ? item.m_szInstalledVersion : L"-",
                                item.m_blNeedReboot ? L"yes" : L"no", Size(item.m_dwSize).c_str()));
  }
}

// Writes one line per entry the filter leaves out, with its reason.
class Explanation : public kelvo::FilterObserver {
 public:
  explicit Explanation(std::wstring osTag) : osTag_(std::move(osTag)) {}

  void LeftOut(const kelvo::UpdateEntry& entry, const kelvo::LeftOutDetail& why) override {
    ++count_;
    kelvo_tool::PrintOut(Format(L"  %-32ls %-7ls %-16ls %ls\n", Wide(entry.m_sTitle).c_str(), TypeName(entry.m_bType),
                                Wide(entry.m_sVersion).c_str(), Reason(why).c_str()));
  }
  int count() const { return count_; }

 private:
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
      case LeftOutReason::kDuplicate:
        return L"older duplicate of another entry (" + Wide(why.keptInstead->m_sTitle) + L" " +
               Wide(why.keptInstead->m_sVersion) + L" stays)";
      case LeftOutReason::kNotNewer:
        return L"not newer than installed " + (why.installed.empty() ? L"(empty)" : Wide(why.installed));
      case LeftOutReason::kDriverNotOlder:
        return L"device driver not older: installed " + Wide(why.installed) + L" of " +
               (why.installedDate.empty() ? L"no date" : Wide(why.installedDate));
    }
    return L"?";
  }

  std::wstring osTag_;
  int count_ = 0;
};

// The same enumeration run with the library's code linked in, told to the explanation; false
// when what it keeps differs from what the DLL handed out.
bool Explain(const std::wstring& file, const std::wstring& product, const CUpdateItem* items, int count) {
  kelvo_tool::PrintOut(L"\nleft out:\n");
  Explanation explanation(kelvo::CurrentOsVersion().tag);
  kelvo::CollectUpdatableItems(file.c_str(), product.c_str(), &explanation);
  if (explanation.count() == 0) kelvo_tool::PrintOut(L"  nothing\n");
  std::multiset<std::wstring> handedOut, kept;
  for (int i = 0; i < count; ++i) handedOut.insert(items[i].m_szTitle);
  const kelvo::RecordList<kelvo::UpdateEntry>& entries = kelvo::Library().m_aUpdateItem;
  for (size_t i = 0; i < entries.size(); ++i) kept.insert(Wide(entries[i].m_sTitle));
  if (kept == handedOut) return true;
  kelvo_tool::PrintError(
      L"kelvo scan: the explanation's run kept other entries than the DLL handed out "
      L"(the machine changed between the two runs?)\n");
  return false;
}

int RunScan(const std::vector<std::wstring>& args) {
  const bool explain = args.size() == 3 && args[2] == L"--explain";
  if (args.size() != 2 && !explain) {
    kelvo_tool::PrintError(L"usage: kelvo scan CATALOGUE PRODUCT [--explain]\n");
    return kUsage;
  }
  const std::wstring& file = args[0];
  const std::wstring& product = args[1];
  if (!kelvo::FileFound(file.c_str())) {
    kelvo_tool::PrintError(L"kelvo scan: " + file + L": no such file\n");
    return kFailed;
  }
  kelvo_tool::KelvoDll dll;
  const auto enumerate = dll.Get<EnumerateUpdatableItemFn>("EnumerateUpdatableItem");
  if (!enumerate) return kFailed;
  CUpdateItem* items = nullptr;
  int count = 0;
  enumerate(file.c_str(), product.c_str(), &items, &count);
  if (count > 0) {
    kelvo_tool::PrintOut(Format(L"%d updates apply to this machine:\n\n", count));
    PrintTable(items, count);
  } else {
    kelvo_tool::PrintOut(L"No update applies to this machine.\n");
  }
  const bool agrees = !explain || Explain(file, product, items, count);
  if (items) HeapFree(GetProcessHeap(), 0, items);
  if (!agrees) return kFailed;
  return count > 0 ? kDone : kNothingToDo;
}

}  // namespace

KELVO_COMMAND(L"scan", L"CATALOGUE PRODUCT [--explain]",
              L"the updates that apply to this machine (exit 1 when none); --explain: why every other entry does not",
              RunScan);
