// kelvo encrypt PLAIN CONTAINER: a publisher enciphers a plain file (a catalogue) for shipping.
#include "command.h"
#include "container_command.h"

namespace {

int RunEncrypt(const std::vector<std::wstring>& args) {
  return kelvo_tool::RunContainerCommand(kelvo_tool::ContainerDirection::kEncrypt, args);
}

}  // namespace

KELVO_COMMAND(L"encrypt", L"PLAIN CONTAINER",
              L"encipher a plain file into a container file (password and key container from KelvoLIB.ini)",
              RunEncrypt);
