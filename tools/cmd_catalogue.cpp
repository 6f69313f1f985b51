// kelvo catalogue FILE PRODUCT [--os TAG]: a publisher's check of an enciphered catalogue. It
// checks the signature when the deployment sets a CatalogueKey, deciphers the file with the
// deployment's settings (KelvoLIB.ini beside kelvo.exe), reads it as the library does and
// prints the entries kept for a Windows tag, with the package digests they carry, and why the
// document or an entry is refused.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue_reader.h"
#include "catalogue/os_version.h"
#include "command.h"
#include "frame/settings.h"
#include "frame/xml_document.h"
#include "inventory/product_mode.h"
#include "records/catalogue_decrypt.h"
#include "signing/catalogue_signature.h"

namespace {

template <class Text>
const wchar_t* Wide(const Text& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::u16string_view View(const std::wstring& text) {
  return std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

const wchar_t* TypeName(uint8_t type) {
  static const wchar_t* const kNames[] = {L"-", L"BIOS", L"driver", L"AP", L"Hotfix"};
  return type < 5 ? kNames[type] : L"?";
}

std::wstring Dependences(const kelvo::UpdateEntry& entry) {
  std::wstring text;
  for (int32_t n : entry.m_nDependence) {
    if (n == 0) continue;
    if (!text.empty()) text += L",";
    text += std::to_wstring(n);
  }
  return text.empty() ? L"-" : text;
}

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
  const std::wstring sigFile = kelvo::SignatureFileOf(file);
  if (!key) {
    std::wprintf(kelvo::FileFound(sigFile.c_str()) ? L"signature: %ls is there, not checked (no CatalogueKey set)\n"
                                                   : L"signature: none, none needed (no CatalogueKey set)\n",
                 sigFile.c_str());
    return true;
  }
  check = kelvo::CheckCatalogueSignature(file, *key);
  if (!check.readable()) {
    std::wprintf(L"refused: the library does not read this catalogue: %ls\n", check.Reason().c_str());
    return false;
  }
  std::wprintf(L"signature: good, %ls verifies under the CatalogueKey\n", sigFile.c_str());
  return true;
}

class TablePrinter : public kelvo::CatalogueSink {
 public:
  explicit TablePrinter(std::wstring tag) : tag_(std::move(tag)) {
    std::wprintf(L"%-6ls %-32ls %-7ls %-16ls %-6ls %-10ls %ls\n", L"kept", L"title", L"type", L"version", L"sha256",
                 L"depends", L"hardware ids / reason");
  }
  void DebugLine(const std::u16string& line) override { std::wprintf(L"       note: %ls\n", Wide(line)); }
  void Entry(kelvo::UpdateEntry&& entry, std::u16string_view osList, bool passes) override {
    (passes ? kept : refused)++;
    std::wstring detail;
    if (!passes) {
      detail = L"os list \"" + std::wstring(osList.begin(), osList.end()) + L"\" does not name \"" + tag_ + L"\"";
    } else {
      for (const auto& hw : entry.m_aHWInfo) {
        if (!detail.empty()) detail += L" ";
        detail += Wide(hw.m_sHWID);
        if (!hw.m_sVersion.empty() || !hw.m_sDate.empty())
          detail += std::wstring(L"[") + Wide(hw.m_sVersion) + L" " + Wide(hw.m_sDate) + L"]";
      }
      if (detail.empty()) detail = L"-";
    }
    std::wprintf(L"%-6ls %-32ls %-7ls %-16ls %-6ls %-10ls %ls\n", passes ? L"yes" : L"no", Wide(entry.m_sTitle),
                 TypeName(entry.m_bType), Wide(entry.m_sVersion), DigestState(entry.m_sha256),
                 Dependences(entry).c_str(), detail.c_str());
  }
  int kept = 0;
  int refused = 0;

 private:
  std::wstring tag_;
};

int RunCatalogue(const std::vector<std::wstring>& args) {
  if (args.size() != 2 && !(args.size() == 4 && args[2] == L"--os")) {
    std::fwprintf(stderr, L"usage: kelvo catalogue FILE PRODUCT [--os TAG]\n");
    return 2;
  }
  const std::wstring& file = args[0];
  if (!kelvo::FileFound(file.c_str())) {
    std::fwprintf(stderr, L"kelvo catalogue: %ls: no such file\n", file.c_str());
    return 1;
  }
  kelvo::CatalogueSignatureCheck signature;
  if (!ReportSignature(file, signature)) return 1;
  kelvo::XmlDocument document;
  if (!document.LoadText(reinterpret_cast<const char16_t*>(kelvo::DecryptIde(file.c_str())))) {
    const kelvo::XmlParseError& e = document.error();
    std::wprintf(L"refused: the deciphered text is not well-formed XML (wrong password or a plain file?)\n"
                 L"  error 0x%.8X on line %d, position %d: %ls\n",
                 e.code, e.line, e.position, Wide(e.reason));
    return 1;
  }
  const std::wstring tag = args.size() == 4 ? args[3] : kelvo::CurrentOsVersion().tag;
  const std::wstring title = kelvo::Return_PROGRAM_NAME();
  std::wprintf(L"catalogue %ls for product \"%ls\", Windows tag \"%ls\", product title \"%ls\"\n\n", file.c_str(),
               args[1].c_str(), tag.c_str(), title.c_str());
  TablePrinter printer(tag);
  const kelvo::CatalogueContext context{View(args[1]), View(tag), View(title), 0};
  const kelvo::CatalogueOutcome outcome = kelvo::ReadCatalogue(document.DocumentElement(), context, printer);
  if (outcome.verdict != kelvo::CatalogueVerdict::kRead && outcome.verdict != kelvo::CatalogueVerdict::kNoEntries) {
    std::wprintf(L"refused: %ls\n", reinterpret_cast<const wchar_t*>(kelvo::VerdictText(outcome.verdict)));
    return 1;
  }
  if (outcome.option) std::wprintf(L"\nthe catalogue sets the option word to %u\n", *outcome.option);
  std::wprintf(L"\n%d entries kept, %d refused by their os list\n", printer.kept, printer.refused);
  return 0;
}

}  // namespace

KELVO_COMMAND(L"catalogue", L"FILE PRODUCT [--os TAG]",
              L"decipher a catalogue and list the entries kept for this Windows (or TAG), and why others are not",
              RunCatalogue);
