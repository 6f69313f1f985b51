// kelvo install CATALOGUE PRODUCT [TITLE...] [--json]: the whole cycle of a front end (see
// install_cycle.h) with progress: the library runs on a second thread while this thread is the
// window thread that receives the library's messages, so downloads (1124), unpacking (the
// members' files watched) and firmware steps (1126, with the shutdown request 4/9999) show as
// they happen, although UpdateFile blocks its thread while the flash tool runs. It ends with
// what was installed and what failed; kelvo history shows the history entries.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "arguments.h"
#include "command.h"
#include "console.h"
#include "install_cycle.h"
#include "interruption.h"
#include "item_text.h"
#include "json_writer.h"
#include "kelvo_dll.h"
#include "library_thread.h"
#include "message_window.h"
#include "progress_bar.h"
#include "table.h"

namespace {

using namespace kelvo_tool;
using DownloadAbortFn = void(WINAPI*)();

// A closure for the window thread, posted as a message behind the library's own messages.
constexpr UINT kRunOnWindowThread = WM_APP + 1;

// The text is shown beside the flash bar. An unlisted code gets general words, so the result is
// never null. Code 4 with 9999, the shutdown request, is taken out by OnFlashStep before it gets
// here.
const wchar_t* FlashStepName(WPARAM code) {
  switch (code) {
    case 1:
      return L"-GetFileInfo";
    case 2:
      return L"-GetROMInfo";
    case 5:
      return L"-GetBlocks";
    case 4:
      return L"-FlashBIOS";
  }
  return L"a step of the flash tool";
}

// These words go into the console text and into the "outcome" value of the JSON, so changing one
// changes the output that scripts read.
const wchar_t* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kInstalled:
      return L"installed";
    case Outcome::kStarted:
      return L"started";
    case Outcome::kFailed:
      return L"failed";
    case Outcome::kSkipped:
      return L"skipped";
    case Outcome::kStopped:
      return L"stopped";
  }
  return L"?";
}

// Used for messages, the summary and the "stage" value of the JSON. The question mark is for a
// value outside the enumeration.
const wchar_t* StageName(Stage stage) {
  switch (stage) {
    case Stage::kDownload:
      return L"download";
    case Stage::kUnpack:
      return L"unpack";
    case Stage::kInstall:
      return L"install";
  }
  return L"?";
}

// Everything shown lives on the window thread; the library thread's news reach it as closures.
class InstallView : public InstallEvents {
 public:
  // The window may be null when setup failed; then only Fail, Report and ExitCode are called, and
  // none of them uses it.
  InstallView(bool asJson, HWND window) : json_(asJson), window_(window) {}

  // -- called on the library thread
  void Chosen(int offered, const std::vector<ItemResult>& chosen,
              const std::vector<std::wstring>& notOffered) override {
    // The closure copies the arguments, since the library thread goes on and its references may be
    // gone when the closure runs. It keeps only a pointer to this view, which must therefore
    // outlive the message loop.
    Post([=] { OnChosen(offered, chosen, notOffered); });
  }
  void ItemStarts(size_t position, const ItemResult& item, uint64_t size) override {
    Post([=] { OnItemStarts(position, item, size); });
  }
  void StageStarts(Stage stage, std::shared_ptr<ExtractionWatch> watch) override {
    // Copying the shared pointer gives the window thread its own hold on the watch.
    Post([=] { OnStageStarts(stage, watch); });
  }
  void StageEnds(Stage stage, bool ok) override {
    Post([=] { OnStageEnds(stage, ok); });
  }
  void ItemEnds(const ItemResult& result) override {
    Post([=] { OnItemEnds(result); });
  }
  void Finished(const std::wstring& problem) override {
    // Posted like the other news, so it takes effect after everything posted before it, and
    // problem_ is not written from the library thread.
    Post([=] { problem_ = problem; });
  }
  // A failure before the cycle could run, on the window thread.
  void Fail(const std::wstring& problem) { problem_ = problem; }

  // -- on the window thread
  LRESULT Message(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == kRunOnWindowThread) {
      // Takes over the closure that Post allocated, so it is freed once it has run. No other code
      // may send this message, because lparam is used as that pointer without a check.
      std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
      (*work)();
      return 0;
    }
    // A progress message outside the download stage, or when no bar is open, is ignored; otherwise
    // it would move the bar of another stage. Values above 100 are shown as 100.
    if (msg == KELVO_MSG_DOWNLOAD_PROGRESS && bar_ && stage_ == Stage::kDownload)
      bar_->Show(static_cast<unsigned>(wparam > 100 ? 100 : wparam));
    if (msg == KELVO_MSG_FLASH_STEP) OnFlashStep(wparam, lparam);
    return 0;
  }
  // The unpacking bar moves by asking the watch at each tick, where the other bars move on a
  // message. All three conditions are needed, as bar and watch exist only while a stage runs.
  void Tick() {
    if (bar_ && watch_ && stage_ == Stage::kUnpack) ShowUnpacking(watch_->Percent());
  }

  // A problem outweighs all rows, and one row that is neither installed nor started is enough for
  // failure: two installed and one skipped give kFailed. No rows at all give kNothingToDo.
  int ExitCode() const {
    if (!problem_.empty()) return kFailed;
    bool any = false;
    for (const Row& row : rows_) {
      if (row.result.outcome != Outcome::kInstalled && row.result.outcome != Outcome::kStarted) return kFailed;
      any = true;
    }
    return any ? kDone : kNothingToDo;
  }
  void Report(const InstallRequest& request) const {
    if (json_)
      PrintJson(request);
    else
      PrintSummary(request);
  }

 private:
  // What is gathered for one update. The steps and the shutdown flag stand outside result because
  // OnItemEnds replaces result as a whole.
  struct Row {
    ItemResult result;
    std::vector<int> flashSteps;
    bool shutdown = false;
  };

  // Ownership of the closure passes to Message when the post succeeds. If it fails, nobody will
  // receive the pointer, so it is freed here and that piece of news is dropped.
  void Post(std::function<void()> work) {
    auto* posted = new std::function<void()>(std::move(work));
    if (!PostMessageW(window_, kRunOnWindowThread, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
  }
  // Silent with --json, because standard output must then hold nothing but the one object.
  void Say(const std::wstring& text) const {
    if (!json_) PrintOut(text);
  }
  // Bars go to standard output, or with --json to a console's standard error (never into the JSON).
  std::unique_ptr<ProgressBar> NewBar(const wchar_t* label) const {
    return json_ ? std::make_unique<ProgressBar>(label, Stream::kError, IsConsole(Stream::kError))
                 : std::make_unique<ProgressBar>(label, Stream::kOut);
  }

  void OnChosen(int offered, const std::vector<ItemResult>& chosen, const std::vector<std::wstring>& notOffered) {
    offered_ = offered;
    notOffered_ = notOffered;
    for (const std::wstring& title : notOffered)
      Say(L"not offered: \"" + title + L"\" is not among the updates that apply to this machine\n");
    if (!chosen.empty())
      Say(std::to_wstring(chosen.size()) + (chosen.size() == 1 ? L" update" : L" updates") + L" to install (of " +
          std::to_wstring(offered) + L" offered):\n");
    // Kept for the "[1/3]" labels of the items that follow.
    total_ = chosen.size();
  }
  void OnItemStarts(size_t position, const ItemResult& item, uint64_t size) {
    // Opens the row that the later stage, step and end handlers reach with rows_.back(), so this
    // must come before them for each item. The position counts from 0: position 0 of 3 shows as
    // [1/3].
    rows_.push_back(Row{item, {}, false});
    Say(L"\n[" + std::to_wstring(position + 1) + L"/" + std::to_wstring(total_) + L"] " + item.title + L" " +
        item.version + L" (" + item.type + L", " + SizeText(size) + L")\n" +
        (item.address.empty() ? L"" : L"  from " + item.address + L"\n"));
  }
  void OnStageStarts(Stage stage, std::shared_ptr<ExtractionWatch> watch) {
    // Stage and watch are set before any bar is made, because ShowUnpacking reads the watch at
    // once and Message and Tick choose by the stage.
    stage_ = stage;
    watch_ = std::move(watch);
    if (stage == Stage::kDownload) {
      bar_ = NewBar(L"  download");
      bar_->Show(0);
    } else if (stage == Stage::kUnpack) {
      bar_ = NewBar(L"  unpack  ");
      ShowUnpacking(0);
    } else if (rows_.back().result.type == L"BIOS") {
      // Firmware gets a bar, since the flash tool's steps arrive as messages.
      bar_ = NewBar(L"  flash   ");
      bar_->Show(0, L"starting the flash tool");
    } else {
      // Other packages get a line of text and no bar, so bar_ stays null throughout this stage.
      Say(L"  install   running the package's commands\n");
    }
  }
  void ShowUnpacking(unsigned percent) {
    // Needs both a bar and a watch; the callers see to that.
    bar_->Show(percent, std::to_wstring(watch_->filesDone()) + L"/" + std::to_wstring(watch_->files()) + L" files");
  }
  void OnFlashStep(WPARAM code, LPARAM lparam) {
    // A step that arrives before any item has a row has nowhere to be recorded.
    if (rows_.empty()) return;
    Row& row = rows_.back();
    // Code 4 alone is an ordinary step; only together with 9999 is it the shutdown request. It
    // returns early so that it is not counted as a step.
    if (code == 4 && lparam == 9999) {
      row.shutdown = true;
      return;
    }
    row.flashSteps.push_back(static_cast<int>(code));
    // The bar follows the number of steps received, not their codes: the third message shows 75
    // percent. The cap at 4 keeps it from passing 100. The step is recorded above even when no bar
    // is open.
    if (bar_ && stage_ == Stage::kInstall)
      bar_->Show(static_cast<unsigned>(std::min<size_t>(row.flashSteps.size(), 4) * 25),
                 L"step " + std::to_wstring(row.flashSteps.size()) + L" of 4 done: " + FlashStepName(code));
  }
  void OnStageEnds(Stage stage, bool ok) {
    if (bar_) {
      // The last tick may have come before the last files were written, so a successful unpacking
      // is set to complete and drawn once more at 100 before the bar closes.
      if (ok && stage == Stage::kUnpack && watch_) {
        watch_->Complete();
        ShowUnpacking(100);
      }
      bar_->Finish(ok ? L"" : L"failed");
      // With bar and watch gone, late ticks and progress messages find nothing to draw on until
      // the next stage.
      bar_.reset();
    }
    watch_.reset();
  }
  void OnItemEnds(const ItemResult& result) {
    Row& row = rows_.back();
    // Replaces the copy made at the start with the final one, which carries outcome, stage and
    // error.
    row.result = result;
    if (row.shutdown)
      Say(L"  the flash tool asks for a shutdown: the firmware update completes once this machine has been shut "
          L"down (not restarted)\n");
    // Started is told apart from installed because the setup program is still running, so its
    // result is not known here.
    if (result.outcome == Outcome::kStarted)
      Say(L"  started: the product's new setup program runs on by itself (no history entry for it)\n");
    else if (result.outcome == Outcome::kInstalled)
      Say(L"  installed\n");
    else
      Say(std::wstring(L"  ") + OutcomeName(result.outcome) +
          (result.stage ? std::wstring(L" at ") + StageName(*result.stage) : L"") + L": " + result.error + L"\n");
  }

  void PrintSummary(const InstallRequest& request) const {
    // A problem of the whole run is printed in place of the table, even if some rows exist.
    if (!problem_.empty()) {
      PrintError(L"kelvo install: " + problem_ + L"\n");
      return;
    }
    // Separates two reasons for having no rows: nothing was offered, or the titles named matched
    // none of the offers.
    if (rows_.empty()) {
      PrintOut(offered_ == 0 ? L"No update applies to this machine: nothing to install.\n"
                             : L"Nothing to install: none of the titles named is offered (kelvo scan " +
                                   request.catalogue + L" \"" + request.product + L"\" lists the offered ones).\n");
      return;
    }
    Table table({{L"title", 12}, {L"version", 8}, {L"type"}, {L"result", 10}});
    int installed = 0, failed = 0;
    for (const Row& row : rows_) {
      const ItemResult& r = row.result;
      // The same test as in ExitCode, so the counts agree with the exit code. Skipped and stopped
      // updates count as not installed: two installed and one stopped print "2 installed, 1 not".
      const bool ok = r.outcome == Outcome::kInstalled || r.outcome == Outcome::kStarted;
      (ok ? installed : failed)++;
      std::wstring result = OutcomeName(r.outcome);
      if (r.stage) result += std::wstring(L" at ") + StageName(*r.stage);
      if (r.outcome == Outcome::kStarted) result += L" (the product's own setup)";
      if (row.shutdown) result += L", shutdown asked";
      table.Add({r.title, r.version, r.type, result});
    }
    PrintOut(L"\nsummary:\n" + table.ForOutput() + L"\n" + std::to_wstring(installed) + L" installed, " +
             (failed ? std::to_wstring(failed) + L" not (the reasons are above)" : std::wstring(L"none failed")) +
             L"; kelvo history lists the installations.\n");
  }

  // Written once, after the run. A problem is added as "error" and does not suppress the updates
  // already recorded, unlike in the plain summary.
  void PrintJson(const InstallRequest& request) const {
    JsonWriter json;
    json.BeginObject().Field(L"command", L"install").Field(L"exitCode", ExitCode());
    json.Field(L"catalogue", request.catalogue).Field(L"product", request.product);
    if (!problem_.empty()) json.Field(L"error", problem_);
    json.Field(L"offered", offered_);
    json.Key(L"notOffered").BeginArray();
    for (const std::wstring& title : notOffered_) json.String(title);
    json.EndArray().Key(L"updates").BeginArray();
    for (const Row& row : rows_) {
      const ItemResult& r = row.result;
      json.BeginObject()
          .Field(L"title", r.title)
          .Field(L"version", r.version)
          .Field(L"type", r.type)
          .Field(L"index", r.index)
          .Field(L"address", r.address)
          .Field(L"package", r.package)
          .Field(L"outcome", OutcomeName(r.outcome));
      // Stage, error and download code are present in each update, as null when they do not apply,
      // so a reader can rely on the keys. The error key at the top level is left out instead.
      json.Key(L"stage");
      r.stage ? json.String(StageName(*r.stage)) : json.Null();
      json.Key(L"error");
      r.error.empty() ? json.Null() : json.String(r.error);
      json.Key(L"downloadCode");
      r.downloadCode ? json.String(HexCode(*r.downloadCode)) : json.Null();
      json.Key(L"flashSteps").BeginArray();
      // The raw step codes in order of arrival; the shutdown request is not among them but has its
      // own flag.
      for (int step : row.flashSteps) json.Number(step);
      json.EndArray().Field(L"shutdown", row.shutdown).EndObject();
    }
    PrintOut(json.EndArray().EndObject().Text());
  }

  bool json_;
  HWND window_;
  // One row for each item begun, in order; the last is the one being worked on.
  std::vector<Row> rows_;
  std::vector<std::wstring> notOffered_;
  int offered_ = 0;
  size_t total_ = 0;
  // Empty as long as nothing has stopped the run as a whole; any text makes the exit code kFailed.
  std::wstring problem_;
  // Keeps its value after a stage has ended, so it is tested together with bar_ and does not by
  // itself say that a stage is running.
  Stage stage_ = Stage::kDownload;
  std::unique_ptr<ProgressBar> bar_;
  std::shared_ptr<ExtractionWatch> watch_;
};

// Links the plain window procedure to the view. It is set just before the cycle starts and cleared
// while the view still exists, so it does not dangle.
InstallView* g_view = nullptr;

LRESULT CALLBACK ViewWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Until the view is set, which includes the messages sent while the window is being created,
  // everything goes to the default procedure.
  if (g_view && (msg == kRunOnWindowThread || msg == KELVO_MSG_DOWNLOAD_PROGRESS || msg == KELVO_MSG_DOWNLOAD_FAILED ||
                 msg == KELVO_MSG_FLASH_STEP))
    return g_view->Message(msg, wparam, lparam);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

int RunInstall(const std::vector<std::wstring>& words) {
  Arguments arguments(words);
  const bool asJson = arguments.Flag(L"--json");
  const std::vector<std::wstring> args = arguments.Positional();
  if (!arguments.Problem().empty() || args.size() < 2) return UsageError(L"install", arguments.Problem());
  InstallRequest request;
  request.catalogue = args[0];
  request.product = args[1];
  request.titles.assign(args.begin() + 2, args.end());

  KelvoDll dll;
  const auto abort = dll.loaded() ? dll.Get<DownloadAbortFn>("DownloadAbort") : nullptr;
  // Created on this thread, because Windows delivers a window's messages to the thread that made
  // it.
  request.window = abort ? CreateMessageWindow(L"KelvoInstallProgress", ViewWindowProc) : nullptr;
  // Made even when the DLL or the window is missing, so those failures go through the same Report
  // and ExitCode, as JSON if asked.
  InstallView view(asJson, request.window);
  if (!abort) {
    view.Fail(L"KelvoLIB.dll cannot be used; put the KelvoLIB.dll that came with kelvo.exe beside it");
  } else if (!request.window) {
    view.Fail(L"cannot create the progress window (error " + std::to_wstring(GetLastError()) +
              L"); close other programs and try again");
  } else {
    g_view = &view;
    // Lives only for this block, so the Ctrl+C handling covers the cycle and ends before the
    // report is printed.
    Interruption interruption(abort);
    // The closures hold dll, request and view by reference, so this call must not return while the
    // cycle is still using them.
    if (!RunOnLibraryThread([&] { RunInstallCycle(dll, request, view, Interruption::flag()); }, [&] { view.Tick(); }))
      view.Fail(L"no thread can be started for the library; close other programs and try again");
  }
  view.Report(request);
  const int exitCode = view.ExitCode();
  // Cleared before the window is destroyed, so the messages of its destruction go to the default
  // procedure and not to the view.
  g_view = nullptr;
  if (request.window) DestroyWindow(request.window);
  return exitCode;
}

}  // namespace

KELVO_COMMAND(
    L"install", L"CATALOGUE PRODUCT [TITLE...] [--json]",
    L"download, unpack and install the updates that apply (or those named), with progress",
    L"Runs the whole cycle of a front end through the DLL's exports: EnumerateUpdatableItem for the updates\n"
    L"of CATALOGUE for PRODUCT that apply to this machine, then for each of them (or for each TITLE named)\n"
    L"DownloadFile of its package from the PatchServer of KelvoLIB.ini plus the entry's zip path into\n"
    L"Temp\\<index> beside kelvo.exe, UnZip there and UpdateFile. An update the entry depends on is installed\n"
    L"first; one whose dependence failed is not tried. Progress shows for the download, the unpacking and\n"
    L"each firmware step of the flash tool (Varnik Update\\FlashStep.exe beside kelvo.exe), including its\n"
    L"request to end in a shutdown. It ends with what was installed and what failed, and why; the\n"
    L"history (kelvo history) records every attempt. A package folder is removed once its update is\n"
    L"installed and kept after a failure (a download cut short continues on the next run).\n"
    L"\n"
    L"The library runs on a second thread, one call at a time, while kelvo's window thread shows its\n"
    L"messages: so the firmware steps show as they happen. Ctrl+C stops the running download or\n"
    L"unpacking and the updates not yet tried; an installer or flash tool that runs goes on to its end.\n"
    L"\n"
    L"  --json  write one JSON object instead (see the README); progress then goes to standard error\n"
    L"          when that is a console.\n"
    L"\n"
    L"Exit codes: 0 every update tried was installed, 1 nothing to install, 2 wrong usage, 3 an update\n"
    L"failed, was stopped or not tried, or the catalogue cannot be read.\n",
    RunInstall);
