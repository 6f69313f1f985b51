// Ctrl+C and Ctrl+Break while a command runs: the library is asked to stop (DownloadAbort,
// which a running download and UnZip honour) from the console's own thread, as DownloadAbort
// may be called, and the command can tell afterwards that it was stopped.
#pragma once

#include <windows.h>

namespace kelvo_tool {

class Interruption {
 public:
  using AbortFn = void(WINAPI*)();
  // Catches Ctrl+C until destroyed; `abort` is called when it comes.
  explicit Interruption(AbortFn abort);
  ~Interruption();
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  bool happened() const { return flag() != 0; }
  // The flag itself, for code that reads it between steps.
  static const volatile LONG& flag();
};

}  // namespace kelvo_tool
