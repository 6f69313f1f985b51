// The machine identity the main way takes from a walk over the structure table: the firmware
// version from the BIOS structure, model and family from the system structure, the board's
// product from the baseboard structure. Platform-free: the strings go, as the firmware stores
// them, to a sink that converts and keeps them.
#pragma once

#include <string_view>

#include "identity/dmi.h"

namespace gs {

// Where the identity strings go. Each call replaces what an earlier one gave.
class DmiIdentitySink {
 public:
  virtual ~DmiIdentitySink() = default;
  virtual void SetBiosVersion(std::string_view text) = 0;
  virtual void SetModelName(std::string_view text) = 0;
  virtual void SetFamilyName(std::string_view text) = 0;
  virtual void SetProductName(std::string_view text) = 0;
};

// Walks an open reader to its end. Every structure of types 0, 1 and 2 sets its texts, so the
// last one of a type counts; a system structure too short for the family field gives an empty
// family. True when a system-information structure was read.
bool WalkDmiIdentity(DmiHelp& walk, DmiIdentitySink& sink);

}  // namespace gs
