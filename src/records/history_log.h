// The update history log.xml beside the host program: the installer appends one record per
// installation attempt; EnumerateLogList (exported) hands the records to the caller.
#pragma once

#include <string>
#include <string_view>

namespace kelvo {

// Appends one record: the current time, status 1 when `blSuccess` is non-zero (else 0), the
// type code and the title and description as given (already escaped for XML). The file is
// patched in place: existing records are never rewritten, and a file damaged by an
// interrupted append keeps its complete records. While another writer holds the file it
// retries for up to two seconds; after that the record is lost (one debug line says so).
void WriteLog(int blSuccess, const wchar_t* sDescription, int nType, const wchar_t* sTitle);

// The record of an attempt to install an update entry, as installations and refused package
// downloads leave it: the entry's friendly title and description escaped for the file, its
// type code, and whether it succeeded.
void RecordUpdateAttempt(bool success, std::u16string_view friendlyTitle, std::u16string_view description, int type);

// log.xml in the folder of the host program's executable; empty when that folder is unknown.
std::wstring LogFilePath();

}  // namespace kelvo
