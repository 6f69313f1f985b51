/*
 * Runs the work on a second thread while the calling thread pumps messages and ticks until that
 * thread ends.
 */
#include "library_thread.h"

#include "frame/win_handle.h"

namespace kelvo_tool {
namespace {

// `work` points to the caller's function object, which stays alive because RunOnLibraryThread
// waits for this thread.
DWORD WINAPI RunWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return 0;
}

// Empties the whole queue, because the wait wakes only for new input and would sleep over messages
// left behind.
void DispatchWaitingMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

bool RunOnLibraryThread(const std::function<void()>& work, const std::function<void()>& tick, DWORD tickMs) {
  const kelvo::UniqueKernelHandle thread(
      CreateThread(nullptr, 0, RunWork, const_cast<std::function<void()>*>(&work), 0, nullptr));
  if (!thread) return false;
  const HANDLE handle = thread.get();
  DWORD lastTick = GetTickCount();
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &handle, FALSE, tickMs, QS_ALLINPUT);
    DispatchWaitingMessages();
    // Steady messages can keep the wait from timing out, so elapsed time is checked as well.
    if (GetTickCount() - lastTick >= tickMs || woke == WAIT_TIMEOUT) {
      lastTick = GetTickCount();
      if (tick) tick();
    }
    if (woke == WAIT_OBJECT_0) break;
  }
  // What the work posted just before it ended is shown too.
  DispatchWaitingMessages();
  if (tick) tick();
  return true;
}

}  // namespace kelvo_tool
