#include "inventory/title_key.h"

#include <windows.h>

#include <vector>

namespace kelvo {

bool TitleSortKey(const wchar_t* text, std::string& key) {
  if (!text) return false;
  // lstrcmpiW compares under the thread's locale with NORM_IGNORECASE alone, as this key does.
  const LCID locale = GetThreadLocale();
  constexpr DWORD kFlags = LCMAP_SORTKEY | NORM_IGNORECASE;
  BYTE room[512];  // a title's key fits: titles hold at most 98 characters
  int bytes = LCMapStringW(locale, kFlags, text, -1, reinterpret_cast<wchar_t*>(room), sizeof room);
  if (bytes > 0) {
    key.assign(reinterpret_cast<const char*>(room), static_cast<size_t>(bytes));
    return true;
  }
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  bytes = LCMapStringW(locale, kFlags, text, -1, nullptr, 0);
  if (bytes <= 0) return false;
  std::vector<BYTE> large(static_cast<size_t>(bytes));
  bytes = LCMapStringW(locale, kFlags, text, -1, reinterpret_cast<wchar_t*>(large.data()), bytes);
  if (bytes <= 0) return false;
  key.assign(reinterpret_cast<const char*>(large.data()), static_cast<size_t>(bytes));
  return true;
}

}  // namespace kelvo
