/*
 * Keeps the flag and the abort function in globals, because a console handler receives no context
 * pointer.
 */
#include "interruption.h"

namespace kelvo_tool {
namespace {

volatile LONG g_interrupted = 0;
Interruption::AbortFn g_abort = nullptr;

// TRUE keeps the default handler from ending the process; other events, such as closing the
// console, are passed on.
BOOL WINAPI OnConsoleInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  InterlockedExchange(&g_interrupted, 1);
  if (g_abort) g_abort();
  return TRUE;
}

}  // namespace

Interruption::Interruption(AbortFn abort) {
  g_abort = abort;
  InterlockedExchange(&g_interrupted, 0);
  SetConsoleCtrlHandler(OnConsoleInterrupt, TRUE);
}

Interruption::~Interruption() {
  SetConsoleCtrlHandler(OnConsoleInterrupt, FALSE);
  g_abort = nullptr;
}

const volatile LONG& Interruption::flag() { return g_interrupted; }

}  // namespace kelvo_tool
