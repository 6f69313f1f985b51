// What a finished download must match: the catalogue entry whose zip path is the download's
// object path, and the digest that entry carries. Taken when a download starts, from the
// library's update entries, and judged when it ends, against the file's SHA-256. Platform-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frame/update_entry.h"
#include "frame/record_list.h"
#include "frame/package_digest.h"

namespace kelvo {

// True when the download's `object` (path and query, as the request sends it) names the
// package `zipPath` of a catalogue entry: the paths without query or fragment are equal once
// percent escapes are decoded (a request escapes what the catalogue writes plainly, such as
// blanks). A zip path written as a whole address is compared by its path.
bool SamePackagePath(std::u16string_view object, std::u16string_view zipPath);

struct PackageExpectation {
  enum class Kind {
    kUnchecked,  // no entry has this path, or its entry has no digest and checking is off
    kDigest,     // the file must have `digest`
    kRefused,    // the entry cannot be verified: the download fails whatever arrives
  };
  Kind kind = Kind::kUnchecked;
  std::u16string path;   // the object's path, for the debug lines
  std::u16string title;  // the entry's title
  // What the history records of a refused package, as of an installation attempt.
  std::u16string friendlyTitle;
  std::u16string description;
  uint8_t type = ITEMTYPE_NONE;
  Sha256Digest digest{};
  const char16_t* reason = u"";  // why a refused entry cannot be verified
};

// The expectation for a download of `object`. When several entries have its path, the last
// one decides: the list grows by each parse, so that is the newest catalogue's word. With
// `checking` (CatalogueKey is set), an entry without a digest cannot be verified.
PackageExpectation ExpectPackage(const RecordList<UpdateEntry>& entries, std::u16string_view object, bool checking);

struct PackageJudgement {
  bool accepted = true;
  std::u16string line;  // the debug line; empty when nothing was checked
};

// Judges a finished download whose file has the digest `actual` (nothing when the file
// could not be hashed).
PackageJudgement JudgePackage(const PackageExpectation& expected, const std::optional<Sha256Digest>& actual);

}  // namespace kelvo
