// kelvo.exe: drives KelvoLIB.dll from the console the way the Kelvo Update front end does,
// plus the tools a catalogue publisher needs.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command.h"
#include "console.h"

namespace kelvo_tool {

// The table is a local static, made on the first call, so a command can register itself from a
// static initialiser in another source file whatever order those run in.
std::vector<Command>& CommandTable() {
  static std::vector<Command> table;
  return table;
}

// Adding a command may move the table's storage, so pointers from FindCommand hold only as long as
// nothing more is registered.
void RegisterCommand(const Command& command) { CommandTable().push_back(command); }

const std::vector<Command>& Commands() { return CommandTable(); }

// The match is exact, including case; if two commands share a name, the one registered first is
// found.
const Command* FindCommand(const std::wstring& name) {
  for (const Command& c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

std::wstring UsageLine(const Command& c) {
  return std::wstring(L"usage: kelvo ") + c.name + (*c.usage ? L" " : L"") + c.usage + L"\n";
}

// Prints the problem, the command's usage line and a pointer to its help, then returns the exit
// code, so a command can end with `return UsageError(...)`. An empty `problem` leaves out the
// first line, and an unregistered name leaves out the usage line.
int UsageError(const wchar_t* name, const std::wstring& problem) {
  const Command* command = FindCommand(name);
  std::wstring text = problem.empty() ? std::wstring() : std::wstring(L"kelvo ") + name + L": " + problem + L"\n";
  if (command) text += UsageLine(*command);
  PrintError(text + L"Run 'kelvo " + name + L" --help' for the details.\n");
  return kUsage;
}

}  // namespace kelvo_tool

namespace {

using namespace kelvo_tool;

constexpr wchar_t kExitCodes[] =
    L"Exit codes (every command): 0 done, 1 nothing to do, 2 wrong usage, 3 failed; a failure's message\n"
    L"says why and what to do next.\n";

std::wstring Overview() {
  // Sorts a copy, so the table itself keeps its order of registration and pointers into it keep
  // naming the same command.
  std::vector<Command> commands = Commands();
  std::sort(commands.begin(), commands.end(),
            [](const Command& a, const Command& b) { return wcscmp(a.name, b.name) < 0; });
  std::wstring text =
      L"usage: kelvo COMMAND [ARGS]\n\n"
      L"Drives KelvoLIB.dll (beside kelvo.exe, with its settings in KelvoLIB.ini there) the way the Kelvo\n"
      L"Update front end does, and carries the tools a catalogue publisher needs.\n\n"
      L"Commands:\n";
  for (const auto& c : commands)
    text += std::wstring(L"  kelvo ") + c.name + (*c.usage ? L" " : L"") + c.usage + L"\n      " + c.summary + L"\n";
  return text + L"\nRun 'kelvo COMMAND --help' for a command's details, 'kelvo --version' for the version.\n\n" +
         kExitCodes;
}

std::wstring CommandHelp(const Command& c) { return UsageLine(c) + L"\n" + c.summary + L".\n\n" + c.help; }

bool AsksForHelp(const std::wstring& word) { return word == L"--help" || word == L"-h" || word == L"/?"; }

}  // namespace

// The first word picks the action: help, version or a registered command. Help that was asked for
// goes to the output stream with kDone, whereas the same overview after an empty command line goes
// to the error stream with kUsage.
int wmain(int argc, wchar_t** argv) {
  const std::vector<std::wstring> words(argv + 1, argv + argc);
  if (words.empty()) {
    PrintError(Overview());
    return kUsage;
  }
  if (AsksForHelp(words[0]) || words[0] == L"help") {
    // 'kelvo help install' and 'kelvo --help install' both show that command's help; words after
    // the second are ignored.
    if (words.size() > 1) {
      if (const Command* c = FindCommand(words[1])) {
        PrintOut(CommandHelp(*c));
        return kDone;
      }
      PrintError(L"kelvo: there is no command '" + words[1] + L"'; 'kelvo --help' lists them\n");
      return kUsage;
    }
    PrintOut(Overview());
    return kDone;
  }
  if (words[0] == L"--version") {
    PrintOut(L"kelvo " KELVO_VERSION L" (Kelvo Update console front end)\n");
    return kDone;
  }
  const Command* command = FindCommand(words[0]);
  if (!command) {
    PrintError(L"kelvo: there is no command '" + words[0] + L"'; 'kelvo --help' lists them\n");
    return kUsage;
  }
  // The command's own name is dropped, so run sees only what follows it.
  const std::vector<std::wstring> args(words.begin() + 1, words.end());
  // A "--" ends the options, so a file named --help can still be given after it.
  for (const std::wstring& word : args) {
    if (word == L"--") break;
    // A help word anywhere before "--" wins over the other arguments, so adding --help to a
    // complete command line shows the help and runs nothing.
    if (AsksForHelp(word)) {
      PrintOut(CommandHelp(*command));
      return kDone;
    }
  }
  // The command's return value becomes the exit code of the process, so it has to keep to the
  // codes in kExitCodes.
  return command->run(args);
}
