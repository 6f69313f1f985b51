// Splits a download address into what a WinINet connection and request need, and shows it
// in diagnostics rebuilt from those parts alone, so no user name or password can appear.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <string>

namespace kelvo {

struct UrlParts {
  std::wstring scheme;     // as the address gives it; every request uses TLS whatever it says
  std::wstring server;     // host name
  std::wstring object;     // path with any query; the fragment is never sent
  INTERNET_PORT port = 0;  // the explicit port, or the scheme's default
};

// Canonicalises `url` as a browser does (blanks around it dropped, unsafe characters and
// spaces escaped, dot segments resolved, query and fragment kept) and cracks it with the
// platform's own URL cracking. An address that does not split is tried once more with
// "http://" in front. Refused (false) unless the parts make a request: a host without '@',
// '/', blanks or control characters, a port other than 0 (which is what the cracking gives
// for a port that is not a number) and an object without blanks or control characters.
bool SplitUrl(const std::wstring& url, UrlParts& parts);

// The address as diagnostics show it: "scheme://host:port/object", with no user information.
std::wstring ShownAddress(const UrlParts& parts);

// The address a redirect's Location names, resolved against the current one (a relative
// Location such as "../x" or "/x" as a browser resolves it). False when it does not resolve to
// an address that SplitUrl takes.
bool ResolveLocation(const UrlParts& current, const std::wstring& location, UrlParts& next);

}  // namespace kelvo
