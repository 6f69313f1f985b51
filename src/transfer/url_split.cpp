#include "transfer/url_split.h"

#include <vector>

namespace kelvo {
namespace {

bool Canonicalize(const std::wstring& url, std::wstring& out) {
  DWORD length = static_cast<DWORD>(url.size()) * 3 + 64;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<wchar_t> buffer(length + 1);
    DWORD used = length;
    if (InternetCanonicalizeUrlW(url.c_str(), buffer.data(), &used, ICU_BROWSER_MODE)) {
      out.assign(buffer.data(), used);
      return true;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    length = used + 1;
  }
  return false;
}

bool Crack(const std::wstring& url, UrlParts& parts) {
  std::wstring canonical;
  if (!Canonicalize(url, canonical)) return false;
  URL_COMPONENTSW c = {};
  c.dwStructSize = sizeof c;
  c.dwHostNameLength = 1;  // non-zero lengths with null pointers: point into `canonical`
  c.dwUrlPathLength = 1;
  c.dwExtraInfoLength = 1;
  if (!InternetCrackUrlW(canonical.c_str(), static_cast<DWORD>(canonical.size()), 0, &c)) return false;
  if (!c.lpszHostName || c.dwHostNameLength == 0) return false;
  parts.server.assign(c.lpszHostName, c.dwHostNameLength);
  parts.object.assign(c.lpszUrlPath ? c.lpszUrlPath : L"", c.lpszUrlPath ? c.dwUrlPathLength : 0);
  if (c.lpszExtraInfo) parts.object.append(c.lpszExtraInfo, c.dwExtraInfoLength);
  const size_t fragment = parts.object.find(L'#');
  if (fragment != std::wstring::npos) parts.object.erase(fragment);
  if (parts.object.empty()) parts.object = L"/";
  parts.port = c.nPort;
  return true;
}

}  // namespace

bool SplitUrl(const std::wstring& url, UrlParts& parts) {
  if (url.empty()) return false;
  return Crack(url, parts) || Crack(L"http://" + url, parts);
}

}  // namespace kelvo
