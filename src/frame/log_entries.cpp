/*
 * Stores history records as small entries that point into shared text blocks. Append cuts the
 * texts, copies them through Keep and adds the entry last, so a failure leaves no half-made
 * record; ExpandInto later rebuilds the full record. Blocks are neither moved nor freed while
 * entries point into them, and Clear drops both together.
 */
#include "frame/log_entries.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

namespace kelvo {
namespace {

// Units per text block: a block takes some hundred records' texts, and a text of at most 510
// units never wastes more than a few percent of one at its end.
constexpr size_t kBlockUnits = 32768;

template <size_t N>
void CopyUnits(char16_t (&field)[N], const char16_t* text, size_t length) {
  // An empty text arrives as a null pointer, which memcpy must not be given. The bound leaves at
  // least two units of the field untouched, so a zeroed field stays terminated.
  if (length) std::memcpy(field, text, std::min(length, N - 2) * sizeof(char16_t));
}

template <size_t N>
void CopyAscii(char16_t (&field)[N], const char* text, size_t length) {
  // The cast keeps a byte above 127 from being sign-extended into a unit such as 0xFFE9.
  for (size_t i = 0; i < length && i < N - 2; ++i) field[i] = static_cast<unsigned char>(text[i]);
}

}  // namespace

LogEntryList::LogEntryList() = default;
LogEntryList::~LogEntryList() = default;
// Moving hands over the blocks themselves, so the entries' text pointers stay valid.
LogEntryList::LogEntryList(LogEntryList&&) noexcept = default;
LogEntryList& LogEntryList::operator=(LogEntryList&&) noexcept = default;

bool LogEntryList::Reserve(size_t count) noexcept {
  try {
    entries_.reserve(count);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The text must fit one block; Append passes at most 510 units. Null stands for an empty text,
// while a failed allocation throws to Append.
const char16_t* LogEntryList::Keep(std::u16string_view text) {
  if (text.empty()) return nullptr;
  // With 32700 units used, 68 are left: a title of 98 starts a new block and those 68 stay unused.
  if (blocks_.empty() || kBlockUnits - blockUsed_ < text.size()) {
    // Room for the pointer comes first, so that emplace_back cannot throw and leak the new block.
    blocks_.reserve(blocks_.size() + 1);
    blocks_.emplace_back(new char16_t[kBlockUnits]);
    blockUsed_ = 0;
  }
  char16_t* at = blocks_.back().get() + blockUsed_;
  std::memcpy(at, text.data(), text.size() * sizeof(char16_t));
  blockUsed_ += text.size();
  return at;
}

bool LogEntryList::Append(const LogRecordParts& parts) noexcept {
  try {
    Entry entry{};
    const std::u16string_view title = parts.title.substr(0, kLogTitleKeep);
    const std::u16string_view description = parts.description.substr(0, kLogDescriptionKeep);
    entry.bType = parts.bType;
    entry.bStatus = parts.bStatus;
    entry.dateLength = static_cast<uint8_t>(std::min(parts.date.size(), kLogStampKeep));
    entry.timeLength = static_cast<uint8_t>(std::min(parts.time.size(), kLogStampKeep));
    if (entry.dateLength) std::memcpy(entry.date, parts.date.data(), entry.dateLength);
    if (entry.timeLength) std::memcpy(entry.time, parts.time.data(), entry.timeLength);
    // Growing comes before any text is copied. If Keep throws later, units it already took stay
    // used, but no entry refers to them.
    if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.empty() ? 64 : entries_.size() * 2);
    entry.title = Keep(title);
    entry.titleLength = static_cast<uint16_t>(title.size());
    entry.description = Keep(description);
    entry.descriptionLength = static_cast<uint16_t>(description.size());
    entries_.push_back(entry);  // room was made above: cannot throw
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void LogEntryList::Clear() noexcept {
  // The memory goes back too: a list that held a big history must not keep its room.
  std::vector<Entry>().swap(entries_);
  std::vector<std::unique_ptr<char16_t[]>>().swap(blocks_);
  blockUsed_ = 0;
}

void LogEntryList::Swap(LogEntryList& other) noexcept {
  entries_.swap(other.entries_);
  blocks_.swap(other.blocks_);
  std::swap(blockUsed_, other.blockUsed_);
}

// `index` must be below size(); it is not checked.
void LogEntryList::ExpandInto(size_t index, CLogItem& record) const noexcept {
  const Entry& entry = entries_[index];
  record.bType = entry.bType;
  record.bStatus = entry.bStatus;
  CopyAscii(record.szDate, entry.date, entry.dateLength);
  CopyAscii(record.szTime, entry.time, entry.timeLength);
  CopyUnits(record.m_szTitle, entry.title, entry.titleLength);
  CopyUnits(record.m_szDescription, entry.description, entry.descriptionLength);
}

size_t LogEntryList::HeldBytes() const noexcept {
  return entries_.capacity() * sizeof(Entry) + blocks_.capacity() * sizeof(blocks_[0]) +
         blocks_.size() * kBlockUnits * sizeof(char16_t);
}

}  // namespace kelvo
