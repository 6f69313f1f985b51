// Installed applications: the uninstall list's display names and the suite's applications
// kept in the library's list, and the version of one application by its name.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kelvo {

// The uninstall list read once, so that the installed applications and the versions of many
// of them cost one walk over it instead of one each; within one enumeration every step reads
// the same walk.
class UninstallList {
 public:
  // Every entry that opens, with its display name and both versions; none when the uninstall
  // key does not open.
  static UninstallList Read();

  // Whether the uninstall key opened.
  bool opened() const { return opened_; }

  // Calls `visit(name)` with the display name of every entry that has a usable one (a REG_SZ
  // text of at most 99 characters, not empty), in the registry's order.
  template <class Visit>
  void ForEachDisplayName(Visit visit) const {
    for (const Entry& entry : entries_)
      if (HasDisplayName(entry) && !entry.displayName.text.empty()) visit(entry.displayName.text);
  }

  // GetAPVersion over what was read.
  bool Version(const wchar_t* lpszAPName, wchar_t* lpszAPVersion, DWORD cbAPVersion) const;

 private:
  struct Value {
    bool present = false;
    DWORD type = REG_NONE;
    DWORD storedBytes = 0;
    std::wstring text;  // up to the first NUL of the stored data
    // Whether a read with a buffer of `cbCapacity` bytes gives a REG_SZ text.
    bool ReadsAsText(DWORD cbCapacity) const;
  };
  struct Entry {
    Value displayName, recorded, displayVersion;
  };
  // An entry by the sort key of its display name.
  struct NameKey {
    std::string key;
    size_t entry;
  };
  static Value ReadValue(HKEY key, const wchar_t* name);
  static bool HasDisplayName(const Entry& entry);
  // The entries whose display name matches, by sort keys where all could be had.
  void IndexNames();

  bool opened_ = false;
  std::vector<Entry> entries_;
  bool indexed_ = false;
  std::vector<NameKey> byName_;  // sorted by key, entries of one key in the registry's order
};

// EnumerateInstalledAP over an uninstall list already read: the display names, then the
// suite's applications. When the uninstall key did not open, the list keeps the names it had.
void ListInstalledApplications(const UninstallList& uninstall);

// Appends the suite's application names (subkeys of the suite key) to the installed list; 1.
int EnumerateDashwerk2AP();

// The version of the application whose uninstall entry has the display name `lpszAPName`
// (any case): the version the library recorded, else "DisplayVersion"; the empty text for a
// few of the maker's tools that keep none. `cbAPVersion` is the buffer's capacity in bytes.
bool GetAPVersion(const wchar_t* lpszAPName, wchar_t* lpszAPVersion, DWORD cbAPVersion);

// The version of suite application `lpszAPName`: key "Version" of section "Setup" of the
// "AppSetup.ini" in the folder its subkey's "AppSetup" value names.
bool GetDW2APVersion(const wchar_t* lpszAPName, wchar_t* lpszAPVersion, DWORD cbAPVersion);

// Records `lpszAPVersion` in every uninstall entry whose display name is `lpszAPName` (any
// case); true when at least one entry was found to write.
bool SetAPVersion(const wchar_t* lpszAPName, const wchar_t* lpszAPVersion);

// After the application `lpszAPName` was installed: each uninstall entry of that display name
// (any case) that carries a version the library recorded, which GetAPVersion prefers to
// "DisplayVersion", gets `lpszAPVersion` in its place, so an old record does not hide the new
// version. Entries without one are left to what the application's installer writes. True when
// an entry was written.
bool RenewRecordedAPVersion(const wchar_t* lpszAPName, const wchar_t* lpszAPVersion);

// SetAPVersion for each pair in order, in one walk over the uninstall list: an entry named in
// several pairs is left with the last pair's version.
struct ApplicationVersion {
  const wchar_t* name;
  const wchar_t* version;
};
bool SetAPVersions(const std::vector<ApplicationVersion>& versions);

}  // namespace kelvo
