#include "records/container.h"

#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "frame/crypt_handle.h"
#include "frame/debug_output.h"
#include "frame/input_limits.h"
#include "frame/file_identity.h"
#include "frame/win_handle.h"
#include "frame/xml_document.h"
#include "records/block_runs.h"
#include "records/file_bytes.h"

namespace kelvo {
namespace {

constexpr DWORD kBlockLen = kCipherBlock;

// The cipher of one operation. Members are declared so that they are released key first,
// then hash, then context.
struct Rc4Key {
  UniqueCryptContext context;
  UniqueCryptHash hash;
  UniqueCryptKey key;
};

// Acquires the named container (creating it on first use), hashes the password with MD5 and
// derives the 128-bit RC4 key. False on any failure; what was acquired is released by `out`.
bool DeriveKey(const char* container, const char* password, Rc4Key& out) {
  if (!CryptAcquireContextA(out.context.receive(), container, nullptr, PROV_RSA_FULL, 0)) {
    if (GetLastError() != static_cast<DWORD>(NTE_BAD_KEYSET)) return false;
    if (!CryptAcquireContextA(out.context.receive(), container, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET)) return false;
  }
  if (!CryptCreateHash(out.context.get(), CALG_MD5, 0, 0, out.hash.receive())) return false;
  const DWORD length = static_cast<DWORD>(std::strlen(password));
  if (!CryptHashData(out.hash.get(), reinterpret_cast<const BYTE*>(password), length, 0)) return false;
  if (!CryptDeriveKey(out.context.get(), CALG_RC4, out.hash.get(), 0x00800000, out.key.receive())) return false;
  out.hash.reset();  // not needed once the key exists
  return true;
}

// Fills `buffer` with up to `size` bytes of `file`; false on a read error, with `*count` the
// bytes read before it. Fewer bytes without an error: the file ended.
bool ReadUpTo(HANDLE file, unsigned char* buffer, size_t size, size_t* count) {
  *count = 0;
  while (*count < size) {
    DWORD got = 0;
    if (!ReadFile(file, buffer + *count, static_cast<DWORD>(size - *count), &got, nullptr)) return false;
    if (got == 0) break;
    *count += got;
  }
  return true;
}

auto RunsOf(HANDLE file) {
  return [file](unsigned char* buffer, size_t size, size_t* count) { return ReadUpTo(file, buffer, size, count); };
}

enum class Direction { kEncrypt, kDecrypt };

// The cipher of one block as block_runs.h hands it over.
auto BlockCipher(HCRYPTKEY key, Direction direction) {
  return [key, direction](BYTE* block, size_t count, bool final_block) {
    DWORD length = static_cast<DWORD>(count);  // at most kCipherBlock
    // RC4 keeps the length; a run has room for no other outcome.
    if (direction == Direction::kEncrypt)
      return CryptEncrypt(key, 0, final_block, 0, block, &length, kBlockLen) != 0 && length == count;
    return CryptDecrypt(key, 0, final_block, 0, block, &length) != 0 && length == count;
  };
}

std::unique_ptr<BYTE[]> AllocateRun() { return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[kRunBytes]); }

const wchar_t* OperationName(Direction direction) {
  return direction == Direction::kEncrypt ? L"EncryptFileW" : L"DecryptFileW";
}

UniqueFile OpenSource(const wchar_t* source, const wchar_t* what) {
  // Others may read the source meanwhile, as with the runtime's own file functions.
  return OpenDiskFile(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, what);
}

// Ciphers all of `in` into `out`; 1 when every byte was written.
int Stream(Direction direction, const char* container, const char* password, HANDLE in, HANDLE out) {
  Rc4Key cipher;
  if (!DeriveKey(container, password, cipher)) return 0;
  std::unique_ptr<BYTE[]> run = AllocateRun();
  if (!run) return 0;
  const auto cipher_block = BlockCipher(cipher.key.get(), direction);
  for (;;) {
    size_t ready = 0;
    const RunEnd end = ReadRunWith(RunsOf(in), run.get(), cipher_block, &ready);
    // What was ciphered before a failure is written all the same: the destination then
    // holds every block before the failing one.
    if (ready && !WriteAll(out, run.get(), ready)) return 0;
    if (end == RunEnd::kFailed) return 0;
    if (end == RunEnd::kLast) return 1;
  }
}

int TransformFile(Direction direction, const char* container, const char* password, const wchar_t* source,
                  const wchar_t* destination, ContainerWrite mode) {
  if (!source || !destination) return 0;
  const wchar_t* what = OperationName(direction);
  UniqueFile in = OpenSource(source, what);
  if (!in) return 0;
  const std::wstring target(destination);
  // The destination is cut before the source is read: one file as both goes through a work file.
  const bool replace = mode == ContainerWrite::kReplace || IsSameFile(in.get(), target);
  const std::wstring written = replace ? WorkFileBeside(target) : target;
  UniqueFile out = OpenDiskFile(written, GENERIC_WRITE, 0, CREATE_ALWAYS, what);
  if (!out) return 0;
  int done = Stream(direction, container, password, in.get(), out.get());
  if (!replace) return done;
  if (done && !FlushFileBuffers(out.get())) done = 0;
  out.reset();
  in.reset();
  if (!done) {
    DeleteFileW(written.c_str());
    return 0;
  }
  return ReplaceWithWorkFile(written, target) ? 1 : 0;
}

// A file name in the ANSI code page as the wide name it stands for; empty when it is no text
// of that code page.
std::wstring WideFromAnsi(const char* name) {
  if (!name || !*name) return std::wstring();
  const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
  if (units <= 1) return std::wstring();
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, &wide[0], units);
  wide.resize(static_cast<size_t>(units - 1));
  return wide;
}

// Opens a source to be read into memory and measures it; a source larger than `limit` bytes
// is refused unread, with a debug line naming `what`.
UniqueFile OpenWithin(const wchar_t* source, uint64_t limit, uint64_t& size, const wchar_t* what) {
  if (!source) return UniqueFile();
  UniqueFile in = OpenSource(source, what);
  if (!in || !FileSize(in.get(), size)) return UniqueFile();
  if (size > limit) {
    SendDebugString(
        L"%s: %s holds %I64u bytes, more than the %I64u bytes the library reads into memory; it is left "
        L"unread\r\n",
        what, source, size, limit);
    return UniqueFile();
  }
  return in;
}

// Deciphers `in` run by run and hands `take(bytes, count)` the plaintext behind its first two
// bytes (the byte-order mark, dropped unexamined), up to the first failure.
template <class Take>
void DecipherRuns(const char* container, const char* password, HANDLE in, Take&& take) {
  Rc4Key cipher;
  std::unique_ptr<BYTE[]> run = DeriveKey(container, password, cipher) ? AllocateRun() : nullptr;
  if (!run) return;
  const auto cipher_block = BlockCipher(cipher.key.get(), Direction::kDecrypt);
  size_t skip = 2;
  for (;;) {
    size_t ready = 0;
    const RunEnd end = ReadRunWith(RunsOf(in), run.get(), cipher_block, &ready);
    const size_t shift = skip < ready ? skip : ready;
    skip -= shift;
    if (ready > shift) take(run.get() + shift, ready - shift);
    if (end != RunEnd::kMore) return;
  }
}

// The library-wide result of DecryptFileToBuffer and DecryptIde.
PlainText g_decryptedText;

}  // namespace

int EncryptFileW(const char* lpszContainerName, const char* lpszPassword, const wchar_t* lpszSource,
                 const wchar_t* lpszDestination, ContainerWrite mode) {
  return TransformFile(Direction::kEncrypt, lpszContainerName, lpszPassword, lpszSource, lpszDestination, mode);
}

int DecryptFileW(const char* lpszContainerName, const char* lpszPassword, const wchar_t* lpszSource,
                 const wchar_t* lpszDestination, ContainerWrite mode) {
  return TransformFile(Direction::kDecrypt, lpszContainerName, lpszPassword, lpszSource, lpszDestination, mode);
}

int EncryptFileW(const char* lpszContainerName, const char* lpszPassword, const char* lpszSource,
                 const char* lpszDestination) {
  const std::wstring source = WideFromAnsi(lpszSource), destination = WideFromAnsi(lpszDestination);
  return EncryptFileW(lpszContainerName, lpszPassword, source.c_str(), destination.c_str());
}

int DecryptFileW(const char* lpszContainerName, const char* lpszPassword, const char* lpszSource,
                 const char* lpszDestination) {
  const std::wstring source = WideFromAnsi(lpszSource), destination = WideFromAnsi(lpszDestination);
  return DecryptFileW(lpszContainerName, lpszPassword, source.c_str(), destination.c_str());
}

PlainText DecipherText(const char* lpszContainerName, const char* lpszPassword, const wchar_t* lpszSource,
                       uint64_t limit, const wchar_t* what) {
  uint64_t size = 0;
  UniqueFile in = OpenWithin(lpszSource, limit, size, what);
  if (!in) return PlainText();
  // Room for the whole text behind the byte-order mark, and its terminator, in one block.
  const size_t capacity = size > 2 ? static_cast<size_t>(size - 2) / 2 : 0;
  std::unique_ptr<wchar_t[]> units(new (std::nothrow) wchar_t[capacity + 1]());
  if (!units) {
    SendDebugString(L"%s: no memory for the %I64u bytes of %s\r\n", what, size, lpszSource);
    return PlainText();
  }
  auto* collected = reinterpret_cast<unsigned char*>(units.get());
  const size_t room = capacity * sizeof(wchar_t);
  size_t filled = 0;
  DecipherRuns(lpszContainerName, lpszPassword, in.get(), [&](const unsigned char* bytes, size_t count) {
    // A file that grew while it was read adds nothing beyond the room it was measured for.
    const size_t keep = std::min(count, room - filled);
    std::memcpy(collected + filled, bytes, keep);
    filled += keep;
  });
  return PlainText(std::move(units), filled / sizeof(wchar_t));
}

void DecipherToPieces(const char* lpszContainerName, const char* lpszPassword, const wchar_t* lpszSource,
                      uint64_t limit, const wchar_t* what, XmlTextPieces& text) {
  uint64_t size = 0;
  UniqueFile in = OpenWithin(lpszSource, limit, size, what);
  if (!in) return;
  DecipherRuns(lpszContainerName, lpszPassword, in.get(),
               [&](const unsigned char* bytes, size_t count) { text.AppendUtf16LeBytes(bytes, count); });
}

const wchar_t* KeepDecryptedText(PlainText text) noexcept {
  g_decryptedText = std::move(text);
  return g_decryptedText.c_str();
}

void ReleaseDecryptedText() noexcept { g_decryptedText = PlainText(); }

const wchar_t* DecryptFileToBuffer(const char* lpszContainerName, const char* lpszPassword, const char* lpszSource) {
  ReleaseDecryptedText();  // the previous text goes before the next is made
  const std::wstring source = WideFromAnsi(lpszSource);
  return KeepDecryptedText(
      DecipherText(lpszContainerName, lpszPassword, source.c_str(), kMaxCatalogueBytes, L"DecryptFileToBuffer"));
}

}  // namespace kelvo
