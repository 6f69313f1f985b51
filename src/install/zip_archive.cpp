/*
 * Walks a ZIP archive's central directory and reads one member at a time through a single minizip
 * handle. That handle holds the current position, so a caller checks openResult, moves to a
 * member, reads its info, and only then opens, reads and closes it before moving on. The flag
 * member_open_ tells the destructor whether a member still has to be closed before the archive.
 */
#include "install/zip_archive.h"

#include <windows.h>

// iowin32.h needs the declarations of unzip.h before it.
#include <unzip.h>
// After unzip.h.
#include <iowin32.h>

#include "frame/text.h"
#include "install/zip_member_name.h"

namespace kelvo {

ZipArchive::ZipArchive(const std::wstring& path) {
  zlib_filefunc64_def files;
  // These file functions take the name as wide text, which is why a wchar_t path can be passed
  // below.
  fill_win32_filefunc64W(&files);
  file_ = unzOpen2_64(path.c_str(), &files);
  // A null handle carries no reason, so a missing file also reports UNZ_BADZIPFILE.
  open_result_ = file_ ? UNZ_OK : UNZ_BADZIPFILE;
}

ZipArchive::~ZipArchive() {
  if (!file_) return;
  if (member_open_) unzCloseCurrentFile(file_);
  unzClose(file_);
}

int ZipArchive::GoToFirstMember() { return unzGoToFirstFile(file_); }

int ZipArchive::GoToNextMember() { return unzGoToNextFile(file_); }

int ZipArchive::ReadMemberInfo(ZipMemberInfo* info) {
  char name[kMaxMemberNameBytes + 1];
  unz_file_info64 entry;
  const int result = unzGetCurrentFileInfo64(file_, &entry, name, sizeof name, nullptr, 0, nullptr, 0);
  if (result != UNZ_OK) return result;
  // A longer name is cut at the buffer, which minizip then leaves unterminated.
  name[kMaxMemberNameBytes] = '\0';
  // For a stored name of 1500 bytes, `name` gets the first 1023 while `nameBytes` stays 1500,
  // which lets JudgeMemberName answer kTooLong.
  info->name.assign(name);
  info->nameBytes = entry.size_filename;
  info->flags = static_cast<unsigned>(entry.flag);
  info->method = entry.compression_method;
  info->dosDate = entry.dosDate;
  info->size = entry.uncompressed_size;
  return UNZ_OK;
}

int ZipArchive::OpenMember(const ZipMemberInfo& info) {
  // Without its password an enciphered member would inflate to noise.
  if (info.flags & 1) return UNZ_BADZIPFILE;
  if (info.method != 0 && info.method != Z_DEFLATED) return UNZ_BADZIPFILE;
  const int opened = unzOpenCurrentFile(file_);
  member_open_ = opened == UNZ_OK;
  return opened;
}

int ZipArchive::ReadMember(void* buffer, unsigned size) { return unzReadCurrentFile(file_, buffer, size); }

int ZipArchive::CloseMember() {
  // Cleared whatever the result, since a check value mismatch is reported for a member that is
  // closed all the same.
  member_open_ = false;
  return unzCloseCurrentFile(file_);
}

std::u16string MemberName(const ZipMemberInfo& info) {
  if (info.flags & kZipFlagUtf8Name) return Utf8ToUtf16(info.name);
  // One unit per byte is enough room, and double-byte characters need less: six bytes may give
  // three units.
  std::u16string name(info.name.size(), u'\0');
  if (name.empty()) return name;
  const int n = MultiByteToWideChar(CP_ACP, 0, info.name.data(), static_cast<int>(info.name.size()),
                                    reinterpret_cast<wchar_t*>(&name[0]), static_cast<int>(name.size()));
  // A failed conversion gives an empty name, which JudgeMemberName does not accept as a file.
  name.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return name;
}

const wchar_t* ZipErrorText(int code) {
  switch (code) {
    case UNZ_OK:
      return L"no error";
    case UNZ_END_OF_LIST_OF_FILE:
      return L"no member there";
    case UNZ_ERRNO:
      return L"the archive could not be read";
    case UNZ_PARAMERROR:
      return L"a call out of order";
    case UNZ_BADZIPFILE:
      return L"not a ZIP archive, or a damaged or unsupported entry";
    case UNZ_INTERNALERROR:
      return L"an internal error of the unzip layer";
    case UNZ_CRCERROR:
      return L"the member's data does not match its check value";
    // Inflating reports zlib's own codes, so both families meet in this switch.
    case Z_DATA_ERROR:
      return L"the member's compressed data is damaged";
    case Z_MEM_ERROR:
      return L"out of memory";
    default:
      return L"an error of the unzip layer";
  }
}

}  // namespace kelvo
