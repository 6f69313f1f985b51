// Root-enumerated devices registered through SetupAPI, as a machine's devices appear to the
// hardware inventory: hardware ids, and a driver key with "DriverVersion" and "DriverDateData".
// Used by the Windows tests and by the main job's sample machine.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kelvo_test {

struct RootDeviceDriver {
  std::wstring version;
  std::wstring date;  // month/day/year, stored as the file time of that day at 00:00 UTC; empty: none
};

// Registers the device ROOT\`enumerator`\`instance` of setup class `setupClass` with the
// hardware-id list `ids` (none: no property) and, when `driver` is given, a driver key. False
// when SetupAPI refuses a step; a half-made device is removed again.
bool RegisterRootDevice(const GUID& setupClass, const std::wstring& enumerator, const std::wstring& instance,
                        const std::vector<std::wstring>& ids, const RootDeviceDriver* driver);

// Gives the registered device ROOT\`enumerator`\`instance` the driver version and date of
// `driver`, as a driver's installer leaves them in its driver key. False when SetupAPI
// refuses a step.
bool UpdateRootDeviceDriver(const GUID& setupClass, const std::wstring& enumerator, const std::wstring& instance,
                            const RootDeviceDriver& driver);

// Removes every device of `setupClass` whose instance id begins with ROOT\`enumerator`\;
// the number removed.
int RemoveRootDevices(const GUID& setupClass, const std::wstring& enumerator);

// Gives every present device whose first hardware id contains `idPart` (ignoring case) the
// driver `driver`, as a driver installer would; the number of devices updated.
int UpdateDeviceDrivers(const std::wstring& idPart, const RootDeviceDriver& driver);

// The file time of month/day/year at 00:00 UTC; false when the text is no such date.
bool DriverDateFileTime(const std::wstring& date, FILETIME& time);

}  // namespace kelvo_test
