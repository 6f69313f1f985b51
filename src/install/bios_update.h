// The firmware update through the maker's tool FlashStep.exe, which lives in the folder
// "Varnik Update" beside the host program: four runs of the tool, each waited for and each
// told to the caller's window (message 0x466), and the system flag the tool leaves in its
// "BIOSInfo.ini".
#pragma once

#include <cstdint>
#include <string>

namespace kelvo {

// The tool folder: the host program's folder followed by "\Varnik Update".
std::wstring getBiosPilotExePath();

// The value of `key` in section "File Information" of BIOSInfo.ini in the tool folder, at
// most 127 characters; empty when the file, the section or the key is missing.
std::string GetBiosFileInfo(const wchar_t* key);

// "SystemFlag" as a decimal number (leading digits, as atoi reads them); 0 when absent or no
// number. Read anew on every call.
uint32_t getSystemFlag();

// One run of the tool for the step `FuncType` with the 8-bit image path `pData` (ignored by
// PE_FUNC_TYPE_GETROMINFO): started hidden in the tool folder and waited for without a time
// limit; then 0x466 (FuncType, 0) is posted, and after the flashing run also (4, 9999) when
// the system flag has bit 0x04. 1 when the run was started and has ended, whatever the tool's
// exit code; 0, with nothing posted, when it could not start.
uint8_t ExecPEFunction(uint8_t FuncType, const char* pData);

// A whole update for the 8-bit image path `lpParam`: the preparation runs GETFILEINFO,
// GETROMINFO and GETBLOCKS (their results ignored), then FLASHBIOS, whose result is returned.
// Blocks the calling thread until the last run has ended. A path that the parameter texts
// cannot hold whole (more than 242 bytes) is refused before any run: 0 and one debug line.
uint8_t UpdateBIOSFunction(const char* lpParam);

}  // namespace kelvo
