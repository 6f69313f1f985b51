// kelvo decrypt CONTAINER PLAIN: a publisher reads back a container file (catalogue, feedback).
#include "command.h"
#include "container_command.h"

namespace {

// Hands the words after the command name, unchecked, to the routine that encrypt calls too, with
// the direction set to decrypt, and returns its code as is. Argument checks and messages therefore
// belong in that routine, where a change reaches both commands.
int RunDecrypt(const std::vector<std::wstring>& args) {
  return kelvo_tool::RunContainerCommand(kelvo_tool::ContainerDirection::kDecrypt, args);
}

}  // namespace

// RunDecrypt has internal linkage, so this entry must stay in the same file and below the
// function.
KELVO_COMMAND(L"decrypt", L"CONTAINER PLAIN",
              L"decipher a container file into its plain file (password and key container from KelvoLIB.ini)",
              L"Deciphers the container file CONTAINER (a catalogue .ide, a feedback file .fbk) into the plain file\n"
              L"PLAIN, with the FilePassword and KeyContainer of KelvoLIB.ini beside kelvo.exe, as the library\n"
              L"does. A publisher checks what a container holds. CONTAINER and PLAIN must be two files.\n"
              L"\n"
              L"Exit codes: 0 done, 2 wrong usage, 3 failed (a missing setting or file, an unwritable destination).\n",
              RunDecrypt);
