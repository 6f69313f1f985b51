// A failed UnZip said in plain words, with what to do next, from the debug lines the library
// wrote about it.
#pragma once

#include <string>

#include "debug_lines.h"

namespace kelvo_tool {

std::wstring ExplainUnZipFailure(const std::wstring& archive, const DebugLines& lines);

}  // namespace kelvo_tool
