#include "install_cycle.h"

#include <algorithm>
#include <map>

#include "catalogue_problem.h"
#include "debug_lines.h"
#include "download_failure.h"
#include "frame/settings.h"
#include "install_failure.h"
#include "inventory/product_mode.h"
#include "item_text.h"
#include "package_folder.h"
#include "unzip_failure.h"

namespace kelvo_tool {
namespace {

using EnumerateUpdatableItemFn = void(WINAPI*)(LPCWSTR, LPCWSTR, CUpdateItem**, int*);
using DownloadFileFn = LONG(WINAPI*)(LPCWSTR, LPCWSTR, int);
using UnZipFn = int(WINAPI*)(LPCWSTR);
using UpdateFileFn = int(WINAPI*)(CUpdateItem*);
using SetMsgBodyFn = void(WINAPI*)(HWND);

struct Exports {
  explicit Exports(const KelvoDll& dll)
      : enumerate(dll.Get<EnumerateUpdatableItemFn>("EnumerateUpdatableItem")),
        download(dll.Get<DownloadFileFn>("DownloadFile")),
        unzip(dll.Get<UnZipFn>("UnZip")),
        update(dll.Get<UpdateFileFn>("UpdateFile")),
        setBody(dll.Get<SetMsgBodyFn>("SetMsgBody")) {}
  bool complete() const { return enumerate && download && unzip && update && setBody; }
  EnumerateUpdatableItemFn enumerate;
  DownloadFileFn download;
  UnZipFn unzip;
  UpdateFileFn update;
  SetMsgBodyFn setBody;
};

bool SameTitle(const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

// The offered updates to try: all, or those named, each once; the names not offered.
std::vector<CUpdateItem*> Choose(CUpdateItem* items, int count, const std::vector<std::wstring>& titles,
                                 std::vector<std::wstring>& notOffered) {
  std::vector<CUpdateItem*> chosen;
  if (titles.empty()) {
    for (int i = 0; i < count; ++i) chosen.push_back(&items[i]);
    return chosen;
  }
  for (const std::wstring& title : titles) {
    CUpdateItem* found = nullptr;
    for (int i = 0; i < count && !found; ++i)
      if (SameTitle(FieldText(items[i].m_szTitle), title)) found = &items[i];
    if (!found)
      notOffered.push_back(title);
    else if (std::find(chosen.begin(), chosen.end(), found) == chosen.end())
      chosen.push_back(found);
  }
  return chosen;
}

// The indexes among `chosen` that `item` depends on.
std::vector<size_t> DependencesAmong(const CUpdateItem& item, const std::vector<CUpdateItem*>& chosen) {
  std::vector<size_t> found;
  for (INT32 n : item.m_nDependence) {
    if (n == 0) continue;
    for (size_t i = 0; i < chosen.size(); ++i)
      if (chosen[i] != &item && chosen[i]->m_nIndex == n) found.push_back(i);
  }
  return found;
}

// `chosen` reordered so that an update comes after those it depends on; the order is kept
// otherwise, also where dependences go round in a circle.
std::vector<CUpdateItem*> InDependenceOrder(const std::vector<CUpdateItem*>& chosen) {
  std::vector<CUpdateItem*> ordered;
  std::vector<bool> placed(chosen.size(), false);
  while (ordered.size() < chosen.size()) {
    size_t next = chosen.size();
    for (size_t i = 0; i < chosen.size() && next == chosen.size(); ++i) {
      if (placed[i]) continue;
      const std::vector<size_t> needs = DependencesAmong(*chosen[i], chosen);
      if (std::all_of(needs.begin(), needs.end(), [&](size_t d) { return placed[d]; })) next = i;
    }
    if (next == chosen.size())
      next = static_cast<size_t>(std::find(placed.begin(), placed.end(), false) - placed.begin());
    placed[next] = true;
    ordered.push_back(chosen[next]);
  }
  return ordered;
}

ItemResult Describe(const CUpdateItem& item) {
  ItemResult result;
  result.title = FieldText(item.m_szTitle);
  result.version = FieldText(item.m_szVersion);
  result.type = ItemTypeName(item.m_bType);
  result.index = item.m_nIndex;
  return result;
}

class Cycle {
 public:
  Cycle(const Exports& exports, const InstallRequest& request, InstallEvents& events, const volatile LONG& interrupted)
      : x_(exports), request_(request), events_(events), interrupted_(interrupted) {}

  void Run(CUpdateItem* items, int count) {
    std::vector<std::wstring> notOffered;
    const std::vector<CUpdateItem*> chosen = InDependenceOrder(Choose(items, count, request_.titles, notOffered));
    std::vector<ItemResult> described;
    for (const CUpdateItem* item : chosen) described.push_back(Describe(*item));
    events_.Chosen(count, described, notOffered);
    const std::optional<std::wstring> base = kelvo::PatchServerBase();
    for (size_t i = 0; i < chosen.size(); ++i) {
      ItemResult result = described[i];
      result.address = PackageAddress(base, FieldText(chosen[i]->m_szPath), result.error).value_or(L"");
      events_.ItemStarts(i, result, chosen[i]->m_dwSize);
      const std::wstring failedDependence = FailedDependence(*chosen[i], chosen);
      if (interrupted_) {
        result.outcome = Outcome::kStopped;
        result.error = L"not tried: stopped by Ctrl+C";
      } else if (!failedDependence.empty()) {
        result.outcome = Outcome::kSkipped;
        result.error = L"not tried: it depends on " + failedDependence + L", which was not installed";
      } else {
        Install(*chosen[i], result);
      }
      outcomes_[chosen[i]->m_nIndex] = result.outcome;
      events_.ItemEnds(result);
    }
  }

 private:
  std::wstring FailedDependence(const CUpdateItem& item, const std::vector<CUpdateItem*>& chosen) const {
    for (size_t d : DependencesAmong(item, chosen)) {
      const auto outcome = outcomes_.find(chosen[d]->m_nIndex);
      if (outcome != outcomes_.end() && outcome->second != Outcome::kInstalled && outcome->second != Outcome::kStarted)
        return FieldText(chosen[d]->m_szTitle);
    }
    return std::wstring();
  }

  bool Fail(ItemResult& result, Stage stage, const std::wstring& error) {
    result.outcome = interrupted_ ? Outcome::kStopped : Outcome::kFailed;
    result.stage = stage;
    result.error = interrupted_ ? L"stopped by Ctrl+C" : error;
    return false;
  }

  void Install(CUpdateItem& item, ItemResult& result) {
    if (result.address.empty()) {
      Fail(result, Stage::kDownload, result.error);
      return;
    }
    const std::wstring folder = PackageFolderPath(item.m_nIndex);
    result.package = folder + L"\\" + PackageFileName(FieldText(item.m_szPath));
    if (!Download(result, folder) || !Unpack(result)) return;
    events_.StageStarts(Stage::kInstall, nullptr);
    lines_.Clear();
    const bool installed = x_.update(&item) == 1;
    events_.StageEnds(Stage::kInstall, installed);
    if (!installed) {
      Fail(result, Stage::kInstall, ExplainInstallFailure(lines_));
      return;
    }
    const bool selfUpdate = SameTitle(result.title, kelvo::Return_PROGRAM_NAME());
    result.outcome = selfUpdate ? Outcome::kStarted : Outcome::kInstalled;
    // The product's own setup program runs on from the package folder.
    if (!selfUpdate) RemoveFolderTree(folder);
  }

  bool Download(ItemResult& result, const std::wstring& folder) {
    if (!PreparePackageFolder(folder, PackageFileName(result.package)))
      return Fail(result, Stage::kDownload,
                  L"the package folder " + folder + L" cannot be made; check that kelvo.exe's folder may be written");
    events_.StageStarts(Stage::kDownload, nullptr);
    lines_.Clear();
    const LONG code = x_.download(result.address.c_str(), result.package.c_str(), 1);
    events_.StageEnds(Stage::kDownload, code == KELVO_DL_COMPLETED);
    if (code == KELVO_DL_COMPLETED) return true;
    result.downloadCode = code;
    return Fail(
        result, Stage::kDownload,
        HexCode(code) + L" from " + result.address + L": " + ExplainDownloadFailure(code, lines_, interrupted_));
  }

  bool Unpack(ItemResult& result) {
    auto watch = std::make_shared<ExtractionWatch>(result.package);
    events_.StageStarts(Stage::kUnpack, watch);
    lines_.Clear();
    const bool unpacked = x_.unzip(result.package.c_str()) == 1 && !interrupted_;
    events_.StageEnds(Stage::kUnpack, unpacked);
    return unpacked || Fail(result, Stage::kUnpack, ExplainUnZipFailure(result.package, lines_));
  }

  const Exports& x_;
  const InstallRequest& request_;
  InstallEvents& events_;
  const volatile LONG& interrupted_;
  DebugLines lines_;
  std::map<int, Outcome> outcomes_;
};

}  // namespace

void RunInstallCycle(const KelvoDll& dll, const InstallRequest& request, InstallEvents& events,
                     const volatile LONG& interrupted) {
  const Exports exports(dll);
  if (!exports.complete()) {
    events.Finished(L"KelvoLIB.dll cannot be used; put the KelvoLIB.dll that came with kelvo.exe beside it");
    return;
  }
  exports.setBody(request.window);
  CUpdateItem* items = nullptr;
  int count = 0;
  exports.enumerate(request.catalogue.c_str(), request.product.c_str(), &items, &count);
  if (!items) count = 0;
  std::wstring problem;
  if (count == 0) problem = CatalogueProblem(request.catalogue, request.product);
  if (problem.empty()) Cycle(exports, request, events, interrupted).Run(items, count);
  if (items) HeapFree(GetProcessHeap(), 0, items);
  exports.setBody(nullptr);
  events.Finished(problem);
}

}  // namespace kelvo_tool
