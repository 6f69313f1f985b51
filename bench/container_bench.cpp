// Throughput of the encrypted file container: EncryptFileW and DecryptFileW on a 64 MiB file,
// next to CryptEncrypt on the same bytes in memory (the cipher alone), and their ratio. Two
// more lines explain the gap: the cipher in the container's 1000-byte calls, and the same
// file-to-file stream of 1000-byte blocks without any cipher (what the files alone cost).
#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/win_handle.h"
#include "records/container.h"

namespace {

constexpr size_t kFileBytes = 64u << 20;
constexpr DWORD kBlock = 1000;
constexpr size_t kStreamBuffer = 64 * 1024;  // as the container's streams use
constexpr int kRounds = 5;
const char* kContainer = "KelvoBenchContainer";
const char* kPassword = "kelvo-bench-password";

double Seconds() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double MiBPerSecond(double seconds) { return static_cast<double>(kFileBytes) / (1 << 20) / seconds; }

// One measured operation: its best time over the rounds, the figure least disturbed by the
// rest of the machine. Rounds run the operations in turn, so a busy moment hits them alike.
struct Measure {
  const char* what;
  bool (*run)();
  double best = 1e30;
  bool failed = false;
};

void RunRounds(Measure* measures, size_t count) {
  for (int round = 0; round < kRounds; ++round) {
    for (size_t i = 0; i < count; ++i) {
      const double start = Seconds();
      if (!measures[i].run()) measures[i].failed = true;
      const double took = Seconds() - start;
      if (took < measures[i].best) measures[i].best = took;
    }
  }
}

struct Cipher {
  HCRYPTPROV context = 0;
  HCRYPTHASH hash = 0;
  HCRYPTKEY key = 0;
  Cipher() = default;
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;
  ~Cipher() {
    if (key) CryptDestroyKey(key);
    if (hash) CryptDestroyHash(hash);
    if (context) CryptReleaseContext(context, 0);
  }
  // The container's key: MD5 of the password, 128-bit RC4.
  bool Derive() {
    if (!CryptAcquireContextA(&context, kContainer, nullptr, PROV_RSA_FULL, 0) &&
        !CryptAcquireContextA(&context, kContainer, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET))
      return false;
    return CryptCreateHash(context, CALG_MD5, 0, 0, &hash) &&
           CryptHashData(hash, reinterpret_cast<const BYTE*>(kPassword), static_cast<DWORD>(std::strlen(kPassword)),
                         0) &&
           CryptDeriveKey(context, CALG_RC4, hash, 0x00800000, &key);
  }
};

enum class Call { kEncrypt, kDecrypt };

// The cipher over the bytes in memory, in calls of `chunk` bytes.
bool CipherInMemory(std::vector<BYTE>& bytes, DWORD chunk, Call call) {
  Cipher cipher;
  if (!cipher.Derive()) return false;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    DWORD count = static_cast<DWORD>(bytes.size() - at < chunk ? bytes.size() - at : chunk);
    const BOOL final_block = at + count == bytes.size();
    const BOOL ok = call == Call::kEncrypt
                        ? CryptEncrypt(cipher.key, 0, final_block, 0, bytes.data() + at, &count, count)
                        : CryptDecrypt(cipher.key, 0, final_block, 0, bytes.data() + at, &count);
    if (!ok) return false;
  }
  return true;
}

// The container's file work without its cipher: 1000-byte blocks from one stream to another.
bool CopyInBlocks(const std::string& source, const std::string& destination) {
  kelvo::UniqueStdioFile in(std::fopen(source.c_str(), "rb"));
  kelvo::UniqueStdioFile out(std::fopen(destination.c_str(), "wb"));
  if (!in || !out) return false;
  std::setvbuf(in.get(), nullptr, _IOFBF, kStreamBuffer);
  std::setvbuf(out.get(), nullptr, _IOFBF, kStreamBuffer);
  BYTE block[kBlock];
  for (;;) {
    const size_t count = std::fread(block, 1, kBlock, in.get());
    if (std::ferror(in.get()) || (count && std::fwrite(block, 1, count, out.get()) != count)) return false;
    if (std::feof(in.get())) return std::fflush(out.get()) == 0;
  }
}

bool WriteFileBytes(const std::string& path, const std::vector<BYTE>& bytes) {
  kelvo::UniqueStdioFile file(std::fopen(path.c_str(), "wb"));
  return file && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

std::string TempPath(const char* name) {
  char folder[MAX_PATH] = {};
  const DWORD n = GetTempPathA(MAX_PATH, folder);
  return std::string(folder, n) + name;
}

void PrintLine(const char* what, double seconds, double raw_seconds) {
  std::printf("  %-44s %8.1f", what, MiBPerSecond(seconds));
  if (raw_seconds > 0) std::printf("   %5.1f%% of the raw cipher", 100.0 * raw_seconds / seconds);
  std::printf("\n");
}

std::vector<BYTE>& Bytes() {
  static std::vector<BYTE> bytes(kFileBytes);
  return bytes;
}
const std::string& PlainPath() {
  static const std::string path = TempPath("kelvo-bench.plain");
  return path;
}
const std::string& BoxPath() {
  static const std::string path = TempPath("kelvo-bench.box");
  return path;
}
const std::string& BackPath() {
  static const std::string path = TempPath("kelvo-bench.back");
  return path;
}

bool RawOneCall() { return CipherInMemory(Bytes(), static_cast<DWORD>(kFileBytes), Call::kEncrypt); }
bool RawEncryptBlocks() { return CipherInMemory(Bytes(), kBlock, Call::kEncrypt); }
bool RawDecryptBlocks() { return CipherInMemory(Bytes(), kBlock, Call::kDecrypt); }
bool EncryptFile() { return kelvo::EncryptFileW(kContainer, kPassword, PlainPath().c_str(), BoxPath().c_str()) == 1; }
bool DecryptFile() { return kelvo::DecryptFileW(kContainer, kPassword, BoxPath().c_str(), BackPath().c_str()) == 1; }
bool CopyPlainFile() { return CopyInBlocks(PlainPath(), BackPath()); }

}  // namespace

int main() {
  for (size_t i = 0; i < kFileBytes; ++i) Bytes()[i] = static_cast<BYTE>(i * 131 + (i >> 9));
  if (!WriteFileBytes(PlainPath(), Bytes())) {
    std::printf("cannot write %s\n", PlainPath().c_str());
    return 1;
  }
  Measure measures[] = {
      {"CryptEncrypt in memory, one call (raw)", RawOneCall},
      {"EncryptFileW, file to file", EncryptFile},
      {"DecryptFileW, file to file", DecryptFile},
      {"CryptEncrypt in memory, 1000-byte calls", RawEncryptBlocks},
      {"CryptDecrypt in memory, 1000-byte calls", RawDecryptBlocks},
      {"file to file in 1000-byte blocks, no cipher", CopyPlainFile},
  };
  RunRounds(measures, sizeof measures / sizeof measures[0]);
  DeleteFileA(PlainPath().c_str());
  DeleteFileA(BoxPath().c_str());
  DeleteFileA(BackPath().c_str());
  for (const Measure& m : measures) {
    if (m.failed) {
      std::printf("failed: %s\n", m.what);
      return 1;
    }
  }

  const double raw = measures[0].best;
  std::printf("container throughput, 64 MiB, best of %d rounds, MiB/s\n", kRounds);
  for (size_t i = 0; i < 3; ++i) PrintLine(measures[i].what, measures[i].best, i ? raw : 0);
  std::printf("  goal: the file operations reach at least 80%% of the raw cipher\n");
  std::printf("where the time goes\n");
  for (size_t i = 3; i < 6; ++i) PrintLine(measures[i].what, measures[i].best, 0);
  std::printf("  the most a file operation can reach while files and cipher take turns: %.1f%%\n",
              100.0 * raw / (raw + measures[5].best));
  return 0;
}
