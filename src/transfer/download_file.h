// The download call inside the library (the DownloadFile export runs it too).
#pragma once

#include <windows.h>

#include <string>

namespace kelvo {

// Downloads `url` into `file` to the end, dispatching the calling thread's messages
// meanwhile, and returns the final state code: 5 when complete, else a negative code.
// With `showProgress`, 1124 (percent) and 1125 (failure) are posted to the caller's window.
LONG RunDownload(const std::wstring& url, const std::wstring& file, bool showProgress);

}  // namespace kelvo
