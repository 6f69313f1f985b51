// Handing a list to the caller as one contiguous block of records from the process heap.
// The block is the caller's: the library keeps no reference to it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "frame/record_list.h"

namespace kelvo {

// A zeroed block for `count` records of `recordSize` bytes, or null (with a debug line naming
// `what`) when the size would overflow or the heap has no room.
void* AllocateHandOut(size_t count, size_t recordSize, const wchar_t* what);

// The hand-out rule: when the list holds records and `count` is not null, writes the number
// to *count and a new block with a byte copy of every record, in order, to *out. Otherwise,
// or when the block cannot be had, writes neither.
template <class Public, class Record>
void HandOut(const RecordList<Record>& list, Public** out, int* count, const wchar_t* what) {
  static_assert(sizeof(Public) == sizeof(Record) && std::is_trivially_copyable<Record>::value,
                "a handed-out record is a byte copy of the list's record");
  if (list.empty() || count == nullptr || out == nullptr) return;
  void* block = AllocateHandOut(list.size(), sizeof(Record), what);
  if (!block) return;
  auto* bytes = static_cast<unsigned char*>(block);
  for (size_t i = 0; i < list.size(); ++i) std::memcpy(bytes + i * sizeof(Record), &list[i], sizeof(Record));
  *count = static_cast<int>(list.size());
  *out = static_cast<Public*>(block);
}

}  // namespace kelvo
