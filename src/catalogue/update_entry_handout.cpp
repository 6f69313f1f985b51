/*
 * Turns the compact update entries into full records in one block for the caller; the out
 * parameters are set last, after the records are filled, so an early return leaves both untouched.
 */
#include "catalogue/update_entry_handout.h"

#include "frame/handout.h"
#include "frame/record_layout.h"

namespace kelvo {

void HandOutUpdateEntries(const RecordList<UpdateEntry>& list, ::CUpdateItem** out, int* count) {
  if (list.empty() || count == nullptr || out == nullptr) return;
  void* block = AllocateHandOut(list.size(), sizeof(CUpdateItem), L"EnumerateUpdatableItem");
  if (!block) return;
  auto* records = static_cast<CUpdateItem*>(block);
  // The block comes zeroed from the heap.
  for (size_t i = 0; i < list.size(); ++i) FillZeroedUpdateRecord(list[i], records[i]);
  *count = static_cast<int>(list.size());
  *out = static_cast<::CUpdateItem*>(block);
}

}  // namespace kelvo
