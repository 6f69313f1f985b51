/*
 * Decides whether a catalogue may be read, by checking a detached signature against a public key
 * given as text. CheckCatalogueBeforeReading takes the key from the settings and passes it to
 * CheckCatalogueSignature, which works through provider, key, catalogue handle, signature file,
 * hash and verification, and returns at the first step that fails with a verdict naming it. The
 * handle that is hashed is the one moved into a good result. A caller therefore has to keep that
 * result alive until it has finished reading the catalogue.
 */
#include "signing/catalogue_signature.h"

#include <optional>
#include <string>
#include <vector>

#include "frame/ansi.h"
#include "frame/debug_output.h"
#include "frame/file_identity.h"
#include "frame/settings.h"
#include "signing/base64.h"
#include "signing/public_key.h"
#include "signing/sha256_file.h"
#include "signing/signing_provider.h"

namespace kelvo {
namespace {

// A signature of the largest key a setting can hold is some 700 characters of base64; a
// larger file is no signature file.
constexpr DWORD kLargestSignatureFile = 16 * 1024;

// Opens `file` for reading, letting others read it but not write, rename or delete it.
UniqueFile OpenShutToWriters(const std::wstring& file) {
  // Sharing for reading alone also makes this open fail while someone already holds the file open
  // for writing; such a catalogue ends as kUnreadable.
  return UniqueFile(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

// The container reader opens a catalogue by the ANSI form of its path, which for a name with
// characters outside the code page can be the name of another file.
bool AnsiNameIsOtherFile(const std::wstring& file, HANDLE checked) {
  char ansi[1024];
  if (!ToAnsiBuffer(file.c_str(), ansi)) return false;  // too long: the reader opens nothing
  // Access 0 is enough to identify a file, and it does not collide with the sharing mode under
  // which `checked` is held.
  const UniqueFile named(CreateFileA(ansi, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A name that opens nothing gives false too; only a file that opens and has another identity
  // counts as another file.
  return named && !SameOpenFile(named.get(), checked);
}

// The signature bytes of the file `path`.
SignatureVerdict ReadSignatureFile(const std::wstring& path, std::vector<uint8_t>& signature) {
  const UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) {
    // Read at once, before another call can overwrite it. A missing file or folder is told apart
    // from one that exists but is, for example, locked.
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? SignatureVerdict::kNoSignature
                                                                          : SignatureVerdict::kUnreadableSignature;
  }
  // One byte more than the limit is asked for, so an oversized file shows itself without a size
  // query: 16384 bytes go on to the decoder, 16385 are refused.
  std::string text(kLargestSignatureFile + 1, '\0');
  DWORD got = 0;
  if (!ReadFile(file.get(), &text[0], kLargestSignatureFile + 1, &got, nullptr))
    return SignatureVerdict::kUnreadableSignature;
  if (got > kLargestSignatureFile) return SignatureVerdict::kMalformedSignature;
  text.resize(got);
  // An empty or all-blank file decodes to zero bytes and passes as kGood here; the length check in
  // CheckCatalogueSignature then refuses it.
  std::optional<std::vector<uint8_t>> bytes = DecodeBase64(text);
  if (!bytes) return SignatureVerdict::kMalformedSignature;
  signature = std::move(*bytes);
  return SignatureVerdict::kGood;
}

}  // namespace

std::wstring CatalogueSignatureCheck::Reason() const {
  // There is no default case, so a compiler can warn when a new verdict has no text. The return
  // behind the switch serves a value outside the enumeration.
  switch (verdict_) {
    case SignatureVerdict::kNotChecked:
    case SignatureVerdict::kGood:
      return L"";
    case SignatureVerdict::kNoProvider:
      return L"the RSA and AES cryptographic provider that checks signatures is missing (Windows XP SP3 and "
             L"later have it)";
    case SignatureVerdict::kBadKey:
      // A check can be built as kBadKey without a problem text, and appending a null pointer to a
      // string is undefined, hence the fallback words.
      return std::wstring(L"the setting CatalogueKey is not the publisher's public key: ") +
             (problem_ ? problem_ : L"it cannot be used");
    case SignatureVerdict::kUnreadable:
      return L"it cannot be opened and read with other writers shut out";
    case SignatureVerdict::kOtherFile:
      return L"its path names another file in the ANSI code page, which the catalogue reader would read";
    case SignatureVerdict::kNoSignature:
      return L"its signature file (.sig beside it) is missing";
    case SignatureVerdict::kUnreadableSignature:
      return L"its signature file (.sig beside it) cannot be read";
    case SignatureVerdict::kMalformedSignature:
      return L"its signature file is not the base64 text of one signature made with a key of CatalogueKey's length";
    case SignatureVerdict::kWrongSignature:
      return L"its signature does not match it under the publisher's key (CatalogueKey)";
  }
  return L"";
}

std::wstring SignatureFileOf(const std::wstring& file) { return file + L".sig"; }

CatalogueSignatureCheck CheckCatalogueSignature(const std::wstring& file, const std::wstring& keyText) {
  UniqueCryptContext provider;
  if (!AcquireSigningProvider(provider)) return CatalogueSignatureCheck(SignatureVerdict::kNoProvider);
  const PublicKey key = ImportPublicKeyText(provider.get(), keyText);
  if (key.problem) return CatalogueSignatureCheck(SignatureVerdict::kBadKey, key.problem);

  // Opened before the signature file is looked at and held until after the hashing, so the bytes
  // cannot be changed between the steps.
  UniqueFile catalogue = OpenShutToWriters(file);
  if (!catalogue) return CatalogueSignatureCheck(SignatureVerdict::kUnreadable);
  if (AnsiNameIsOtherFile(file, catalogue.get())) return CatalogueSignatureCheck(SignatureVerdict::kOtherFile);

  std::vector<uint8_t> signature;
  const SignatureVerdict read = ReadSignatureFile(SignatureFileOf(file), signature);
  if (read != SignatureVerdict::kGood) return CatalogueSignatureCheck(read);
  // Rounded up to whole bytes: a 2048-bit key needs 256. VerifySha256Signature tests the length as
  // well but only answers false, which would be reported as kWrongSignature.
  if (signature.size() != (key.bits + 7) / 8) return CatalogueSignatureCheck(SignatureVerdict::kMalformedSignature);

  UniqueCryptHash hash;
  // HashOpenFile starts at the handle's current position, so any step added above that reads
  // through `catalogue` must move back to the start first.
  if (!HashOpenFile(provider.get(), catalogue.get(), hash))
    return CatalogueSignatureCheck(SignatureVerdict::kUnreadable);
  if (!VerifySha256Signature(hash.get(), key, signature))
    return CatalogueSignatureCheck(SignatureVerdict::kWrongSignature);
  return CatalogueSignatureCheck(SignatureVerdict::kGood, nullptr, std::move(catalogue));
}

CatalogueSignatureCheck CheckCatalogueBeforeReading(const wchar_t* file) {
  const std::optional<std::wstring> key = ReadSetting(L"CatalogueKey");
  // Only a setting without a value skips the check. Text that is no usable key still goes through
  // it and is refused, so a mistyped key does not switch checking off.
  if (!key) return CatalogueSignatureCheck();
  CatalogueSignatureCheck check = CheckCatalogueSignature(file, *key);
  if (check.readable())
    SendDebugString(L"ParsingUpdateItem - the signature of %s is good\r\n", file);
  else
    SendDebugString(L"ParsingUpdateItem - %s is not read: %s\r\n", file, check.Reason().c_str());
  return check;
}

}  // namespace kelvo
