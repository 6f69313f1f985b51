// The whole installation cycle as a front end runs it, for kelvo install: EnumerateUpdatableItem
// for the updates offered, then for each one chosen (all, or those named) DownloadFile of its
// package from the patch server into Temp\<m_nIndex> beside kelvo.exe, UnZip there, and
// UpdateFile. Dependences named by an entry are installed first, and an update whose dependence
// failed is not tried. Every call is made through the DLL's exports, on the thread that runs
// RunInstallCycle, one at a time; what happens is told to an InstallEvents as it happens.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "extraction_progress.h"
#include "kelvo_dll.h"

namespace kelvo_tool {

enum class Stage { kDownload, kUnpack, kInstall };

enum class Outcome {
  kInstalled,  // UpdateFile returned 1
  kStarted,    // the product's own update: its setup program was started and goes on alone
  kFailed,     // a stage failed; `stage` and `error` say which and why
  kSkipped,    // not tried: an update it depends on failed
  kStopped,    // not tried or not finished: Ctrl+C
};

struct ItemResult {
  std::wstring title, version, type;
  int index = 0;
  std::wstring address, package;  // the package's address and local file
  Outcome outcome = Outcome::kStopped;
  std::optional<Stage> stage;  // where a failure happened
  std::wstring error;          // what happened and what to do next
  std::optional<LONG> downloadCode;
};

// Called on the library thread; an implementation hands the news to its window thread.
class InstallEvents {
 public:
  virtual ~InstallEvents() = default;
  // The updates offered and those that will be tried, in order; the named titles not offered.
  virtual void Chosen(int offered, const std::vector<ItemResult>& chosen,
                      const std::vector<std::wstring>& notOffered) = 0;
  virtual void ItemStarts(size_t position, const ItemResult& item, uint64_t size) = 0;
  // `watch` is given for the unpacking stage.
  virtual void StageStarts(Stage stage, std::shared_ptr<ExtractionWatch> watch) = 0;
  virtual void StageEnds(Stage stage, bool ok) = 0;
  virtual void ItemEnds(const ItemResult& result) = 0;
  // The end of the run: `problem` says why nothing could be offered, when that was a failure.
  virtual void Finished(const std::wstring& problem) = 0;
};

struct InstallRequest {
  std::wstring catalogue, product;
  std::vector<std::wstring> titles;  // empty: every update offered
  HWND window = nullptr;             // receives the library's messages (SetMsgBody)
};

// Runs the cycle; `interrupted` is read between steps (Ctrl+C).
void RunInstallCycle(const KelvoDll& dll, const InstallRequest& request, InstallEvents& events,
                     const volatile LONG& interrupted);

}  // namespace kelvo_tool
