/*
 * Starts a child with both output streams sent to one temporary file, waits for it, then reads the
 * file back and deletes it. A run that could not start comes back with started false.
 */
#include "run_program.h"

#include <windows.h>

#include "test_support.h"

namespace kelvo_test {

ProgramRun RunProgram(const std::wstring& commandLine, const std::wstring& folder, unsigned long timeoutMs) {
  ProgramRun run;
  static unsigned counter = 0;
  const std::wstring capture =
      folder + L"\\run-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L".out";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(capture.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return run;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process = {};
  std::wstring line = commandLine;  // CreateProcessW may write into it
  run.started =
      CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup, &process) != 0;
  // The child has its own inherited copy. This one must go, or DeleteFileW below would fail, as
  // the file was not opened with delete sharing.
  CloseHandle(out);
  if (run.started) {
    // A child that runs out of time ends with exit code 99; the second wait makes sure it is gone
    // before its code and output are read.
    if (WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  const std::vector<uint8_t> bytes = ReadBytes(capture);
  run.output.assign(bytes.begin(), bytes.end());
  DeleteFileW(capture.c_str());
  return run;
}

}  // namespace kelvo_test
