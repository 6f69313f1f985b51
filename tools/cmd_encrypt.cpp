// kelvo encrypt PLAIN CONTAINER: a publisher enciphers a plain file (a catalogue) for shipping.
#include "command.h"
#include "container_command.h"

namespace {

// Mirror of the decrypt command: the words pass unchecked to the same shared routine, with only
// the direction changed to encrypt, and its code is returned as is. The order of the two file
// names is thus for that routine to interpret.
int RunEncrypt(const std::vector<std::wstring>& args) {
  return kelvo_tool::RunContainerCommand(kelvo_tool::ContainerDirection::kEncrypt, args);
}

}  // namespace

// The entry names a function with internal linkage, so it must stay in this file, below
// RunEncrypt.
KELVO_COMMAND(L"encrypt", L"PLAIN CONTAINER",
              L"encipher a plain file into a container file (password and key container from KelvoLIB.ini)",
              L"Enciphers the plain file PLAIN (a UTF-16 catalogue with its byte-order mark) into the container file\n"
              L"CONTAINER with the FilePassword and KeyContainer of KelvoLIB.ini beside kelvo.exe, as the library\n"
              L"reads it. A publisher ships the container; with a CatalogueKey, also its signature (kelvo sign).\n"
              L"\n"
              L"Exit codes: 0 done, 2 wrong usage, 3 failed (a missing setting or file, an unwritable destination).\n",
              RunEncrypt);
