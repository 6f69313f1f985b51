// The publisher's container tools: a plain file into a container file and back, with the
// deployment's password and key container from KelvoLIB.ini beside kelvo.exe.
#pragma once

#include <string>
#include <vector>

namespace kelvo_tool {

enum class ContainerDirection { kEncrypt, kDecrypt };

// Runs `kelvo encrypt SOURCE DESTINATION` or `kelvo decrypt SOURCE DESTINATION`: 0 when the
// whole source went into the destination, 3 on failure, 2 on wrong arguments.
int RunContainerCommand(ContainerDirection direction, const std::vector<std::wstring>& args);

}  // namespace kelvo_tool
