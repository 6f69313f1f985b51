// Deployment settings, read from KelvoLIB.ini in the library module's folder, section
// [Deployment]. They hold what differs between deployments and is not the caller's to say:
// the file password and key-container name of the protected files, the patch server, and
// the pause after a started installer.
#pragma once

#include <optional>
#include <string>

namespace kelvo {

// The setting `name`, or nothing when the file or the value is missing or empty.
std::optional<std::wstring> ReadSetting(const wchar_t* name);

// The password and key-container name every protected file is enciphered with. When either
// is missing, one debug line names it (never a value) and the result is nothing.
struct ContainerSettings {
  std::wstring password;
  std::wstring container;
};
std::optional<ContainerSettings> ReadContainerSettings();

// PatchServer: the base address of the patch server, such as https://host:port.
std::optional<std::wstring> PatchServerBase();

// SettleDelayMs: the pause after each started installer; 10000 when absent or not a number.
unsigned SettleDelayMs();

}  // namespace kelvo
