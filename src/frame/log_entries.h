// The library's own form of the update-history records: the fields of a CLogItem with its
// texts kept at their used length in shared blocks, some fifty bytes a record besides its
// texts instead of 1306. A full CLogItem is made from an entry only when a record leaves the
// library. Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "frame/records.h"

namespace kelvo {

// What a record's fields keep (room - 2 characters, as every bounded copy).
constexpr size_t kLogTitleKeep = sizeof(CLogItem::m_szTitle) / sizeof(char16_t) - 2;              // 98
constexpr size_t kLogDescriptionKeep = sizeof(CLogItem::m_szDescription) / sizeof(char16_t) - 2;  // 510
constexpr size_t kLogStampKeep = sizeof(CLogItem::szDate) / sizeof(char16_t) - 2;                 // 18

// One record as the reader makes it: texts already cut to what their fields keep.
struct LogRecordParts {
  uint8_t bType = 0;
  uint8_t bStatus = 0;
  std::string_view date;  // ASCII, such as 2016/07/04; empty without a time
  std::string_view time;  // ASCII, such as 09:05:00
  std::u16string_view title;
  std::u16string_view description;
};

class LogEntryList {
 public:
  LogEntryList();
  ~LogEntryList();
  LogEntryList(LogEntryList&&) noexcept;
  LogEntryList& operator=(LogEntryList&&) noexcept;

  // Room for `count` entries at once, so appending them moves nothing; false without memory.
  bool Reserve(size_t count) noexcept;
  // Appends a record; longer texts are cut to their fields. False, with the list as it was,
  // when memory for it could not be had.
  bool Append(const LogRecordParts& parts) noexcept;
  void Clear() noexcept;
  void Swap(LogEntryList& other) noexcept;

  size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }

  // Writes entry `index` into `record`, which the caller has zeroed: the exact record, every
  // unused unit left zero.
  void ExpandInto(size_t index, CLogItem& record) const noexcept;
  // The bytes the list holds, for the measurements of the benchmark.
  size_t HeldBytes() const noexcept;

 private:
  struct Entry {
    const char16_t* title;
    const char16_t* description;
    uint16_t titleLength;
    uint16_t descriptionLength;
    uint8_t bType;
    uint8_t bStatus;
    uint8_t dateLength;
    uint8_t timeLength;
    char date[kLogStampKeep];
    char time[kLogStampKeep];
  };

  // Copies `text` into the text blocks; null when no block could be had.
  const char16_t* Keep(std::u16string_view text);

  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<char16_t[]>> blocks_;
  size_t blockUsed_ = 0;  // units used in the last block
};

}  // namespace kelvo
