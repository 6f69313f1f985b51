// What checking costs: SHA-256 of a 64 MiB package through CryptoAPI next to a bare read of
// the same file (what the check of a finished download adds), and the signature check of a
// 4 MiB catalogue under a 3072-bit key next to its bare hash (what a CatalogueKey adds to a
// parse). Best of three runs each; both are reported rows of the table, without goals.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_row.h"
#include "frame/module_paths.h"
#include "frame/win_handle.h"
#include "publisher_key.h"
#include "signing/base64.h"
#include "signing/catalogue_signature.h"
#include "signing/sha256_file.h"

namespace {

// Writes two scratch files beside the program, times a read and a hash of the larger, then signs
// the smaller with a fresh key and times its hash and its whole check. BestOfThree runs each
// lambda and gives back seconds, or -1 once a run fails; that negative value travels on to the
// last argument of the rows and to the exit code. The signature file has to exist before the check
// is timed, and the scratch files go only after the last measurement.
double Seconds() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Keeps the lowest time, since interference from the rest of the system can only lengthen a run:
// 0.9, 0.7 and 0.8 s give 0.7. The first run that returns false ends the measurement with -1,
// which no duration can be, so callers test the sign.
template <class Run>
double BestOfThree(Run run) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const double start = Seconds();
    if (!run()) return -1;
    best = std::min(best, Seconds() - start);
  }
  return best;
}

// Writes whole 1 MiB blocks until size is reached, so the length is exact only for multiples of 1
// MiB, such as the 64 and 4 blocks main asks for.
bool WriteFileOfSize(const std::wstring& path, size_t size) {
  const kelvo::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!file) return false;
  std::vector<char> block(1 << 20);
  unsigned seed = 12345;
  // The unsigned product wraps by definition. The top byte is taken because the low bits of such a
  // generator repeat after short periods.
  for (char& c : block) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  for (size_t done = 0; done < size; done += block.size()) {
    DWORD written = 0;
    if (!WriteFile(file.get(), block.data(), static_cast<DWORD>(block.size()), &written, nullptr)) return false;
  }
  return true;
}

// A read that succeeds with 0 bytes marks the end of the file and stops the loop. The result tells
// whether the file could be opened.
bool ReadWhole(const std::wstring& path) {
  const kelvo::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  std::vector<char> run(64 * 1024);
  DWORD got = 0;
  while (file && ReadFile(file.get(), run.data(), static_cast<DWORD>(run.size()), &got, nullptr) && got) {
  }
  return static_cast<bool>(file);
}

bool WriteText(const std::wstring& path, const std::string& text) {
  const kelvo::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  return file && WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int main() {
  const std::wstring folder = kelvo::LibraryFolder();
  const std::wstring package = folder + L"\\bench-package.bin";
  const std::wstring catalogue = folder + L"\\bench-catalogue.ide";
  const std::wstring keyFile = folder + L"\\bench-publisher.key";
  const size_t packageBytes = 64u << 20, catalogueBytes = 4u << 20;
  if (!WriteFileOfSize(package, packageBytes) || !WriteFileOfSize(catalogue, catalogueBytes)) return 1;

  const double read = BestOfThree([&] { return ReadWhole(package); });
  const double hash = BestOfThree([&] { return kelvo::Sha256OfFile(package.c_str()).has_value(); });
  const double mib = static_cast<double>(packageBytes) / (1 << 20);
  std::printf("package of 64 MiB: read %.0f ms (%.0f MiB/s), SHA-256 %.0f ms (%.0f MiB/s)\n", read * 1000, mib / read,
              hash * 1000, mib / hash);

  kelvo_tool::KeyPair pair;
  std::wstring error, publicText;
  std::vector<uint8_t> signature;
  DeleteFileW(keyFile.c_str());
  // Each step needs the one before: the pair gives the private blob, the key file signs the
  // catalogue, and the signature is stored as base64 under the name SignatureFileOf gives. The ||
  // chain stops at the first failure.
  if (!kelvo_tool::GenerateKeyPair(kelvo_tool::kDefaultKeyBits, pair, error) ||
      !kelvo_tool::WritePrivateKeyFile(keyFile, pair.privateBlob.bytes, error) ||
      !kelvo_tool::SignWithKeyFile(catalogue, keyFile, signature, publicText, error) ||
      !WriteText(kelvo::SignatureFileOf(catalogue), kelvo::EncodeBase64(signature.data(), signature.size()))) {
    std::printf("no signed catalogue: %ls\n", error.c_str());
    return 1;
  }
  const double bare = BestOfThree([&] { return kelvo::Sha256OfFile(catalogue.c_str()).has_value(); });
  // Only kGood counts as success, so a signature that does not verify yields -1 instead of a
  // misleading time.
  const double check = BestOfThree([&] {
    return kelvo::CheckCatalogueSignature(catalogue, publicText).verdict() == kelvo::SignatureVerdict::kGood;
  });
  std::printf("catalogue of 4 MiB, 3072-bit key: SHA-256 %.1f ms, whole signature check %.1f ms\n", bare * 1000,
              check * 1000);
  for (const std::wstring& f : {package, catalogue, keyFile, kelvo::SignatureFileOf(catalogue)}) DeleteFileW(f.c_str());
  // A failed timing arrives here as -1000 ms, so the last argument says whether both values were
  // measured.
  kelvo_bench::Row("SHA-256 of a 64 MiB package vs a bare read of it, best", hash * 1000, read * 1000, "ms",
                   kelvo_bench::Reported(), hash >= 0 && read >= 0);
  kelvo_bench::Row("signature check of a 4 MiB catalogue (3072-bit key) vs its bare SHA-256, best", check * 1000,
                   bare * 1000, "ms", kelvo_bench::Reported(), check >= 0 && bare >= 0);
  return check < 0 || hash < 0 ? 1 : 0;
}
