// URLs as they may be shown in diagnostics: without the user name and password that an
// address can carry before its host. Platform-free.
#pragma once

#include <string>
#include <string_view>

namespace kelvo {

// `url` with any "user:password@" part of its authority removed. The authority starts after
// "://" (or at the start when there is no scheme) and ends at the first '/', '?' or '#';
// everything up to its last '@' goes. Other text is kept as it is.
std::u16string WithoutUserInfo(std::u16string_view url);

}  // namespace kelvo
