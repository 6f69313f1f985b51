// The commands of kelvo.exe. A command file registers itself with KELVO_COMMAND; main() finds
// it by name.
#pragma once

#include <string>
#include <vector>

namespace kelvo_tool {

// Runs with the words after the command name; returns the process exit code.
using CommandFn = int (*)(const std::vector<std::wstring>& args);

struct Command {
  const wchar_t* name;
  const wchar_t* usage;    // the arguments, as shown in the help
  const wchar_t* summary;  // one line
  CommandFn run;
};

// Adds a command to the table (called from a registrar's constructor).
void RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

struct CommandRegistrar {
  explicit CommandRegistrar(const Command& command) { RegisterCommand(command); }
};

}  // namespace kelvo_tool

#define KELVO_COMMAND_JOIN2(a, b) a##b
#define KELVO_COMMAND_JOIN(a, b) KELVO_COMMAND_JOIN2(a, b)
#define KELVO_COMMAND(name, usage, summary, fn)                                      \
  static const kelvo_tool::CommandRegistrar KELVO_COMMAND_JOIN(kelvo_command_, __LINE__)( \
      kelvo_tool::Command{name, usage, summary, fn})
