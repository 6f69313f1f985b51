/*
 * Turns the library's debug lines about a failed update into one sentence for the user. The causes
 * are tried in a fixed order and the first match returns, so a cause tested further down is
 * reported only when those before it left no trace. Names cut out of a line go into the message,
 * and a general answer closes the chain, so the result is not empty.
 */
#include "install_failure.h"

#include "item_text.h"

namespace kelvo_tool {
namespace {

// The text up to the first quote: the name in a debug line's "File : \"NAME\"".
std::wstring Quoted(const std::wstring& rest) { return rest.substr(0, rest.find(L'"')); }

}  // namespace

std::wstring ExplainInstallFailure(const DebugLines& lines) {
  std::wstring rest;
  // The prefix alone does not prove this cause; the second search does, and it also guarantees
  // that the cut below finds its end. Without it, substr would take the whole rest of the line as
  // the tool's name.
  if (lines.After(L"ExecPEFunction: ", rest) && rest.find(L" cannot be started") != std::wstring::npos)
    return L"the flash tool " + rest.substr(0, rest.find(L" cannot be started")) +
           L" cannot be started: put the maker's flash tool FlashStep.exe into the folder " +
           BesideProgram(L"Varnik Update") + L" and install again";
  if (lines.After(L"UpdateFile: the firmware image ", rest) && rest.find(L"is missing") != std::wstring::npos)
    return L"the package holds no firmware image " + rest.substr(0, rest.find(L" is missing")) +
           L" (the file the catalogue entry's execute names); ask the catalogue's publisher to mend the package or "
           L"the entry";
  if (lines.Contains(L"needs more than 255 bytes") || lines.Contains(L"has no exact form in the ANSI code page") ||
      lines.Contains(L"the flash tool's parameters hold"))
    return L"the firmware image's path does not fit the flash tool's command line (too long, or not in the ANSI "
           L"code page): move kelvo.exe to a folder with a short plain path and install again";
  if (lines.After(L"UpdateFile: the self-update has no ", rest))
    return L"the package of the product's own update has no " + rest +
           L", which the self-update starts; ask the catalogue's publisher for a package with setup.exe";
  if (lines.Contains(L"once expanded"))
    return L"a command of the catalogue entry is longer than 1023 characters once its variables are expanded; ask "
           L"the catalogue's publisher to shorten it";
  if (lines.Contains(L"ShellExecuteEx function fail")) {
    // Both details are optional: without a File line the quotes in the message stay empty, and
    // without an error number the parenthesis is left out.
    std::wstring program;
    if (lines.After(L"File : \"", rest)) program = Quoted(rest);
    std::wstring error;
    lines.After(L"RunAndWait - system error ", error);
    return L"the package's command \"" + program + L"\" could not be started" +
           (error.empty() ? L"" : L" (system error " + error + L")") +
           L": the package lacks that program, or the catalogue entry names it wrongly; ask the catalogue's publisher";
  }
  if (lines.Contains(L"UpdateFile: the host program's folder is unknown"))
    return L"the folder of kelvo.exe cannot be read; run kelvo.exe from a plain local folder";
  return L"the installation failed (the debug output says why); run kelvo install again, or ask the catalogue's "
         L"publisher";
}

}  // namespace kelvo_tool
