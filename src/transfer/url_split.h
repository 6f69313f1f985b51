// Splits a download address into what a WinINet connection and request need.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <string>

namespace kelvo {

struct UrlParts {
  std::wstring server;     // host name
  std::wstring object;     // path with any query; the fragment is never sent
  INTERNET_PORT port = 0;  // the explicit port, or the scheme's default
};

// Canonicalises `url` as a browser does (unsafe characters and spaces escaped, dot
// segments resolved, query and fragment kept) and cracks it. An address that does not
// split, or has no host, is tried once more with "http://" in front. False when neither
// splits.
bool SplitUrl(const std::wstring& url, UrlParts& parts);

}  // namespace kelvo
