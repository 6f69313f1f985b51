#include "install/zip_member_name.h"

namespace kelvo {
namespace {

bool IsSeparator(char16_t c) noexcept { return c == u'/' || c == u'\\'; }

// Windows drops trailing dots and spaces from a path's segments, and Wine folds runs of dots,
// so a segment made of dots and spaces alone may end up as "..". Such names cannot be made in
// Windows' own tools, so nothing a package needs is lost by skipping them. A lone "." is the
// folder itself and stays harmless.
bool MayReadAsParent(std::u16string_view segment) noexcept {
  if (segment.empty() || segment == u".") return false;
  for (char16_t c : segment)
    if (c != u'.' && c != u' ') return false;
  return true;
}

template <class Visit>
void ForEachSegment(std::u16string_view name, Visit&& visit) {
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsSeparator(name[i])) {
      visit(name.substr(start, i - start), i == name.size());
      start = i + 1;
    }
  }
}

}  // namespace

MemberNameVerdict JudgeMemberName(size_t storedBytes, std::u16string_view name) noexcept {
  if (storedBytes > kMaxMemberNameBytes) return MemberNameVerdict::kTooLong;
  if (!name.empty() && IsSeparator(name.back())) return MemberNameVerdict::kFolderEntry;
  if (!name.empty() && IsSeparator(name.front())) return MemberNameVerdict::kRooted;
  if (name.find(u':') != std::u16string_view::npos) return MemberNameVerdict::kDriveOrStream;
  bool parent = false;
  std::u16string_view last;
  ForEachSegment(name, [&](std::u16string_view segment, bool isLast) {
    parent = parent || MayReadAsParent(segment);
    if (isLast) last = segment;
  });
  if (parent) return MemberNameVerdict::kParentSegment;
  if (last.empty() || last == u".") return MemberNameVerdict::kNoFileName;
  return MemberNameVerdict::kFile;
}

const char* SkipReason(MemberNameVerdict verdict) noexcept {
  switch (verdict) {
    case MemberNameVerdict::kTooLong:
      return "its name is longer than 1023 bytes";
    case MemberNameVerdict::kRooted:
      return "its name starts at a root";
    case MemberNameVerdict::kDriveOrStream:
      return "its name holds a ':'";
    case MemberNameVerdict::kParentSegment:
      return "its name holds a '..' segment";
    case MemberNameVerdict::kNoFileName:
      return "its name names no file";
    case MemberNameVerdict::kFile:
    case MemberNameVerdict::kFolderEntry:
      break;
  }
  return nullptr;
}

MemberPath SplitMemberName(std::u16string_view name) {
  MemberPath path;
  ForEachSegment(name, [&](std::u16string_view segment, bool isLast) {
    if (isLast)
      path.fileName = segment;
    else if (!segment.empty() && segment != u".")
      path.folders.push_back(segment);
  });
  return path;
}

}  // namespace kelvo
