// Where a ZIP member may be written: the rules that keep every member of a package inside the
// archive's folder, and the folders and file name a member's path is made of. Member names
// are outside input. Platform-free: the name comes in already converted to UTF-16.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kelvo {

// The longest member name, in bytes as the archive stores it, that is extracted.
constexpr size_t kMaxMemberNameBytes = 1023;

// General purpose flag bit 11: the member's name (and comment) are UTF-8.
constexpr unsigned kZipFlagUtf8Name = 0x0800;

enum class MemberNameVerdict {
  kFile,           // a file to write below the archive's folder
  kFolderEntry,    // the name ends with "/" or "\": nothing is created for it
  kTooLong,        // longer than kMaxMemberNameBytes as stored
  kRooted,         // starts with "/" or "\" (the drive's root, or a server share)
  kDriveOrStream,  // holds ":", which names a drive or an alternate data stream
  kParentSegment,  // a ".." segment, or one that Windows may read as ".."
  kNoFileName,     // empty, or its last segment is "."
};

// Judges the name of a member: `storedBytes` is the length of the name in the archive,
// `name` its UTF-16 form.
MemberNameVerdict JudgeMemberName(size_t storedBytes, std::u16string_view name) noexcept;

// Why a member with this verdict is skipped, for the debug line that names it; null for
// kFile and kFolderEntry, which are not skipped.
const char* SkipReason(MemberNameVerdict verdict) noexcept;

// The folders, outermost first, and the file name of a member judged kFile. Empty and "."
// segments name no folder and are left out.
struct MemberPath {
  std::vector<std::u16string_view> folders;
  std::u16string_view fileName;
};
MemberPath SplitMemberName(std::u16string_view name);

}  // namespace kelvo
