/*
 * Cuts the user part out by plain text search, so text that is no valid address can be passed too.
 */
#include "transfer/url_user_info.h"

namespace kelvo {

std::u16string WithoutUserInfo(std::u16string_view url) {
  const size_t scheme_end = url.find(u"://");
  const size_t authority = scheme_end == std::u16string_view::npos ? 0 : scheme_end + 3;
  size_t authority_end = url.find_first_of(u"/?#", authority);
  if (authority_end == std::u16string_view::npos) authority_end = url.size();
  const std::u16string_view host_part = url.substr(authority, authority_end - authority);
  const size_t at = host_part.rfind(u'@');
  if (at == std::u16string_view::npos) return std::u16string(url);
  std::u16string shown(url.substr(0, authority));
  shown += url.substr(authority + at + 1);
  return shown;
}

}  // namespace kelvo
