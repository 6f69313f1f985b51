// One ZIP archive read through minizip's unzip layer, opened by its wide name (reading, with
// writing by others denied) and closed, with any member still open, on every path.
#pragma once

#include <cstdint>
#include <string>

namespace kelvo {

// The parts of a member's central directory entry that extraction uses.
struct ZipMemberInfo {
  std::string name;      // the name's bytes up to the first NUL, at most kMaxMemberNameBytes
  size_t nameBytes = 0;  // the stored name's full length
  unsigned flags = 0;    // general purpose bits
  unsigned long method = 0;
  unsigned long dosDate = 0;  // MS-DOS date (high word) and time (low word), local time
  uint64_t size = 0;          // the inflated size
};

class ZipArchive {
 public:
  explicit ZipArchive(const std::wstring& path);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // The unzip layer's result of opening (UNZ_OK when the archive is open).
  int openResult() const { return open_result_; }

  // Position on the first or next member of the central directory: UNZ_OK,
  // UNZ_END_OF_LIST_OF_FILE after the last, or an error code.
  int GoToFirstMember();
  int GoToNextMember();
  int ReadMemberInfo(ZipMemberInfo* info);

  // Opens the data of the current member, described by `info`: stored or deflated, and not
  // enciphered (there is no password to read it with).
  int OpenMember(const ZipMemberInfo& info);
  // Up to `size` inflated bytes into `buffer`: the count, fewer only at the member's end; a
  // negative unzip code on damaged data.
  int ReadMember(void* buffer, unsigned size);
  // Closes the open member; UNZ_CRCERROR when it was read whole and its check value differs.
  int CloseMember();

 private:
  void* file_ = nullptr;  // unzFile
  bool member_open_ = false;
  int open_result_ = 0;
};

// The member's name in UTF-16: UTF-8 when the archive's flag says so, else the ANSI code page.
std::u16string MemberName(const ZipMemberInfo& info);

// The unzip layer's name for an error code, for debug lines.
const wchar_t* ZipErrorText(int code);

}  // namespace kelvo
