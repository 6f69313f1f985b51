// KelvoLIB.dll as a front end sees it: loaded from the folder of kelvo.exe, each export looked
// up by name.
#pragma once

#include <windows.h>

#include <string>

namespace kelvo_tool {

class KelvoDll {
 public:
  KelvoDll();
  ~KelvoDll();
  KelvoDll(const KelvoDll&) = delete;
  KelvoDll& operator=(const KelvoDll&) = delete;

  bool loaded() const { return module_ != nullptr; }
  // The export `name` as a function pointer of type Fn, or null (with a message) when missing.
  template <class Fn>
  Fn Get(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(Find(name)));
  }

 private:
  FARPROC Find(const char* name) const;
  HMODULE module_ = nullptr;
};

}  // namespace kelvo_tool
