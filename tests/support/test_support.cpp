/*
 * Gives the tests their Windows scaffolding: settings, folders, registry keys and files that are
 * cleaned up by destructors, a capture of debug output, file helpers, RC4 and MD5, and a call run
 * on a small stack. Settings, temporary folders and the library under test are all located beside
 * the test program through ProgramFolder. Debug captures share one handler and one list of lines
 * behind one lock. The catalogue writer and the test cipher derive the same key, the MD5 of the
 * test password, so either can undo the other's RC4.
 */
#include "test_support.h"
#include "KelvoLIB.h"

#include <shlwapi.h>
#include <winioctl.h>

#include <doctest/doctest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace kelvo_test {
namespace {

// Debug capture: one vectored handler for the life of the program, on while a capture lives.
CRITICAL_SECTION g_captureLock;
bool g_captureLockReady = false;
// Counts the captures alive. They share one list, so a nested capture also sees the lines printed
// before it began.
int g_captureDepth = 0;
std::vector<std::wstring>* g_captured = nullptr;

constexpr DWORD kDbgPrintWide = 0x4001000A;
constexpr DWORD kDbgPrint = 0x40010006;

// The ready flag is a plain bool, so the first capture has to be built before other threads build
// theirs.
void EnsureLock() {
  if (!g_captureLockReady) {
    InitializeCriticalSection(&g_captureLock);
    g_captureLockReady = true;
  }
}

// Runs on whichever thread printed. The text pointer is taken from parameter 1, so a record with
// fewer than two parameters is passed on, like any other exception code.
LONG CALLBACK OnDebugPrint(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  if ((r->ExceptionCode != kDbgPrintWide && r->ExceptionCode != kDbgPrint) || r->NumberParameters < 2)
    return EXCEPTION_CONTINUE_SEARCH;
  std::wstring line;
  if (r->ExceptionCode == kDbgPrintWide) {
    line = reinterpret_cast<const wchar_t*>(r->ExceptionInformation[1]);
  } else {
    const char* text = reinterpret_cast<const char*>(r->ExceptionInformation[1]);
    // The length -1 makes n count the terminator: "abc" gives n = 4, and the last resize trims the
    // line back to 3 characters.
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n > 0) {
      line.resize(static_cast<size_t>(n));
      MultiByteToWideChar(CP_ACP, 0, text, -1, &line[0], n);
      line.resize(static_cast<size_t>(n - 1));
    }
  }
  EnterCriticalSection(&g_captureLock);
  // A print that waited for the lock while the last capture ended finds null here and is dropped.
  if (g_captured) g_captured->push_back(line);
  LeaveCriticalSection(&g_captureLock);
  // Ends the search for further handlers and lets the printing code carry on.
  return EXCEPTION_CONTINUE_EXECUTION;
}

void* g_handler = nullptr;

std::wstring Win32Path(const std::wstring& folder, const wchar_t* name) { return folder + L"\\" + name; }

}  // namespace

namespace {

// Visits a folder before what it holds, depth first. Below C:\t, the file C:\t\a\b.txt comes after
// the folder a and has the relative path a\b.txt. A folder that cannot be listed gives no visits
// and no error.
void WalkBelow(const std::wstring& folder, const std::wstring& relative,
               const std::function<void(const TreeEntry&)>& visit) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    // Following these two entries would recurse into the same folder or climb out of it.
    if (name == L"." || name == L"..") continue;
    // The size arrives as two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
    TreeEntry entry{folder + L"\\" + name, relative.empty() ? name : relative + L"\\" + name,
                    (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                    (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow};
    visit(entry);
    if (entry.folder) WalkBelow(entry.path, entry.relative, visit);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

}  // namespace

void ForEachBelow(const std::wstring& folder, const std::function<void(const TreeEntry&)>& visit) {
  WalkBelow(folder, L"", visit);
}

// Collects the whole list before deleting, so that no folder changes while it is being enumerated.
// The walk puts parents first, so reading the list backwards empties each folder before its own
// removal.
void RemoveTree(const std::wstring& path) {
  std::vector<TreeEntry> entries;
  ForEachBelow(path, [&](const TreeEntry& entry) { entries.push_back(entry); });
  // What a folder holds goes before the folder.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->folder) {
      RemoveDirectoryW(it->path.c_str());
    } else {
      // DeleteFileW refuses a read-only file, so the attribute is cleared first.
      SetFileAttributesW(it->path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(it->path.c_str());
    }
  }
  // The walk does not report the starting folder itself, so it is removed here, last.
  RemoveDirectoryW(path.c_str());
}

namespace {

// Deletes the old file first, so no setting of an earlier test survives. An entry whose value is
// null is not written, which leaves its key absent rather than empty.
void WriteIni(std::initializer_list<DeploymentSettings::Value> values) {
  const std::wstring ini = Win32Path(ProgramFolder(), L"KelvoLIB.ini");
  DeleteFileW(ini.c_str());
  for (const auto& v : values)
    if (v.value) WritePrivateProfileStringW(L"Deployment", v.name, v.value, ini.c_str());
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, ini.c_str());  // flush the profile cache
}

}  // namespace

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L'\\'));
}

// The full path picks the copy beside the test program rather than one from the search order. The
// library's globals start anew only if nothing else in the process holds it; otherwise
// LoadLibraryW just raises the reference count.
FreshLibrary::FreshLibrary() {
  const std::wstring dll = Win32Path(ProgramFolder(), L"KelvoLIB.dll");
  module_ = LoadLibraryW(dll.c_str());
  REQUIRE_MESSAGE(module_ != nullptr, "KelvoLIB.dll does not load");
}

// Pointers obtained from Proc must not be called after this, as the library may be unloaded.
FreshLibrary::~FreshLibrary() {
  if (module_) FreeLibrary(module_);
}

FARPROC FreshLibrary::Proc(const char* name) const {
  FARPROC proc = GetProcAddress(module_, name);
  REQUIRE_MESSAGE(static_cast<bool>(proc), "missing export " << name);
  return proc;
}

DebugCapture::DebugCapture() {
  EnsureLock();
  EnterCriticalSection(&g_captureLock);
  if (g_captureDepth++ == 0) {
    g_captured = new std::vector<std::wstring>();
    // The 1 places the handler ahead of the vectored handlers registered so far.
    g_handler = AddVectoredExceptionHandler(1, OnDebugPrint);
  }
  LeaveCriticalSection(&g_captureLock);
}

// The last capture to go removes the handler and discards the lines, so a test has to read them
// while a capture lives.
DebugCapture::~DebugCapture() {
  EnterCriticalSection(&g_captureLock);
  if (--g_captureDepth == 0) {
    RemoveVectoredExceptionHandler(g_handler);
    g_handler = nullptr;
    delete g_captured;
    g_captured = nullptr;
  }
  LeaveCriticalSection(&g_captureLock);
}

// Returns a copy made under the lock, so the caller can go through it while other threads keep
// printing.
std::vector<std::wstring> DebugCapture::Lines() const {
  EnterCriticalSection(&g_captureLock);
  std::vector<std::wstring> lines = *g_captured;
  LeaveCriticalSection(&g_captureLock);
  return lines;
}

// Looks at one line at a time with case respected, so a fragment that spans two prints is not
// found.
bool DebugCapture::Contains(const std::wstring& fragment) const {
  for (const auto& line : Lines())
    if (line.find(fragment) != std::wstring::npos) return true;
  return false;
}

std::wstring DebugCapture::All() const {
  std::wstring all;
  for (const auto& line : Lines()) all += line + L"\n";
  return all;
}

DeploymentSettings::DeploymentSettings(std::initializer_list<Value> values) { WriteIni(values); }

DeploymentSettings::DeploymentSettings()
    : DeploymentSettings({{L"FilePassword", TestPassword()}, {L"KeyContainer", TestContainer()}}) {}

// Every instance uses the same KelvoLIB.ini and this deletes it without restoring earlier
// contents, so two instances should not overlap.
DeploymentSettings::~DeploymentSettings() {
  DeleteFileW(Win32Path(ProgramFolder(), L"KelvoLIB.ini").c_str());
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
}

// The process id and a counter keep names apart: the second folder of process 1234 is tmp-1234-2.
// Since Windows reuses process ids, a leftover of the same name is cleared before the folder is
// made.
TempFolder::TempFolder() {
  static unsigned counter = 0;
  wchar_t name[64];
  std::swprintf(name, 64, L"tmp-%lu-%u", GetCurrentProcessId(), ++counter);
  path_ = Win32Path(ProgramFolder(), name);
  RemoveTree(path_);
  CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() { RemoveTree(path_); }

// Deletes the key and everything below it on entry and again on exit, and does not create it.
// Nothing is restored, so the subkey must be one that belongs to the tests.
ScopedRegistryKey::ScopedRegistryKey(std::wstring subkey) : subkey_(std::move(subkey)) {
  SHDeleteKeyW(HKEY_LOCAL_MACHINE, subkey_.c_str());
}

ScopedRegistryKey::~ScopedRegistryKey() { SHDeleteKeyW(HKEY_LOCAL_MACHINE, subkey_.c_str()); }

// Only makes sure that the file is absent at both ends of the scope; the test or the code under
// test creates it.
ScopedProgramFile::ScopedProgramFile(const std::wstring& name) : path_(Win32Path(ProgramFolder(), name.c_str())) {
  DeleteFileW(path_.c_str());
}

ScopedProgramFile::~ScopedProgramFile() { DeleteFileW(path_.c_str()); }

// A file that cannot be opened gives the same empty result as an empty file; FileExists tells them
// apart. Only the low 32 bits of the size are used, so this is for files below 4 GB.
std::vector<uint8_t> ReadBytes(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  // Sharing for writing allows a file to be read while another program still has it open to write.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  const DWORD size = GetFileSize(file, nullptr);
  bytes.resize(size);
  DWORD read = 0;
  if (size) ReadFile(file, bytes.data(), size, &read, nullptr);
  // Keeps only the bytes that arrived, which is none when the read fails.
  bytes.resize(read);
  CloseHandle(file);
  return bytes;
}

bool WriteBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Empty input skips WriteFile and leaves written at 0, which equals the size, so creating an
  // empty file counts as success.
  const BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

// True for folders too.
bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Low byte first: "A" with the mark gives FF FE 41 00.
std::vector<uint8_t> Utf16Bytes(const std::wstring& text, bool bom) {
  std::vector<uint8_t> bytes;
  if (bom) bytes = {0xFF, 0xFE};
  for (wchar_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
  }
  return bytes;
}

// Replaces each UTF-16 unit outside ASCII by one question mark, so a surrogate pair becomes two.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

// The byte order mark is added before enciphering, so it is enciphered along with the text.
bool WriteCatalogueFile(const std::wstring& path, const std::wstring& xml, bool encipher) {
  const std::vector<uint8_t> plain = Utf16Bytes(xml, true);
  const std::string password = Narrow(DeploymentSettings::TestPassword());
  const std::vector<uint8_t> key = Md5(std::vector<uint8_t>(password.begin(), password.end()));
  return WriteBytes(path, encipher ? Rc4(key, plain) : plain);
}

// Takes the number after the 8 characters of "trusted=": trusted=8443 gives 8443. The result is 0
// when the file or the line is absent, and std::stoi throws if no number follows. The path passes
// through Narrow, so the folder must be plain ASCII.
int TestServerPort(const std::wstring& folder) {
  std::ifstream ports(Narrow(folder + L"\\server.ports"));
  for (std::string line; std::getline(ports, line);)
    if (line.rfind("trusted=", 0) == 0) return std::stoi(line.substr(8));
  return 0;
}

// The fragment has to lie within one log line; an absent log counts as not requested.
bool TestServerRequested(const std::wstring& folder, const std::string& fragment) {
  std::ifstream log(Narrow(folder + L"\\requests.log"));
  for (std::string line; std::getline(log, line);)
    if (line.find(fragment) != std::string::npos) return true;
  return false;
}

// Makes one line per record in the order delivered: status 1 and type 2 give
// 1|2|title|description. The array is on the process heap and is freed here, after its texts have
// been copied.
std::vector<std::wstring> HistoryLines(EnumerateLogListFn enumerateLogList) {
  CLogItem* records = nullptr;
  int count = 0;
  enumerateLogList(&records, &count);
  std::vector<std::wstring> lines;
  for (int i = 0; i < count; ++i)
    lines.push_back(std::to_wstring(records[i].bStatus) + L"|" + std::to_wstring(records[i].bType) + L"|" +
                    records[i].m_szTitle + L"|" + records[i].m_szDescription);
  if (records) HeapFree(GetProcessHeap(), 0, records);
  return lines;
}

void RemoveInstalledItemFiles(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"\\5517_VarnikCorp_*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    DeleteFileW((folder + L"\\" + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// XORs the data with a key stream, so the same call enciphers and deciphers. The state starts
// afresh on each call, so a message must be passed whole, and the key must not be empty because
// its size is a divisor.
std::vector<uint8_t> Rc4(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data) {
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    // A key shorter than 256 bytes repeats. With the single key byte 1, the first step gives j = 0
    // + 0 + 1 = 1 and swaps s[0] with s[1].
    j = (j + s[i] + key[static_cast<size_t>(i) % key.size()]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  std::vector<uint8_t> out(data.size());
  int i = 0, j = 0;
  for (size_t n = 0; n < data.size(); ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    out[n] = data[n] ^ s[(s[i] + s[j]) & 0xFF];
  }
  return out;
}

std::vector<uint8_t> Md5(const std::vector<uint8_t>& data) {
  static const uint32_t k[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const int r[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
  std::vector<uint8_t> msg = data;
  // Taken before padding, because the digest covers the length of the data alone.
  const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
  // Padding leaves 8 bytes of the last block for the length: 3 bytes of data grow to 56 and then
  // 64, while 56 bytes no longer fit and grow to 120 and then 128.
  msg.push_back(0x80);
  while (msg.size() % 64 != 56) msg.push_back(0);
  for (int i = 0; i < 8; ++i) msg.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for (size_t off = 0; off < msg.size(); off += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
      w[i] = static_cast<uint32_t>(msg[off + 4 * i]) | (static_cast<uint32_t>(msg[off + 4 * i + 1]) << 8) |
             (static_cast<uint32_t>(msg[off + 4 * i + 2]) << 16) | (static_cast<uint32_t>(msg[off + 4 * i + 3]) << 24);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      // Each group of 16 steps has its own mixing function and its own order g of the message
      // words: step 17 reads word (5 * 17 + 1) % 16 = 6, and step 49 reads word 7 * 49 % 16 = 7.
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      // The old d is kept because it becomes a only after d and c have been overwritten.
      const uint32_t t = d;
      d = c;
      c = b;
      const uint32_t x = a + f + k[i] + w[g];
      // Rotates x left. The amounts in r run from 4 to 23, so neither shift reaches 32, which
      // would be undefined.
      b = b + ((x << r[i]) | (x >> (32 - r[i])));
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
  }
  std::vector<uint8_t> digest;
  for (uint32_t v : h)
    for (int i = 0; i < 4; ++i) digest.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return digest;
}

// Also deciphers what WriteCatalogueFile enciphered; the result then begins with the byte order
// mark.
std::vector<uint8_t> TestCipher(const std::vector<uint8_t>& data) {
  const std::string password = Narrow(DeploymentSettings::TestPassword());
  return Rc4(Md5(std::vector<uint8_t>(password.begin(), password.end())), data);
}

bool MakeSparseFile(const std::wstring& path, uint64_t size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  // Where the file system knows sparse files by a flag; elsewhere an extended file is sparse.
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  // Moving the end of the file writes no data, so even a huge size needs no buffer. If this fails,
  // the file already created stays behind.
  const bool made = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  return made;
}

namespace {

// Packs the function and its argument into the single pointer that a thread receives.
struct StackCall {
  void (*call)(void*);
  void* context;
};

DWORD WINAPI RunStackCall(void* param) {
  const StackCall* c = static_cast<const StackCall*>(param);
  c->call(c->context);
  return 0;
}

}  // namespace

// Returns false when the thread cannot be created or does not finish in time. It is not stopped in
// the latter case, so the context must remain valid for as long as the call may still run.
bool RunOnFrontEndStack(void (*call)(void*), void* context, unsigned long timeoutMs) {
  static StackCall pending;  // outlives a call that does not return in time
  // There is one slot for all calls, so calls must not overlap.
  pending = {call, context};
  // The flag makes 1 MB the reserved size, the limit the stack can grow to; without it the number
  // would set only the initially committed part.
  HANDLE thread =
      CreateThread(nullptr, 1024 * 1024, RunStackCall, &pending, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return false;
  const bool returned = WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return returned;
}

}  // namespace kelvo_test
