// ParsingUpdateItem: deciphers a catalogue, checks it and appends its entries for the running
// Windows version to the library's update list.
#include <string>
#include <string_view>
#include <utility>

#include "KelvoLIB.h"
#include "catalogue/catalogue_reader.h"
#include "catalogue/os_version.h"
#include "catalogue/parsing_update_item.h"
#include "frame/debug_output.h"
#include "frame/export_guard.h"
#include "frame/library_state.h"
#include "frame/xml_document.h"
#include "inventory/product_mode.h"
#include "records/catalogue_decrypt.h"
#include "signing/catalogue_signature.h"

namespace kelvo {
namespace {

// Gives an empty view for null. The view borrows `text`, which must outlive it.
std::u16string_view View(const wchar_t* text) {
  return text ? std::u16string_view(reinterpret_cast<const char16_t*>(text)) : std::u16string_view();
}

// The pointer is good only while `text` lives unchanged.
const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Appends the entries that pass to the library's list.
class LibrarySink : public CatalogueSink {
 public:
  explicit LibrarySink(FilterObserver* observer) : observer_(observer) {}
  void DebugLine(const std::u16string& line) override { SendDebugString(L"%s", Wide(line)); }
  // `passes` is the outcome of the os test, made before this call. A failing entry is reported to
  // the observer, if there is one, and not added to the list.
  void Entry(UpdateEntry&& entry, std::u16string_view osList, bool passes) override {
    if (!passes) {
      if (observer_) {
        LeftOutDetail why(LeftOutReason::kWrongWindows);
        why.osList = osList;
        observer_->LeftOut(entry, why);
      }
      return;
    }
    // Copied before the move: once the entry is handed to Append its title can no longer be relied
    // on, and the message needs it.
    const std::u16string title(entry.m_sTitle.begin(), entry.m_sTitle.end());
    if (!Library().m_aUpdateItem.Append(std::move(entry)))
      SendDebugString(L"ParsingUpdateItem - no memory for the entry %s\r\n", Wide(title));
  }

 private:
  FilterObserver* observer_;
};

bool LoadCatalogue(const wchar_t* file, XmlDocument& document) {
  // Deciphered and converted run by run: no whole plain text is held, and none stays behind.
  XmlTextPieces text;
  DecipherCatalogue(file, text);
  // The pieces are handed over here, so `text` must not be used afterwards; on failure the reason
  // is read from the document itself.
  if (document.Load(std::move(text))) return true;
  const XmlParseError& error = document.error();
  SendDebugString(L"XML Parsing Error 0x%.8X on line %d, position %d\r\n", error.code, error.line, error.position);
  SendDebugString(L"Reason : %s\r\n", Wide(error.reason));
  return false;
}

OsVersion ReportOsVersion() {
  // Must come before the flag test below, since this call refreshes g_blIsOS64.
  const OsVersion os = CurrentOsVersion();
  if (Library().g_blIsOS64) SendDebugString(L"InitializeDriver - 64bit OS..");
  SendDebugString(L"OS dwVersion : 0x%.8X\r\n", os.dwVersion);
  SendDebugString(L"OS dwWindowsMajorVersion : 0x%.8X\r\n", os.major);
  SendDebugString(L"OS dwWindowsMinorVersion : 0x%.8X\r\n", os.minor);
  SendDebugString(L"OS this machine : %s\r\n", os.tag.c_str());
  return os;
}

}  // namespace

// Goes from file to list in steps that end the parse when they fail: presence, signature, load. It
// does not empty the list itself, so entries add to those already there.
void ParseCatalogue(const wchar_t* file, const wchar_t* product, FilterObserver* observer) {
  if (!FileFound(file)) return;
  // With a CatalogueKey, only a signed catalogue is read, and it stays shut to writers meanwhile.
  const CatalogueSignatureCheck signature = CheckCatalogueBeforeReading(file);
  // `signature` is a local of the whole function, so it lives through both the load and the walk.
  if (!signature.readable()) return;
  XmlDocument document;
  if (!LoadCatalogue(file, document)) return;
  const OsVersion os = ReportOsVersion();
  // Views os.tag, so `os` has to stay in scope and unchanged until ReadCatalogue returns.
  const std::u16string_view tag(reinterpret_cast<const char16_t*>(os.tag.data()), os.tag.size());
  const CatalogueContext context{View(product), tag, View(Return_PROGRAM_NAME()), Library().m_langID, true};
  LibrarySink sink(observer);
  const CatalogueOutcome outcome = ReadCatalogue(document.DocumentElement(), context, sink);
  // A catalogue without an option leaves the earlier value of m_dwOption in place.
  if (outcome.option) Library().m_dwOption = *outcome.option;
  if (outcome.walkFailed) SendDebugString(L"ParsingUpdateItem - out of memory, the rest of the catalogue is skipped\r\n");
}

}  // namespace kelvo

// Nothing is returned through the last two parameters; the entries go to the library's list.
extern "C" void WINAPI ParsingUpdateItem(LPCWSTR File, LPCWSTR Product, CUpdateItem** /*pUpItem*/, int* /*count*/) {
  if (!File || !Product) return;
  kelvo::GuardExport(L"ParsingUpdateItem", [File, Product] { kelvo::ParseCatalogue(File, Product); });
}
