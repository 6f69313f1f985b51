// The library's debug lines, caught inside kelvo.exe while a command runs, so the command can
// explain a failure in the words the library gave for it. The lines reach the process as the
// exceptions OutputDebugString raises when no debugger takes them.
#pragma once

#include <string>
#include <vector>

namespace kelvo_tool {

class DebugLines {
 public:
  DebugLines();   // starts catching
  ~DebugLines();  // stops
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;

  std::vector<std::wstring> Lines() const;
  // Forgets the lines caught so far: what follows is about the next call.
  void Clear();
  // The text after `marker` in the last line that holds it, up to the line's end; false when
  // no line holds it.
  bool After(const std::wstring& marker, std::wstring& rest) const;
  bool Contains(const std::wstring& fragment) const;
};

}  // namespace kelvo_tool
