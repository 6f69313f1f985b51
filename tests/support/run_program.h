// Running another program of the build from a test, its console output caught in a file.
#pragma once

#include <string>

namespace kelvo_test {

struct ProgramRun {
  bool started = false;
  unsigned long exitCode = 0;
  std::string output;  // standard output and standard error, as the program wrote them
};

// Runs `commandLine` in `folder`, waits for its end (at most `timeoutMs`, then it is ended).
ProgramRun RunProgram(const std::wstring& commandLine, const std::wstring& folder, unsigned long timeoutMs = 60000);

}  // namespace kelvo_test
