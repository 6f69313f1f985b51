// Positioned whole reads and writes on an open file handle.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace kelvo {

// The size of the open file, or false when it cannot be had.
bool FileSize(HANDLE file, uint64_t& size);

// Reads exactly `size` bytes from `offset` into `out`; false on any shortfall or error.
bool ReadBytesAt(HANDLE file, uint64_t offset, size_t size, std::string& out);

// Moves the file position to `offset`.
bool SeekTo(HANDLE file, uint64_t offset);

// Writes all `size` bytes at the current position; false on any error or short write.
bool WriteAll(HANDLE file, const void* data, size_t size);

}  // namespace kelvo
