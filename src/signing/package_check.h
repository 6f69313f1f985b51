// The check of a downloaded package against the digest its catalogue entry carries. A
// download takes its expectation on the caller's thread when it starts, and has the finished
// file judged before it reports success; a file that is refused is deleted by the download,
// which then ends as failed.
#pragma once

#include <windows.h>

#include <string>

#include "signing/package_expectation.h"

namespace kelvo {

// What a download of `object` (the request's path and query) must match: from the library's
// update entries, with checking on when the deployment sets CatalogueKey. Caller's thread,
// since it reads the library's entries.
PackageExpectation ExpectedPackage(const std::wstring& object);

// The final judgement's part: true when `file` may stay. Hashes the file only when its entry
// carries a digest, and writes one debug line naming the entry whenever there is one. Any
// thread; it reads no library state.
bool PackageFileAccepted(const PackageExpectation& expected, const wchar_t* file);

// The same for the file as the download still holds it open (with read access, and other
// writers shut out), read from its start: what is judged is exactly what was written.
bool PackageFileAccepted(const PackageExpectation& expected, HANDLE openFile);

// The history's failed record of a package that a download refused, or did not fetch because
// its entry cannot be verified: the entry's friendly title, description and type, as an
// installation attempt records them, so the front end's history shows the attempt. Caller's
// thread, once the download has ended.
void RecordRefusedPackage(const PackageExpectation& refused);

}  // namespace kelvo
