// kelvo keygen KEYFILE [--bits N]: a publisher makes the key pair that signs catalogues. The
// private key goes into the new file KEYFILE, which only the current user may open; the
// public key is printed as the CatalogueKey line for KelvoLIB.ini.
#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "publisher_key.h"
#include "signing/public_key.h"

namespace {

// Checks the words, generates the pair in memory, writes the private half, and prints the public
// half last, so a CatalogueKey line only appears for a key that was saved.
int RunKeygen(const std::vector<std::wstring>& args) {
  DWORD bits = kelvo_tool::kDefaultKeyBits;
  // The order is fixed: KEYFILE comes first, then --bits and N. With "--bits 3072 key.bin",
  // args[1] is "3072", so withBits stays false and the three words are refused as wrong usage.
  const bool withBits = args.size() == 3 && args[1] == L"--bits";
  // Text that starts with no number gives 0, which the range check below turns into a usage error.
  if (withBits) bits = static_cast<DWORD>(std::wcstoul(args[2].c_str(), nullptr, 10));
  // The size test must stay on the left: with no words it is already true, so args[0] is not read.
  // A first word starting with "--" is refused so that a mistyped option does not become a file
  // name.
  if ((args.size() != 1 && !withBits) || args[0].compare(0, 2, L"--") == 0) return kelvo_tool::UsageError(L"keygen");
  if (bits < kelvo::kMinimumKeyBits || bits > kelvo_tool::kLargestKeyBits)
    return kelvo_tool::UsageError(L"keygen", L"N is from 2048 to 4096 (3072 when not given)");
  const std::wstring& keyFile = args[0];
  kelvo_tool::KeyPair pair;
  std::wstring error;
  // The || stops at the first failure, so no file is written when generation fails, and error
  // holds the text of the step that failed.
  if (!kelvo_tool::GenerateKeyPair(bits, pair, error) ||
      !kelvo_tool::WritePrivateKeyFile(keyFile, pair.privateBlob.bytes, error)) {
    kelvo_tool::PrintError(L"kelvo keygen: " + keyFile + L": " + error + L"\n");
    return kelvo_tool::kFailed;
  }
  kelvo_tool::PrintOut(L"wrote the private key (RSA, " + std::to_wstring(bits) + L" bits) to " + keyFile +
                       L", which only you may open.\nKeep it offline, on the machine that signs; never ship it.\n"
                       L"The public key, for the [Deployment] section of KelvoLIB.ini:\n\nCatalogueKey=" +
                       pair.publicText + L"\n");
  return kelvo_tool::kDone;
}

}  // namespace

// The figures 2048, 4096 and 3072 are written out here and in the usage message above, while the
// check uses constants; change them together.
KELVO_COMMAND(L"keygen", L"KEYFILE [--bits N]",
              L"make a publisher key pair: the private key into KEYFILE, the CatalogueKey line printed",
              L"Makes the RSA key pair a publisher signs catalogues with (3072 bits, or N from 2048 to 4096). The\n"
              L"private key goes into the new file KEYFILE, which only you may open; an existing file is never\n"
              L"replaced. The public key is printed as the CatalogueKey= line for the [Deployment] section of every\n"
              L"client's KelvoLIB.ini. Keep KEYFILE offline, on the machine that signs, never beside the catalogues.\n"
              L"\n"
              L"Exit codes: 0 done, 2 wrong usage, 3 failed (KEYFILE exists or cannot be written).\n",
              RunKeygen);
