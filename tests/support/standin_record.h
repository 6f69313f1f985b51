// What the stand-in programs (installer, flash tool) share: how they were started, written as
// UTF-8 lines that the tests read back.
#pragma once

#include <string>

namespace kelvo_standin {

// The folder of the running program, no trailing backslash.
std::wstring OwnFolder();
// The running program's file name, such as inst.exe.
std::wstring OwnName();
// The command line after the program's own name, as the program was given it.
std::wstring RawArguments();
// The current folder, no trailing backslash unless it is a drive's root.
std::wstring WorkingFolder();
// The environment variable `name`, empty when unset.
std::wstring Variable(const wchar_t* name);
// The window state the starter asked for (STARTUPINFO's wShowWindow), -1 when it gave none.
int ShowState();
// Appends `line` and a line end to `path` as UTF-8; several programs may append at once.
void AppendLine(const std::wstring& path, const std::wstring& line);

}  // namespace kelvo_standin
