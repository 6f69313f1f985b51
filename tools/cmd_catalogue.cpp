// kelvo catalogue FILE PRODUCT [--os TAG]: a publisher's check of an enciphered catalogue. It
// checks the signature when the deployment sets a CatalogueKey, deciphers the file with the
// deployment's settings (KelvoLIB.ini beside kelvo.exe), reads it as the library does and
// prints the entries kept for a Windows tag, with the package digests they carry, and why the
// document or an entry is refused.
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "catalogue/catalogue_reader.h"
#include "catalogue/os_version.h"
#include "catalogue_problem.h"
#include "command.h"
#include "console.h"
#include "frame/settings.h"
#include "frame/xml_document.h"
#include "inventory/product_mode.h"
#include "item_text.h"
#include "records/catalogue_decrypt.h"
#include "signing/catalogue_signature.h"
#include "table.h"

namespace {

using namespace kelvo_tool;

// Gives the text of a 16-bit string as wchar_t without a copy. The pointer is good only while
// `text` lives, so a result made from a temporary must be used within the same expression.
template <class Text>
const wchar_t* Wide(const Text& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// A view without a copy: the string passed in must outlive whatever holds the result, here the
// catalogue context.
std::u16string_view View(const std::wstring& text) {
  return std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

// The numbers joined by commas, zeros left out: 0, 3, 0, 7 gives "3,7". When nothing but zeros is
// there, a dash keeps the table cell from being empty.
std::wstring Dependences(const kelvo::UpdateEntry& entry) {
  std::wstring text;
  for (int32_t n : entry.m_nDependence) {
    if (n == 0) continue;
    if (!text.empty()) text += L",";
    text += std::to_wstring(n);
  }
  return text.empty() ? L"-" : text;
}

// kNone leaves the switch and shares the final dash. A malformed digest is shown as "bad" and not
// as absent, so that the publisher sees that the entry does carry one.
const wchar_t* DigestState(const kelvo::PackageDigest& digest) {
  switch (digest.state) {
    case kelvo::PackageDigest::State::kPresent:
      return L"yes";
    case kelvo::PackageDigest::State::kMalformed:
      return L"bad";
    case kelvo::PackageDigest::State::kNone:
      break;
  }
  return L"-";
}

// The signature check as the library makes it, said in words. False when the library would
// not read the catalogue; `check` keeps a checked one shut to writers while it is read.
bool ReportSignature(const std::wstring& file, kelvo::CatalogueSignatureCheck& check) {
  const std::optional<std::wstring> key = kelvo::ReadSetting(L"CatalogueKey");
  // Worked out before the key is tested, as the message without a key also says whether a
  // signature file lies there.
  const std::wstring sigFile = kelvo::SignatureFileOf(file);
  if (!key) {
    PrintOut(kelvo::FileFound(sigFile.c_str())
                 ? L"signature: " + sigFile + L" is there, not checked (no CatalogueKey set)\n"
                 : L"signature: none, none needed (no CatalogueKey set)\n");
    return true;
  }
  // Stored in the caller's object and not in a local, so that the check lives on after this
  // function returns.
  check = kelvo::CheckCatalogueSignature(file, *key);
  if (!check.readable()) {
    PrintError(L"refused: the library does not read this catalogue: " + check.Reason() +
               L"\nSign it again (kelvo sign), or check that the CatalogueKey is the publisher's\n");
    return false;
  }
  PrintOut(L"signature: good, " + sigFile + L" verifies under the CatalogueKey\n");
  return true;
}

// Collects what ReadCatalogue reports: one table row for each entry, passing or not, and the
// reader's debug lines as notes. Nothing is printed while reading, so a document refused halfway
// shows only its refusal. Text is meant to be called once the reading is over.
class TablePrinter : public kelvo::CatalogueSink {
 public:
  // The seven columns stand in the order in which Entry fills its cells; a change to one must be
  // made in the other.
  explicit TablePrinter(std::wstring tag)
      : tag_(std::move(tag)),
        table_({{L"kept"},
                {L"title", 12},
                {L"type"},
                {L"version", 8},
                {L"sha256"},
                {L"depends"},
                {L"hardware ids / reason", 20, true}}) {}
  void DebugLine(const std::u16string& line) override { notes_ += L"  " + std::wstring(Wide(line)) + L"\n"; }
  void Entry(kelvo::UpdateEntry&& entry, std::u16string_view osList, bool passes) override {
    (passes ? kept : refused)++;
    std::wstring detail;
    if (!passes) {
      // The last column has two uses: for a refused entry it holds the os list and the tag that
      // was looked for, for a kept one the hardware ids.
      detail = L"os list \"" + std::wstring(osList.begin(), osList.end()) + L"\" does not name \"" + tag_ + L"\"";
    } else {
      for (const auto& hw : entry.m_aHWInfo) {
        if (!detail.empty()) detail += L" ";
        detail += Wide(hw.m_sHWID);
        // Version and date follow the id in brackets when at least one of them is set: id X with
        // version 1.2 and date D becomes "X[1.2 D]". An id with neither stands alone.
        if (!hw.m_sVersion.empty() || !hw.m_sDate.empty())
          detail += std::wstring(L"[") + Wide(hw.m_sVersion) + L" " + Wide(hw.m_sDate) + L"]";
      }
      if (detail.empty()) detail = L"-";
    }
    table_.Add({passes ? L"yes" : L"no", Wide(entry.m_sTitle), ItemTypeName(entry.m_bType), Wide(entry.m_sVersion),
                DigestState(entry.m_sha256), Dependences(entry), detail});
  }
  std::wstring Text() const {
    return table_.ForOutput() + (notes_.empty() ? std::wstring() : L"\nnotes of the reader:\n" + notes_);
  }
  int kept = 0;
  int refused = 0;

 private:
  std::wstring tag_;
  Table table_;
  std::wstring notes_;
};

// Each step returns as soon as it fails, with kFailed for a refusal and the result of UsageError
// for wrong words. Only a document that was read reaches the table, and the number of kept entries
// then decides between kDone and kNothingToDo.
int RunCatalogue(const std::vector<std::wstring>& words) {
  Arguments arguments(words);
  const std::optional<std::wstring> os = arguments.Option(L"--os");
  // Must follow Option, which takes the tag out: "FILE PRODUCT --os Win10" then leaves two words.
  // Asked earlier, the tag would count as a third.
  const std::vector<std::wstring> args = arguments.Positional();
  if (!arguments.Problem().empty() || args.size() != 2) return UsageError(L"catalogue", arguments.Problem());
  const std::wstring& file = args[0];
  if (!kelvo::FileFound(file.c_str())) {
    PrintError(L"kelvo catalogue: " + file + L": no such file; check the path\n");
    return kFailed;
  }
  // Asked before deciphering, so that a missing setting gets its own sentence and does not turn up
  // below as text that is not XML.
  const std::wstring settings = SettingsProblem();
  if (!settings.empty()) {
    PrintError(L"kelvo catalogue: " + settings + L"\n");
    return kFailed;
  }
  // Declared here so that it lives until the command returns, through the deciphering and the
  // reading.
  kelvo::CatalogueSignatureCheck signature;
  if (!ReportSignature(file, signature)) return kFailed;
  kelvo::XmlDocument document;
  if (!document.LoadText(reinterpret_cast<const char16_t*>(kelvo::DecryptIde(file.c_str())))) {
    const kelvo::XmlParseError& e = document.error();
    wchar_t where[96];
    // Only the numbers go through the fixed buffer. The reason, whose length is not known here, is
    // appended to a string afterwards.
    std::swprintf(where, 96, L"  error 0x%.8X on line %d, position %d: ", e.code, e.line, e.position);
    PrintError(
        L"refused: the deciphered text is not well-formed XML: the FilePassword or KeyContainer of "
        L"KelvoLIB.ini is not the one the catalogue was enciphered with, or the file is plain or no "
        L"catalogue\n" +
        std::wstring(where) + Wide(e.reason) + L"\n");
    return kFailed;
  }
  // With --os the lists are judged for the given tag, so a catalogue for Win7(64) can be checked
  // on another Windows.
  const std::wstring tag = os ? *os : kelvo::CurrentOsVersion().tag;
  const std::wstring title = kelvo::Return_PROGRAM_NAME();
  PrintOut(L"catalogue " + file + L" for product \"" + args[1] + L"\", Windows tag \"" + tag + L"\", product title \"" +
           title + L"\"\n\n");
  TablePrinter printer(tag);
  // `args`, `tag` and `title` are locals that outlive the reading, as the views in the context
  // require.
  const kelvo::CatalogueContext context{View(args[1]), View(tag), View(title), 0};
  const kelvo::CatalogueOutcome outcome = kelvo::ReadCatalogue(document.DocumentElement(), context, printer);
  // A catalogue without entries is not a refusal: it goes on to an empty table and ends with
  // kNothingToDo.
  if (outcome.verdict != kelvo::CatalogueVerdict::kRead && outcome.verdict != kelvo::CatalogueVerdict::kNoEntries) {
    PrintError(L"refused: " + std::wstring(reinterpret_cast<const wchar_t*>(kelvo::VerdictText(outcome.verdict))) +
               L"; check the PRODUCT argument and the catalogue's <product name=...>\n");
    return kFailed;
  }
  std::wstring text = printer.Text();
  // Tests whether the option is present and not its value, so a catalogue that sets 0 is reported
  // too.
  if (outcome.option) text += L"\nthe catalogue sets the option word to " + std::to_wstring(*outcome.option) + L"\n";
  text += L"\n" + std::to_wstring(printer.kept) + L" entries kept, " + std::to_wstring(printer.refused) +
          L" refused by their os list\n";
  PrintOut(text);
  return printer.kept > 0 ? kDone : kNothingToDo;
}

}  // namespace

// The exit codes and the marks of the sha256 column are written out by hand in this help. A change
// to what RunCatalogue returns or DigestState prints has to be repeated here.
KELVO_COMMAND(L"catalogue", L"FILE PRODUCT [--os TAG]",
              L"decipher a catalogue and list the entries kept for this Windows (or TAG), and why others are not",
              L"A publisher's check of the enciphered catalogue FILE for the product PRODUCT: whether it is signed\n"
              L"(and, with a CatalogueKey in KelvoLIB.ini, whether the library would read it), then every entry with\n"
              L"its type, version, whether it carries a package digest (sha256: yes, bad, -), its dependences and\n"
              L"hardware ids, and why the document or an entry is refused. Deciphered with the settings of\n"
              L"KelvoLIB.ini beside kelvo.exe.\n"
              L"\n"
              L"  --os TAG  judge the os lists for the Windows tag TAG (WinXP, Win7(64), Win10, ...) instead of\n"
              L"            this Windows.\n"
              L"\n"
              L"Exit codes: 0 entries kept, 1 no entry kept for this Windows, 2 wrong usage, 3 refused or\n"
              L"unreadable.\n",
              RunCatalogue);
