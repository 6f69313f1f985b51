// CHTTPDownload: fetches one URL into one local file on a worker thread of its own, over
// WinINet and always with TLS. Redirects are followed here (at most 10 hops, each over TLS);
// a file that an earlier download left incomplete is continued with a range request guarded
// by the validator the server gave then (kept in a side file, see resume_file.h). Nothing is
// written to the platform's web cache.
//
// The owner polls the state code and the percentage and may ask it to stop with Abort from
// any thread. Owner and worker share the object: the owner may stop waiting for a worker that
// is blocked in the platform (an abort that a blocked read does not notice); the worker then
// ends by itself, by the stall timeout at the latest, and the last of the two to let go
// releases everything. The worker holds a reference on the module it runs in meanwhile.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "frame/win_handle.h"
#include "signing/package_check.h"
#include "transfer/resume_file.h"
#include "transfer/url_split.h"

namespace kelvo {

struct InternetHandleTraits {
  using pointer = HINTERNET;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer h) noexcept { ::InternetCloseHandle(h); }
};
using UniqueInternet = UniqueHandle<InternetHandleTraits>;

// How long a connection may go without a byte before the download ends as a failed read.
constexpr DWORD kDefaultStallTimeoutMs = 60000;
// Tests shorten it for the downloads started after the call.
void SetDownloadStallTimeout(DWORD milliseconds) noexcept;

class CHTTPDownload {
 public:
  // Opens the local file and starts the worker, unless the file cannot be opened
  // (0x80000010) or the worker cannot be created (0x80000002). The credentials dialog of a
  // 401 or 407 answer is owned by `dialogOwner` (the desktop when null).
  static std::shared_ptr<CHTTPDownload> Start(const UrlParts& address, const std::wstring& sFileToDownloadInto,
                                              HWND dialogOwner);
  ~CHTTPDownload();
  CHTTPDownload(const CHTTPDownload&) = delete;
  CHTTPDownload& operator=(const CHTTPDownload&) = delete;

  LONG GetLastError() const noexcept { return m_nError.load(); }   // the state code
  LONG GetProcess() const noexcept { return m_nProgress.load(); }  // percent of the whole file, 0..100
  // Asks the worker to stop and closes the request. The worker notices between two reads;
  // a read that the platform keeps blocked ends at the stall timeout. Safe from any thread.
  void Abort() noexcept;
  // The worker thread, to wait on; null when none was started.
  HANDLE WorkerThread() const noexcept { return m_pThread.get(); }
  // True when the download failed because the file does not match its catalogue entry, or
  // the entry cannot be verified; set before the terminal code is published.
  bool RefusedPackage() const noexcept { return m_blRefusedPackage.load(); }
  // What the finished file had to match.
  const PackageExpectation& Expectation() const noexcept { return m_expectedPackage; }

 private:
  CHTTPDownload(const UrlParts& address, const std::wstring& file, HWND dialogOwner);
  struct Answer;
  struct Body;

  static DWORD WINAPI _DownloadThread(LPVOID start);
  bool OpenFile();
  void PlanResume();
  void DownloadThread();
  LONG Transfer();
  LONG OpenSession();
  LONG Request(bool withRange, Answer& answer);
  LONG SendOne(const UrlParts& address, bool withRange, Answer& answer);
  void DiscardBody(DWORD limit);
  void CloseRequest() noexcept;
  LONG ReceiveBody(const Answer& answer);
  bool PrepareFile(const Answer& answer, Body& body);
  LONG ReadBody(Body& body);
  LONG Judge(const Body& body, LONG outcome);
  void ReleaseTransfer() noexcept;
  void RemoveIfCreatedEmpty() noexcept;
  bool Aborted() const noexcept { return m_nAbort.load() != 0; }

  static void CALLBACK _OnStatusCallBack(HINTERNET hInternet, DWORD_PTR dwContext, DWORD dwInternetStatus,
                                         LPVOID lpvStatusInformation, DWORD dwStatusInformationLength);
  void OnStatusCallBack(HINTERNET hInternet, DWORD dwInternetStatus, LPVOID lpvStatusInformation,
                        DWORD dwStatusInformationLength);

  std::atomic<LONG> m_nAbort{0};
  std::atomic<LONG> m_nError{0};
  std::atomic<LONG> m_nProgress{0};
  UrlParts m_address;     // the address the caller asked for
  std::wstring m_sShown;  // the same as diagnostics show it
  std::wstring m_sFileToDownloadInto;
  ResumeFile m_resume;  // the side file of the local file
  HWND m_hwndDialogOwner = nullptr;
  DWORD m_dwStallMs = kDefaultStallTimeoutMs;
  UniqueInternet m_hInternetSession;  // the worker's
  UniqueInternet m_hHttpConnection;   // the worker's
  // Shared with Abort: whoever takes the handle out of the field closes it, exactly once,
  // and the worker loads it anew for every call, so it never uses a closed one.
  std::atomic<HINTERNET> m_hHttpFile{nullptr};
  UniqueFile m_FileToWrite;
  int64_t m_llFileLength = 0;            // the local file's length when it was opened
  bool m_blCreatedFile = false;          // this call created the local file
  std::string m_validator;               // If-Range of a continued download; empty: from the start
  int64_t m_llRecordedLength = 0;        // the whole length its record names
  PackageExpectation m_expectedPackage;  // what the finished file must match, if anything
  std::atomic<bool> m_blRefusedPackage{false};
  UniqueKernelHandle m_pThread;
};

}  // namespace kelvo
