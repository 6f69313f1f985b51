#include "records/file_bytes.h"

#include <new>

namespace kelvo {

bool FileSize(HANDLE file, uint64_t& size) {
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  size = (static_cast<uint64_t>(high) << 32) | low;
  return true;
}

bool SeekTo(HANDLE file, uint64_t offset) {
  LONG high = static_cast<LONG>(offset >> 32);
  const DWORD low = SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

bool ReadBytesAt(HANDLE file, uint64_t offset, size_t size, std::string& out) {
  if (!SeekTo(file, offset)) return false;
  try {
    out.assign(size, '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_t done = 0;
  while (done < size) {
    const size_t left = size - done;
    const DWORD want = left > 0x100000 ? 0x100000 : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!ReadFile(file, &out[done], want, &got, nullptr) || got == 0) return false;
    done += got;
  }
  return true;
}

bool WriteAll(HANDLE file, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD want = size > 0x100000 ? 0x100000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, bytes, want, &written, nullptr) || written == 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

}  // namespace kelvo
