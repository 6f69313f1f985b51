// The publisher's side of catalogue signing: making a key pair, keeping the private key in a
// file only its owner can open, and signing a catalogue container with it. The private key
// file is a PRIVATEKEYBLOB, the layout CryptExportKey writes (openssl reads it as MSBLOB); its
// bytes are never printed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo_tool {

// Key lengths the tools make and the CatalogueKey setting can hold.
constexpr DWORD kDefaultKeyBits = 3072;
constexpr DWORD kLargestKeyBits = 4096;

// The bytes of a private key, wiped when they go.
struct SecretBytes {
  SecretBytes() = default;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes();
  std::vector<uint8_t> bytes;
};

struct KeyPair {
  SecretBytes privateBlob;  // a PRIVATEKEYBLOB
  std::wstring publicText;  // the CatalogueKey text
};

// A new RSA key pair of `bits`; false, with `error` set, when the provider cannot make one.
bool GenerateKeyPair(DWORD bits, KeyPair& pair, std::wstring& error);

// Writes `blob` to the new file `path`, which only the current user may open; an existing file
// is never replaced.
bool WritePrivateKeyFile(const std::wstring& path, const std::vector<uint8_t>& blob, std::wstring& error);

// Signs the file `catalogue` with the private key in the file `keyFile`: the signature,
// big-endian as the signature files carry it, and the key's CatalogueKey text.
bool SignWithKeyFile(const std::wstring& catalogue, const std::wstring& keyFile, std::vector<uint8_t>& signature,
                     std::wstring& publicText, std::wstring& error);

}  // namespace kelvo_tool
