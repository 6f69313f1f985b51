// Signed catalogues and package digests against fixtures made by openssl (see
// tests/support/make_signing_fixtures.sh): the library must accept what a standard signer
// writes, refuse every altered catalogue, signature or key with one line that says why, and
// change nothing when no CatalogueKey is set.
#include <doctest/doctest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "catalogue/os_version.h"
#include "frame/library_state.h"
#include "signing/base64.h"
#include "signing/catalogue_signature.h"
#include "signing/package_check.h"
#include "frame/package_digest.h"
#include "signing/sha256_file.h"
#include "signing/signing_provider.h"
#include "test_support.h"

using namespace kelvo_test;

namespace {

// Copies signed fixtures into a temporary folder, alters one thing, has the library parse or check
// the result, and compares debug lines and global state. The Catalogues fixture prepares that
// state and restores it, while a Settings object decides whether a CatalogueKey is present and
// must be alive during the parse. An accepted catalogue fills m_aUpdateItem and changes
// m_dwOption; a refused one leaves the list empty and the option at the fixture's 7. The download
// cases then use the parsed entries, whose digests stay in the library.
std::wstring Fixture(const std::wstring& name) { return ProgramFolder() + L"\\fixtures\\" + name; }

std::string FixtureText(const std::wstring& name) {
  const std::vector<uint8_t> bytes = ReadBytes(Fixture(name));
  return std::string(bytes.begin(), bytes.end());
}

// Each char is widened by itself, which is right for ASCII alone; the base64 key texts are ASCII.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring KeyText(const wchar_t* name) { return Wide(FixtureText(std::wstring(name) + L".key.txt")); }

kelvo::Sha256Digest FixtureDigest(const wchar_t* name) {
  // A SHA-256 digest is 32 bytes, so its 64 hexadecimal digits are taken and whatever follows them
  // in the file is dropped.
  const kelvo::PackageDigest digest =
      kelvo::ParsePackageDigest(FixtureText(std::wstring(name) + L".sha256").substr(0, 64));
  REQUIRE(digest.state == kelvo::PackageDigest::State::kPresent);
  return digest.bytes;
}

// The deployment of these tests: the test password, a key container of this program's own,
// and the publisher's key when `key` is given.
struct Settings : DeploymentSettings {
  // A null `key` passes on a null text for CatalogueKey, which is how the cases ask for a
  // deployment without one.
  explicit Settings(const std::wstring* key)
      : DeploymentSettings({{L"FilePassword", TestPassword()},
                            {L"KeyContainer", L"KelvoSigningTestContainer"},
                            {L"CatalogueKey", key ? key->c_str() : nullptr}}) {}
};

struct Catalogues {
  Catalogues() {
    kelvo::Library().m_aUpdateItem.Clear();
    // 7 is a marker: a parse that succeeds replaces it with 1, so finding it afterwards proves
    // that nothing was taken from the catalogue.
    kelvo::Library().m_dwOption = 7;
    // A fixed tag makes the choice of entries the same on whatever Windows runs the test.
    kelvo::SetOsTagOverride(L"Win7(64)");
    CopyFixture(L"a.ide", a);
    CopyFixture(L"a.ide.sig", a + L".sig");
  }
  ~Catalogues() {
    // These overrides are global to the process. Undoing them here also covers a case that a
    // failed REQUIRE ends early.
    kelvo::SetSigningProviderTypeForTesting(0);
    kelvo::SetOsTagOverride(nullptr);
    kelvo::Library().m_aUpdateItem.Clear();
    kelvo::Library().m_dwOption = 0;
  }
  static void CopyFixture(const wchar_t* name, const std::wstring& to) {
    REQUIRE(WriteBytes(to, ReadBytes(Fixture(name))));
  }

  // Parses `a` and returns the debug lines of the parse.
  std::vector<std::wstring> Parse() {
    DebugCapture capture;
    ParsingUpdateItem(a.c_str(), L"Model X", nullptr, nullptr);
    return capture.Lines();
  }

  // `dir` must stay declared before `a`, whose initialiser uses it. Both are ready when the
  // constructor body copies the files.
  TempFolder dir;
  const std::wstring a = dir.File(L"a.ide");
  std::wstring publisherKey = KeyText(L"publisher");
};

// Counts lines, not occurrences, so a check can demand that a reason is given exactly once.
size_t LinesWith(const std::vector<std::wstring>& lines, const std::wstring& fragment) {
  size_t n = 0;
  for (const std::wstring& line : lines) n += line.find(fragment) != std::wstring::npos;
  return n;
}

// Flips the lowest bit and keeps the length. A second call with the same offset restores the file,
// which the download case uses.
void FlipByte(const std::wstring& path, size_t at) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  REQUIRE(at < bytes.size());
  bytes[at] ^= 0x01;
  REQUIRE(WriteBytes(path, bytes));
}

std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace

TEST_CASE_FIXTURE(Catalogues, "a catalogue signed by openssl is read under its key, digests kept with its entries") {
  // Empty on purpose: the fixture's own key and signature are the case.
  SUBCASE("a 2048-bit key") {}
  SUBCASE("a 4096-bit key") {
    // Signature and key have to change together; the catalogue stays the same.
    CopyFixture(L"a.ide.large.sig", a + L".sig");
    publisherKey = KeyText(L"large");
  }
  SUBCASE("the signature wrapped into lines of 64, as `openssl base64` writes it") {
    const std::string sig = FixtureText(L"a.ide.sig");
    std::string wrapped;
    // The signature of a 2048-bit key is 256 bytes, or 344 base64 characters, so it spreads over
    // six lines. The decoder has to skip the line ends.
    for (size_t i = 0; i < sig.size(); i += 64) wrapped += sig.substr(i, 64) + "\r\n";
    REQUIRE(WriteBytes(a + L".sig", Text(wrapped)));
  }
  // Built after the subcases, because one of them replaces the key.
  Settings settings(&publisherKey);
  const std::vector<std::wstring> lines = Parse();
  CHECK(LinesWith(lines, L"ParsingUpdateItem - the signature of " + a + L" is good") == 1);
  REQUIRE(kelvo::Library().m_aUpdateItem.size() == 2);
  CHECK(kelvo::Library().m_dwOption == 1);
  const kelvo::PackageDigest& digest = kelvo::Library().m_aUpdateItem[0].m_sha256;
  // The digests are compared as bytes, so the case of the hexadecimal digits does not matter.
  CHECK(digest.state == kelvo::PackageDigest::State::kPresent);  // written in capital letters
  CHECK(digest.bytes == FixtureDigest(L"big"));
  // An entry without a digest is still read, and its state records the absence for the later
  // download check.
  CHECK(kelvo::Library().m_aUpdateItem[1].m_sha256.state == kelvo::PackageDigest::State::kNone);
}

TEST_CASE_FIXTURE(Catalogues, "with a CatalogueKey, a catalogue that does not verify is not read, with one line why") {
  // Most subcases only prepare a file or a key and set `why`; the checks after them are shared.
  // The two that loop over texts do their own checks and return.
  std::wstring key = publisherKey;
  std::wstring why;
  SUBCASE("unsigned") {
    DeleteFileW((a + L".sig").c_str());
    why = L"its signature file (.sig beside it) is missing";
  }
  SUBCASE("one byte of the container changed") {
    FlipByte(a, 200);
    why = L"its signature does not match it";
  }
  SUBCASE("one byte of the signature changed") {
    // The change is made to the decoded bytes and encoded again, so the text is still base64 of
    // the right length and only the match can fail.
    std::vector<uint8_t> sig = *kelvo::DecodeBase64(FixtureText(L"a.ide.sig"));
    sig[100] ^= 0x80;
    REQUIRE(WriteBytes(a + L".sig", Text(kelvo::EncodeBase64(sig.data(), sig.size()))));
    why = L"its signature does not match it";
  }
  SUBCASE("the signature of another catalogue") {
    CopyFixture(L"b.ide.sig", a + L".sig");
    why = L"its signature does not match it";
  }
  SUBCASE("another publisher's key") {
    key = KeyText(L"other");
    why = L"its signature does not match it";
  }
  SUBCASE("signature texts that are not one signature") {
    const std::string sig = FixtureText(L"a.ide.sig");
    // The base64 of 256 bytes ends in a group that holds one byte and two "=" signs. Without that
    // group 255 bytes remain, and "AAAA" would follow the padding.
    const std::string texts[] = {"",           "not base64!", sig.substr(0, sig.size() - 4),
                                 sig + "AAAA", sig + "=",     std::string(20000, 'A')};
    for (const std::string& t : texts) {
      kelvo::Library().m_aUpdateItem.Clear();
      REQUIRE(WriteBytes(a + L".sig", Text(t)));
      // Made anew in each turn, so the settings are written and removed around one parse.
      Settings settings(&key);
      const std::vector<std::wstring> lines = Parse();
      CHECK(LinesWith(lines, L"is not read: its signature file is not the base64 text of one signature") == 1);
      CHECK(kelvo::Library().m_aUpdateItem.empty());
    }
    // `why` is still empty here, so the shared checks below must not run.
    return;
  }
  SUBCASE("a signature file that cannot be read") {
    DeleteFileW((a + L".sig").c_str());
    // A folder of that name exists but cannot be read as a file, which separates "cannot be read"
    // from "is missing".
    REQUIRE(CreateDirectoryW((a + L".sig").c_str(), nullptr));
    why = L"its signature file (.sig beside it) cannot be read";
  }
  SUBCASE("no RSA and AES provider") {
    // No provider has to be removed from the machine: this type stands in for an absent one until
    // the fixture's destructor resets it.
    kelvo::SetSigningProviderTypeForTesting(999);
    why = L"the RSA and AES cryptographic provider that checks signatures is missing";
  }
  SUBCASE("key texts that are no usable public key") {
    const std::wstring sample = publisherKey;
    const std::pair<std::wstring, const wchar_t*> keys[] = {
        {L"not base64!", L"it is not base64 text"},
        {sample.substr(0, sample.size() - 4), L"it is not a DER SubjectPublicKeyInfo"},
        {L"AAAAAAAA", L"it is not a DER SubjectPublicKeyInfo"},
        {sample + L"\u00e9", L"it is not base64 text"},
        {KeyText(L"ec"), L"it is not an RSA key"},
        {KeyText(L"weak"), L"it is an RSA key of fewer than 2048 bits"},
    };
    for (const auto& [text, problem] : keys) {
      kelvo::Library().m_aUpdateItem.Clear();
      Settings settings(&text);
      const std::vector<std::wstring> lines = Parse();
      CHECK_MESSAGE(LinesWith(lines, std::wstring(L"the setting CatalogueKey is not the publisher's public key: ") +
                                         problem) == 1,
                    Narrow(problem));
      CHECK(kelvo::Library().m_aUpdateItem.empty());
    }
    return;
  }
  Settings settings(&key);
  const std::vector<std::wstring> lines = Parse();
  CHECK_MESSAGE(LinesWith(lines, L"ParsingUpdateItem - " + a + L" is not read: " + why) == 1, Narrow(why));
  CHECK(LinesWith(lines, L"is not read") == 1);
  // The refusal comes before the XML is parsed, so a damaged container must not add a parsing
  // error to the one line.
  CHECK(LinesWith(lines, L"XML Parsing Error") == 0);
  CHECK(kelvo::Library().m_aUpdateItem.empty());
  // The marker is untouched: a refused catalogue must not change the options either.
  CHECK(kelvo::Library().m_dwOption == 7);
}

TEST_CASE_FIXTURE(Catalogues,
                  "without a CatalogueKey nothing is checked: signed or not, the catalogue reads as before") {
  Settings settings(nullptr);
  // All four subcases share the checks below: whatever lies beside the catalogue, no debug line
  // may mention a signature and both entries are read.
  SUBCASE("signed") {}
  SUBCASE("unsigned") { DeleteFileW((a + L".sig").c_str()); }
  SUBCASE("with a wrong signature") { CopyFixture(L"b.ide.sig", a + L".sig"); }
  SUBCASE("even with no RSA and AES provider") { kelvo::SetSigningProviderTypeForTesting(999); }
  const std::vector<std::wstring> lines = Parse();
  CHECK(LinesWith(lines, L"signature") == 0);
  CHECK(LinesWith(lines, L"OS this machine : Win7(64)") == 1);
  CHECK(kelvo::Library().m_aUpdateItem.size() == 2);
}

TEST_CASE_FIXTURE(Catalogues, "a checked catalogue stays shut to writers until its check ends") {
  {
    // The check object keeps the catalogue open while it lives. What was verified therefore stays
    // what a reader finds until the block ends.
    const kelvo::CatalogueSignatureCheck check = kelvo::CheckCatalogueSignature(a, publisherKey);
    REQUIRE(check.verdict() == kelvo::SignatureVerdict::kGood);
    // This open shares reading and writing, so its refusal comes from the handle the check holds.
    HANDLE writer =
        CreateFileW(a.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK(writer == INVALID_HANDLE_VALUE);
    CHECK(GetLastError() == ERROR_SHARING_VIOLATION);
    // Renaming is refused as well; otherwise another file could take the checked one's place.
    CHECK_FALSE(MoveFileW(a.c_str(), dir.File(L"moved.ide").c_str()));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    // Readers, as the container reader is, still open it.
    HANDLE reader =
        CreateFileW(a.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK(reader != INVALID_HANDLE_VALUE);
    CloseHandle(reader);
  }
  // The block has ended and writing is possible again. This handle shares nothing and stays open
  // through the subcase, so the check there cannot open the file.
  HANDLE writer = CreateFileW(a.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  CHECK(writer != INVALID_HANDLE_VALUE);

  SUBCASE("and a catalogue that another program is writing is not read") {
    const kelvo::CatalogueSignatureCheck busy = kelvo::CheckCatalogueSignature(a, publisherKey);
    CHECK(busy.verdict() == kelvo::SignatureVerdict::kUnreadable);
    CHECK_FALSE(busy.readable());
  }
  CloseHandle(writer);
}

TEST_CASE_FIXTURE(Catalogues, "a path whose ANSI form names another file is refused") {
  // U+0100 is outside the ANSI code page; the conversion stands 'A' or '?' in its place.
  const std::wstring wide = dir.File(L"cat\u0100.ide");
  char ansi[MAX_PATH] = {};
  REQUIRE(WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, ansi, MAX_PATH, nullptr, nullptr) > 0);
  // `other` is the path that a program using the ANSI form would open.
  std::wstring other(ansi, ansi + strlen(ansi));
  CopyFixture(L"a.ide", wide);
  CopyFixture(L"a.ide.sig", wide + L".sig");
  // Checked while no file of the ANSI name has been made by the case; the second check below comes
  // after it exists.
  const kelvo::CatalogueSignatureCheck alone = kelvo::CheckCatalogueSignature(wide, publisherKey);
  if (other.find(L'?') != std::wstring::npos) {
    // No file can be named so: the reader opens nothing, which the check need not refuse.
    CHECK(alone.verdict() == kelvo::SignatureVerdict::kGood);
    return;
  }
  // The two names now lead to two catalogues. The wide one has a good signature, yet a reader
  // going through the ANSI name would get the other, so the check must refuse.
  CopyFixture(L"b.ide", other);
  CHECK(kelvo::CheckCatalogueSignature(wide, publisherKey).verdict() == kelvo::SignatureVerdict::kOtherFile);
}

TEST_CASE("SHA-256 of files through CryptoAPI equals openssl's") {
  for (const wchar_t* name : {L"empty", L"one", L"big"}) {
    const std::optional<kelvo::Sha256Digest> digest =
        kelvo::Sha256OfFile(Fixture(std::wstring(name) + L".bin").c_str());
    REQUIRE(digest);
    CHECK_MESSAGE(*digest == FixtureDigest(name), Narrow(name));
  }
  // A file that cannot be opened gives an empty optional, not the digest of no bytes.
  CHECK_FALSE(kelvo::Sha256OfFile(Fixture(L"missing.bin").c_str()));
}

TEST_CASE_FIXTURE(Catalogues, "a finished download is judged against the digest of the entry with its path") {
  const std::wstring big = dir.File(L"big.bin");
  CopyFixture(L"big.bin", big);
  {
    // These settings are needed only for the parse and end with the block. Each subcase then makes
    // its own, so checking is on or off by what is set when the package is judged.
    Settings settings(&publisherKey);
    Parse();
  }
  REQUIRE(kelvo::Library().m_aUpdateItem.size() == 2);

  SUBCASE("checking on") {
    Settings settings(&publisherKey);
    DebugCapture capture;
    // The query "?t=1" is not part of the comparison with the entry's path, and the debug line
    // leaves it out.
    CHECK(kelvo::PackageFileAccepted(kelvo::ExpectedPackage(L"/pub/Patch/big.bin?t=1"), big.c_str()));
    CHECK(capture.Contains(L"DownloadFile - /pub/Patch/big.bin matches the digest of the entry \"Big Package\""));

    // Byte 70000 lies beyond the first 65536, so hashing only the start of the file would miss the
    // change.
    FlipByte(big, 70000);
    CHECK_FALSE(kelvo::PackageFileAccepted(kelvo::ExpectedPackage(L"/pub/Patch/big.bin"), big.c_str()));
    CHECK(capture.Contains(L"does not match the digest of the entry \"Big Package\""));

    // A file that cannot be read counts as refused, with a line of its own.
    CHECK_FALSE(kelvo::PackageFileAccepted(kelvo::ExpectedPackage(L"/pub/Patch/big.bin"), dir.File(L"gone").c_str()));
    CHECK(capture.Contains(L"cannot be read to check it against the digest of the entry \"Big Package\""));

    // The entry without a digest cannot be verified, whatever arrives.
    CHECK_FALSE(kelvo::PackageFileAccepted(kelvo::ExpectedPackage(L"/pub/Patch/one.bin"), big.c_str()));
    CHECK(capture.Contains(L"\"Undigested Package\", which cannot be verified"));

    // The byte changed back, judged through the handle the download still holds, from its start.
    FlipByte(big, 70000);
    HANDLE held =
        CreateFileW(big.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    REQUIRE(held != INVALID_HANDLE_VALUE);
    // The pointer stands at the end, as it does after writing. Hashing from there would cover no
    // bytes, so the check has to go back to the start.
    SetFilePointer(held, 0, nullptr, FILE_END);
    CHECK(kelvo::PackageFileAccepted(kelvo::ExpectedPackage(L"/pub/Patch/big.bin"), held));
    CloseHandle(held);

    const size_t before = capture.Lines().size();
    CHECK(kelvo::PackageFileAccepted(kelvo::ExpectedPackage(L"/pub/Patch/other.bin"), big.c_str()));
    CHECK(capture.Lines().size() == before);  // no entry: nothing checked, nothing said
  }
  SUBCASE("checking off: a digest is still checked, an entry without one is not") {
    Settings settings(nullptr);
    // Without a CatalogueKey the entry still has its digest, and one changed byte is enough to
    // refuse the file.
    FlipByte(big, 0);
    CHECK_FALSE(kelvo::PackageFileAccepted(kelvo::ExpectedPackage(L"/pub/Patch/big.bin"), big.c_str()));
    // Capturing starts after the refused file, so the lines counted belong to the entry without a
    // digest alone.
    DebugCapture capture;
    CHECK(kelvo::PackageFileAccepted(kelvo::ExpectedPackage(L"/pub/Patch/one.bin"), big.c_str()));
    CHECK(capture.Lines().empty());
  }
}

TEST_CASE_FIXTURE(Catalogues, "KelvoLIB.dll itself checks with the CatalogueKey beside it") {
  FreshLibrary dll;
  using ParsingUpdateItemFn = void(WINAPI*)(LPCWSTR, LPCWSTR, ::CUpdateItem**, int*);
  // The pointer type has to match the exported function, calling convention included, since the
  // lookup by name checks neither.
  const auto parse = dll.Get<ParsingUpdateItemFn>("ParsingUpdateItem");
  Settings settings(&publisherKey);
  DebugCapture capture;
  parse(a.c_str(), L"Model X", nullptr, nullptr);
  CHECK(capture.Contains(L"ParsingUpdateItem - the signature of " + a + L" is good"));
  // The tag is left out of this check: the fixture sets its override through the functions of this
  // program, not through the DLL.
  CHECK(capture.Contains(L"OS this machine : "));
  // The same loaded DLL must refuse now, which shows that a good result is not remembered for the
  // path.
  CopyFixture(L"b.ide.sig", a + L".sig");
  parse(a.c_str(), L"Model X", nullptr, nullptr);
  CHECK(capture.Contains(L"ParsingUpdateItem - " + a + L" is not read: its signature does not match it"));
}
