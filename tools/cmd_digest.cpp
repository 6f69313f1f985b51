// kelvo digest FILE: the SHA-256 of a package as the "sha256" child of its catalogue entry.
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "frame/package_digest.h"
#include "signing/sha256_file.h"

namespace {

int RunDigest(const std::vector<std::wstring>& args) {
  if (args.size() != 1) {
    kelvo_tool::PrintError(L"usage: kelvo digest FILE\n");
    return 2;
  }
  const std::optional<kelvo::Sha256Digest> digest = kelvo::Sha256OfFile(args[0].c_str());
  if (!digest) {
    kelvo_tool::PrintError(L"kelvo digest: " + args[0] +
                           L" cannot be read, or the RSA and AES cryptographic provider is missing\n");
    return 3;
  }
  const std::string hex = kelvo::DigestHex(*digest);
  kelvo_tool::PrintOut(L"<sha256>" + std::wstring(hex.begin(), hex.end()) + L"</sha256>\n");
  return 0;
}

}  // namespace

KELVO_COMMAND(L"digest", L"FILE", L"the SHA-256 of a package, as the sha256 child of its catalogue entry", RunDigest);
