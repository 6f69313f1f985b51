// The publisher's public key as KelvoLIB.ini holds it (the setting CatalogueKey): the base64
// text of a DER SubjectPublicKeyInfo of an RSA key, the form of a PEM "PUBLIC KEY" body, which
// openssl writes and crypt32 decodes. Keys of fewer than 2048 bits are refused.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/crypt_handle.h"

namespace kelvo {

constexpr DWORD kMinimumKeyBits = 2048;

struct PublicKey {
  UniqueCryptKey key;
  DWORD bits = 0;
  const wchar_t* problem = nullptr;  // why the text gave no key; null when `key` holds one
};

// Imports the key written as `text` into `provider`.
PublicKey ImportPublicKeyText(HCRYPTPROV provider, const std::wstring& text);

// True when `signature`, big-endian as openssl and the signature files carry it, is an
// RSA PKCS#1 v1.5 signature by `key` over the SHA-256 that `hash` holds.
bool VerifySha256Signature(HCRYPTHASH hash, const PublicKey& key, const std::vector<uint8_t>& signature);

// The bytes of a text of ASCII characters only (a base64 text read as wide text); false when
// it holds any other.
bool AsciiBytes(const std::wstring& text, std::string& out);

}  // namespace kelvo
