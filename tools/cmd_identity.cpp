// kelvo identity: the machine identity as the front end shows it, through the DLL's exports.
#include <windows.h>

#include <cstdio>

#include "command.h"
#include "kelvo_dll.h"

namespace {

using TextFn = LPCWSTR(WINAPI*)();
using CharFn = LPCSTR(WINAPI*)();
using SetFn = void(WINAPI*)(LPCWSTR);

int Identity(const std::vector<std::wstring>& args) {
  if (args.size() > 1) {
    std::fwprintf(stderr, L"usage: kelvo identity [MODEL]\n");
    return 2;
  }
  kelvo_tool::KelvoDll dll;
  const auto model = dll.Get<TextFn>("GetModelName");
  const auto product = dll.Get<TextFn>("GetProductName");
  const auto family = dll.Get<TextFn>("GetType1FamilyName");
  const auto family_char = dll.Get<CharFn>("GetType1FamilyNameChar");
  const auto set_model = dll.Get<SetFn>("SetApUsingModelName");
  if (!model || !product || !family || !family_char || !set_model) return 1;
  // The firmware is read by the first getter; a model given afterwards replaces its model name.
  std::wprintf(L"Model:         %ls\n", model());
  if (!args.empty()) {
    set_model(args[0].c_str());
    std::wprintf(L"Model (set):   %ls\n", model());
  }
  std::wprintf(L"Board product: %ls\n", product());
  std::wprintf(L"Family:        %ls\n", family());
  std::wprintf(L"Family (8-bit): %hs\n", family_char());
  return 0;
}

}  // namespace

KELVO_COMMAND(L"identity", L"[MODEL]",
              L"prints the model, board product and family from the firmware; MODEL then replaces the model name",
              Identity);
