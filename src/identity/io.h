// Physical memory access through the maker's I/O driver library vkio.dll, loaded on first use
// from the folder of this library module (never through the search path) and kept until the
// process ends.
#pragma once

#include <cstdint>

namespace kelvo {

// A readable view of `count` bytes of physical memory at `address`, or null when vkio.dll or
// one of its entry points is missing or the driver refuses.
const uint8_t* MapMem(uintptr_t address, uint32_t count);

// Releases a view that MapMem returned; null is ignored.
void UnmapMem(const uint8_t* address);

}  // namespace kelvo
