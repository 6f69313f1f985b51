// DownloadFile and DownloadAbort: one download at a time, run to its end on the caller's
// thread while the caller's messages keep flowing, with progress and failure posted to the
// caller's window.
#include <windows.h>

#include <memory>
#include <string>

#include "KelvoLIB.h"
#include "frame/debug_output.h"
#include "frame/export_guard.h"
#include "frame/library_state.h"
#include "signing/package_check.h"
#include "transfer/download_file.h"
#include "transfer/http_download.h"
#include "transfer/url_split.h"

namespace kelvo {
namespace {

constexpr DWORD kTickMs = 50;
// How long an abort waits for the worker before the call returns without it: a read that the
// platform keeps blocked does not notice the abort, and ends by the stall timeout instead.
constexpr DWORD kAbortGraceMs = 750;
// How long the call waits for a worker that has stored its terminal code to end.
constexpr DWORD kWorkerEndMs = 2000;

// Keeps DownloadAbort on another thread from reaching a downloader that is being destroyed.
class DownloaderSlot {
 public:
  DownloaderSlot() { InitializeCriticalSection(&lock_); }
  ~DownloaderSlot() { DeleteCriticalSection(&lock_); }
  void Publish(CHTTPDownload* download) {
    EnterCriticalSection(&lock_);
    Library().pDownload = download;
    LeaveCriticalSection(&lock_);
  }
  void AbortRunning() {
    EnterCriticalSection(&lock_);
    if (CHTTPDownload* running = Library().pDownload.load()) running->Abort();
    LeaveCriticalSection(&lock_);
  }

 private:
  CRITICAL_SECTION lock_;
};

DownloaderSlot g_slot;

void DispatchWaitingMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool IsTerminal(LONG code) { return code < 0 || code == KELVO_DL_COMPLETED; }

// Posts the progress of a running download: at most once a tick unless the percentage
// changed, and always on the last pass, so a success ends with 1124 and 100 and a failure
// with one 1125.
class ProgressPoster {
 public:
  explicit ProgressPoster(HWND window) : window_(window) {}
  void Post(LONG code, LONG percent) {
    if (code < 0) {
      PostMessageW(window_, KELVO_MSG_DOWNLOAD_FAILED, static_cast<WPARAM>(static_cast<DWORD>(code)), 0);
      return;
    }
    const DWORD now = GetTickCount();
    if (!IsTerminal(code) && percent == last_percent_ && now - last_tick_ < kTickMs) return;
    PostMessageW(window_, KELVO_MSG_DOWNLOAD_PROGRESS, static_cast<WPARAM>(percent), 0);
    last_percent_ = percent;
    last_tick_ = now;
  }

 private:
  HWND window_;
  LONG last_percent_ = -1;
  DWORD last_tick_ = 0;
};

// Waits for the downloader's terminal code, woken by a message, the worker's end or a tick.
// Once an abort has been passed on, the wait lasts kAbortGraceMs at most.
LONG WaitForEnd(CHTTPDownload& download, bool showProgress) {
  ProgressPoster poster(Library().g_hwndBody);
  const HANDLE worker = download.WorkerThread();
  bool abortPassedOn = false;
  DWORD abortedAt = 0;
  for (;;) {
    LONG code = download.GetLastError();
    if (!IsTerminal(code) && abortPassedOn && GetTickCount() - abortedAt >= kAbortGraceMs) {
      SendDebugString(L"DownloadFile : aborted; the worker is blocked in a read and ends by itself\n");
      code = KELVO_DL_ABORTED_OR_INCOMPLETE;
    }
    if (showProgress) poster.Post(code, download.GetProcess());
    DispatchWaitingMessages();
    if (Library().m_nAbort.load() == 1 && !abortPassedOn) {
      download.Abort();
      abortPassedOn = true;
      abortedAt = GetTickCount();
    }
    if (IsTerminal(code)) {
      if (worker && download.GetLastError() == code) WaitForSingleObject(worker, kWorkerEndMs);
      return code;
    }
    MsgWaitForMultipleObjects(worker ? 1 : 0, &worker, FALSE, kTickMs, QS_ALLINPUT);
  }
}

// The final code, and what it means: the system's text only for a failure.
void WriteResultLines(LONG code) {
  SendDebugString(L"DownloadFile : %08X\n", static_cast<unsigned>(code));
  if (code == KELVO_DL_COMPLETED) {
    SendDebugString(L"DownloadFile : the download is complete\n");
    return;
  }
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || !text) {
    SendDebugString(L"DownloadFile : the system has no message text for this code\n");
    return;
  }
  std::wstring line(text, length);
  LocalFree(text);
  while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
  SendDebugString(L"DownloadFile : %s\n", line.c_str());
}

}  // namespace

LONG RunDownload(const std::wstring& url, const std::wstring& file, bool showProgress) {
  LibraryState& library = Library();
  struct SlotReset {  // no path out of this call leaves the slot naming the downloader
    ~SlotReset() { g_slot.Publish(nullptr); }
  } reset;
  g_slot.Publish(nullptr);
  LONG leftover = 1;
  library.m_nAbort.compare_exchange_strong(leftover, 0);  // a request from before this call is dropped

  // The address is shown rebuilt from its parts, so no user name or password reaches a line.
  UrlParts address;
  if (!SplitUrl(url, address)) {
    SendDebugString(L"DownloadFile : the address cannot be read as a URL\n");
    if (showProgress) ProgressPoster(library.g_hwndBody).Post(KELVO_DL_BAD_URL, 0);
    DispatchWaitingMessages();
    WriteResultLines(KELVO_DL_BAD_URL);
    return KELVO_DL_BAD_URL;
  }
  SendDebugString(L"%s", ShownAddress(address).c_str());

  HWND owner = library.g_hwndBody && IsWindow(library.g_hwndBody) ? library.g_hwndBody : nullptr;
  const std::shared_ptr<CHTTPDownload> download = CHTTPDownload::Start(address, file, owner);
  g_slot.Publish(download.get());
  const LONG code = WaitForEnd(*download, showProgress);
  g_slot.Publish(nullptr);
  WriteResultLines(code);
  if (download->RefusedPackage()) RecordRefusedPackage(download->Expectation());
  return code;  // a worker that still runs keeps its own share of the downloader
}

}  // namespace kelvo

extern "C" {

LONG WINAPI DownloadFile(LPCWSTR URLToDownload, LPCWSTR FileToDownloadInto, int blShowProgress) {
  return kelvo::GuardExport(L"DownloadFile", KELVO_DL_NO_THREAD, [&] {
    return kelvo::RunDownload(URLToDownload ? URLToDownload : L"", FileToDownloadInto ? FileToDownloadInto : L"",
                              blShowProgress != 0);
  });
}

void WINAPI DownloadAbort(void) {
  kelvo::GuardExport(L"DownloadAbort", [] {
    kelvo::Library().m_nAbort.exchange(1);
    kelvo::g_slot.AbortRunning();
  });
}

}  // extern "C"
