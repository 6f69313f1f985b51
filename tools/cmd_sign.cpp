// kelvo sign CATALOGUE KEY: a publisher signs an enciphered catalogue with the private key in
// the file KEY; the signature goes to CATALOGUE.sig, beside it.
#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "frame/win_handle.h"
#include "publisher_key.h"
#include "signing/base64.h"
#include "signing/catalogue_signature.h"

namespace {

// A container starts with enciphered bytes; a plain UTF-16 catalogue with its byte-order mark.
bool LooksPlain(const std::wstring& path) {
  // UniqueFile owns the handle and closes it on every return path.
  const kelvo::UniqueFile file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  unsigned char head[2] = {};
  DWORD got = 0;
  // FF FE is the UTF-16 little-endian byte-order mark. A file that cannot be opened or holds fewer
  // than two bytes counts as not plain, which is enough for a check that only leads to a note.
  return file && ReadFile(file.get(), head, 2, &got, nullptr) && got == 2 && head[0] == 0xFF && head[1] == 0xFE;
}

// CREATE_ALWAYS replaces an earlier signature file, so a changed catalogue can simply be signed
// again. The text is written byte for byte with no conversion.
bool WriteText(const std::wstring& path, const std::string& text) {
  const kelvo::UniqueFile file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  // A short write counts as failure too: success needs the number of bytes written to equal the
  // size of the text.
  return file && WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

// Signing comes first and the .sig file is touched only once it has succeeded, so a bad key or
// unreadable catalogue leaves an earlier signature as it was.
int RunSign(const std::vector<std::wstring>& args) {
  if (args.size() != 2 || args[0].compare(0, 2, L"--") == 0) return kelvo_tool::UsageError(L"sign");
  const std::wstring& catalogue = args[0];
  std::vector<uint8_t> signature;
  std::wstring publicText, error;
  if (!kelvo_tool::SignWithKeyFile(catalogue, args[1], signature, publicText, error)) {
    kelvo_tool::PrintError(L"kelvo sign: " + error + L"\n");
    return kelvo_tool::kFailed;
  }
  const std::wstring sigFile = kelvo::SignatureFileOf(catalogue);
  // The signature is binary, so it is encoded as base64 text and closed with a newline before it
  // is written.
  if (!WriteText(sigFile, kelvo::EncodeBase64(signature.data(), signature.size()) + "\n")) {
    kelvo_tool::PrintError(L"kelvo sign: " + sigFile + L" cannot be written; check that its folder may be written\n");
    return kelvo_tool::kFailed;
  }
  // Only a note: the signature has been written by now, stays in place, and the exit code is still
  // 0.
  if (LooksPlain(catalogue))
    kelvo_tool::PrintError(L"kelvo sign: note: " + catalogue +
                           L" looks like a plain catalogue; clients check the signature of the enciphered one\n");
  kelvo_tool::PrintOut(L"signed " + catalogue + L" into " + sigFile + L"\nunder the key CatalogueKey=" + publicText +
                       L"\n");
  return kelvo_tool::kDone;
}

}  // namespace

// The name here is the one RunSign passes to UsageError; a renamed command needs both changed.
KELVO_COMMAND(L"sign", L"CATALOGUE KEY", L"sign an enciphered catalogue with the private key file KEY (CATALOGUE.sig)",
              L"Signs every byte of the enciphered catalogue CATALOGUE with the private key in the file KEY (as\n"
              L"kelvo keygen writes it, or an openssl key converted with -outform MSBLOB) and writes the signature\n"
              L"as base64 into CATALOGUE.sig beside it: RSA PKCS#1 v1.5 over SHA-256, the bytes openssl dgst\n"
              L"-sha256 -sign makes. Ship both files together. A changed catalogue needs a new signature.\n"
              L"\n"
              L"Exit codes: 0 done, 2 wrong usage, 3 failed (no key in KEY, or a file cannot be read or written).\n",
              RunSign);
