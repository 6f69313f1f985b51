// Handing the library's update entries to the caller as full CUpdateItem records.
#pragma once

#include "KelvoLIB.h"
#include "frame/update_entry.h"
#include "frame/record_list.h"

namespace kelvo {

// The hand-out rule for update entries: when `list` holds entries and `count` is not null,
// writes the number to *count and a new process-heap block of that many exact 169132-byte
// records, in list order, to *out. Otherwise, or when the block cannot be had, writes neither.
void HandOutUpdateEntries(const RecordList<UpdateEntry>& list, ::CUpdateItem** out, int* count);

}  // namespace kelvo
