// An ordered list that owns one heap record per element. Appending never throws: a record
// that cannot be allocated is not appended, and the caller learns it from the result.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace kelvo {

template <class Record>
class RecordList {
 public:
  // Appends a copy of `record`; false when memory for it could not be had.
  bool Append(const Record& record) noexcept {
    try {
      ReserveOneMore();
      std::unique_ptr<Record> copy(new (std::nothrow) Record(record));
      if (!copy) return false;
      items_.push_back(std::move(copy));
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // Appends `record`, moved into its own heap record; false when memory could not be had.
  bool Append(Record&& record) noexcept {
    try {
      ReserveOneMore();
      std::unique_ptr<Record> owned(new (std::nothrow) Record(std::move(record)));
      if (!owned) return false;
      items_.push_back(std::move(owned));
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // Appends an all-zero record and returns it for filling, or nullptr when out of memory.
  Record* AppendZeroed() noexcept {
    try {
      ReserveOneMore();
      std::unique_ptr<Record> record(new (std::nothrow) Record());
      if (!record) return nullptr;
      items_.push_back(std::move(record));
      return items_.back().get();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  // Removes element `index`, keeping the order of the others.
  void RemoveAt(size_t index) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index)); }
  // Removes every element whose index `remove(index)` names, keeping the order of the others;
  // one pass over the list however many go.
  template <class Predicate>
  void RemoveWhere(Predicate remove) {
    size_t kept = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
      if (!remove(i)) items_[kept++] = std::move(items_[i]);
    }
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(kept), items_.end());
  }
  void Clear() noexcept { items_.clear(); }

  size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  Record& operator[](size_t index) { return *items_[index]; }
  const Record& operator[](size_t index) const { return *items_[index]; }

 private:
  // Room for one more element before the record is made, so the push that follows cannot
  // fail; the room grows geometrically, as appending thousands of records one by one needs.
  void ReserveOneMore() {
    if (items_.size() == items_.capacity()) items_.reserve(items_.empty() ? 8 : items_.size() * 2);
  }

  std::vector<std::unique_ptr<Record>> items_;
};

}  // namespace kelvo
