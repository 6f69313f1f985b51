// UnZip: unpacks a package into the folder that holds it, member by member, through a
// 16384-byte chunk, honouring the library-wide abort request after every full chunk and every
// member. Members whose names could reach outside the folder are skipped with a debug line.
#include <windows.h>

#include <unzip.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "frame/debug_output.h"
#include "frame/export_guard.h"
#include "frame/library_state.h"
#include "frame/text.h"
#include "frame/win_handle.h"
#include "install/zip_archive.h"
#include "install/zip_destination.h"
#include "install/zip_member_name.h"

namespace kelvo {
namespace {

constexpr unsigned kChunkBytes = 16384;

// How a member's handling steers the walk in Extract: kNext covers written and skipped members
// alike, kAborted ends the walk with result 1, and kFailed ends it with 0.
enum class Step { kNext, kAborted, kFailed };

bool AbortRequested() { return Library().m_nAbort.load() != 0; }

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

bool WriteChunk(HANDLE file, const unsigned char* bytes, DWORD size) {
  DWORD written = 0;
  // A write that succeeds but stores fewer bytes than asked also counts as a failure.
  return WriteFile(file, bytes, size, &written, nullptr) && written == size;
}

// The member's stored date and time (local time, as zip tools on Windows record it).
void SetStoredTime(HANDLE file, unsigned long dosDate) {
  FILETIME local, utc;
  // The high word holds the DOS date and the low word the time. When either conversion fails, the
  // file keeps the time of its extraction. Creation and access times are left alone.
  if (DosDateTimeToFileTime(HIWORD(dosDate), LOWORD(dosDate), &local) && LocalFileTimeToFileTime(&local, &utc))
    SetFileTime(file, nullptr, nullptr, &utc);
}

// Handles one member at a time for the walk in Extract, which moves the archive from member to
// member. It keeps references, so the archive and the folder must outlive it, and it reuses one
// chunk buffer for all members.
class Extraction {
 public:
  Extraction(ZipArchive& archive, ExtractionFolder& folder) : archive_(archive), folder_(folder), chunk_(kChunkBytes) {}

  // The current member: written, skipped, or the reason the walk stops.
  Step Member() {
    ZipMemberInfo info;
    const int read = archive_.ReadMemberInfo(&info);
    if (read != UNZ_OK) {
      SendDebugString(L"UnZip : a member's entry cannot be read: %s\n", ZipErrorText(read));
      return Step::kFailed;
    }
    const std::u16string name = MemberName(info);
    const MemberNameVerdict verdict = JudgeMemberName(info.nameBytes, name);
    // Folder entries pass silently, because the folders a file needs are made from that file's own
    // path.
    if (verdict == MemberNameVerdict::kFolderEntry) return Step::kNext;
    if (const char* reason = SkipReason(verdict)) {
      SendDebugString(L"UnZip : skipped member \"%s\": %hs\n", Wide(name), reason);
      return Step::kNext;
    }
    const MemberPath parts = SplitMemberName(name);
    const std::wstring output = folder_.OutputPath(parts);
    // A second barrier after the name check: an empty path from the folder object means the member
    // must not be written, and the walk goes on.
    if (output.empty()) {
      SendDebugString(L"UnZip : skipped member \"%s\": it names a place outside the archive's folder\n", Wide(name));
      return Step::kNext;
    }
    // The folders must exist before WriteMember, since CreateFileW makes none. A failure here is
    // not checked and shows up as a failed create.
    folder_.MakeFolders(parts);
    return WriteMember(info, name, output);
  }

 private:
  Step WriteMember(const ZipMemberInfo& info, const std::u16string& name, const std::wstring& output) {
    // CREATE_ALWAYS replaces an existing file of that name, and the share mode 0 keeps other
    // programs from opening it until it is complete.
    UniqueFile file(
        CreateFileW(output.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
      SendDebugString(L"UnZip : cannot create %s (error %lu)\n", output.c_str(), GetLastError());
      return Step::kFailed;
    }
    const int opened = archive_.OpenMember(info);
    if (opened != UNZ_OK) {
      SendDebugString(L"UnZip : member \"%s\" cannot be read (method %lu): %s\n", Wide(name), info.method,
                      ZipErrorText(opened));
      return Step::kFailed;
    }
    uint64_t total = 0;
    for (;;) {
      const int n = archive_.ReadMember(chunk_.data(), kChunkBytes);
      if (n < 0) {
        SendDebugString(L"UnZip : member \"%s\" is damaged: %s\n", Wide(name), ZipErrorText(n));
        return Step::kFailed;
      }
      // A read of 0 bytes skips the write, so an empty member still leaves an empty file.
      if (n > 0 && !WriteChunk(file.get(), chunk_.data(), static_cast<DWORD>(n))) {
        SendDebugString(L"UnZip : cannot write %s (error %lu)\n", output.c_str(), GetLastError());
        return Step::kFailed;
      }
      total += static_cast<unsigned>(n);
      // A chunk that is not full marks the end. 20000 bytes come as 16384 and 3616; exactly 32768
      // bytes need a third read, which returns 0.
      if (static_cast<unsigned>(n) < kChunkBytes) break;
      // Reached only after a full chunk, so a member smaller than 16384 bytes is finished before
      // Extract looks at the request.
      if (AbortRequested()) {
        SendDebugString(L"UnZip : stopped by the abort request in member \"%s\"\n", Wide(name));
        return Step::kAborted;
      }
    }
    // A stream that ends before the stored size, or data that does not match the check value,
    // is damaged even though every read succeeded.
    const int closed = archive_.CloseMember();
    if (closed != UNZ_OK || total != info.size) {
      SendDebugString(L"UnZip : member \"%s\" is damaged: %s\n", Wide(name),
                      closed != UNZ_OK ? ZipErrorText(closed) : L"its data ends before its stored size");
      return Step::kFailed;
    }
    // Set after the last write, as a later write would replace the time with the current one.
    SetStoredTime(file.get(), info.dosDate);
    file.reset();
    // Windows gives a newly created file the archive attribute; this clears it, once the handle is
    // closed.
    SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_NORMAL);
    return Step::kNext;
  }

  ZipArchive& archive_;
  ExtractionFolder& folder_;
  std::vector<unsigned char> chunk_;
};

// Checks the target, the folder and the archive in turn, then walks the members until the list
// ends, an abort is requested or something fails. Members already written stay in place in each
// case.
int Extract(const wchar_t* target) {
  if (!target || !*target) {
    SendDebugString(L"UnZip : no archive named\n");
    return 0;
  }
  const std::wstring path(target);
  ExtractionFolder folder;
  if (!folder.SetFromArchive(path)) {
    SendDebugString(L"UnZip : %s names no folder (error %lu)\n", target, GetLastError());
    return 0;
  }
  ZipArchive archive(path);
  if (archive.openResult() != UNZ_OK) {
    SendDebugString(L"UnZip : %s cannot be opened as a ZIP archive\n", target);
    return 0;
  }
  int at = archive.GoToFirstMember();
  if (at != UNZ_OK) {
    SendDebugString(L"UnZip : %s has no member to read: %s\n", target, ZipErrorText(at));
    return 0;
  }
  Extraction extraction(archive, folder);
  for (;;) {
    const Step step = extraction.Member();
    if (step == Step::kFailed) return 0;
    if (step == Step::kAborted) return 1;
    // Skipped members come through here too, so a run of them can still be stopped.
    if (AbortRequested()) {
      SendDebugString(L"UnZip : stopped by the abort request after a member\n");
      return 1;
    }
    at = archive.GoToNextMember();
    // The end of the list is the normal way out and must be told apart from the real errors tested
    // next.
    if (at == UNZ_END_OF_LIST_OF_FILE) return 1;
    if (at != UNZ_OK) {
      SendDebugString(L"UnZip : the central directory of %s is damaged: %s\n", target, ZipErrorText(at));
      return 0;
    }
  }
}

}  // namespace
}  // namespace kelvo

// The result 1 stands for a complete walk and for an aborted one; 0 means that the walk failed or
// never began.
extern "C" int WINAPI UnZip(LPCWSTR szTarget) {
  return kelvo::GuardExport(L"UnZip", 0, [&] { return kelvo::Extract(szTarget); });
}
