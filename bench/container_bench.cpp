// Throughput of the encrypted file container: EncryptFileW and DecryptFileW on a 64 MiB file,
// next to CryptEncrypt on the same bytes in memory (the cipher alone), and their ratio. The
// file operations run twice: into a destination that does not exist yet (deleted before the
// clock starts) and over an existing destination of the same size, which the truncation of
// "wb" must first free. More lines explain the gap: the cipher in the container's 1000-byte
// calls, and the container's reads and writes without any cipher (what the files alone cost).
#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_row.h"
#include "frame/win_handle.h"
#include "records/block_runs.h"
#include "records/container.h"

namespace {

constexpr size_t kFileBytes = 64u << 20;
constexpr DWORD kBlock = 1000;
constexpr int kRounds = 7;
constexpr double kGoalShare = 0.8;  // of the raw cipher's throughput
const char* kContainer = "KelvoBenchContainer";
const char* kPassword = "kelvo-bench-password";

double Seconds() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double MiBPerSecond(double seconds) { return static_cast<double>(kFileBytes) / (1 << 20) / seconds; }

// One measured operation and its times over the rounds. The best is the figure least disturbed
// by the rest of the machine, the median the usual one. Rounds run the operations in turn, so
// a busy moment hits them alike. `prepare` runs before each measured call, off the clock.
struct Measure {
  Measure(const char* what_, bool (*run_)(), void (*prepare_)() = nullptr)
      : what(what_), run(run_), prepare(prepare_) {}
  const char* what;
  bool (*run)();
  void (*prepare)();
  std::vector<double> times;
  bool failed = false;
  double Best() const { return times.front(); }
  double Median() const { return times[times.size() / 2]; }
};

void RunRounds(Measure* measures, size_t count) {
  for (int round = 0; round < kRounds; ++round) {
    for (size_t i = 0; i < count; ++i) {
      if (measures[i].prepare) measures[i].prepare();
      const double start = Seconds();
      if (!measures[i].run()) measures[i].failed = true;
      measures[i].times.push_back(Seconds() - start);
    }
  }
  for (size_t i = 0; i < count; ++i) std::sort(measures[i].times.begin(), measures[i].times.end());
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

// The container's file work without its cipher: the same unbuffered streams and runs.
bool CopyInRuns(const std::string& source, const std::string& destination) {
  kelvo::UniqueStdioFile in(std::fopen(source.c_str(), "rb"));
  kelvo::UniqueStdioFile out(std::fopen(destination.c_str(), "wb"));
  if (!in || !out) return false;
  std::setvbuf(in.get(), nullptr, _IONBF, 0);
  std::setvbuf(out.get(), nullptr, _IONBF, 0);
  std::vector<unsigned char> run(kelvo::kRunBytes);
  const auto no_cipher = [](unsigned char*, size_t, bool) { return true; };
  for (;;) {
    size_t ready = 0;
    const kelvo::RunEnd end = kelvo::ReadRun(in.get(), run.data(), no_cipher, &ready);
    if (end == kelvo::RunEnd::kFailed || std::fwrite(run.data(), 1, ready, out.get()) != ready) return false;
    if (end == kelvo::RunEnd::kLast) return std::fflush(out.get()) == 0;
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

void PrintLine(const Measure& m, const Measure* raw) {
  std::printf("  %-50s %7.1f %7.1f", m.what, MiBPerSecond(m.Best()), MiBPerSecond(m.Median()));
  if (!raw) std::printf("   best %.1f ms", m.Best() * 1000);
  if (raw) std::printf("   %5.1f%% %5.1f%%", 100.0 * raw->Best() / m.Best(), 100.0 * raw->Median() / m.Median());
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
bool CopyPlainFile() { return CopyInRuns(PlainPath(), BackPath()); }

// A deleted file's blocks may still be freed in the background for a while; the pause keeps
// that work out of the next measurement.
void Remove(const std::string& path) {
  DeleteFileA(path.c_str());
  Sleep(300);
}
void RemoveBox() { Remove(BoxPath()); }
void RemoveBack() { Remove(BackPath()); }

// What "wb" costs on an existing destination before a byte is written: freeing its blocks.
void WriteBack() { WriteFileBytes(BackPath(), Bytes()); }
bool TruncateBack() { return static_cast<bool>(kelvo::UniqueStdioFile(std::fopen(BackPath().c_str(), "wb"))); }

}  // namespace

int main() {
  for (size_t i = 0; i < kFileBytes; ++i) Bytes()[i] = static_cast<BYTE>(i * 131 + (i >> 9));
  if (!WriteFileBytes(PlainPath(), Bytes())) {
    std::printf("cannot write %s\n", PlainPath().c_str());
    return 1;
  }
  // Each file operation over an existing destination follows the one that wrote that
  // destination, so it finds a 64 MiB file to truncate.
  Measure measures[] = {
      {"CryptEncrypt in memory, one call (raw)", RawOneCall},
      {"EncryptFileW, new destination", EncryptFile, RemoveBox},
      {"EncryptFileW, over an existing destination", EncryptFile},
      {"DecryptFileW, new destination", DecryptFile, RemoveBack},
      {"DecryptFileW, over an existing destination", DecryptFile},
      {"CryptEncrypt in memory, 1000-byte calls", RawEncryptBlocks},
      {"CryptDecrypt in memory, 1000-byte calls", RawDecryptBlocks},
      {"file to file as the container does, no cipher", CopyPlainFile, RemoveBack},
      {"opening an existing 64 MiB file \"wb\" (truncation)", TruncateBack, WriteBack},
  };
  constexpr size_t kCount = sizeof measures / sizeof measures[0];
  RunRounds(measures, kCount);
  DeleteFileA(PlainPath().c_str());
  DeleteFileA(BoxPath().c_str());
  DeleteFileA(BackPath().c_str());
  for (const Measure& m : measures) {
    if (m.failed) {
      std::printf("failed: %s\n", m.what);
      return 1;
    }
  }

  const Measure& raw = measures[0];
  std::printf("container throughput, 64 MiB, %d rounds, MiB/s        best  median   share of the raw cipher\n",
              kRounds);
  PrintLine(raw, nullptr);
  for (size_t i = 1; i < 5; ++i) PrintLine(measures[i], &raw);
  std::printf("  goal: the file operations reach at least 80%% of the raw cipher\n");
  std::printf("where the time goes\n");
  for (size_t i = 5; i < kCount; ++i) PrintLine(measures[i], nullptr);
  std::printf("  the most a file operation can reach while files and cipher take turns: %.1f%% (best)\n",
              100.0 * raw.Best() / (raw.Best() + measures[kCount - 2].Best()));
  std::printf("  and over an existing destination, with its truncation: %.1f%% (best)\n",
              100.0 * raw.Best() / (raw.Best() + measures[kCount - 2].Best() + measures[kCount - 1].Best()));
  for (size_t i = 1; i < 5; ++i) {
    const std::string figure = std::string("container ") + measures[i].what + ", 64 MiB, median vs the raw cipher";
    kelvo_bench::Row(figure.c_str(), MiBPerSecond(measures[i].Median()), MiBPerSecond(raw.Median()), "MiB/s",
                     kelvo_bench::RatioAtLeast(kGoalShare));
  }
  return 0;
}
