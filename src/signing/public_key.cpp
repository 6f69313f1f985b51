/*
 * Turns the text of a public key into a CryptoAPI key and verifies signatures with it.
 * ImportPublicKeyText goes from wide text through ASCII, base64 and DER to the imported key, and
 * stops at the first failure with `problem` set. The key and the hash given to
 * VerifySha256Signature must belong to the same provider context.
 */
#include "signing/public_key.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "signing/base64.h"

namespace kelvo {

bool AsciiBytes(const std::wstring& text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (const wchar_t c : text) {
    // A zero character is refused as well. On failure `out` keeps the characters before the bad
    // one.
    if (c == 0 || c > 0x7F) return false;
    out += static_cast<char>(c);
  }
  return true;
}

PublicKey ImportPublicKeyText(HCRYPTPROV provider, const std::wstring& text) {
  PublicKey out;
  std::string ascii;
  std::optional<std::vector<uint8_t>> der;
  if (AsciiBytes(text, ascii)) der = DecodeBase64(ascii);
  // Blank text is valid base64 for zero bytes, so emptiness is tested separately.
  if (!der || der->empty()) {
    out.problem = L"it is not base64 text";
    return out;
  }
  UniqueLocalMemory decoded;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der->data(), static_cast<DWORD>(der->size()),
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, decoded.receive(), &size)) {
    out.problem = L"it is not a DER SubjectPublicKeyInfo";
    return out;
  }
  // `info` and the pointers inside it refer to memory that `decoded` owns, so `decoded` must
  // outlive the import.
  auto* info = static_cast<CERT_PUBLIC_KEY_INFO*>(decoded.get());
  if (!info->Algorithm.pszObjId || std::strcmp(info->Algorithm.pszObjId, szOID_RSA_RSA) != 0) {
    out.problem = L"it is not an RSA key";
    return out;
  }
  if (!CryptImportPublicKeyInfo(provider, X509_ASN_ENCODING, info, out.key.receive())) {
    out.problem = L"the RSA key cannot be imported";
    return out;
  }
  DWORD bits = 0;
  DWORD length = sizeof bits;
  if (!CryptGetKeyParam(out.key.get(), KP_KEYLEN, reinterpret_cast<BYTE*>(&bits), &length, 0) ||
      bits < kMinimumKeyBits) {
    // Dropping the key keeps the rule that a result with a problem holds none.
    out.key.reset();
    out.problem = L"it is an RSA key of fewer than 2048 bits";
    return out;
  }
  out.bits = bits;
  return out;
}

bool VerifySha256Signature(HCRYPTHASH hash, const PublicKey& key, const std::vector<uint8_t>& signature) {
  // A signature is exactly as long as the key's modulus.
  if (!key.key || signature.size() != (key.bits + 7) / 8) return false;
  std::vector<BYTE> littleEndian(signature.rbegin(), signature.rend());  // CryptoAPI's order
  return CryptVerifySignatureW(hash, littleEndian.data(), static_cast<DWORD>(littleEndian.size()), key.key.get(),
                               nullptr, 0) != 0;
}

}  // namespace kelvo
