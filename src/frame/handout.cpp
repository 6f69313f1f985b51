#include "frame/handout.h"

#include <climits>
#include <cstdint>

#include "frame/debug_output.h"

namespace kelvo {

void* AllocateHandOut(size_t count, size_t recordSize, const wchar_t* what) {
  // The count goes to the caller as an int, and the size must fit the address space.
  if (count > static_cast<size_t>(INT_MAX) || (recordSize != 0 && count > SIZE_MAX / recordSize)) {
    SendDebugString(L"%s: %u records do not fit one block\r\n", what, static_cast<unsigned>(count));
    return nullptr;
  }
  void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, count * recordSize);
  if (!block)
    SendDebugString(L"%s: cannot allocate %u records of %u bytes\r\n", what, static_cast<unsigned>(count),
                    static_cast<unsigned>(recordSize));
  return block;
}

}  // namespace kelvo
