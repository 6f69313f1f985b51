/*
 * Turns the debug lines of a failed unpacking into one sentence with advice for the user. The
 * texts are tried in a fixed order and the first match decides the answer, so moving a test can
 * change the message when several lines match. The searched phrases must agree with the wording of
 * those debug lines; otherwise the general message at the end is returned.
 */
#include "unzip_failure.h"

namespace kelvo_tool {

std::wstring ExplainUnZipFailure(const std::wstring& archive, const DebugLines& lines) {
  std::wstring rest;
  if (lines.Contains(L"cannot be opened as a ZIP archive") || lines.Contains(L"names no folder"))
    return archive +
           L" cannot be opened as a ZIP archive: it is missing, in use, or no ZIP archive; check the path, "
           L"or download the package again";
  if (lines.Contains(L"has no member to read"))
    return archive + L" holds no member: the package is empty or damaged; download it again";
  if (lines.After(L"cannot be read (method ", rest))
    return L"a member of " + archive + L" is stored with a method UnZip does not read (method " + rest +
           L"); members must be stored or deflated and not enciphered: ask the package's publisher for a plain ZIP";
  // Both parts must hold: a member line that does not speak of damage falls through to the tests
  // below.
  if (lines.After(L"UnZip : member ", rest) && rest.find(L"is damaged") != std::wstring::npos)
    return L"the member " + rest + L"; the package is damaged: delete " + archive + L" and download it again";
  if (lines.Contains(L"central directory of"))
    return L"the central directory of " + archive + L" is damaged: delete it and download it again";
  // The second search runs only if the first finds nothing.
  if (lines.After(L"UnZip : cannot create ", rest) || lines.After(L"UnZip : cannot write ", rest))
    return L"a file of the package cannot be written: " + rest +
           L"; free some disk space, and check that no program has the file open";
  return archive + L" could not be unpacked (the debug output says why); download it again";
}

}  // namespace kelvo_tool
