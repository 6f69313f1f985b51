// Detached catalogue signatures. Beside the catalogue NAME.ide, the file NAME.ide.sig holds
// the base64 text of an RSA PKCS#1 v1.5 signature with SHA-256 over the container's bytes, as
// `openssl dgst -sha256 -sign` writes it. A deployment that sets CatalogueKey in KelvoLIB.ini
// reads only catalogues whose signature that key verifies.
#pragma once

#include <windows.h>

#include <string>

#include "frame/win_handle.h"

namespace kelvo {

enum class SignatureVerdict {
  kNotChecked,           // no CatalogueKey: the catalogue is read as it always was
  kGood,                 // the signature verifies under the key
  kNoProvider,           // the RSA and AES provider is missing, so nothing can be checked
  kBadKey,               // the key text is not a usable public key
  kUnreadable,           // the catalogue cannot be opened with other writers shut out
  kOtherFile,            // the reader would open another file by the path's ANSI form
  kNoSignature,          // NAME.sig is missing
  kUnreadableSignature,  // NAME.sig cannot be read
  kMalformedSignature,   // NAME.sig is not the base64 text of one signature of the key's length
  kWrongSignature,       // the signature does not verify: the catalogue, its signature or the key differ
};

// The outcome of one check. While it lives, a checked catalogue stays open with writers shut
// out, so the text read behind the check is the text that was checked.
class CatalogueSignatureCheck {
 public:
  CatalogueSignatureCheck() = default;
  CatalogueSignatureCheck(SignatureVerdict verdict, const wchar_t* problem = nullptr, UniqueFile lock = UniqueFile())
      : verdict_(verdict), problem_(problem), lock_(std::move(lock)) {}

  SignatureVerdict verdict() const { return verdict_; }
  // True when the catalogue may be read.
  bool readable() const { return verdict_ == SignatureVerdict::kNotChecked || verdict_ == SignatureVerdict::kGood; }
  // Why the catalogue is refused, in words; empty for a readable one.
  std::wstring Reason() const;

 private:
  SignatureVerdict verdict_ = SignatureVerdict::kNotChecked;
  const wchar_t* problem_ = nullptr;  // the key's problem, for kBadKey
  UniqueFile lock_;
};

// The signature file of the catalogue `file`: its name with ".sig" behind.
std::wstring SignatureFileOf(const std::wstring& file);

// Checks the catalogue `file` against the public key written as `keyText`.
CatalogueSignatureCheck CheckCatalogueSignature(const std::wstring& file, const std::wstring& keyText);

// The check before ParsingUpdateItem reads `file`: against the deployment's CatalogueKey, not
// checked when there is none. A refusal writes one debug line that says why.
CatalogueSignatureCheck CheckCatalogueBeforeReading(const wchar_t* file);

}  // namespace kelvo
