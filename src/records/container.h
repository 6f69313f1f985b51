// The encrypted file container: a file is its plaintext XOR an RC4 keystream whose 128-bit key
// is the MD5 digest of the password's ANSI bytes; no header, no padding, no check. The three
// operations stream through CryptoAPI in 1000-byte blocks, read and written in runs of them
// (records/block_runs.h).
#pragma once

namespace kelvo {

// Enciphers `lpszSource` into `lpszDestination` (created or truncated). 1 when the whole
// source was written, else 0. A missing source leaves the destination untouched.
int EncryptFileW(const char* lpszContainerName, const char* lpszPassword, const char* lpszSource,
                 const char* lpszDestination);

// Deciphers `lpszSource` into `lpszDestination`, as EncryptFileW in reverse.
int DecryptFileW(const char* lpszContainerName, const char* lpszPassword, const char* lpszSource,
                 const char* lpszDestination);

// Deciphers a container holding UTF-16 text into memory, dropping its first two plaintext
// bytes (the byte-order mark). Never null: on any failure, the text collected so far. The
// text lives in one library-wide buffer, valid until the next call.
const wchar_t* DecryptFileToBuffer(const char* lpszContainerName, const char* lpszPassword, const char* lpszSource);

}  // namespace kelvo
