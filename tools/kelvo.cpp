// kelvo.exe: drives KelvoLIB.dll from the console the way the Kelvo Update front end does,
// plus the tools a catalogue publisher needs.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"

namespace kelvo_tool {

std::vector<Command>& CommandTable() {
  static std::vector<Command> table;
  return table;
}

void RegisterCommand(const Command& command) { CommandTable().push_back(command); }

const std::vector<Command>& Commands() { return CommandTable(); }

}  // namespace kelvo_tool

namespace {

void PrintUsage() {
  std::vector<kelvo_tool::Command> commands = kelvo_tool::Commands();
  std::sort(commands.begin(), commands.end(),
            [](const kelvo_tool::Command& a, const kelvo_tool::Command& b) { return wcscmp(a.name, b.name) < 0; });
  std::wprintf(L"usage: kelvo COMMAND [ARGS]\n\n");
  for (const auto& c : commands)
    std::wprintf(L"  kelvo %ls%ls%ls\n      %ls\n", c.name, *c.usage ? L" " : L"", c.usage, c.summary);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || wcscmp(argv[1], L"help") == 0 || wcscmp(argv[1], L"--help") == 0) {
    PrintUsage();
    return argc < 2 ? 2 : 0;
  }
  for (const auto& c : kelvo_tool::Commands()) {
    if (wcscmp(c.name, argv[1]) == 0) return c.run(std::vector<std::wstring>(argv + 2, argv + argc));
  }
  std::fwprintf(stderr, L"kelvo: unknown command '%ls'\n\n", argv[1]);
  PrintUsage();
  return 2;
}
