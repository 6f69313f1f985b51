// kelvo verify CATALOGUE: checks a catalogue's signature as a client does, against the
// CatalogueKey of KelvoLIB.ini beside kelvo.exe.
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "frame/module_paths.h"
#include "frame/settings.h"
#include "signing/catalogue_signature.h"

namespace {

int RunVerify(const std::vector<std::wstring>& args) {
  if (args.size() != 1) {
    kelvo_tool::PrintError(L"usage: kelvo verify CATALOGUE\n");
    return 2;
  }
  const std::optional<std::wstring> key = kelvo::ReadSetting(L"CatalogueKey");
  if (!key) {
    kelvo_tool::PrintError(L"kelvo verify: " + kelvo::LibraryFolder() +
                           L"\\KelvoLIB.ini has no CatalogueKey in its [Deployment] section\n");
    return 3;
  }
  const kelvo::CatalogueSignatureCheck check = kelvo::CheckCatalogueSignature(args[0], *key);
  if (check.verdict() != kelvo::SignatureVerdict::kGood) {
    kelvo_tool::PrintOut(L"refused: " + args[0] + L": " + check.Reason() + L"\n");
    return 3;
  }
  kelvo_tool::PrintOut(L"good: " + args[0] + L" is signed by the publisher's key (CatalogueKey)\n");
  return 0;
}

}  // namespace

KELVO_COMMAND(L"verify", L"CATALOGUE", L"check a catalogue's signature against the CatalogueKey of KelvoLIB.ini",
              RunVerify);
