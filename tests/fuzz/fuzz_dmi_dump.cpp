// Any bytes as a firmware table dump, as `kelvo identity --from-dump` reads one: the dump is
// refused or its table lies inside it, and the identity walks over that table (the main way,
// then the fallback) read nothing outside it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../core/fallback_texts.h"
#include "identity/dmi_dump.h"
#include "identity/dmi_fallback.h"
#include "identity/dmi_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> dump(data, data + size);  // exact-sized, so reads past it are seen
  const gs::DmiDumpResult result = gs::ReadDmiDump(dump.data(), dump.size());
  if (!result.dump) {
    if (result.problem.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  const gs::DmiDump& found = *result.dump;
  if (found.tableOffset > dump.size() || found.tableSize > dump.size() - found.tableOffset) __builtin_trap();
  const std::vector<uint8_t> table(dump.begin() + static_cast<std::ptrdiff_t>(found.tableOffset),
                                   dump.begin() + static_cast<std::ptrdiff_t>(found.tableOffset + found.tableSize));
  FallbackTexts texts;
  gs::DmiHelpByTable walk(table.data(), static_cast<uint32_t>(table.size()));
  if (walk.Open()) gs::WalkDmiIdentity(walk, texts);
  walk.Close();
  gs::WalkDmiFallbackTable(table.data(), table.size(), texts);
  return 0;
}
