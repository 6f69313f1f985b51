// Why a catalogue gives a front end no entry, told apart as the library cannot tell its caller:
// the settings that decipher it are missing, its signature is refused, it does not decipher to
// XML (another password), it is for another product, or no entry is meant for this Windows.
// The checks run the library's own code (linked into kelvo.exe) on the same file and settings.
#pragma once

#include <string>

namespace kelvo_tool {

// A sentence with what to do next, or empty when the catalogue is read and has entries for
// this Windows (so the filter left them out: `kelvo scan --explain` says why).
std::wstring CatalogueProblem(const std::wstring& file, const std::wstring& product);

// The sentence for missing container settings (FilePassword, KeyContainer), or empty when both
// are set: the file KelvoLIB.ini itself may be missing beside kelvo.exe.
std::wstring SettingsProblem();

}  // namespace kelvo_tool
