// The fallback identity reader: finds the older "_DMI_" entry point in the firmware window
// and walks the structure table by itself, filling only the identity texts still empty.
// Platform-free: physical memory comes through the map callbacks, the texts go to a sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "identity/dmi.h"
#include "identity/dmi_identity.h"

namespace gs {

// Where the fallback puts what it finds. Each Has* says whether that text is already filled;
// the walk sets a text only while it is not.
class DmiFallbackSink : public DmiIdentitySink {
 public:
  virtual bool HasBiosVersion() const = 0;
  virtual bool HasModelName() const = 0;
  virtual bool HasFamilyName() const = 0;
  virtual bool HasProductName() const = 0;
};

// Maps the window, finds the entry point, maps the whole pages of the table and walks it;
// gives back the table mapping, then the window.
void ReadDmiFallback(MapMemFn map, UnmapMemFn unmap, DmiFallbackSink& sink);

// The walk over a table of `size` bytes. Never reads outside it.
void WalkDmiFallbackTable(const uint8_t* table, size_t size, DmiFallbackSink& sink);

}  // namespace gs
