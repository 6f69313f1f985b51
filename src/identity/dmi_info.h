// The machine identity read from the SMBIOS tables once and kept in the library-wide texts:
// model, board product, family (also as the firmware's 8-bit text) and firmware version.
#pragma once

namespace kelvo {

// The main way: walks the table of the SMBIOS reader unless a system-information structure
// has been read before. True once one has been read.
bool GetDMIInfoByClass();
bool GetDMIInfoRomApi();

// The fallback: scans physical memory for the "_DMI_" entry point and fills only the texts
// that are still empty.
void GetDMIInfo();

// The getters' sequence: the main way, and the fallback while the main way has found nothing.
void ReadIdentity() noexcept;

// Forgets everything read, as at load (for tests that run several identities in one process).
void ForgetIdentity();

}  // namespace kelvo
