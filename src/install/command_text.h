// The installer commands of catalogue entries ("execute", "uninstall", "pre-patch",
// "post-patch"), once their environment variables are expanded: the program or document to
// start, and the parameter text after the first "%%". Platform-free.
#pragma once

#include <string>
#include <string_view>

namespace kelvo {

struct CommandParts {
  std::u16string program;
  std::u16string parameters;  // empty when the command has no "%%"
};

// "%CURDIR%\inst.exe%%/quiet /norestart" (expanded) gives the program "...\inst.exe" and the
// parameters "/quiet /norestart"; a text without "%%" is the program alone.
CommandParts SplitCommand(std::u16string_view expanded);

// `path` up to and including its last '\'; empty when it has none.
std::u16string FolderWithTrailingSlash(std::u16string_view path);

}  // namespace kelvo
