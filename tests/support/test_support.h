// Shared helpers of the Windows test programs: the library loaded afresh for each case, debug
// lines captured through the real OutputDebugString path, and private folders, settings and
// registry keys that clean up after themselves.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

struct CLogItem;

namespace kelvo_test {

// The folder of the running test program, no trailing backslash. Each test program has a
// folder of its own, holding its copy of KelvoLIB.dll.
std::wstring ProgramFolder();

// KelvoLIB.dll from the program's folder, loaded on construction and freed on destruction,
// so every case starts from the state of a fresh load.
class FreshLibrary {
 public:
  FreshLibrary();
  ~FreshLibrary();
  FreshLibrary(const FreshLibrary&) = delete;
  FreshLibrary& operator=(const FreshLibrary&) = delete;

  HMODULE module() const { return module_; }
  FARPROC Proc(const char* name) const;
  // The export `name` as a function pointer of type Fn (fails the case when missing).
  template <class Fn>
  Fn Get(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(Proc(name)));
  }

 private:
  HMODULE module_ = nullptr;
};

// Collects every debug line written while it lives, from any module of the process.
class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  std::vector<std::wstring> Lines() const;
  bool Contains(const std::wstring& fragment) const;
  std::wstring All() const;
};

// KelvoLIB.ini beside the library: written with the given [Deployment] values on
// construction (a null value leaves that key out), removed on destruction.
class DeploymentSettings {
 public:
  struct Value {
    const wchar_t* name;
    const wchar_t* value;
  };
  explicit DeploymentSettings(std::initializer_list<Value> values);
  // The settings the container tests use: a test password and key container.
  DeploymentSettings();
  ~DeploymentSettings();
  DeploymentSettings(const DeploymentSettings&) = delete;
  DeploymentSettings& operator=(const DeploymentSettings&) = delete;

  static const wchar_t* TestPassword() { return L"kelvo-test-password"; }
  static const wchar_t* TestContainer() { return L"KelvoTestContainer"; }
};

// A private folder below the program's folder, removed with its content on destruction.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::wstring& path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

// A registry key under HKEY_LOCAL_MACHINE that is removed, with all below it, before and
// after the case.
class ScopedRegistryKey {
 public:
  explicit ScopedRegistryKey(std::wstring subkey);
  ~ScopedRegistryKey();
  ScopedRegistryKey(const ScopedRegistryKey&) = delete;
  ScopedRegistryKey& operator=(const ScopedRegistryKey&) = delete;

 private:
  std::wstring subkey_;
};

// A file in the program's folder (log.xml, feedback files) removed before and after the case.
class ScopedProgramFile {
 public:
  explicit ScopedProgramFile(const std::wstring& name);
  ~ScopedProgramFile();
  ScopedProgramFile(const ScopedProgramFile&) = delete;
  ScopedProgramFile& operator=(const ScopedProgramFile&) = delete;
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// Everything below a folder, as ForEachBelow visits it.
struct TreeEntry {
  std::wstring path;      // the full path
  std::wstring relative;  // relative to the folder walked, parts joined by '\'
  bool folder;
  uint64_t size;  // a file's size
};
// Calls `visit` for every file and folder below `folder`, each folder before what it holds.
void ForEachBelow(const std::wstring& folder, const std::function<void(const TreeEntry&)>& visit);

// Removes the folder `path` with everything below it.
void RemoveTree(const std::wstring& path);

// Whole-file helpers.
std::vector<uint8_t> ReadBytes(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::wstring& path);
// The bytes of a UTF-16 little-endian text, with the byte-order mark when `bom` is set.
std::vector<uint8_t> Utf16Bytes(const std::wstring& text, bool bom);
std::string Narrow(const std::wstring& text);  // ASCII-only, for messages

// A catalogue as the publisher makes it, written to `path`: `xml` as UTF-16 with a byte-order
// mark, enciphered with DeploymentSettings::TestPassword() (plain when `encipher` is false).
bool WriteCatalogueFile(const std::wstring& path, const std::wstring& xml, bool encipher = true);

// The HTTPS test server a fixture started for `folder` (tests/support/test_server.sh): its
// trusted port (0 when it is not running), whether its request log holds a line containing
// `fragment`; it serves the files of `folder`\root.
int TestServerPort(const std::wstring& folder);
bool TestServerRequested(const std::wstring& folder, const std::string& fragment);

// The history as `enumerateLogList` (the DLL's export or the static library's function) hands
// it out, one "status|type|title|description" text per record; the array is given back.
using EnumerateLogListFn = void(WINAPI*)(CLogItem**, int*);
std::vector<std::wstring> HistoryLines(EnumerateLogListFn enumerateLogList);

// Removes the maker's installed-item files (marker, list, request mark: 5517_VarnikCorp_*)
// from the drivers folder `folder`.
void RemoveInstalledItemFiles(const std::wstring& folder);

// Independent MD5 and RC4, to check the container's bytes against.
std::vector<uint8_t> Md5(const std::vector<uint8_t>& data);
std::vector<uint8_t> Rc4(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data);
// The container cipher with the password of DeploymentSettings(): enciphers and deciphers.
std::vector<uint8_t> TestCipher(const std::vector<uint8_t>& data);

// A file of `size` bytes that takes no room on disk (all zero); false when it cannot be made.
// Remove it right after use.
bool MakeSparseFile(const std::wstring& path, uint64_t size);

// Runs `call` on a thread with the 1 MB stack of a typical front end and waits for it at most
// `timeoutMs`. False when the call had not returned by then (it is left running).
bool RunOnFrontEndStack(void (*call)(void*), void* context, unsigned long timeoutMs = 30000);
template <class Fn>
bool RunOnFrontEndStack(Fn& fn, unsigned long timeoutMs = 30000) {
  return RunOnFrontEndStack([](void* f) { (*static_cast<Fn*>(f))(); }, &fn, timeoutMs);
}

}  // namespace kelvo_test
