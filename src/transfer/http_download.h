// CHTTPDownload: fetches one URL into one local file on a worker thread of its own, over
// WinINet and always with TLS, continuing a partly downloaded file. The owner polls the
// state code and the percentage, may ask it to stop with Abort from any thread, and
// destroys it once the code is terminal (5 or negative) or after Abort.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "frame/win_handle.h"

namespace kelvo {

struct InternetHandleTraits {
  using pointer = HINTERNET;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer h) noexcept { ::InternetCloseHandle(h); }
};
using UniqueInternet = UniqueHandle<InternetHandleTraits>;

class CHTTPDownload {
 public:
  // Starts the transfer, unless the URL does not split (0x80000001), the local file cannot
  // be opened (0x80000010) or the worker cannot be created (0x80000002). The credentials
  // dialog of a 401 or 407 answer is owned by `dialogOwner` (the desktop when null).
  CHTTPDownload(const std::wstring& sURLToDownload, const std::wstring& sFileToDownloadInto,
                HWND dialogOwner = nullptr);
  // Waits for the worker without time limit, then closes everything.
  ~CHTTPDownload();
  CHTTPDownload(const CHTTPDownload&) = delete;
  CHTTPDownload& operator=(const CHTTPDownload&) = delete;

  LONG GetLastError() const noexcept { return m_nError.load(); }   // the state code
  LONG GetProcess() const noexcept { return m_nProgress.load(); }  // percent, 0..100
  // Asks the worker to stop and closes the request, which ends a read in progress. Safe
  // from any thread while the object lives.
  void Abort() noexcept;
  // The worker thread, to wait on; null when none was started.
  HANDLE WorkerThread() const noexcept { return m_pThread.get(); }

 private:
  static DWORD WINAPI _DownloadThread(LPVOID self);
  void DownloadThread();
  LONG Exchange();     // connection, request, status and headers; 0 to go on, else the code
  LONG ReceiveBody();  // the read loop and the final judgement; the terminal code
  bool StartAtOffset(int64_t& received);
  LONG Judge(int64_t received, int64_t announced, bool writeFailed);
  bool Aborted() const noexcept { return m_nAbort.load() != 0; }

  static void CALLBACK _OnStatusCallBack(HINTERNET hInternet, DWORD_PTR dwContext, DWORD dwInternetStatus,
                                         LPVOID lpvStatusInformation, DWORD dwStatusInformationLength);
  void OnStatusCallBack(HINTERNET hInternet, DWORD dwInternetStatus, LPVOID lpvStatusInformation,
                        DWORD dwStatusInformationLength);

  std::atomic<LONG> m_nAbort{0};
  std::atomic<LONG> m_nError{0};
  std::atomic<LONG> m_nProgress{0};
  std::wstring m_sServer;
  std::wstring m_sObject;
  std::wstring m_sFileToDownloadInto;
  INTERNET_PORT m_nPort = 0;
  HWND m_hwndDialogOwner = nullptr;
  UniqueInternet m_hInternetSession;  // worker's until the destructor
  UniqueInternet m_hHttpConnection;   // worker's until the destructor
  // Shared with Abort: whoever takes the handle out of the field closes it, exactly once,
  // and the worker loads it anew for every call, so it never uses a closed one.
  std::atomic<HINTERNET> m_hHttpFile{nullptr};
  UniqueFile m_FileToWrite;
  DWORD m_dwFileOffset = 0;   // the local file's length when opened: the resume offset
  bool m_blResumable = true;  // false when the length is beyond what the request can skip
  UniqueKernelHandle m_pThread;
};

}  // namespace kelvo
