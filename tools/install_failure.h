// A failed UpdateFile said in plain words, with what to do next, from the debug lines the
// library wrote about it: a command of the package that cannot be started, a missing flash
// tool or firmware image, a self-update without its setup program.
#pragma once

#include <string>

#include "debug_lines.h"

namespace kelvo_tool {

std::wstring ExplainInstallFailure(const DebugLines& lines);

}  // namespace kelvo_tool
