/*
 * Wraps Win32 file calls for callers that need whole results: opening disk files only, measuring,
 * seeking, and reading or writing in bounded requests until the full count is done. To replace a
 * file, a caller takes a name from WorkFileBeside, fills and closes that file, then hands it to
 * ReplaceWithWorkFile. Failures come back as false or an empty handle.
 */
#include "records/file_bytes.h"

#include <exception>

#include "frame/debug_output.h"
#include "frame/file_names.h"

namespace kelvo {

UniqueFile OpenDiskFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, const wchar_t* what) {
  const std::u16string_view units(reinterpret_cast<const char16_t*>(path.c_str()), path.size());
  // Checked before CreateFileW, because merely opening a device name could block or act on the
  // device.
  if (IsReservedDeviceName(LastPathComponent(units))) {
    SendDebugString(L"%s: %s names a device, not a file\r\n", what, path.c_str());
    SetLastError(ERROR_BAD_FILE_TYPE);
    return UniqueFile();
  }
  UniqueFile file(CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  const DWORD opened = GetLastError();  // ERROR_ALREADY_EXISTS tells an existing file
  if (file && GetFileType(file.get()) != FILE_TYPE_DISK) {
    SendDebugString(L"%s: %s is not a file on disk\r\n", what, path.c_str());
    file.reset();
    SetLastError(ERROR_BAD_FILE_TYPE);
    return file;
  }
  // GetFileType may change the last error, so the value from CreateFileW is put back for the
  // caller.
  SetLastError(opened);
  return file;
}

// The process id keeps processes apart and the interlocked counter keeps threads apart: the third
// call in process 0x1a2c turns "a.fbk" into "a.fbk.1a2c-3.new". Staying in the same folder lets
// the later move be a plain rename.
std::wstring WorkFileBeside(const std::wstring& path) {
  static LONG counter = 0;
  wchar_t suffix[40];
  wsprintfW(suffix, L".%lx-%lu.new", GetCurrentProcessId(), static_cast<unsigned long>(InterlockedIncrement(&counter)));
  return path + suffix;
}

bool ReplaceWithWorkFile(const std::wstring& work, const std::wstring& destination) {
  if (MoveFileExW(work.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD error = GetLastError();
  DeleteFileW(work.c_str());
  SetLastError(error);
  return false;
}

bool FileSize(HANDLE file, uint64_t& size) {
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  // 0xFFFFFFFF is also a valid low half, as in a size of 0x1FFFFFFFF, so only the last error tells
  // failure apart.
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  size = (static_cast<uint64_t>(high) << 32) | low;
  return true;
}

bool SeekTo(HANDLE file, uint64_t offset) {
  LONG high = static_cast<LONG>(offset >> 32);
  const DWORD low = SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

bool ReadExactlyAt(HANDLE file, uint64_t offset, size_t size, unsigned char* out) {
  if (!SeekTo(file, offset)) return false;
  size_t done = 0;
  while (done < size) {
    const size_t left = size - done;
    const DWORD want = left > 0x100000 ? 0x100000 : static_cast<DWORD>(left);
    DWORD got = 0;
    // Zero bytes means the file ended early, which fails here; `out` then holds only the first
    // `done` bytes.
    if (!ReadFile(file, out + done, want, &got, nullptr) || got == 0) return false;
    done += got;
  }
  return true;
}

bool ReadBytesAt(HANDLE file, uint64_t offset, size_t size, std::string& out) {
  try {
    out.assign(size, '\0');
  } catch (const std::exception&) {  // no memory, or more than a string can hold
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return size == 0 || ReadExactlyAt(file, offset, size, reinterpret_cast<unsigned char*>(&out[0]));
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
