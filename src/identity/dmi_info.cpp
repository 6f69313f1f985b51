#include "identity/dmi_info.h"

#include <windows.h>

#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "KelvoLIB.h"
#include "frame/debug_output.h"
#include "frame/export_guard.h"
#include "frame/library_state.h"
#include "identity/dmi_fallback.h"
#include "identity/dmi_reader.h"

namespace kelvo {
namespace {

constexpr int kSmbiosBios = 0;
constexpr int kSmbiosSystem = 1;
constexpr int kSmbiosBaseboard = 2;
constexpr size_t kTextRoom = 60;  // firmware texts keep at most 59 characters

// Set once a system-information structure has been read by the main way; never cleared.
bool m_blDmiInfoRead = false;

// A firmware string in the system ANSI code page as UTF-16, cut to its first 59 characters.
std::wstring FirmwareText(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), length, &wide[0], units);
  if (wide.size() >= kTextRoom) {
    wide.resize(kTextRoom - 1);
    if (IS_HIGH_SURROGATE(wide.back())) wide.pop_back();  // never half a character
  }
  return wide;
}

void SetFamily(std::string_view text) {
  LibraryState& state = Library();
  state.m_sFamilyName = FirmwareText(text);
  std::memset(state.m_family, 0, sizeof state.m_family);
  std::memcpy(state.m_family, text.data(),
              text.size() < sizeof state.m_family ? text.size() : sizeof state.m_family - 1);
}

// The string whose number stands at `offset` of the formatted area, if the area is that long.
std::string NumberedString(const gs::DmiReader& reader, size_t offset) {
  const uint8_t* base = reader.GetBaseAddress();
  return base[1] > offset ? reader.GetString(base[offset]) : std::string();
}

void ReadStructure(const gs::DmiReader& reader) {
  LibraryState& state = Library();
  switch (reader.GetType()) {
    case kSmbiosBios:
      state.m_sBIOSVersion = FirmwareText(NumberedString(reader, 0x05));
      SendDebugString(L"GetDMIInfoByClass BIOS version: %s", state.m_sBIOSVersion.c_str());
      break;
    case kSmbiosSystem:
      state.m_sModelName = FirmwareText(NumberedString(reader, 0x05));
      SendDebugString(L"GetDMIInfoByClass Model name: %s", state.m_sModelName.c_str());
      SetFamily(NumberedString(reader, 0x1A));
      SendDebugString(L"GetDMIInfoByClass Family name: %s", state.m_sFamilyName.c_str());
      m_blDmiInfoRead = true;
      break;
    case kSmbiosBaseboard:
      state.m_sProductName = FirmwareText(NumberedString(reader, 0x05));
      SendDebugString(L"GetDMIInfoByClass Product name: %s", state.m_sProductName.c_str());
      break;
    default:
      break;
  }
}

// The fallback's texts go straight into the library-wide identity.
class LibraryIdentitySink : public gs::DmiFallbackSink {
 public:
  bool HasBiosVersion() const override { return !Library().m_sBIOSVersion.empty(); }
  bool HasModelName() const override { return !Library().m_sModelName.empty(); }
  bool HasFamilyName() const override { return !Library().m_sFamilyName.empty(); }
  bool HasProductName() const override { return !Library().m_sProductName.empty(); }
  void SetBiosVersion(std::string_view text) override { Library().m_sBIOSVersion = FirmwareText(text); }
  void SetModelName(std::string_view text) override {
    Library().m_sModelName = FirmwareText(text);
    SendDebugString(L"Model name: %s", Library().m_sModelName.c_str());
  }
  void SetFamilyName(std::string_view text) override {
    SetFamily(text);
    SendDebugString(L"Family name: %s", Library().m_sFamilyName.c_str());
  }
  void SetProductName(std::string_view text) override {
    Library().m_sProductName = FirmwareText(text);
    SendDebugString(L"Product name: %s", Library().m_sProductName.c_str());
  }
};

}  // namespace

bool GetDMIInfoByClass() {
  if (m_blDmiInfoRead) return true;
  gs::DmiReader reader;
  if (reader.Open()) {
    for (; !reader.IsDone(); reader.Next()) ReadStructure(reader);
  }
  reader.Close();
  return m_blDmiInfoRead;
}

bool GetDMIInfoRomApi() { return GetDMIInfoByClass(); }

void GetDMIInfo() {
  LibraryIdentitySink sink;
  gs::ReadDmiFallback(gs::VkMapMem, gs::VkUnmapMem, sink);
}

void ReadIdentity() noexcept {
  try {
    if (!GetDMIInfoRomApi()) GetDMIInfo();
  } catch (const std::exception&) {
    SendDebugString(L"The machine identity could not be read: out of memory\r\n");
  }
}

void ForgetIdentity() {
  LibraryState& state = Library();
  state.m_sModelName.clear();
  state.m_sProductName.clear();
  state.m_sFamilyName.clear();
  state.m_sBIOSVersion.clear();
  std::memset(state.m_family, 0, sizeof state.m_family);
  m_blDmiInfoRead = false;
}

}  // namespace kelvo

namespace {

// What an identity getter returns when it cannot reach the library's texts.
const wchar_t kNoText[] = L"";
const char kNoFamily[] = "";

}  // namespace

extern "C" {

LPCWSTR WINAPI GetModelName(void) {
  return kelvo::GuardExport(L"GetModelName", kNoText, [] {
    kelvo::ReadIdentity();
    return kelvo::Library().m_sModelName.c_str();
  });
}

LPCWSTR WINAPI GetProductName(void) {
  return kelvo::GuardExport(L"GetProductName", kNoText, [] {
    kelvo::ReadIdentity();
    return kelvo::Library().m_sProductName.c_str();
  });
}

LPCWSTR WINAPI GetType1FamilyName(void) {
  return kelvo::GuardExport(L"GetType1FamilyName", kNoText, [] {
    kelvo::ReadIdentity();
    return kelvo::Library().m_sFamilyName.c_str();
  });
}

LPCSTR WINAPI GetType1FamilyNameChar(void) {
  return kelvo::GuardExport(L"GetType1FamilyNameChar", kNoFamily, [] {
    kelvo::ReadIdentity();
    return static_cast<const char*>(kelvo::Library().m_family);
  });
}

void WINAPI SetApUsingModelName(LPCWSTR mn) {
  kelvo::GuardExport(L"SetApUsingModelName", [mn] { kelvo::Library().m_sModelName = mn ? mn : L""; });
}

}  // extern "C"
