// The library called from a second thread while the calling thread stays a window thread: it
// dispatches its messages (the library's 1124 to 1126 posted to its window arrive while the
// call runs, also during a firmware update, which blocks the thread that calls UpdateFile) and
// wakes up at a steady pace for what it watches. kelvo.exe makes every library call of a
// command from that one second thread, one call at a time.
#pragma once

#include <windows.h>

#include <functional>

namespace kelvo_tool {

// Runs `work` on a new thread; meanwhile dispatches this thread's messages and calls `tick`
// about every `tickMs` milliseconds. Returns once `work` has returned; false when no thread
// could be made (then `work` has not run).
bool RunOnLibraryThread(const std::function<void()>& work, const std::function<void()>& tick, DWORD tickMs = 100);

}  // namespace kelvo_tool
