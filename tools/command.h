// The commands of kelvo.exe. A command file registers itself with KELVO_COMMAND; main() finds
// it by name, and answers `kelvo COMMAND --help` from the command's help text.
#pragma once

#include <string>
#include <vector>

namespace kelvo_tool {

// What every command's exit code says; the help lists them.
enum ExitCode : int {
  kDone = 0,         // the command did what it was asked
  kNothingToDo = 1,  // nothing to do or to show (no update applies, no history yet, ...)
  kUsage = 2,        // wrong usage: the command's help says how it is called
  kFailed = 3,       // it failed; the message says why and what to do next
};

// Runs with the words after the command name; returns the process exit code.
using CommandFn = int (*)(const std::vector<std::wstring>& args);

struct Command {
  const wchar_t* name;
  const wchar_t* usage;    // the arguments, as shown in the help
  const wchar_t* summary;  // one line
  const wchar_t* help;     // what `kelvo NAME --help` shows below the usage: details, options, exit codes
  CommandFn run;
};

// Adds a command to the table (called from a registrar's constructor).
void RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

// Writes "usage: kelvo NAME USAGE" and a pointer to the help to standard error; returns kUsage.
int UsageError(const wchar_t* name, const std::wstring& problem = std::wstring());

struct CommandRegistrar {
  explicit CommandRegistrar(const Command& command) { RegisterCommand(command); }
};

}  // namespace kelvo_tool

#define KELVO_COMMAND_JOIN2(a, b) a##b
#define KELVO_COMMAND_JOIN(a, b) KELVO_COMMAND_JOIN2(a, b)
#define KELVO_COMMAND(name, usage, summary, help, fn)           \
  static const kelvo_tool::CommandRegistrar KELVO_COMMAND_JOIN( \
      kelvo_command_, __LINE__)(kelvo_tool::Command{name, usage, summary, help, fn})
