// kelvo decrypt CONTAINER PLAIN: a publisher reads back a container file (catalogue, feedback).
#include "command.h"
#include "container_command.h"

namespace {

int RunDecrypt(const std::vector<std::wstring>& args) {
  return kelvo_tool::RunContainerCommand(kelvo_tool::ContainerDirection::kDecrypt, args);
}

}  // namespace

KELVO_COMMAND(L"decrypt", L"CONTAINER PLAIN",
              L"decipher a container file into its plain file (password and key container from KelvoLIB.ini)",
              RunDecrypt);
