// The runs of the firmware update tool FlashStep.exe: the one-byte code of each step, the name
// the debug output gives it, and the 8-bit parameter text it is started with. Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo {

enum FlashFunction : uint8_t {
  PE_FUNC_TYPE_GETFILEINFO = 1,  // -GetFileInfo IMAGE
  PE_FUNC_TYPE_GETROMINFO = 2,   // -GetROMInfo
  PE_FUNC_TYPE_FLASHBIOS = 4,    // -FlashBIOS IMAGE
  PE_FUNC_TYPE_GETBLOCKS = 5,    // -GetBlocks IMAGE
};

// The room of a parameter text, terminator not counted.
constexpr size_t kFlashParameterBytes = 255;
// The longest image path that every run takes whole: the room less "-GetFileInfo ".
constexpr size_t kMaxFlashImagePathBytes = kFlashParameterBytes - 13;

// Bit 0x04 of the tool's "SystemFlag": the update ends in a shutdown rather than a restart.
constexpr uint32_t kSystemFlagShutdown = 0x04;

// "PE_FUNC_TYPE_GETFILEINFO" and so on; null for a code that is no step.
const char16_t* FlashFunctionName(uint8_t code) noexcept;

// The parameter text of the run `code` with `imagePath` (ignored by -GetROMInfo). False, with
// `out` empty, for a code that is no step or a text longer than kFlashParameterBytes: a cut
// text would name another file.
bool FlashParameters(uint8_t code, std::string_view imagePath, std::string& out);

}  // namespace kelvo
