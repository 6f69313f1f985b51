// A stand-in for the maker's vkio.dll: serves "physical memory" from an image file named by
// the environment variable KELVO_VKIO_IMAGE, and appends what it was asked to the file named
// by KELVO_VKIO_LOG ("open", "map ADDRESS COUNT ok|fail", "unmap"), so tests see every call.
//
// The image is a sequence of segments, each a 32-bit little-endian physical address, a 32-bit
// length and that many bytes. A range maps when one segment covers it whole; the view is a
// heap copy of exactly the bytes asked for. The file is read on every call, so the stand-in
// keeps no state between the loads of the library that uses it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::wstring Variable(const wchar_t* name) {
  wchar_t value[1024] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, 1024);
  return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

void Log(const char* line) {
  const std::wstring path = Variable(L"KELVO_VKIO_LOG");
  if (path.empty()) return;
  FILE* log = _wfopen(path.c_str(), L"ab");
  if (!log) return;
  std::fputs(line, log);
  std::fputs("\n", log);
  std::fclose(log);
}

std::vector<unsigned char> ReadImage() {
  std::vector<unsigned char> bytes;
  const std::wstring path = Variable(L"KELVO_VKIO_IMAGE");
  FILE* file = path.empty() ? nullptr : _wfopen(path.c_str(), L"rb");
  if (!file) return bytes;
  unsigned char block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + n);
  std::fclose(file);
  return bytes;
}

unsigned long long U32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned long long>(p[3]) << 24);
}

// A heap copy of [address, address + count) from the segment that covers it, or null.
void* CopyRange(ULONG_PTR address, DWORD count) {
  const std::vector<unsigned char> image = ReadImage();
  size_t at = 0;
  while (at + 8 <= image.size()) {
    const unsigned long long start = U32(&image[at]);
    const unsigned long long length = U32(&image[at + 4]);
    const size_t data = at + 8;
    if (length > image.size() - data) break;
    if (address >= start && address + static_cast<unsigned long long>(count) <= start + length) {
      void* view = HeapAlloc(GetProcessHeap(), 0, count ? count : 1);
      if (view) std::memcpy(view, &image[data + (address - start)], count);
      return view;
    }
    at = data + static_cast<size_t>(length);
  }
  return nullptr;
}

}  // namespace

extern "C" {

BOOL WINAPI VKIO_Open(const char* argument) {
  Log(argument ? "open with an argument" : "open");
  return TRUE;
}

void* WINAPI VKIO_MapMem(ULONG_PTR address, DWORD count) {
  void* view = CopyRange(address, count);
  char line[64];
  std::snprintf(line, sizeof line, "map %08lX %lX %s", static_cast<unsigned long>(address),
                static_cast<unsigned long>(count), view ? "ok" : "fail");
  Log(line);
  return view;
}

BOOL WINAPI VKIO_UnmapMem(void* view, DWORD reserved) {
  Log(reserved == 0 ? "unmap" : "unmap with a non-zero second argument");
  return view ? HeapFree(GetProcessHeap(), 0, view) : FALSE;
}

}  // extern "C"
