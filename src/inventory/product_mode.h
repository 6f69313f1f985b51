// The product mode of the front end (2 or 3), read once per process from the suite's key, and
// the product title and registry key path that follow from it.
#pragma once

namespace kelvo {

// 3 when the suite key's "ExeName" is "Dashwerk3.exe" (any case), else 2. Computed on the
// first call and kept for the life of the library.
int DW_Version();

// "Varnik Update" in mode 2, "Kelvo Update" in mode 3; a library-owned buffer of 260 units.
const wchar_t* Return_PROGRAM_NAME();

// The product's key under HKEY_LOCAL_MACHINE for the mode; a library-owned buffer of 260 units.
const wchar_t* Return_REG_PROPERTY();

// Forgets the kept mode, as a fresh load of the library would; for white-box tests only.
void ForgetProductModeForTesting();

}  // namespace kelvo
