// Physical memory for the platform-free readers: segments at physical addresses, served by
// map callbacks that hand out exact-sized copies (so the sanitizers see any read past a
// mapping) and record every call. One memory per process, as the callbacks are plain functions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fake_memory {

struct Memory {
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> segments;
  std::map<const uint8_t*, std::unique_ptr<uint8_t[]>> views;  // mapped and not yet given back
  std::vector<std::string> calls;                              // "map ADDRESS COUNT ok|fail", "unmap"
  std::vector<std::string> messages;                           // what the message callback was shown
};

inline Memory& Current() {
  static Memory memory;
  return memory;
}

inline void Reset() {
  Memory& m = Current();
  m.segments.clear();
  m.views.clear();
  m.calls.clear();
  m.messages.clear();
}

inline void Add(uint64_t address, std::vector<uint8_t> bytes) {
  Current().segments.emplace_back(address, std::move(bytes));
}

inline const uint8_t* Map(uintptr_t address, uint32_t count) {
  Memory& m = Current();
  char call[64];
  for (const auto& s : m.segments) {
    if (address >= s.first && address + static_cast<uint64_t>(count) <= s.first + s.second.size()) {
      std::unique_ptr<uint8_t[]> copy = std::make_unique<uint8_t[]>(count ? count : 1);
      std::copy(s.second.begin() + static_cast<std::ptrdiff_t>(address - s.first),
                s.second.begin() + static_cast<std::ptrdiff_t>(address - s.first + count), copy.get());
      const uint8_t* view = copy.get();
      m.views[view] = std::move(copy);
      std::snprintf(call, sizeof call, "map %08llX %X ok", static_cast<unsigned long long>(address), count);
      m.calls.push_back(call);
      return view;
    }
  }
  std::snprintf(call, sizeof call, "map %08llX %X fail", static_cast<unsigned long long>(address), count);
  m.calls.push_back(call);
  return nullptr;
}

inline void Unmap(const uint8_t* view) {
  Memory& m = Current();
  m.calls.push_back(m.views.erase(view) ? "unmap" : "unmap of an unknown view");
}

inline void Message(const char* text) { Current().messages.push_back(text); }

}  // namespace fake_memory
