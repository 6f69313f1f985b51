// kelvo digest FILE: the SHA-256 of a package as the "sha256" child of its catalogue entry.
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "frame/package_digest.h"
#include "signing/sha256_file.h"

namespace {

// Turns one file into one line of XML: the arguments are checked, the file is hashed, and the
// digest is printed as hex inside a sha256 element. Output goes out only after the whole digest
// exists, so a failure prints a message and no partial element.
int RunDigest(const std::vector<std::wstring>& args) {
  // A word that starts with two dashes counts as a mistyped option; a file really named --x has to
  // be given as .\--x.
  if (args.size() != 1 || args[0].compare(0, 2, L"--") == 0) return kelvo_tool::UsageError(L"digest");
  const std::optional<kelvo::Sha256Digest> digest = kelvo::Sha256OfFile(args[0].c_str());
  if (!digest) {
    kelvo_tool::PrintError(L"kelvo digest: " + args[0] +
                           L" cannot be read (check the path), or the RSA and AES cryptographic provider that "
                           L"SHA-256 needs is missing (Windows XP SP3 and later have it)\n");
    return kelvo_tool::kFailed;
  }
  const std::string hex = kelvo::DigestHex(*digest);
  // Widening char by char is right here because hex digits are plain ASCII.
  kelvo_tool::PrintOut(L"<sha256>" + std::wstring(hex.begin(), hex.end()) + L"</sha256>\n");
  return kelvo_tool::kDone;
}

}  // namespace

KELVO_COMMAND(L"digest", L"FILE", L"the SHA-256 of a package, as the sha256 child of its catalogue entry",
              L"Prints the SHA-256 of the package FILE as the line <sha256>...</sha256> that goes into its catalogue\n"
              L"entry. DownloadFile checks a package against the digest of the entry whose zip path it fetches;\n"
              L"with a CatalogueKey, an entry without one is not fetched at all.\n"
              L"\n"
              L"Exit codes: 0 done, 2 wrong usage, 3 failed (the file cannot be read).\n",
              RunDigest);
