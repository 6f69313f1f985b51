#include "extraction_progress.h"

#include <unzip.h>

#include "install/zip_archive.h"
#include "install/zip_destination.h"
#include "install/zip_member_name.h"

namespace kelvo_tool {
namespace {

bool Look(const std::wstring& path, uint64_t& size, FILETIME& written) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  written = data.ftLastWriteTime;
  return true;
}

}  // namespace

ExtractionWatch::ExtractionWatch(const std::wstring& archive) {
  kelvo::ExtractionFolder folder;
  if (!folder.SetFromArchive(archive)) return;
  kelvo::ZipArchive zip(archive);
  if (zip.openResult() != UNZ_OK) return;
  for (int at = zip.GoToFirstMember(); at == UNZ_OK; at = zip.GoToNextMember()) {
    kelvo::ZipMemberInfo info;
    if (zip.ReadMemberInfo(&info) != UNZ_OK) break;
    const std::u16string name = kelvo::MemberName(info);
    if (kelvo::JudgeMemberName(info.nameBytes, name) != kelvo::MemberNameVerdict::kFile) continue;
    Member member;
    member.path = folder.OutputPath(kelvo::SplitMemberName(name));
    if (member.path.empty()) continue;
    member.size = info.size;
    member.existed = Look(member.path, member.sizeBefore, member.writtenBefore);
    total_ += member.size;
    members_.push_back(member);
  }
}

unsigned ExtractionWatch::Percent() {
  uint64_t partial = 0;
  while (done_ < members_.size()) {
    const Member& m = members_[done_];
    uint64_t size = 0;
    FILETIME written = {};
    if (!Look(m.path, size, written)) break;
    const bool changed = !m.existed || size != m.sizeBefore || CompareFileTime(&written, &m.writtenBefore) != 0;
    if (!changed) break;
    if (size < m.size) {
      partial = size;
      break;
    }
    doneBytes_ += m.size;
    ++done_;
  }
  if (total_ == 0) return members_.empty() ? 0 : static_cast<unsigned>(done_ * 100 / members_.size());
  return static_cast<unsigned>((doneBytes_ + partial) * 100 / total_);
}

}  // namespace kelvo_tool
