// SHA-256 of whole files through CryptoAPI, read in runs so a package of any size takes the
// same little memory.
#pragma once

#include <windows.h>

#include <optional>

#include "frame/crypt_handle.h"
#include "frame/package_digest.h"

namespace kelvo {

// A new SHA-256 hash of `provider` fed with the bytes of the open `file` from its position to
// its end; false on a read or hash failure.
bool HashOpenFile(HCRYPTPROV provider, HANDLE file, UniqueCryptHash& hash);

// The digest a finished hash holds.
std::optional<Sha256Digest> DigestOf(HCRYPTHASH hash);

// The SHA-256 of the open `file` (opened with read access) from its start; nothing when it
// cannot be read or the provider is missing.
std::optional<Sha256Digest> Sha256OfOpenFile(HANDLE file);

// The SHA-256 of the file at `path`, opened for reading with other writers shut out;
// nothing when it cannot be opened or read, or the provider is missing.
std::optional<Sha256Digest> Sha256OfFile(const wchar_t* path);

}  // namespace kelvo
