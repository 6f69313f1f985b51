#include "records/container.h"

#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "frame/crypt_handle.h"
#include "frame/win_handle.h"
#include "records/block_runs.h"

namespace kelvo {
namespace {

constexpr DWORD kBlockLen = kCipherBlock;
constexpr size_t kInitialOutBuffer = 262144;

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

// The streams go unbuffered: the runs of block_runs.h are the buffer, so each run is one
// read or one write of the file with no copy through a stream buffer in between.
void ReadAndWriteInRuns(FILE* stream) { std::setvbuf(stream, nullptr, _IONBF, 0); }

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

int TransformFile(Direction direction, const char* container, const char* password, const char* source,
                  const char* destination) {
  UniqueStdioFile in(std::fopen(source, "rb"));
  if (!in) return 0;
  UniqueStdioFile out(std::fopen(destination, "wb"));
  if (!out) return 0;
  ReadAndWriteInRuns(in.get());
  ReadAndWriteInRuns(out.get());
  Rc4Key cipher;
  if (!DeriveKey(container, password, cipher)) return 0;
  std::unique_ptr<BYTE[]> run = AllocateRun();
  if (!run) return 0;
  const auto cipher_block = BlockCipher(cipher.key.get(), direction);
  for (;;) {
    size_t ready = 0;
    const RunEnd end = ReadRun(in.get(), run.get(), cipher_block, &ready);
    // What was ciphered before a failure is written all the same: the destination then
    // holds every block before the failing one.
    if (ready && std::fwrite(run.get(), 1, ready, out.get()) != ready) return 0;
    if (end == RunEnd::kFailed) return 0;
    if (end == RunEnd::kLast) break;
  }
  // An unbuffered stream has nothing left to write; this reports a pending error all the same.
  if (std::fflush(out.get()) != 0) return 0;
  return 1;
}

// The library-wide result of DecryptFileToBuffer: replaced by each call, never released.
wchar_t* g_decryptedText = nullptr;
wchar_t g_emptyText[1] = {L'\0'};

}  // namespace

int EncryptFileW(const char* lpszContainerName, const char* lpszPassword, const char* lpszSource,
                 const char* lpszDestination) {
  return TransformFile(Direction::kEncrypt, lpszContainerName, lpszPassword, lpszSource, lpszDestination);
}

int DecryptFileW(const char* lpszContainerName, const char* lpszPassword, const char* lpszSource,
                 const char* lpszDestination) {
  return TransformFile(Direction::kDecrypt, lpszContainerName, lpszPassword, lpszSource, lpszDestination);
}

namespace {

// Deciphers `source` and appends its plaintext behind the first two bytes to `collected`,
// stopping at the first failure with what was collected so far.
void CollectPlaintext(const char* container, const char* password, const char* source, std::vector<BYTE>& collected) {
  UniqueStdioFile in(std::fopen(source, "rb"));
  if (!in) return;
  ReadAndWriteInRuns(in.get());
  Rc4Key cipher;
  if (!DeriveKey(container, password, cipher)) return;
  std::unique_ptr<BYTE[]> run = AllocateRun();
  if (!run) return;
  const auto cipher_block = BlockCipher(cipher.key.get(), Direction::kDecrypt);
  try {
    collected.reserve(kInitialOutBuffer);
    bool first = true;
    for (;;) {
      size_t ready = 0;
      const RunEnd end = ReadRun(in.get(), run.get(), cipher_block, &ready);
      // The first two plaintext bytes are the byte-order mark: dropped unexamined.
      const size_t shift = first ? (ready < 2 ? ready : 2) : 0;
      first = false;
      collected.insert(collected.end(), run.get() + shift, run.get() + ready);
      if (end != RunEnd::kMore) return;
    }
  } catch (const std::bad_alloc&) {
    // Keep what was collected.
  }
}

}  // namespace

const wchar_t* DecryptFileToBuffer(const char* lpszContainerName, const char* lpszPassword, const char* lpszSource) {
  // The collection grows past the usual catalogue size, so a larger text comes back whole.
  // Block, file, key, hash and context are released inside, before the result is built.
  std::vector<BYTE> collected;
  CollectPlaintext(lpszContainerName, lpszPassword, lpszSource, collected);

  // An odd last byte cannot form a code unit; the text always ends with a zero unit.
  const size_t units = collected.size() / 2 + 1;
  auto* text = static_cast<wchar_t*>(std::calloc(units, sizeof(wchar_t)));
  std::free(g_decryptedText);
  g_decryptedText = text;
  if (!text) return g_emptyText;
  if (units > 1) std::memcpy(text, collected.data(), (units - 1) * sizeof(wchar_t));
  return text;
}

}  // namespace kelvo
