/*
 * Finds the first reason why a catalogue yields no entry, by going through the stages of a read in
 * order: file, settings, signature, deciphering, XML, verdict and count of entries. Each stage
 * returns its sentence at once, because the later ones rest on it. An empty result means that all
 * of them passed. SettingsProblem is one of the stages and can also be asked alone.
 */
#include "catalogue_problem.h"

#include <optional>

#include "catalogue/catalogue_reader.h"
#include "catalogue/os_version.h"
#include "frame/module_paths.h"
#include "frame/settings.h"
#include "frame/text.h"
#include "frame/xml_document.h"
#include "inventory/product_mode.h"
#include "records/catalogue_decrypt.h"
#include "records/container.h"
#include "signing/catalogue_signature.h"

namespace kelvo_tool {
namespace {

// Windows wchar_t and char16_t are both 16 bits wide, so the same text is seen through another
// type. Nothing is copied: `text` must outlive the view.
std::u16string_view View(const std::wstring& text) {
  return std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

// Counts the entries meant for this Windows.
class Counter : public kelvo::CatalogueSink {
 public:
  void DebugLine(const std::u16string&) override {}
  // Entries for other systems arrive here too, with `passes` false, and leave the count as it is.
  void Entry(kelvo::UpdateEntry&&, std::u16string_view, bool passes) override { kept += passes ? 1 : 0; }
  int kept = 0;
};

std::wstring IniPath() { return kelvo::LibraryFolder() + L"\\KelvoLIB.ini"; }

}  // namespace

std::wstring SettingsProblem() {
  const std::wstring ini = IniPath();
  if (!kelvo::FileFound(ini.c_str()))
    return L"there is no " + ini +
           L", so catalogues cannot be deciphered: copy the deployment's KelvoLIB.ini (FilePassword and "
           L"KeyContainer in its [Deployment] section) beside kelvo.exe and KelvoLIB.dll";
  // The first name without a setting is reported; with both missing that is FilePassword.
  for (const wchar_t* name : {L"FilePassword", L"KeyContainer"}) {
    if (!kelvo::ReadSetting(name))
      return ini + L" has no " + name + L" in its [Deployment] section, so catalogues cannot be deciphered: add " +
             name + L"= with the deployment's value";
  }
  return std::wstring();
}

std::wstring CatalogueProblem(const std::wstring& file, const std::wstring& product) {
  if (!kelvo::FileFound(file.c_str())) return file + L": no such file; check the path";
  std::wstring problem = SettingsProblem();
  if (!problem.empty()) return problem;
  // Without a CatalogueKey the signature is not looked at and the check goes on to deciphering.
  if (const std::optional<std::wstring> key = kelvo::ReadSetting(L"CatalogueKey")) {
    const kelvo::CatalogueSignatureCheck check = kelvo::CheckCatalogueSignature(file, *key);
    if (!check.readable())
      return L"the library does not read " + file + L": " + check.Reason() +
             L". Get the catalogue together with its .sig file from the publisher, and check that the CatalogueKey "
             L"in " +
             IniPath() + L" is the publisher's (kelvo verify " + file + L")";
  }
  // The text must be parsed before ReleaseDecryptedText gives it up. The result is kept in
  // `loaded` so that the release happens on failure as well.
  const wchar_t* plain = kelvo::DecryptIde(file.c_str());
  kelvo::XmlDocument document;
  const bool loaded = document.LoadText(reinterpret_cast<const char16_t*>(plain));
  kelvo::ReleaseDecryptedText();
  if (!loaded)
    return file +
           L" does not decipher to an XML document: it was enciphered with another FilePassword or "
           L"KeyContainer than the ones in " +
           IniPath() +
           L", or it is no catalogue. Use the deployment's KelvoLIB.ini, or ask the publisher for the catalogue";
  const std::wstring tag = kelvo::CurrentOsVersion().tag;
  const std::wstring title = kelvo::Return_PROGRAM_NAME();
  // The context holds views of `product`, `tag` and `title`, so these must be named strings that
  // live through ReadCatalogue.
  const kelvo::CatalogueContext context{View(product), View(tag), View(title), 0};
  Counter counter;
  const kelvo::CatalogueOutcome outcome = kelvo::ReadCatalogue(document.DocumentElement(), context, counter);
  // Tested ahead of the other refusals because this sentence can quote the product the catalogue
  // names in its root element.
  if (outcome.verdict == kelvo::CatalogueVerdict::kOtherProduct) {
    const std::wstring named = reinterpret_cast<const wchar_t*>(
        kelvo::Utf8ToUtf16(document.DocumentElement().raw().first_attribute().value()).c_str());
    return file + L" is the catalogue of the product \"" + named + L"\", not of \"" + product +
           L"\"; give its product name (kelvo catalogue " + file + L" PRODUCT lists its entries)";
  }
  // kNoEntries passes through here, as it has its own sentence below.
  if (outcome.verdict != kelvo::CatalogueVerdict::kRead && outcome.verdict != kelvo::CatalogueVerdict::kNoEntries)
    return file + L" is not read: " + reinterpret_cast<const wchar_t*>(kelvo::VerdictText(outcome.verdict)) +
           L"; ask the publisher for a good catalogue";
  if (outcome.verdict == kelvo::CatalogueVerdict::kNoEntries) return file + L" holds no entries";
  // Entries were read, but the sink counted none as passing for `tag`.
  if (counter.kept == 0)
    return file + L" has no entry for this Windows (" + tag + L"): none names it in its os list (kelvo catalogue " +
           file + L" \"" + product + L"\" shows them)";
  return std::wstring();
}

}  // namespace kelvo_tool
