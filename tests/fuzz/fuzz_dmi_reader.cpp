// Any bytes as a structure table, and as the firmware window of the memory-scan reader (the
// bytes at 0xF0000, the table wherever the entry point says inside them): every walk stays
// inside what it was given, and every string is read within the table.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../core/fake_physical_memory.h"
#include "identity/dmi.h"

namespace {

void WalkAll(gs::DmiHelp& help) {
  if (!help.Open()) return;
  for (; !help.IsDone(); help.Next()) {
    (void)help.GetType();
    const uint8_t* base = help.GetBaseAddress();
    for (int index = 0; index < 8; ++index) (void)help.GetString(index);
    (void)help.GetString(base[1] > 0x05 ? base[0x05] : 0);
  }
  help.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> table(data, data + size);  // exact-sized, so reads past it are seen
  gs::DmiHelpByTable help(table.data(), static_cast<uint32_t>(table.size()));
  WalkAll(help);

  fake_memory::Reset();
  std::vector<uint8_t> window(data, data + size);
  if (window.size() < 0x10000) window.resize(0x10000, 0);
  fake_memory::Add(gs::kFirmwareWindow, window);
  gs::DmiHelpByScanMem scan(fake_memory::Map, fake_memory::Unmap, fake_memory::Message);
  WalkAll(scan);
  if (!fake_memory::Current().views.empty()) __builtin_trap();  // a mapping was not given back
  return 0;
}
