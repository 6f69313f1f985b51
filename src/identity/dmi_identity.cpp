#include "identity/dmi_identity.h"

#include <cstddef>
#include <string>

namespace gs {
namespace {

constexpr int kSmbiosBios = 0;
constexpr int kSmbiosSystem = 1;
constexpr int kSmbiosBaseboard = 2;

// The string whose number stands at `offset` of the formatted area, if the area is that long.
std::string NumberedString(const DmiHelp& walk, size_t offset) {
  const uint8_t* base = walk.GetBaseAddress();
  return base[1] > offset ? walk.GetString(base[offset]) : std::string();
}

}  // namespace

bool WalkDmiIdentity(DmiHelp& walk, DmiIdentitySink& sink) {
  bool system = false;
  for (; !walk.IsDone(); walk.Next()) {
    switch (walk.GetType()) {
      case kSmbiosBios:
        sink.SetBiosVersion(NumberedString(walk, 0x05));
        break;
      case kSmbiosSystem:
        sink.SetModelName(NumberedString(walk, 0x05));
        sink.SetFamilyName(NumberedString(walk, 0x1A));
        system = true;
        break;
      case kSmbiosBaseboard:
        sink.SetProductName(NumberedString(walk, 0x05));
        break;
      default:
        break;
    }
  }
  return system;
}

}  // namespace gs
