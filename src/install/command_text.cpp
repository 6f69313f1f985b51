/*
 * Cuts command lines and paths at a separator and returns copies, so the results stay valid after
 * the caller's text is gone.
 */
#include "install/command_text.h"

namespace kelvo {

CommandParts SplitCommand(std::u16string_view expanded) {
  const size_t split = expanded.find(u"%%");
  if (split == std::u16string_view::npos) return {std::u16string(expanded), std::u16string()};
  // Later "%%" stay in the parameters: "a%%b%%c" gives "a" and "b%%c".
  return {std::u16string(expanded.substr(0, split)), std::u16string(expanded.substr(split + 2))};
}

std::u16string FolderWithTrailingSlash(std::u16string_view path) {
  const size_t slash = path.find_last_of(u'\\');
  return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash + 1));
}

}  // namespace kelvo
