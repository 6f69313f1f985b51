// The boundary of every export: nothing thrown inside reaches the caller. An escaping
// exception becomes one debug line naming the export and the export's failure result.
#pragma once

#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "frame/debug_output.h"

namespace kelvo {

// Writes "<name>: <what went wrong>" for the exception being handled; called from a catch.
inline void ReportEscapedException(const wchar_t* name) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    SendDebugString(L"%s: out of memory\r\n", name);
  } catch (const std::exception& e) {
    SendDebugString(L"%s: stopped by an internal error (%hs)\r\n", name, e.what());
  } catch (...) {
    SendDebugString(L"%s: stopped by an internal error\r\n", name);
  }
}

// Runs `body` and returns its result; when it throws, writes the debug line and returns
// `failure`. For exports without a result, `failure` is omitted.
template <class Result, class Body>
Result GuardExport(const wchar_t* name, Result failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    ReportEscapedException(name);
  }
  return failure;
}

template <class Body>
void GuardExport(const wchar_t* name, Body&& body) noexcept {
  static_assert(std::is_void<decltype(body())>::value, "an export with a result passes its failure value");
  try {
    std::forward<Body>(body)();
  } catch (...) {
    ReportEscapedException(name);
  }
}

}  // namespace kelvo
