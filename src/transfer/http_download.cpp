#include "transfer/http_download.h"

#include <algorithm>
#include <vector>

#include "KelvoLIB.h"
#include "frame/debug_output.h"
#include "records/file_bytes.h"
#include "transfer/download_progress.h"

namespace kelvo {
namespace {

// Redirects are followed here, nothing goes to the web cache, and every request uses TLS.
constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE | INTERNET_FLAG_KEEP_CONNECTION |
                                INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_CACHE_WRITE;
constexpr DWORD kCredentialsDialogFlags =
    FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS | FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;
constexpr DWORD kBlock = 64 * 1024;             // read into and written from one block
constexpr DWORD kRefusedBodyLimit = 64 * 1024;  // read of a refused answer's body, then dropped
constexpr int kMaxRedirects = 10;

std::atomic<DWORD> g_stallMs{kDefaultStallTimeoutMs};

// The text of a response header; false when it is missing or longer than 8 KiB.
bool QueryText(HINTERNET request, DWORD info, std::wstring& text) {
  std::vector<wchar_t> buffer(256);
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (HttpQueryInfoW(request, info, buffer.data(), &bytes, nullptr)) {
      text.assign(buffer.data(), bytes / sizeof(wchar_t));
      return true;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes > 8192 * sizeof(wchar_t)) return false;
    buffer.resize(bytes / sizeof(wchar_t) + 1);
  }
  return false;
}

// A numeric response header (status code, content length); false when it is missing.
bool QueryNumber(HINTERNET request, DWORD info, int64_t& value) {
  wchar_t text[16] = {};
  DWORD bytes = sizeof text;  // 32 bytes: at most 15 characters and the terminator
  if (!HttpQueryInfoW(request, info, text, &bytes, nullptr)) return false;
  const size_t length = bytes / sizeof(wchar_t) < 16 ? bytes / sizeof(wchar_t) : 15;
  value = LeadingInteger(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
  return true;
}

// A header kept for a later request (ETag, Last-Modified): printable ASCII only, else empty.
std::string KeptHeader(HINTERNET request, DWORD info) {
  std::wstring text;
  if (!QueryText(request, info, text)) return {};
  std::string ascii(text.begin(), text.end());
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] > 0x7E) return {};
  return IsHeaderSafe(ascii) ? ascii : std::string();
}

std::u16string_view View(const std::wstring& text) {
  return std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

// "what: WinINet error N (the system's text)" as a debug line.
void ReportWinInetError(const wchar_t* what, DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                     GetModuleHandleW(L"wininet.dll"), error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length && text ? std::wstring(text, length) : std::wstring();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  if (message.empty())
    SendDebugString(L"DownloadFile : %s: WinINet error %lu\n", what, error);
  else
    SendDebugString(L"DownloadFile : %s: WinINet error %lu (%s)\n", what, error, message.c_str());
}

bool WriteAll(HANDLE file, const char* data, DWORD size) {
  DWORD written = 0;
  return size == 0 || (WriteFile(file, data, size, &written, nullptr) && written == size);
}

void SetTimeouts(HINTERNET handle, DWORD milliseconds) {
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
    InternetSetOptionW(handle, option, &milliseconds, sizeof milliseconds);
}

}  // namespace

void SetDownloadStallTimeout(DWORD milliseconds) noexcept { g_stallMs = milliseconds; }

// What the last answer of a request said.
struct CHTTPDownload::Answer {
  int64_t status = 0;
  int64_t length = -1;  // Content-Length; -1 when the server announced none
  ContentRange range;   // Content-Range of a 206 or 416 answer
  std::string etag;
  std::string lastModified;
};

// The body being received and what the local file held before it.
struct CHTTPDownload::Body {
  int64_t already = 0;    // bytes kept from an earlier download, before the body's first
  int64_t received = 0;   // bytes of this body
  int64_t total = 0;      // the whole file's length; 0 when the server announced none
  bool announced = true;  // the server announced a length (0 included)
};

namespace {

enum Outcome : LONG { kEnded, kOverrun, kWriteFailed, kReadFailed, kAborted, kUnverified };

struct WorkerStart {
  std::shared_ptr<CHTTPDownload> self;
  HMODULE module = nullptr;  // the module the worker runs in, kept loaded until it ends
};

}  // namespace

CHTTPDownload::CHTTPDownload(const UrlParts& address, const std::wstring& file, HWND dialogOwner)
    : m_address(address),
      m_sShown(ShownAddress(address)),
      m_sFileToDownloadInto(file),
      m_resume(file),
      m_hwndDialogOwner(dialogOwner),
      m_dwStallMs(g_stallMs.load()) {}

std::shared_ptr<CHTTPDownload> CHTTPDownload::Start(const UrlParts& address, const std::wstring& file,
                                                    HWND dialogOwner) {
  std::shared_ptr<CHTTPDownload> self(new CHTTPDownload(address, file, dialogOwner));
  SendDebugString(L"%s, %s, %d", address.server.c_str(), address.object.c_str(), static_cast<int>(address.port));
  // Taken here, on the caller's thread: it reads the library's catalogue entries.
  self->m_expectedPackage = ExpectedPackage(address.object);
  if (!self->OpenFile()) {
    self->m_nError = KELVO_DL_FILE_OPEN_FAILED;
    return self;
  }
  self->PlanResume();

  auto start = std::make_unique<WorkerStart>();
  start->self = self;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&_DownloadThread),
                     &start->module);
  DWORD id = 0;
  self->m_pThread.reset(CreateThread(nullptr, 0, _DownloadThread, start.get(), CREATE_SUSPENDED, &id));
  if (!self->m_pThread) {
    if (start->module) FreeLibrary(start->module);
    self->m_FileToWrite.reset();
    self->RemoveIfCreatedEmpty();
    self->m_nError = KELVO_DL_NO_THREAD;
    return self;
  }
  start.release();  // the worker's from here
  self->m_nError = KELVO_DL_STARTED;
  ResumeThread(self->m_pThread.get());
  return self;
}

CHTTPDownload::~CHTTPDownload() { ReleaseTransfer(); }

bool CHTTPDownload::OpenFile() {
  if (m_sFileToDownloadInto.empty()) return false;
  // Read access too: a finished package is checked through this handle before it is closed.
  // The path may come from a catalogue entry's "path": a device name is no file to fill.
  m_FileToWrite =
      OpenDiskFile(m_sFileToDownloadInto, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, L"DownloadFile");
  m_blCreatedFile = m_FileToWrite && ::GetLastError() != ERROR_ALREADY_EXISTS;
  LARGE_INTEGER length = {};
  if (!m_FileToWrite || !GetFileSizeEx(m_FileToWrite.get(), &length)) {
    m_FileToWrite.reset();
    return false;
  }
  m_llFileLength = length.QuadPart;
  return true;
}

// Bytes that an earlier download of the same address left, with the validator the server gave
// for them, are continued; any other content of the local file is replaced by the whole file.
void CHTTPDownload::PlanResume() {
  if (m_llFileLength == 0) {
    m_resume.Remove();
    return;
  }
  const std::optional<ResumeRecord> record = m_resume.Read();
  if (!record) {
    SendDebugString(L"DownloadFile : %lld bytes present without a record of their source; downloading from the start\n",
                    static_cast<long long>(m_llFileLength));
    return;
  }
  if (record->address != AddressHash(View(m_sShown)) || m_llFileLength > record->length ||
      IfRangeValidator(*record).empty()) {
    SendDebugString(
        L"DownloadFile : the %lld bytes present are not a part of this address; downloading from the start\n",
        static_cast<long long>(m_llFileLength));
    return;
  }
  m_validator = IfRangeValidator(*record);
  m_llRecordedLength = record->length;
  m_nProgress = DownloadPercent(m_llFileLength, m_llRecordedLength);  // progress covers the whole file
  SendDebugString(L"DownloadFile : %lld of %lld bytes present from an earlier download; asking for the rest\n",
                  static_cast<long long>(m_llFileLength), static_cast<long long>(record->length));
}

void CHTTPDownload::Abort() noexcept {
  m_nAbort = 1;
  if (HINTERNET request = m_hHttpFile.exchange(nullptr)) InternetCloseHandle(request);
}

DWORD WINAPI CHTTPDownload::_DownloadThread(LPVOID start) {
  HMODULE module = nullptr;
  {
    std::unique_ptr<WorkerStart> owned(static_cast<WorkerStart*>(start));
    module = owned->module;
    owned->self->DownloadThread();
  }  // the worker's share of the object goes before the module may be released
  if (module) FreeLibraryAndExitThread(module, 0);
  return 0;
}

void CHTTPDownload::DownloadThread() {
  LONG code = KELVO_DL_NO_THREAD;
  try {
    code = Transfer();
  } catch (...) {
    SendDebugString(L"DownloadFile : the download stopped on an internal error (out of memory)\n");
  }
  // Everything is closed before the code is published: the owner may use the file at once.
  ReleaseTransfer();
  if (code < 0) RemoveIfCreatedEmpty();
  m_nError = code;
}

void CHTTPDownload::ReleaseTransfer() noexcept {
  if (HINTERNET request = m_hHttpFile.exchange(nullptr)) InternetCloseHandle(request);
  m_hHttpConnection.reset();
  m_hInternetSession.reset();
  m_FileToWrite.reset();
}

// A refused request leaves no file behind that this call created and never wrote into.
void CHTTPDownload::RemoveIfCreatedEmpty() noexcept {
  if (!m_blCreatedFile) return;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(m_sFileToDownloadInto.c_str(), GetFileExInfoStandard, &data)) return;
  if (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0) return;
  DeleteFileW(m_sFileToDownloadInto.c_str());
  m_resume.Remove();
}

LONG CHTTPDownload::Transfer() {
  // A package whose catalogue entry cannot be verified is not fetched at all.
  if (m_expectedPackage.kind == PackageExpectation::Kind::kRefused) {
    PackageFileAccepted(m_expectedPackage, m_FileToWrite.get());  // says why it cannot be verified
    return Judge(Body(), kUnverified);
  }
  if (LONG failure = OpenSession()) return failure;
  bool withRange = !m_validator.empty();
  for (;;) {
    Answer answer;
    if (LONG failure = Request(withRange, answer)) return failure;
    if (answer.status == HTTP_STATUS_OK) return ReceiveBody(answer);
    if (withRange && answer.status == HTTP_STATUS_PARTIAL_CONTENT && answer.range.first == m_llFileLength &&
        answer.range.total == m_llRecordedLength && answer.range.last == answer.range.total - 1)
      return ReceiveBody(answer);
    if (withRange && answer.status == 416 && answer.range.first < 0 && answer.range.total == m_llFileLength) {
      SendDebugString(L"DownloadFile : the file is already complete\n");
      Body whole;
      whole.already = m_llFileLength;
      whole.total = m_llFileLength;
      return Judge(whole, kEnded);
    }
    if (withRange && (answer.status == HTTP_STATUS_PARTIAL_CONTENT || answer.status == 416)) {
      SendDebugString(
          L"DownloadFile : the server's range answer (%d) does not continue the file; downloading from "
          L"the start\n",
          static_cast<int>(answer.status));
      withRange = false;
      continue;
    }
    if (Aborted()) return KELVO_DL_ABORTED_OR_INCOMPLETE;
    std::wstring retryAfter;
    HINTERNET request = m_hHttpFile.load();
    if (request && QueryText(request, HTTP_QUERY_RETRY_AFTER, retryAfter) && !retryAfter.empty())
      SendDebugString(L"DownloadFile : the server refused the request: HTTP status %d (Retry-After: %s)\n",
                      static_cast<int>(answer.status), retryAfter.c_str());
    else
      SendDebugString(L"DownloadFile : the server refused the request: HTTP status %d\n",
                      static_cast<int>(answer.status));
    DiscardBody(kRefusedBodyLimit);
    return KELVO_DL_BAD_STATUS;
  }
}

LONG CHTTPDownload::OpenSession() {
  m_hInternetSession.reset(InternetOpenW(L"SIMPLO UPDATE", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!m_hInternetSession) return KELVO_DL_NO_SESSION;
  if (Aborted()) return KELVO_DL_ABORTED_OR_INCOMPLETE;
  SetTimeouts(m_hInternetSession.get(), m_dwStallMs);
  if (InternetSetStatusCallbackW(m_hInternetSession.get(), _OnStatusCallBack) == INTERNET_INVALID_STATUS_CALLBACK)
    return KELVO_DL_NO_CALLBACK;
  if (Aborted()) return KELVO_DL_ABORTED_OR_INCOMPLETE;
  return 0;
}

// Sends the request and follows its redirects: at most 10 hops, each Location resolved against
// the address it came from and asked for over TLS like the first.
LONG CHTTPDownload::Request(bool withRange, Answer& answer) {
  UrlParts address = m_address;
  for (int hop = 0;; ++hop) {
    if (Aborted()) return KELVO_DL_ABORTED_OR_INCOMPLETE;
    answer = Answer();
    if (LONG failure = SendOne(address, withRange, answer)) return failure;
    if (!IsRedirectStatus(answer.status)) return 0;
    const int status = static_cast<int>(answer.status);
    std::wstring location;
    UrlParts next;
    HINTERNET request = m_hHttpFile.load();
    if (!request) return KELVO_DL_ABORTED_OR_INCOMPLETE;
    if (!QueryText(request, HTTP_QUERY_LOCATION, location) || !ResolveLocation(address, location, next)) {
      SendDebugString(L"DownloadFile : a redirect (%d) without a usable Location; the download is refused\n", status);
      return KELVO_DL_BAD_STATUS;
    }
    if (hop == kMaxRedirects) {
      SendDebugString(L"DownloadFile : more than %d redirects; the download is refused\n", kMaxRedirects);
      return KELVO_DL_BAD_STATUS;
    }
    SendDebugString(L"DownloadFile : redirected (%d) to %s\n", status, ShownAddress(next).c_str());
    DiscardBody(kRefusedBodyLimit);
    address = std::move(next);
  }
}

// One request to `address`, with the credentials dialog of a 401 or 407 answer; its status
// and the headers the body is judged by go to `answer`.
LONG CHTTPDownload::SendOne(const UrlParts& address, bool withRange, Answer& answer) {
  CloseRequest();
  const DWORD_PTR context = reinterpret_cast<DWORD_PTR>(this);
  m_hHttpConnection.reset(InternetConnectW(m_hInternetSession.get(), address.server.c_str(), address.port, nullptr,
                                           nullptr, INTERNET_SERVICE_HTTP, 0, context));
  if (!m_hHttpConnection) return KELVO_DL_NO_CONNECTION;
  if (Aborted()) return KELVO_DL_ABORTED_OR_INCOMPLETE;
  HINTERNET opened = HttpOpenRequestW(m_hHttpConnection.get(), L"GET", address.object.c_str(), L"HTTP/1.0", nullptr,
                                      nullptr, kRequestFlags, context);
  if (!opened) {
    ReportWinInetError(L"the request cannot be opened", ::GetLastError());
    return KELVO_DL_REQUEST_FAILED;
  }
  m_hHttpFile = opened;
  SetTimeouts(opened, m_dwStallMs);
  if (withRange) {
    const std::wstring headers = L"Range: bytes=" + std::to_wstring(m_llFileLength) + L"-\r\nIf-Range: " +
                                 std::wstring(m_validator.begin(), m_validator.end()) + L"\r\n";
    HttpAddRequestHeadersW(opened, headers.c_str(), static_cast<DWORD>(headers.size()),
                           HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
  }
  if (Aborted()) return KELVO_DL_ABORTED_OR_INCOMPLETE;

  // Every call loads the request anew: once Abort has taken it out, it is not used again.
  for (;;) {
    HINTERNET request = m_hHttpFile.load();
    if (!request) return KELVO_DL_ABORTED_OR_INCOMPLETE;
    if (!HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
      const DWORD error = ::GetLastError();
      if (Aborted()) return KELVO_DL_ABORTED_OR_INCOMPLETE;  // a failure an abort caused is the abort
      ReportWinInetError(L"the request failed", error);
      return KELVO_DL_REQUEST_FAILED;
    }
    request = m_hHttpFile.load();
    if (!request || !QueryNumber(request, HTTP_QUERY_STATUS_CODE, answer.status))
      return Aborted() ? KELVO_DL_ABORTED_OR_INCOMPLETE : KELVO_DL_BAD_STATUS;
    if (answer.status != HTTP_STATUS_DENIED && answer.status != HTTP_STATUS_PROXY_AUTH_REQ) break;
    DiscardBody(kRefusedBodyLimit);
    request = m_hHttpFile.load();
    if (!request || Aborted()) return KELVO_DL_ABORTED_OR_INCOMPLETE;
    const HWND owner = m_hwndDialogOwner ? m_hwndDialogOwner : GetDesktopWindow();
    const DWORD choice =
        InternetErrorDlg(owner, request, ERROR_INTERNET_INCORRECT_PASSWORD, kCredentialsDialogFlags, nullptr);
    // Without a retry the answer is still a refusal, and its body is not the file.
    if (choice != ERROR_INTERNET_FORCE_RETRY) {
      SendDebugString(L"DownloadFile : the server refused the request: HTTP status %d (credentials wanted)\n",
                      static_cast<int>(answer.status));
      return KELVO_DL_BAD_STATUS;
    }
  }
  HINTERNET request = m_hHttpFile.load();
  if (!request) return KELVO_DL_ABORTED_OR_INCOMPLETE;
  int64_t length = 0;
  if (QueryNumber(request, HTTP_QUERY_CONTENT_LENGTH, length)) answer.length = length;
  std::wstring range;
  if (QueryText(request, HTTP_QUERY_CONTENT_RANGE, range) && !ParseContentRange(View(range), answer.range))
    answer.range = ContentRange();
  answer.etag = KeptHeader(request, HTTP_QUERY_ETAG);
  answer.lastModified = KeptHeader(request, HTTP_QUERY_LAST_MODIFIED);
  return 0;
}

void CHTTPDownload::CloseRequest() noexcept {
  if (HINTERNET request = m_hHttpFile.exchange(nullptr)) InternetCloseHandle(request);
}

// The body of an answer that is not the file, read and thrown away up to `limit` bytes. Closing
// the request afterwards drops the connection when more was left.
void CHTTPDownload::DiscardBody(DWORD limit) {
  std::vector<char> buffer(4096);
  DWORD taken = 0;
  while (taken < limit && !Aborted()) {
    HINTERNET request = m_hHttpFile.load();
    DWORD available = 0;
    if (!request || !InternetQueryDataAvailable(request, &available, 0, 0) || available == 0) break;
    DWORD got = 0;
    const DWORD want = std::min<DWORD>({available, static_cast<DWORD>(buffer.size()), limit - taken});
    if (!InternetReadFile(request, buffer.data(), want, &got) || got == 0) break;
    taken += got;
  }
}

LONG CHTTPDownload::ReceiveBody(const Answer& answer) {
  m_nError = KELVO_DL_ACCEPTED;
  Body body;
  if (answer.status == HTTP_STATUS_PARTIAL_CONTENT) {
    body.already = m_llFileLength;
    body.total = answer.range.total;
    SendDebugString(L"DownloadFile : continuing at byte %lld of %lld\n", static_cast<long long>(body.already),
                    static_cast<long long>(body.total));
  } else {
    body.total = answer.length > 0 ? answer.length : 0;
    body.announced = answer.length >= 0;
  }
  if (!PrepareFile(answer, body)) return Judge(body, kWriteFailed);
  m_nError = KELVO_DL_RECEIVING;
  m_nProgress = DownloadPercent(body.already, body.total);
  return Judge(body, ReadBody(body));
}

// Places the file for the body: a 206 answer appends; a 200 answer is the whole file, so what
// the file held goes, and the record of the new body is written before its first byte, so an
// interrupted transfer can be continued.
bool CHTTPDownload::PrepareFile(const Answer& answer, Body& body) {
  HANDLE file = m_FileToWrite.get();
  if (answer.status == HTTP_STATUS_PARTIAL_CONTENT) return SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_END);
  if (m_llFileLength > 0 && !m_validator.empty())
    SendDebugString(L"DownloadFile : the server sent the whole file; the %lld bytes present are replaced\n",
                    static_cast<long long>(m_llFileLength));
  // The old content goes first, then the new record: never a record beside bytes it does not describe.
  if (!SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return false;
  ResumeRecord record;
  record.address = AddressHash(View(m_sShown));
  record.length = body.total;
  record.etag = answer.etag;
  record.lastModified = answer.lastModified;
  if (record.length > 0 && !IfRangeValidator(record).empty())
    m_resume.Write(record);
  else
    m_resume.Remove();
  return true;
}

// Reads the body into the local file in blocks of 64 KiB. The worker asks how much has arrived
// before each read, so no read waits for more than the server has sent: an abort is noticed
// between two reads, and a server that sends nothing for the stall timeout fails the read.
LONG CHTTPDownload::ReadBody(Body& body) {
  std::vector<char> block(kBlock);
  DWORD filled = 0;
  HANDLE file = m_FileToWrite.get();
  // The bytes in the block go to the file before the body is judged, so the file holds every
  // byte received.
  auto settle = [&](LONG outcome) -> LONG { return WriteAll(file, block.data(), filled) ? outcome : kWriteFailed; };
  for (;;) {
    HINTERNET request = m_hHttpFile.load();
    if (!request || Aborted()) return settle(kAborted);
    DWORD available = 0;
    DWORD got = 0;
    const DWORD asked = GetTickCount();
    bool ok = InternetQueryDataAvailable(request, &available, 0, 0) != FALSE;
    if (ok && available > 0)
      ok = InternetReadFile(request, block.data() + filled, std::min(available, kBlock - filled), &got) != FALSE;
    if (!ok) {
      const DWORD error = ::GetLastError();
      if (Aborted()) return settle(kAborted);
      if (GetTickCount() - asked + 1000 >= m_dwStallMs)
        SendDebugString(L"DownloadFile : no data from the server for %lu seconds; the part is kept\n",
                        static_cast<unsigned long>(m_dwStallMs / 1000));
      else
        ReportWinInetError(L"reading the body failed", error);
      return settle(kReadFailed);
    }
    if (got == 0) return settle(kEnded);
    body.received += got;
    if (BodyOverrun(body.already + body.received, body.total)) return kOverrun;
    filled += got;
    if (filled == kBlock) {
      if (!WriteAll(file, block.data(), filled)) return kWriteFailed;
      filled = 0;
    }
    m_nProgress = DownloadPercent(body.already + body.received, body.total);
  }
}

// The final judgement of a body, and the one place where a finished download is judged: the
// file is complete when the bytes kept from before and those received now make the whole
// length the server announced. Only then is the record beside it removed and 5 reported. A
// transfer that ended early keeps its part, and its record, for the next call.
LONG CHTTPDownload::Judge(const Body& body, LONG outcome) {
  const long long present = body.already + body.received;
  const long long total = body.total;
  if (outcome == kEnded && Aborted()) outcome = kAborted;
  // A complete file is held against its catalogue entry while it is still open with other
  // writers shut out, so what is judged is exactly what was written.
  if (outcome == kEnded && present == total && !PackageFileAccepted(m_expectedPackage, m_FileToWrite.get()))
    outcome = kUnverified;
  m_FileToWrite.reset();
  switch (outcome) {
    case kUnverified:
      DeleteFileW(m_sFileToDownloadInto.c_str());
      m_resume.Remove();
      m_blRefusedPackage = true;
      return KELVO_DL_ABORTED_OR_INCOMPLETE;
    case kOverrun:
    case kWriteFailed:
      DeleteFileW(m_sFileToDownloadInto.c_str());
      m_resume.Remove();
      if (outcome == kWriteFailed) {
        SendDebugString(L"DownloadFile : writing the local file failed; the file is deleted\n");
        return KELVO_DL_FILE_WRITE_FAILED;
      }
      if (!body.announced)
        SendDebugString(L"DownloadFile : the server did not announce the file's length; the file is deleted\n");
      else
        SendDebugString(L"DownloadFile : the body is longer than the %lld bytes announced; the file is deleted\n",
                        total);
      return KELVO_DL_ABORTED_OR_INCOMPLETE;
    case kAborted:
      SendDebugString(L"DownloadFile : aborted with %lld of %lld bytes present; the part is kept\n", present, total);
      return KELVO_DL_ABORTED_OR_INCOMPLETE;
    case kReadFailed:
      SendDebugString(L"DownloadFile : %lld of %lld bytes present\n", present, total);
      return KELVO_DL_READ_FAILED;
    default:
      break;
  }
  if (present != total) {
    SendDebugString(
        L"DownloadFile : the server closed the connection with %lld of %lld bytes present; the part is "
        L"kept for the next call\n",
        present, total);
    return KELVO_DL_ABORTED_OR_INCOMPLETE;
  }
  m_resume.Remove();
  m_nProgress = 100;
  return KELVO_DL_COMPLETED;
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
