/*
 * Decides whether two files are one by comparing the volume serial number and the two halves of
 * the file index, so two spellings of a path or two hard links match. Paths are opened to handles
 * first. False also covers a file that could not be opened or queried.
 */
#include "frame/file_identity.h"

#include "frame/win_handle.h"

namespace kelvo {
namespace {

// Opening for no access reads the identity of a file that others hold open in any way.
UniqueFile OpenForIdentity(const std::wstring& path) {
  return UniqueFile(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

bool SameOpenFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

bool IsSameFile(HANDLE file, const std::wstring& path) {
  const UniqueFile other = OpenForIdentity(path);
  return other && SameOpenFile(file, other.get());
}

bool SameFile(const std::wstring& a, const std::wstring& b) {
  const UniqueFile x = OpenForIdentity(a);
  // Both handles stay open until the comparison ends, since a file index may be reused once its
  // file is gone.
  const UniqueFile y = OpenForIdentity(b);
  return x && y && SameOpenFile(x.get(), y.get());
}

}  // namespace kelvo
