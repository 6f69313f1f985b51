// What an installation leaves in the registry: the product's self-update values under its own
// key, and the installed version of each hotfix, which the hotfix listing reads in later runs.
#pragma once

namespace kelvo {

// Under the product's key (Return_REG_PROPERTY), which must exist: "SelfUpdating" :=
// `szLastVersion`, "Source" := `szSource`, "Mode" := 1 (REG_DWORD) when `szSource` is not
// empty and the option word is 1, and "Path" removed. Nothing when the key cannot be opened.
void SetSelfUpdating(const wchar_t* szLastVersion, const wchar_t* szSource);

// "Version" := `szVersion` under HKLM\SOFTWARE\Varnik\Hotfix\`szTitle`, created when missing.
// Nothing (one debug line) for an empty title or a key path over 254 characters, since a cut
// path would record another hotfix.
void SetHotfixData(const wchar_t* szTitle, const wchar_t* szVersion);

}  // namespace kelvo
