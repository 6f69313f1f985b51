/*
 * Fills the library's machine identity texts from the firmware and hands them out through exported
 * getters. A getter first runs ReadIdentity, which tries the main walk and turns to the fallback
 * only when no system structure has been read. Both walks write through sinks that convert the
 * text and send the debug lines. The texts live in the shared LibraryState, and m_blDmiInfoRead
 * stops further reading after a success. IdentityOfTable runs the same walks over a table in
 * memory but fills texts of its own, leaving the shared state alone.
 */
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
#include "identity/dmi_identity.h"
#include "identity/dmi_reader.h"

namespace kelvo {
namespace {

constexpr size_t kTextRoom = 60;  // firmware texts keep at most 59 characters

// Set once a system-information structure has been read by the main way; never cleared.
bool m_blDmiInfoRead = false;

// A firmware string in the system ANSI code page as UTF-16, cut to its first 59 characters.
std::wstring FirmwareText(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  // The first call only measures. The length is passed explicitly because a string_view promises
  // no closing NUL, so the count includes none either.
  const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), length, &wide[0], units);
  // A text of 80 units is cut to 59. If unit 59 is the first half of a surrogate pair, its partner
  // was just cut off, and 58 remain.
  if (wide.size() >= kTextRoom) {
    wide.resize(kTextRoom - 1);
    if (IS_HIGH_SURROGATE(wide.back())) wide.pop_back();  // never half a character
  }
  return wide;
}

// The texts a sink fills: the library-wide identity, or the one a firmware dump gives.
struct IdentityFields {
  // These are references, so copying the struct copies no text, and the strings behind it must
  // outlive any sink that holds it.
  std::wstring& model;
  std::wstring& product;
  std::wstring& family;
  std::wstring& biosVersion;
  char (&family8)[kTextRoom];
};

IdentityFields LibraryFields() {
  LibraryState& state = Library();
  return IdentityFields{state.m_sModelName, state.m_sProductName, state.m_sFamilyName, state.m_sBIOSVersion,
                        state.m_family};
}

void SetFamily(const IdentityFields& fields, std::string_view text) {
  fields.family = FirmwareText(text);
  // Clearing the whole array first removes the rest of a longer earlier text and supplies the
  // closing NUL. At most 59 bytes are then copied, unconverted, so the last byte stays 0.
  std::memset(fields.family8, 0, sizeof fields.family8);
  std::memcpy(fields.family8, text.data(),
              text.size() < sizeof fields.family8 ? text.size() : sizeof fields.family8 - 1);
}

// The debug line each way writes for a text it sets (none where null).
struct DebugLines {
  const wchar_t* biosVersion;
  const wchar_t* model;
  const wchar_t* family;
  const wchar_t* product;
};

constexpr DebugLines kMainWayLines{L"GetDMIInfoByClass BIOS version: %s", L"GetDMIInfoByClass Model name: %s",
                                   L"GetDMIInfoByClass Family name: %s", L"GetDMIInfoByClass Product name: %s"};
constexpr DebugLines kFallbackLines{nullptr, L"Model name: %s", L"Family name: %s", L"Product name: %s"};

void WriteLine(const wchar_t* format, const std::wstring& text) {
  if (format) SendDebugString(format, text.c_str());
}

// Sets the texts of `fields` from the firmware's strings, each with its way's debug line.
template <class Sink>
class FieldsSink : public Sink {
 public:
  FieldsSink(IdentityFields fields, const DebugLines& lines) : fields_(fields), lines_(lines) {}
  void SetBiosVersion(std::string_view text) override {
    fields_.biosVersion = FirmwareText(text);
    WriteLine(lines_.biosVersion, fields_.biosVersion);
  }
  void SetModelName(std::string_view text) override {
    fields_.model = FirmwareText(text);
    WriteLine(lines_.model, fields_.model);
  }
  void SetFamilyName(std::string_view text) override {
    SetFamily(fields_, text);
    WriteLine(lines_.family, fields_.family);
  }
  void SetProductName(std::string_view text) override {
    fields_.product = FirmwareText(text);
    WriteLine(lines_.product, fields_.product);
  }

 protected:
  IdentityFields fields_;
  // Held by reference: the lines must outlive the sink, as the two namespace-level constants do.
  const DebugLines& lines_;
};

class MainWaySink : public FieldsSink<gs::DmiIdentitySink> {
 public:
  explicit MainWaySink(IdentityFields fields) : FieldsSink(fields, kMainWayLines) {}
};

// The fallback fills only the texts still empty.
class FallbackSink : public FieldsSink<gs::DmiFallbackSink> {
 public:
  explicit FallbackSink(IdentityFields fields) : FieldsSink(fields, kFallbackLines) {}
  // Filled means not empty, so a text the main walk set to an empty string is still open to the
  // fallback.
  bool HasBiosVersion() const override { return !fields_.biosVersion.empty(); }
  bool HasModelName() const override { return !fields_.model.empty(); }
  bool HasFamilyName() const override { return !fields_.family.empty(); }
  bool HasProductName() const override { return !fields_.product.empty(); }
};

}  // namespace

bool GetDMIInfoByClass() {
  // Only success is remembered. Without a system structure the next call opens the reader and
  // walks again, while a BIOS or board text set by the failed walk stays in the library's fields.
  if (m_blDmiInfoRead) return true;
  gs::DmiReader reader;
  MainWaySink sink(LibraryFields());
  if (reader.Open() && gs::WalkDmiIdentity(reader.help(), sink)) m_blDmiInfoRead = true;
  reader.Close();
  return m_blDmiInfoRead;
}

bool GetDMIInfoRomApi() { return GetDMIInfoByClass(); }

void GetDMIInfo() {
  FallbackSink sink(LibraryFields());
  gs::ReadDmiFallback(gs::VkMapMem, gs::VkUnmapMem, sink);
}

IdentityTexts IdentityOfTable(const uint8_t* table, uint32_t size, bool legacyEntryPoint) {
  IdentityTexts texts;
  const IdentityFields fields{texts.model, texts.product, texts.family, texts.biosVersion, texts.family8};
  gs::DmiHelpByTable walk(table, size);
  MainWaySink sink(fields);
  texts.systemStructure = walk.Open() && gs::WalkDmiIdentity(walk, sink);
  walk.Close();
  // Mirrors ReadIdentity: the second walk runs only if the first met no system structure, and only
  // for a dump whose entry point has the "_DMI_" part that the fallback searches for in memory.
  if (!texts.systemStructure && legacyEntryPoint) {
    FallbackSink fallback(fields);
    gs::WalkDmiFallbackTable(table, size, fallback);
  }
  return texts;
}

void ReadIdentity() noexcept {
  try {
    // An exception leaves m_blDmiInfoRead unset, because it is set only after a completed walk, so
    // a later getter tries again. The current getter goes on with whatever texts are stored.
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
  // The flag must go together with the texts. Left set, it would make GetDMIInfoByClass return at
  // once, and the getters would keep giving empty texts.
  m_blDmiInfoRead = false;
}

}  // namespace kelvo

namespace {

// What an identity getter returns when it cannot reach the library's texts.
const wchar_t kNoText[] = L"";
const char kNoFamily[] = "";

}  // namespace

extern "C" {

// The pointer leads into the library's own string: the caller must not free it, and it holds only
// until that string next changes. While no system structure has been read, even another getter
// call may change it.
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
    // Unlike the c_str() pointers, this one addresses a fixed array, so a later read changes the
    // characters behind it rather than the pointer.
    return static_cast<const char*>(kelvo::Library().m_family);
  });
}

void WINAPI SetApUsingModelName(LPCWSTR mn) {
  // A null name is stored as empty. A name set after a successful main walk stays, since
  // ReadIdentity then writes nothing; one set earlier is replaced when that walk meets a system
  // structure.
  kelvo::GuardExport(L"SetApUsingModelName", [mn] { kelvo::Library().m_sModelName = mn ? mn : L""; });
}

}  // extern "C"
