/*
 * Sorts archive member names by whether they stay inside the folder, and takes names apart into
 * folders and a file name. JudgeMemberName gives its verdict from the stored length and the
 * converted name, SkipReason has a reason for the verdicts that skip a member, and SplitMemberName
 * does the taking apart. Slash and backslash both separate segments.
 */
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "install/zip_member_name.h"

using namespace kelvo;

namespace {

// Gives each verdict a text of its own, so that a failed CHECK prints words; two verdicts sharing
// a text would pass as equal.
std::string Name(MemberNameVerdict verdict) {
  switch (verdict) {
    case MemberNameVerdict::kFile:
      return "file";
    case MemberNameVerdict::kFolderEntry:
      return "folder entry";
    case MemberNameVerdict::kTooLong:
      return "too long";
    case MemberNameVerdict::kRooted:
      return "rooted";
    case MemberNameVerdict::kDriveOrStream:
      return "drive or stream";
    case MemberNameVerdict::kParentSegment:
      return "parent segment";
    case MemberNameVerdict::kNoFileName:
      return "no file name";
  }
  return "?";
}

// Passes the converted length as the stored one; the names in the table are short, so their
// content alone decides.
MemberNameVerdict Judge(const std::u16string& name) { return JudgeMemberName(name.size(), name); }

}  // namespace

TEST_CASE("member names that stay inside the archive's folder are files; others are told apart") {
  using V = MemberNameVerdict;
  // The rows also fix which rule wins: a trailing separator makes "../" and "/" folder entries,
  // and a leading one makes \\?\C:\a.txt rooted despite its colon. A segment of only dots and
  // blanks counts as a parent segment, except for a single dot, which is passed over.
  struct Case {
    const char16_t* name;
    V verdict;
  } cases[] = {
      {u"a.txt", V::kFile},
      {u"a/b/c.txt", V::kFile},
      {u"a\\b\\c.txt", V::kFile},
      {u"a/./b.txt", V::kFile},
      {u"a//b.txt", V::kFile},
      {u"..a/b..c/x..", V::kFile},  // dots inside names are names
      {u"a/.hidden", V::kFile},
      {u"a/", V::kFolderEntry},
      {u"a\\b\\", V::kFolderEntry},
      {u"../", V::kFolderEntry},  // creates nothing, so nothing escapes
      {u"/", V::kFolderEntry},
      {u"../a.txt", V::kParentSegment},
      {u"a/../b.txt", V::kParentSegment},  // even one that would come back inside
      {u"a\\..\\..\\b.txt", V::kParentSegment},
      {u"a/..", V::kParentSegment},
      {u"..", V::kParentSegment},
      {u".. /a.txt", V::kParentSegment},  // Windows drops trailing spaces and dots
      {u"a/... /b.txt", V::kParentSegment},
      {u". ./a.txt", V::kParentSegment},
      {u"a/ /b.txt", V::kParentSegment},
      {u"a/...", V::kParentSegment},
      {u"/a.txt", V::kRooted},
      {u"\\a.txt", V::kRooted},
      {u"//server/share/a.txt", V::kRooted},
      {u"\\\\?\\C:\\a.txt", V::kRooted},
      {u"C:/a.txt", V::kDriveOrStream},
      {u"C:a.txt", V::kDriveOrStream},
      {u"a.txt:stream", V::kDriveOrStream},
      {u"a.txt::$DATA", V::kDriveOrStream},
      {u"a/b:c/d.txt", V::kDriveOrStream},
      {u"", V::kNoFileName},
      {u".", V::kNoFileName},
      {u"a/.", V::kNoFileName},
  };
  for (const Case& c : cases) {
    const std::u16string name = c.name;
    INFO(std::string(name.begin(), name.end()));
    CHECK(Name(Judge(name)) == Name(c.verdict));
    CHECK((SkipReason(c.verdict) == nullptr) == (c.verdict == V::kFile || c.verdict == V::kFolderEntry));
  }
}

TEST_CASE("names up to 1023 stored bytes are read; a longer one is skipped whatever it holds") {
  const std::u16string name(1023, u'x');
  // The name is the same in this check and the next, so the stored length alone moves the verdict;
  // at 70000 even a folder entry is too long.
  CHECK(JudgeMemberName(1023, name) == MemberNameVerdict::kFile);
  CHECK(JudgeMemberName(1024, name) == MemberNameVerdict::kTooLong);
  CHECK(JudgeMemberName(70000, u"a/") == MemberNameVerdict::kTooLong);
  // In a multi-byte code page the stored length, not the converted one, counts.
  CHECK(JudgeMemberName(1500, std::u16string(750, u'\u65E5')) == MemberNameVerdict::kTooLong);
}

TEST_CASE("a member's path is its folders from the outside in and its file name") {
  struct Case {
    const char16_t* name;
    std::vector<std::u16string> folders;
    const char16_t* file;
  } cases[] = {
      {u"c.txt", {}, u"c.txt"},
      {u"a/b.txt", {u"a"}, u"b.txt"},
      {u"a\\b/c\\d.txt", {u"a", u"b", u"c"}, u"d.txt"},
      {u"a//./b/./c.txt", {u"a", u"b"}, u"c.txt"},
  };
  for (const Case& c : cases) {
    // Empty and single-dot segments drop out: "a//./b/./c.txt" leaves a and b as folders.
    const MemberPath path = SplitMemberName(c.name);
    CHECK(std::vector<std::u16string>(path.folders.begin(), path.folders.end()) == c.folders);
    CHECK(path.fileName == c.file);
  }
}
