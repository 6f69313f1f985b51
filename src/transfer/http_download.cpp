#include "transfer/http_download.h"

#include <climits>

#include "KelvoLIB.h"
#include "frame/debug_output.h"
#include "transfer/download_progress.h"
#include "transfer/url_split.h"

namespace kelvo {
namespace {

constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE | INTERNET_FLAG_KEEP_CONNECTION;
constexpr DWORD kCredentialsDialogFlags =
    FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS | FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;
constexpr DWORD kBlock = 4096;

// A numeric response header (status code, content length); nothing when it is missing.
bool QueryNumber(HINTERNET request, DWORD info, int64_t& value) {
  wchar_t text[16] = {};
  DWORD bytes = sizeof text;  // 32 bytes: at most 15 characters and the terminator
  if (!HttpQueryInfoW(request, info, text, &bytes, nullptr)) return false;
  const size_t length = bytes / sizeof(wchar_t) < 16 ? bytes / sizeof(wchar_t) : 15;
  value = LeadingInteger(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
  return true;
}

// The body of a 401 or 407 answer, read and thrown away so the request can be sent again.
// The handle is loaded anew for every read, so an Abort meanwhile ends the loop.
void DiscardBody(const std::atomic<HINTERNET>& requestField) {
  char buffer[kBlock - 1];
  DWORD got = 0;
  while (HINTERNET request = requestField.load()) {
    if (!InternetReadFile(request, buffer, sizeof buffer, &got) || got == 0) break;
  }
}

bool WriteAll(HANDLE file, const char* data, DWORD size) {
  DWORD written = 0;
  return WriteFile(file, data, size, &written, nullptr) && written == size;
}

}  // namespace

CHTTPDownload::CHTTPDownload(const std::wstring& sURLToDownload, const std::wstring& sFileToDownloadInto,
                             HWND dialogOwner)
    : m_sFileToDownloadInto(sFileToDownloadInto), m_hwndDialogOwner(dialogOwner) {
  UrlParts parts;
  if (!SplitUrl(sURLToDownload, parts)) {
    m_nError = KELVO_DL_BAD_URL;
    return;
  }
  m_sServer = std::move(parts.server);
  m_sObject = std::move(parts.object);
  m_nPort = parts.port;
  SendDebugString(L"%s, %s, %d", m_sServer.c_str(), m_sObject.c_str(), static_cast<int>(m_nPort));

  if (m_sFileToDownloadInto.empty()) {
    m_nError = KELVO_DL_FILE_OPEN_FAILED;
    return;
  }
  m_FileToWrite.reset(CreateFileW(m_sFileToDownloadInto.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER length = {};
  if (!m_FileToWrite || !GetFileSizeEx(m_FileToWrite.get(), &length) ||
      !SetFilePointerEx(m_FileToWrite.get(), LARGE_INTEGER{}, nullptr, FILE_END)) {
    m_FileToWrite.reset();
    m_nError = KELVO_DL_FILE_OPEN_FAILED;
    return;
  }
  // The request can skip at most LONG_MAX bytes; a longer file is downloaded afresh.
  m_blResumable = length.QuadPart <= LONG_MAX;
  m_dwFileOffset = m_blResumable ? static_cast<DWORD>(length.QuadPart) : 0;

  DWORD id = 0;
  m_pThread.reset(CreateThread(nullptr, 0, _DownloadThread, this, CREATE_SUSPENDED, &id));
  if (!m_pThread) {
    m_nError = KELVO_DL_NO_THREAD;
    return;
  }
  m_nError = KELVO_DL_STARTED;
  ResumeThread(m_pThread.get());
}

CHTTPDownload::~CHTTPDownload() {
  if (m_pThread) {
    WaitForSingleObject(m_pThread.get(), INFINITE);
    m_pThread.reset();
  }
  if (HINTERNET request = m_hHttpFile.exchange(nullptr)) InternetCloseHandle(request);
  m_hHttpConnection.reset();
  m_hInternetSession.reset();
  m_FileToWrite.reset();
}

void CHTTPDownload::Abort() noexcept {
  m_nAbort = 1;
  if (HINTERNET request = m_hHttpFile.exchange(nullptr)) InternetCloseHandle(request);
}

DWORD WINAPI CHTTPDownload::_DownloadThread(LPVOID self) {
  static_cast<CHTTPDownload*>(self)->DownloadThread();
  return 0;
}

void CHTTPDownload::DownloadThread() {
  const LONG failure = Exchange();
  m_nError = failure != 0 ? failure : ReceiveBody();
}

LONG CHTTPDownload::Exchange() {
  m_hInternetSession.reset(InternetOpenW(L"SIMPLO UPDATE", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!m_hInternetSession) return KELVO_DL_NO_SESSION;
  if (Aborted()) return KELVO_DL_ABORTED_OR_INCOMPLETE;
  if (InternetSetStatusCallbackW(m_hInternetSession.get(), _OnStatusCallBack) == INTERNET_INVALID_STATUS_CALLBACK)
    return KELVO_DL_NO_CALLBACK;
  if (Aborted()) return KELVO_DL_ABORTED_OR_INCOMPLETE;
  const DWORD_PTR context = reinterpret_cast<DWORD_PTR>(this);
  m_hHttpConnection.reset(InternetConnectW(m_hInternetSession.get(), m_sServer.c_str(), m_nPort, nullptr, nullptr,
                                           INTERNET_SERVICE_HTTP, 0, context));
  if (!m_hHttpConnection) return KELVO_DL_NO_CONNECTION;
  if (Aborted()) return KELVO_DL_ABORTED_OR_INCOMPLETE;
  HINTERNET opened = HttpOpenRequestW(m_hHttpConnection.get(), L"GET", m_sObject.c_str(), L"HTTP/1.0", nullptr, nullptr,
                                      kRequestFlags, context);
  if (!opened) return KELVO_DL_REQUEST_FAILED;
  m_hHttpFile = opened;
  if (Aborted()) return KELVO_DL_ABORTED_OR_INCOMPLETE;

  // Every call loads the request anew: once Abort has taken it out, it is not used again.
  for (;;) {
    HINTERNET request = m_hHttpFile.load();
    if (!request) return KELVO_DL_ABORTED_OR_INCOMPLETE;
    // A failure that an abort caused is reported as the abort.
    if (!HttpSendRequestW(request, nullptr, 0, nullptr, 0))
      return Aborted() ? KELVO_DL_ABORTED_OR_INCOMPLETE : KELVO_DL_REQUEST_FAILED;
    request = m_hHttpFile.load();
    int64_t status = 0;
    if (!request || !QueryNumber(request, HTTP_QUERY_STATUS_CODE, status))
      return Aborted() ? KELVO_DL_ABORTED_OR_INCOMPLETE : KELVO_DL_BAD_STATUS;
    if (status == HTTP_STATUS_OK) break;
    if (status != HTTP_STATUS_DENIED && status != HTTP_STATUS_PROXY_AUTH_REQ) return KELVO_DL_BAD_STATUS;
    DiscardBody(m_hHttpFile);
    request = m_hHttpFile.load();
    if (!request || Aborted()) return KELVO_DL_ABORTED_OR_INCOMPLETE;
    const HWND owner = m_hwndDialogOwner ? m_hwndDialogOwner : GetDesktopWindow();
    const DWORD answer =
        InternetErrorDlg(owner, request, ERROR_INTERNET_INCORRECT_PASSWORD, kCredentialsDialogFlags, nullptr);
    // Without a retry the answer is still a refusal, and its body is not the file.
    if (answer != ERROR_INTERNET_FORCE_RETRY) return KELVO_DL_BAD_STATUS;
  }
  m_nError = KELVO_DL_ACCEPTED;
  return 0;
}

LONG CHTTPDownload::ReceiveBody() {
  HINTERNET request = m_hHttpFile.load();
  int64_t announced = 0;
  if (!request || !QueryNumber(request, HTTP_QUERY_CONTENT_LENGTH, announced)) announced = 0;
  m_nError = KELVO_DL_RECEIVING;
  int64_t received = 0;
  if (!StartAtOffset(received)) return Judge(received, announced, true);
  m_nProgress = DownloadPercent(received, announced);

  char buffer[kBlock];
  for (;;) {
    request = m_hHttpFile.load();
    if (!request) break;  // aborted: judged below
    DWORD got = 0;
    if (!InternetReadFile(request, buffer, kBlock, &got)) {
      m_FileToWrite.reset();  // what arrived stays, to be continued later
      return KELVO_DL_READ_FAILED;
    }
    if (got == 0 || Aborted()) break;
    // Past this point the body cannot match what was announced: stop instead of reading on.
    if (BodyOverrun(received + got, announced)) {
      received += got;
      break;
    }
    if (!WriteAll(m_FileToWrite.get(), buffer, got)) return Judge(received, announced, true);
    received += got;
    m_nProgress = DownloadPercent(received, announced);
  }
  return Judge(received, announced, false);
}

// The final judgement: the file is kept only when the body is complete; a write failure
// keeps its own code.
LONG CHTTPDownload::Judge(int64_t received, int64_t announced, bool writeFailed) {
  m_FileToWrite.reset();
  if (writeFailed || Aborted() || received != announced) {
    DeleteFileW(m_sFileToDownloadInto.c_str());
    return writeFailed ? KELVO_DL_FILE_WRITE_FAILED : KELVO_DL_ABORTED_OR_INCOMPLETE;
  }
  m_nProgress = 100;
  return KELVO_DL_COMPLETED;
}

// Skips the part of the body the local file already holds. Where the request cannot skip,
// the whole body is written from the start of the file, and the old content is cut first so
// no stale tail survives. False when the file cannot be prepared.
bool CHTTPDownload::StartAtOffset(int64_t& received) {
  HINTERNET request = m_hHttpFile.load();
  if (m_blResumable && m_dwFileOffset != 0 && request &&
      InternetSetFilePointer(request, static_cast<LONG>(m_dwFileOffset), nullptr, FILE_CURRENT, 0) !=
          INVALID_SET_FILE_POINTER) {
    received = m_dwFileOffset;
    return true;
  }
  received = 0;
  return SetFilePointerEx(m_FileToWrite.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN) &&
         SetEndOfFile(m_FileToWrite.get());
}

void CALLBACK CHTTPDownload::_OnStatusCallBack(HINTERNET hInternet, DWORD_PTR dwContext, DWORD dwInternetStatus,
                                               LPVOID lpvStatusInformation, DWORD dwStatusInformationLength) {
  // The root handle has no context; the connection and the request carry the object.
  if (dwContext == 0) return;
  reinterpret_cast<CHTTPDownload*>(dwContext)->OnStatusCallBack(hInternet, dwInternetStatus, lpvStatusInformation,
                                                                dwStatusInformationLength);
}

void CHTTPDownload::OnStatusCallBack(HINTERNET, DWORD dwInternetStatus, LPVOID, DWORD) {
  // Only while the exchange runs: a terminal code is never replaced.
  const LONG current = m_nError.load();
  if (current < 0 || current == KELVO_DL_COMPLETED) return;
  if (dwInternetStatus == INTERNET_STATUS_CONNECTING_TO_SERVER) m_nError = KELVO_DL_STARTED;
  if (dwInternetStatus == INTERNET_STATUS_CONNECTED_TO_SERVER) m_nError = KELVO_DL_CONNECTED;
}

}  // namespace kelvo
