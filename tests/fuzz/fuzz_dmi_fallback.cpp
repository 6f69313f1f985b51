// Any bytes as a table for the fallback walk, and as the firmware window holding a "_DMI_"
// entry point: the walk reads only inside the table and gives back what it mapped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../core/fake_physical_memory.h"
#include "../core/fallback_texts.h"
#include "identity/dmi_fallback.h"

using Texts = FallbackTexts;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> table(data, data + size);
  Texts direct;
  gs::WalkDmiFallbackTable(table.data(), table.size(), direct);

  fake_memory::Reset();
  std::vector<uint8_t> window(data, data + size);
  if (window.size() < 0x10000) window.resize(0x10000, 0);
  fake_memory::Add(gs::kFirmwareWindow, window);
  Texts mapped;
  gs::ReadDmiFallback(fake_memory::Map, fake_memory::Unmap, mapped);
  if (!fake_memory::Current().views.empty()) __builtin_trap();  // a mapping was not given back
  return 0;
}
