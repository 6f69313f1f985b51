#include "debug_lines.h"

#include <windows.h>

namespace kelvo_tool {
namespace {

constexpr DWORD kDbgPrintWide = 0x4001000A;  // DBG_PRINTEXCEPTION_WIDE_C
constexpr DWORD kDbgPrint = 0x40010006;      // DBG_PRINTEXCEPTION_C: Wine passes wide lines on as this

CRITICAL_SECTION g_lock;
std::vector<std::wstring> g_lines;
void* g_handler = nullptr;

LONG CALLBACK OnDebugPrint(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  if ((r->ExceptionCode != kDbgPrintWide && r->ExceptionCode != kDbgPrint) || r->NumberParameters < 2 ||
      !r->ExceptionInformation[1])
    return EXCEPTION_CONTINUE_SEARCH;
  wchar_t line[2048];
  if (r->ExceptionCode == kDbgPrintWide) {
    const wchar_t* text = reinterpret_cast<const wchar_t*>(r->ExceptionInformation[1]);
    lstrcpynW(line, text, 2048);
  } else {
    const char* text = reinterpret_cast<const char*>(r->ExceptionInformation[1]);
    if (!MultiByteToWideChar(CP_ACP, 0, text, -1, line, 2048)) line[0] = L'\0';
    line[2047] = L'\0';
  }
  EnterCriticalSection(&g_lock);
  try {
    g_lines.emplace_back(line);
  } catch (...) {
  }
  LeaveCriticalSection(&g_lock);
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

DebugLines::DebugLines() {
  InitializeCriticalSection(&g_lock);
  g_lines.clear();
  g_handler = AddVectoredExceptionHandler(1, OnDebugPrint);
}

DebugLines::~DebugLines() {
  if (g_handler) RemoveVectoredExceptionHandler(g_handler);
  g_handler = nullptr;
  DeleteCriticalSection(&g_lock);
}

std::vector<std::wstring> DebugLines::Lines() const {
  EnterCriticalSection(&g_lock);
  std::vector<std::wstring> lines = g_lines;
  LeaveCriticalSection(&g_lock);
  return lines;
}

void DebugLines::Clear() {
  EnterCriticalSection(&g_lock);
  g_lines.clear();
  LeaveCriticalSection(&g_lock);
}

bool DebugLines::After(const std::wstring& marker, std::wstring& rest) const {
  const std::vector<std::wstring> lines = Lines();
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const size_t at = line->find(marker);
    if (at == std::wstring::npos) continue;
    rest = line->substr(at + marker.size());
    while (!rest.empty() && (rest.back() == L'\n' || rest.back() == L'\r')) rest.pop_back();
    return true;
  }
  return false;
}

bool DebugLines::Contains(const std::wstring& fragment) const {
  std::wstring rest;
  return After(fragment, rest);
}

}  // namespace kelvo_tool
