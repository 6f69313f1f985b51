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

// Looks up the key before touching the catalogue, so a missing setting is reported as such and not
// as a refused signature.
int RunVerify(const std::vector<std::wstring>& args) {
  if (args.size() != 1 || args[0].compare(0, 2, L"--") == 0) return kelvo_tool::UsageError(L"verify");
  // An empty optional means that the setting is absent, which is a failure here: without a key
  // there is nothing to check against.
  const std::optional<std::wstring> key = kelvo::ReadSetting(L"CatalogueKey");
  if (!key) {
    kelvo_tool::PrintError(L"kelvo verify: " + kelvo::LibraryFolder() +
                           L"\\KelvoLIB.ini has no CatalogueKey in its [Deployment] section; add the CatalogueKey= "
                           L"line kelvo keygen printed for the publisher's key\n");
    return kelvo_tool::kFailed;
  }
  const kelvo::CatalogueSignatureCheck check = kelvo::CheckCatalogueSignature(args[0], *key);
  // Everything except kGood is refused, so a verdict added later is refused as well until it is
  // handled here.
  if (check.verdict() != kelvo::SignatureVerdict::kGood) {
    // A refusal is the answer to the question asked, so it goes through PrintOut like the good
    // result, while the missing key above goes through PrintError. Scripts can tell success from
    // both by the exit code, 0 against 3.
    kelvo_tool::PrintOut(
        L"refused: " + args[0] + L": " + check.Reason() +
        L"\nSign the catalogue again (kelvo sign), or check that the CatalogueKey is the publisher's\n");
    return kelvo_tool::kFailed;
  }
  kelvo_tool::PrintOut(L"good: " + args[0] + L" is signed by the publisher's key (CatalogueKey)\n");
  return kelvo_tool::kDone;
}

}  // namespace

KELVO_COMMAND(L"verify", L"CATALOGUE", L"check a catalogue's signature against the CatalogueKey of KelvoLIB.ini",
              L"Checks the signature CATALOGUE.sig of the enciphered catalogue CATALOGUE against the CatalogueKey of\n"
              L"KelvoLIB.ini beside kelvo.exe, exactly as a client does before it reads the catalogue, and says\n"
              L"why a catalogue is refused (no signature, a malformed one, another catalogue's, another key's).\n"
              L"\n"
              L"Exit codes: 0 good, 2 wrong usage, 3 refused or no CatalogueKey set.\n",
              RunVerify);
