/*
 * Makes RSA key pairs through CryptoAPI, stores the private half in a file limited to the current
 * user, and signs a file's hash with a key read back from such a file. Key generation and signing
 * both end up in the same public-key encoder, which works on the key pair held by the provider, so
 * a key must be generated or imported there first. Private bytes travel in SecretBytes, whose
 * destructor wipes them on every return path. Failures come back as false with a message in
 * `error`.
 */
#include "publisher_key.h"

#include <algorithm>
#include <memory>

#include "frame/crypt_handle.h"
#include "signing/base64.h"
#include "signing/public_key.h"
#include "signing/sha256_file.h"
#include "signing/signing_provider.h"

namespace kelvo_tool {
namespace {

// A key file larger than this is no private key of the lengths the tools use.
constexpr DWORD kLargestKeyFile = 16 * 1024;

// Returns false so that a caller can set the message and leave in one return statement.
bool Fail(std::wstring& error, std::wstring text) {
  error = std::move(text);
  return false;
}

// The default argument is evaluated at the call, before the caller's handles are closed on return,
// so the code is still that of the call that failed. Code 5 gives " (error 0x00000005)".
std::wstring WithCode(const wchar_t* what, DWORD code = GetLastError()) {
  wchar_t text[32];
  swprintf(text, 32, L" (error 0x%08lX)", static_cast<unsigned long>(code));
  return what + std::wstring(text);
}

// The CatalogueKey text of the key pair `keySpec` held by `provider`.
bool PublicTextOf(HCRYPTPROV provider, DWORD keySpec, std::wstring& text) {
  DWORD size = 0;
  if (!CryptExportPublicKeyInfo(provider, keySpec, X509_ASN_ENCODING, nullptr, &size)) return false;
  // The exported structure holds pointers into this same buffer, so `info` must stay alive and
  // unmoved until the encoding below is done.
  std::vector<BYTE> info(size);
  auto* publicInfo = reinterpret_cast<CERT_PUBLIC_KEY_INFO*>(info.data());
  if (!CryptExportPublicKeyInfo(provider, keySpec, X509_ASN_ENCODING, publicInfo, &size)) return false;
  kelvo::UniqueLocalMemory der;
  DWORD derSize = 0;
  if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, publicInfo, CRYPT_ENCODE_ALLOC_FLAG, nullptr,
                           der.receive(), &derSize))
    return false;
  const std::string base64 = kelvo::EncodeBase64(static_cast<const uint8_t*>(der.get()), derSize);
  // Base64 is pure ASCII, so widening it character by character is exact.
  text.assign(base64.begin(), base64.end());
  return true;
}

// The current user's SID, from the process token.
std::unique_ptr<BYTE[]> CurrentUser(PSID& sid) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return nullptr;
  const kelvo::UniqueKernelHandle token(raw);
  DWORD size = 0;
  // Called with no buffer, this fails but reports the size needed; hence the test of `size` and
  // not of the result.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return nullptr;
  std::unique_ptr<BYTE[]> user = std::make_unique<BYTE[]>(size);
  if (!GetTokenInformation(token.get(), TokenUser, user.get(), size, &size)) return nullptr;
  sid = reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid;
  return user;
}

// A security descriptor whose protected DACL lets the current user alone reach the file.
struct OwnerOnlySecurity {
  bool Make() {
    PSID sid = nullptr;
    user = CurrentUser(sid);
    if (!user) return false;
    // ACCESS_ALLOWED_ACE already counts the first DWORD of the SID, so the sum is 4 bytes more
    // than needed: for a 28-byte SID, 8 + 12 + 28 = 48 where 44 would do.
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    acl = std::make_unique<BYTE[]>(aclSize);
    auto* list = reinterpret_cast<ACL*>(acl.get());
    return InitializeAcl(list, aclSize, ACL_REVISION) &&
           AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
           InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) &&
           SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  }
  std::unique_ptr<BYTE[]> user;
  std::unique_ptr<BYTE[]> acl;
  // Holds a pointer to `acl`, not a copy, so this object must outlive the CreateFileW call that
  // uses it.
  SECURITY_DESCRIPTOR descriptor{};
};

bool ReadKeyFile(const std::wstring& path, std::vector<uint8_t>& blob, std::wstring& error) {
  const kelvo::UniqueFile file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return Fail(error, WithCode(L"the key file cannot be opened"));
  // One byte beyond the limit is asked for so that an oversized file shows itself: 16384 bytes
  // pass, 16385 or more give `got` = 16385 and are refused below.
  blob.assign(kLargestKeyFile + 1, 0);
  DWORD got = 0;
  if (!ReadFile(file.get(), blob.data(), kLargestKeyFile + 1, &got, nullptr))
    return Fail(error, WithCode(L"the key file cannot be read"));
  blob.resize(got);
  const auto* header = reinterpret_cast<const BLOBHEADER*>(blob.data());
  // The length tests come first, because `header` may be read only once the blob is known to hold
  // both structures.
  if (got > kLargestKeyFile || got < sizeof(BLOBHEADER) + sizeof(RSAPUBKEY) || header->bType != PRIVATEKEYBLOB ||
      (header->aiKeyAlg != CALG_RSA_SIGN && header->aiKeyAlg != CALG_RSA_KEYX))
    return Fail(error, L"the key file is not an RSA PRIVATEKEYBLOB (kelvo keygen writes one)");
  return true;
}

void Wipe(std::vector<uint8_t>& bytes) {
  // SecureZeroMemory is not optimised away as a plain memset could be. It covers the current
  // size(), so it has to run before clear().
  if (!bytes.empty()) SecureZeroMemory(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace

SecretBytes::~SecretBytes() { Wipe(bytes); }

bool GenerateKeyPair(DWORD bits, KeyPair& pair, std::wstring& error) {
  kelvo::UniqueCryptContext provider;
  if (!kelvo::AcquireSigningProvider(provider))
    return Fail(error, WithCode(L"the RSA and AES cryptographic provider is missing"));
  kelvo::UniqueCryptKey key;
  // The upper 16 bits carry the key length: 3072 gives 0x0C000000, and CRYPT_EXPORTABLE makes it
  // 0x0C000001. Without that flag the PRIVATEKEYBLOB export below would be refused.
  if (!CryptGenKey(provider.get(), AT_SIGNATURE, bits << 16 | CRYPT_EXPORTABLE, key.receive()))
    return Fail(error, WithCode(L"the provider cannot make an RSA key of that length"));
  DWORD size = 0;
  if (!CryptExportKey(key.get(), 0, PRIVATEKEYBLOB, 0, nullptr, &size))
    return Fail(error, WithCode(L"the private key cannot be exported"));
  pair.privateBlob.bytes.assign(size, 0);
  if (!CryptExportKey(key.get(), 0, PRIVATEKEYBLOB, 0, pair.privateBlob.bytes.data(), &size))
    return Fail(error, WithCode(L"the private key cannot be exported"));
  pair.privateBlob.bytes.resize(size);
  if (!PublicTextOf(provider.get(), AT_SIGNATURE, pair.publicText))
    return Fail(error, WithCode(L"the public key cannot be encoded"));
  return true;
}

bool WritePrivateKeyFile(const std::wstring& path, const std::vector<uint8_t>& blob, std::wstring& error) {
  OwnerOnlySecurity security;
  if (!security.Make()) return Fail(error, WithCode(L"no security descriptor for the current user alone"));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &security.descriptor, FALSE};
  // CREATE_NEW tests for the file and makes it in one step, and share mode 0 keeps others from
  // opening it while it is written.
  kelvo::UniqueFile file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD code = GetLastError();
    error = code == ERROR_FILE_EXISTS ? L"the file exists; a key file is never replaced"
                                      : WithCode(L"the key file cannot be made", code);
    return false;
  }
  DWORD written = 0;
  // Success is reported only after the whole blob is written and flushed to disk.
  if (WriteFile(file.get(), blob.data(), static_cast<DWORD>(blob.size()), &written, nullptr) &&
      written == blob.size() && FlushFileBuffers(file.get()))
    return true;
  // The message is built before the clean-up, whose calls may change the last error. The handle is
  // then closed first, since a file open without delete sharing cannot be deleted.
  error = WithCode(L"the key file cannot be written");
  file.reset();
  DeleteFileW(path.c_str());
  return false;
}

bool SignWithKeyFile(const std::wstring& catalogue, const std::wstring& keyFile, std::vector<uint8_t>& signature,
                     std::wstring& publicText, std::wstring& error) {
  SecretBytes blob;
  if (!ReadKeyFile(keyFile, blob.bytes, error)) return false;
  // Reading the header is in bounds here because ReadKeyFile has checked the length.
  const ALG_ID algorithm = reinterpret_cast<const BLOBHEADER*>(blob.bytes.data())->aiKeyAlg;
  kelvo::UniqueCryptContext provider;
  if (!kelvo::AcquireSigningProvider(provider))
    return Fail(error, WithCode(L"the RSA and AES cryptographic provider is missing"));
  kelvo::UniqueCryptKey key;
  if (!CryptImportKey(provider.get(), blob.bytes.data(), static_cast<DWORD>(blob.bytes.size()), 0, 0, key.receive()))
    return Fail(error, WithCode(L"the key file holds no key the provider can import"));
  // A key made by kelvo keygen is a signature key; one converted by openssl an exchange key.
  const DWORD spec = algorithm == CALG_RSA_SIGN ? AT_SIGNATURE : AT_KEYEXCHANGE;
  // `spec` must match the slot the import filled, here and in both signing calls. `publicText` is
  // set from here on, even if a later step fails.
  if (!PublicTextOf(provider.get(), spec, publicText))
    return Fail(error, WithCode(L"the public key cannot be encoded"));

  const kelvo::UniqueFile file(CreateFileW(catalogue.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return Fail(error, WithCode(L"the catalogue cannot be opened"));
  kelvo::UniqueCryptHash hash;
  if (!kelvo::HashOpenFile(provider.get(), file.get(), hash))
    return Fail(error, WithCode(L"the catalogue cannot be read"));
  DWORD size = 0;
  if (!CryptSignHashW(hash.get(), spec, nullptr, 0, nullptr, &size))
    return Fail(error, WithCode(L"the catalogue cannot be signed"));
  std::vector<uint8_t> littleEndian(size);
  if (!CryptSignHashW(hash.get(), spec, nullptr, 0, littleEndian.data(), &size))
    return Fail(error, WithCode(L"the catalogue cannot be signed"));
  // CryptoAPI returns the signature least significant byte first; reversing it gives big-endian,
  // so 01 02 03 becomes 03 02 01. `signature` is untouched on failure.
  signature.assign(littleEndian.rbegin(), littleEndian.rend());
  return true;
}

}  // namespace kelvo_tool
