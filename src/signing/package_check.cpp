/*
 * Connects the platform-free package rules to the library's entries, the settings, file hashing
 * and the history. ExpectedPackage takes what a later judgement needs as a value; both
 * PackageFileAccepted overloads hash and judge through Accepted.
 */
#include "signing/package_check.h"

#include <optional>

#include "frame/debug_output.h"
#include "frame/library_state.h"
#include "frame/settings.h"
#include "records/history_log.h"
#include "signing/sha256_file.h"

namespace kelvo {

PackageExpectation ExpectedPackage(const std::wstring& object) {
  const bool checking = ReadSetting(L"CatalogueKey").has_value();
  const std::u16string_view path(reinterpret_cast<const char16_t*>(object.data()), object.size());
  return ExpectPackage(Library().m_aUpdateItem, path, checking);
}

namespace {

// Hashes through `digestOf` only when the entry carries a digest, and says what was found.
template <class DigestOf>
bool Accepted(const PackageExpectation& expected, DigestOf digestOf) {
  std::optional<Sha256Digest> actual;
  // A failed hash leaves `actual` empty, which JudgePackage refuses for this kind and ignores for
  // the others.
  if (expected.kind == PackageExpectation::Kind::kDigest) actual = digestOf();
  const PackageJudgement judgement = JudgePackage(expected, actual);
  // Passed as an argument, not as the format, because paths may hold percent signs, as in %20.
  if (!judgement.line.empty()) SendDebugString(L"%s", reinterpret_cast<const wchar_t*>(judgement.line.c_str()));
  return judgement.accepted;
}

}  // namespace

bool PackageFileAccepted(const PackageExpectation& expected, const wchar_t* file) {
  return Accepted(expected, [file] { return Sha256OfFile(file); });
}

bool PackageFileAccepted(const PackageExpectation& expected, HANDLE openFile) {
  return Accepted(expected, [openFile] { return Sha256OfOpenFile(openFile); });
}

void RecordRefusedPackage(const PackageExpectation& refused) {
  RecordUpdateAttempt(false, refused.friendlyTitle, refused.description, refused.type);
}

}  // namespace kelvo
