// Any bytes as a ZIP member's name, read as UTF-8 the way a flagged name is: a name judged to
// be a file splits into segments that cannot leave the archive's folder, and a folder entry
// or skipped name never counts as one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/text.h"
#include "install/zip_member_name.h"

namespace {

bool OnlyDotsAndSpaces(std::u16string_view segment) {
  for (char16_t c : segment)
    if (c != u'.' && c != u' ') return false;
  return true;
}

void CheckSegment(std::u16string_view segment) {
  if (segment.empty()) std::abort();
  if (segment.find_first_of(u"/\\:") != std::u16string_view::npos) std::abort();
  if (segment != u"." && OnlyDotsAndSpaces(segment)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string stored(reinterpret_cast<const char*>(data), size);
  const std::u16string name = kelvo::Utf8ToUtf16(stored);
  const kelvo::MemberNameVerdict verdict = kelvo::JudgeMemberName(stored.size(), name);
  if ((kelvo::SkipReason(verdict) == nullptr) !=
      (verdict == kelvo::MemberNameVerdict::kFile || verdict == kelvo::MemberNameVerdict::kFolderEntry))
    std::abort();
  if (verdict != kelvo::MemberNameVerdict::kFile) return 0;
  if (stored.size() > kelvo::kMaxMemberNameBytes) std::abort();
  const kelvo::MemberPath path = kelvo::SplitMemberName(name);
  for (std::u16string_view folder : path.folders) {
    CheckSegment(folder);
    if (folder == u".") std::abort();
  }
  CheckSegment(path.fileName);
  if (path.fileName == u".") std::abort();
  return 0;
}
