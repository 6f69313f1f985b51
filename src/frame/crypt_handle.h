// Owners of the CryptoAPI handle kinds: a provider context, a hash, a key and the memory a
// decoder allocates, each released on every path (UniqueHandle of win_handle.h).
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include "frame/win_handle.h"

namespace kelvo {

struct CryptContextTraits {
  using pointer = HCRYPTPROV;
  static pointer invalid() noexcept { return 0; }
  static void close(pointer h) noexcept { CryptReleaseContext(h, 0); }
};
struct CryptHashTraits {
  using pointer = HCRYPTHASH;
  static pointer invalid() noexcept { return 0; }
  static void close(pointer h) noexcept { CryptDestroyHash(h); }
};
struct CryptKeyTraits {
  using pointer = HCRYPTKEY;
  static pointer invalid() noexcept { return 0; }
  static void close(pointer h) noexcept { CryptDestroyKey(h); }
};

// What CryptDecodeObjectEx allocates for its result (CRYPT_DECODE_ALLOC_FLAG).
struct LocalMemoryTraits {
  using pointer = void*;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer p) noexcept { LocalFree(p); }
};

using UniqueCryptContext = UniqueHandle<CryptContextTraits>;
using UniqueCryptHash = UniqueHandle<CryptHashTraits>;
using UniqueCryptKey = UniqueHandle<CryptKeyTraits>;
using UniqueLocalMemory = UniqueHandle<LocalMemoryTraits>;

}  // namespace kelvo
