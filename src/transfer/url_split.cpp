/*
 * Splits addresses in three steps: canonicalise, crack, then check the parts. Both SplitUrl and
 * ResolveLocation end in Crack, so a redirect target meets the same checks as an address the
 * caller gave. ShownAddress is more than a display helper: its text is also the base against which
 * a redirect is resolved, so it has to stay an address that can be parsed.
 */
#include "transfer/url_split.h"

#include <vector>

namespace kelvo {
namespace {

bool IsBlankOrControl(wchar_t c) { return c <= L' ' || c == 0x7F; }

std::wstring Trimmed(const std::wstring& url) {
  size_t first = 0;
  size_t last = url.size();
  while (first < last && IsBlankOrControl(url[first])) ++first;
  while (last > first && IsBlankOrControl(url[last - 1])) --last;
  return url.substr(first, last - first);
}

bool Canonicalize(const std::wstring& url, std::wstring& out) {
  // Escaping turns one character into three ("%20" for a space), hence the factor. If that is
  // still too short, the second attempt uses the size the call reported.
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

bool UsableHost(const std::wstring& host) {
  if (host.empty()) return false;
  for (wchar_t c : host)
    if (IsBlankOrControl(c) || c == L'@' || c == L'/' || c == L'\\') return false;
  return true;
}

bool UsableObject(const std::wstring& object) {
  for (wchar_t c : object)
    if (IsBlankOrControl(c)) return false;
  return true;
}

bool Crack(const std::wstring& url, UrlParts& parts) {
  std::wstring canonical;
  if (!Canonicalize(url, canonical)) return false;
  URL_COMPONENTSW c = {};
  c.dwStructSize = sizeof c;
  c.dwSchemeLength = 1;  // non-zero lengths with null pointers: point into `canonical`
  c.dwHostNameLength = 1;
  c.dwUrlPathLength = 1;
  c.dwExtraInfoLength = 1;
  if (!InternetCrackUrlW(canonical.c_str(), static_cast<DWORD>(canonical.size()), 0, &c)) return false;
  UrlParts cracked;
  if (c.lpszScheme) cracked.scheme.assign(c.lpszScheme, c.dwSchemeLength);
  if (c.lpszHostName) cracked.server.assign(c.lpszHostName, c.dwHostNameLength);
  if (c.lpszUrlPath) cracked.object.assign(c.lpszUrlPath, c.dwUrlPathLength);
  if (c.lpszExtraInfo) cracked.object.append(c.lpszExtraInfo, c.dwExtraInfoLength);
  // The extra info holds query and fragment together: "/f?a=1#top" is cut to "/f?a=1".
  const size_t fragment = cracked.object.find(L'#');
  if (fragment != std::wstring::npos) cracked.object.erase(fragment);
  // A request needs a path, so an empty object becomes "/" and "?x=1" becomes "/?x=1".
  if (cracked.object.empty() || cracked.object[0] != L'/') cracked.object.insert(0, 1, L'/');
  cracked.port = c.nPort;
  if (cracked.scheme.empty() || !UsableHost(cracked.server) || cracked.port == 0 || !UsableObject(cracked.object))
    return false;
  // `parts` is written only after every check has passed, so a failed try leaves it as it was.
  parts = std::move(cracked);
  return true;
}

}  // namespace

bool SplitUrl(const std::wstring& url, UrlParts& parts) {
  const std::wstring trimmed = Trimmed(url);
  if (trimmed.empty()) return false;
  return Crack(trimmed, parts) || Crack(L"http://" + trimmed, parts);
}

std::wstring ShownAddress(const UrlParts& parts) {
  // An IPv6 host without brackets gets them: "::1" with port 443 is shown as "[::1]:443", where
  // the port can still be told from the address.
  const bool literal6 = parts.server.find(L':') != std::wstring::npos && parts.server[0] != L'[';
  std::wstring shown = parts.scheme + L"://";
  shown += literal6 ? L"[" + parts.server + L"]" : parts.server;
  shown += L":" + std::to_wstring(parts.port) + parts.object;
  return shown;
}

bool ResolveLocation(const UrlParts& current, const std::wstring& location, UrlParts& next) {
  // Taken before `next` is written, so both may be the same object. The base has no user
  // information that a relative Location could inherit.
  const std::wstring base = ShownAddress(current);
  const std::wstring relative = Trimmed(location);
  if (relative.empty()) return false;
  DWORD length = static_cast<DWORD>(base.size() + relative.size()) * 3 + 64;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<wchar_t> buffer(length + 1);
    DWORD used = length;
    if (InternetCombineUrlW(base.c_str(), relative.c_str(), buffer.data(), &used, ICU_BROWSER_MODE))
      return Crack(std::wstring(buffer.data(), used), next);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    length = used + 1;
  }
  return false;
}

}  // namespace kelvo
