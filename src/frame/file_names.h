// Rules for file names made from or given as outside texts. Platform-free.
#pragma once

#include <string_view>

namespace kelvo {

// True when `name` (one path component) names one of the platform's devices rather than a
// file: CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9 (also with the superscript digits 1 to
// 3), CONIN$ and CONOUT$, compared ignoring case, whatever follows a first '.' or ':', and
// with the spaces and dots at its end left out, as the platform compares them. Such a name
// opens the device in every folder: "COM1.fbk" is the serial port.
bool IsReservedDeviceName(std::u16string_view name) noexcept;

// The last component of a path (behind its last '\' or '/').
std::u16string_view LastPathComponent(std::u16string_view path) noexcept;

}  // namespace kelvo
