/*
 * Hashes file contents with SHA-256 through CryptoAPI. Sha256OfFile opens the path and hands over
 * to Sha256OfOpenFile, which rewinds, feeds the hash with HashOpenFile and takes the value with
 * DigestOf. HashOpenFile hands back the hash object itself, because verifying a signature needs
 * that and not the digest.
 */
#include "signing/sha256_file.h"

#include <vector>

#include "signing/signing_provider.h"  // CALG_SHA_256

namespace kelvo {
namespace {

constexpr DWORD kReadRun = 64 * 1024;

}  // namespace

bool HashOpenFile(HCRYPTPROV provider, HANDLE file, UniqueCryptHash& hash) {
  if (!CryptCreateHash(provider, CALG_SHA_256, 0, 0, hash.receive())) return false;
  std::vector<BYTE> run(kReadRun);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, run.data(), kReadRun, &got, nullptr)) return false;
    // A successful read of zero bytes is the end of the file; an empty file gives the hash of no
    // data.
    if (got == 0) return true;
    if (!CryptHashData(hash.get(), run.data(), got, 0)) return false;
  }
}

std::optional<Sha256Digest> DigestOf(HCRYPTHASH hash) {
  Sha256Digest digest;
  DWORD size = static_cast<DWORD>(digest.size());
  if (!CryptGetHashParam(hash, HP_HASHVAL, digest.data(), &size, 0) || size != digest.size()) return std::nullopt;
  return digest;
}

std::optional<Sha256Digest> Sha256OfOpenFile(HANDLE file) {
  UniqueCryptContext provider;
  if (!AcquireSigningProvider(provider)) return std::nullopt;
  // A handle just written through stands at the end, where nothing would be left to hash.
  if (!SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return std::nullopt;
  UniqueCryptHash hash;
  if (!HashOpenFile(provider.get(), file, hash)) return std::nullopt;
  return DigestOf(hash.get());
}

std::optional<Sha256Digest> Sha256OfFile(const wchar_t* path) {
  const UniqueFile file(
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return std::nullopt;
  return Sha256OfOpenFile(file.get());
}

}  // namespace kelvo
