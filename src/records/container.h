// The encrypted file container: a file is its plaintext XOR an RC4 keystream whose 128-bit key
// is the MD5 digest of the password's ANSI bytes; no header, no padding, no check. The three
// operations stream through CryptoAPI in 1000-byte blocks, read and written in runs of them
// (records/block_runs.h). Files are opened by their wide names, and only files on disk: a
// device name (COM1, NUL) or a pipe is refused, so nothing blocks on one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace kelvo {

class XmlTextPieces;

// How the destination of EncryptFileW and DecryptFileW is written.
enum class ContainerWrite {
  // Created or truncated; after a failure it holds the blocks written before it.
  kInPlace,
  // Written as a new file beside it, which replaces it only once the whole source is done;
  // after a failure the destination is as it was and nothing else is left.
  kReplace,
};

// Enciphers `lpszSource` into `lpszDestination`. 1 when the whole source was written, else 0.
// A missing source leaves the destination untouched. A destination that is the source file
// itself (as the platform compares them: names, links, spellings) is always written
// kReplace, so the source is read whole before anything of it changes.
int EncryptFileW(const char* lpszContainerName, const char* lpszPassword, const wchar_t* lpszSource,
                 const wchar_t* lpszDestination, ContainerWrite mode = ContainerWrite::kInPlace);

// Deciphers `lpszSource` into `lpszDestination`, as EncryptFileW in reverse.
int DecryptFileW(const char* lpszContainerName, const char* lpszPassword, const wchar_t* lpszSource,
                 const wchar_t* lpszDestination, ContainerWrite mode = ContainerWrite::kInPlace);

// The same for file names in the system ANSI code page, kInPlace.
int EncryptFileW(const char* lpszContainerName, const char* lpszPassword, const char* lpszSource,
                 const char* lpszDestination);
int DecryptFileW(const char* lpszContainerName, const char* lpszPassword, const char* lpszSource,
                 const char* lpszDestination);

// A deciphered UTF-16 text in memory of its own, terminated; empty, never null, when nothing
// could be read.
class PlainText {
 public:
  PlainText() = default;
  PlainText(std::unique_ptr<wchar_t[]> units, size_t length) : units_(std::move(units)), length_(length) {}

  const wchar_t* c_str() const noexcept { return units_ ? units_.get() : L""; }
  std::u16string_view view() const noexcept {
    return std::u16string_view(reinterpret_cast<const char16_t*>(c_str()), length_);
  }

 private:
  std::unique_ptr<wchar_t[]> units_;
  size_t length_ = 0;
};

// Deciphers a container holding UTF-16 text into memory of exactly its size, dropping its
// first two plaintext bytes (the byte-order mark) and an odd last byte. A source larger than
// `limit` bytes is refused unread, with a debug line naming `what`. On any other failure, the
// text collected so far.
PlainText DecipherText(const char* lpszContainerName, const char* lpszPassword, const wchar_t* lpszSource,
                       uint64_t limit, const wchar_t* what);

// The same run by run into `text`, converted as it comes, so the UTF-16 text is never held
// whole: what the parser reads a big catalogue from.
void DecipherToPieces(const char* lpszContainerName, const char* lpszPassword, const wchar_t* lpszSource,
                      uint64_t limit, const wchar_t* what, XmlTextPieces& text);

// The one library-wide deciphered text: `text` replaces the one kept before, and its units
// are returned. The call that asked for it releases it once the text has been parsed, so no
// plain text stays behind the call that made it.
const wchar_t* KeepDecryptedText(PlainText text) noexcept;
void ReleaseDecryptedText() noexcept;

// DecipherText into the library-wide text, for a source named in the ANSI code page and at
// most kMaxCatalogueBytes long. Never null; valid until the next call or until
// ReleaseDecryptedText.
const wchar_t* DecryptFileToBuffer(const char* lpszContainerName, const char* lpszPassword, const char* lpszSource);

}  // namespace kelvo
