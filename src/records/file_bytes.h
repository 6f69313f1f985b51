// Opening files by their wide names, and positioned whole reads and writes on an open handle.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "frame/win_handle.h"

namespace kelvo {

// CreateFileW on `path`, for files on disk only: a name that is a reserved device name (COM1,
// NUL, ...) is refused before anything is opened, and whatever turns out not to be a disk
// file (a device, a pipe) is closed again, so no call blocks on a port or a console. A refusal
// writes one debug line naming `what` and sets ERROR_BAD_FILE_TYPE; otherwise GetLastError is
// as CreateFileW set it (ERROR_ALREADY_EXISTS for an existing file opened).
UniqueFile OpenDiskFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, const wchar_t* what);

// A name for a work file beside `path` that no other call, in this process or another, uses:
// `path` followed by the process id and a number counted per process.
std::wstring WorkFileBeside(const std::wstring& path);

// Moves the finished work file `work` over `destination` in one rename, waiting for it to
// reach the disk. False, with `work` deleted, when the rename fails.
bool ReplaceWithWorkFile(const std::wstring& work, const std::wstring& destination);

// The size of the open file, or false when it cannot be had.
bool FileSize(HANDLE file, uint64_t& size);

// Reads exactly `size` bytes from `offset` into `out`; false on any shortfall or error.
bool ReadBytesAt(HANDLE file, uint64_t offset, size_t size, std::string& out);
bool ReadExactlyAt(HANDLE file, uint64_t offset, size_t size, unsigned char* out);

// Moves the file position to `offset`.
bool SeekTo(HANDLE file, uint64_t offset);

// Writes all `size` bytes at the current position; false on any error or short write.
bool WriteAll(HANDLE file, const void* data, size_t size);

}  // namespace kelvo
