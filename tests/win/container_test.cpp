// The encrypted file container and the decryption exports, checked against an independent
// RC4 keyed with the MD5 digest of the password.
#include <doctest/doctest.h>

#include <windows.h>
#include <wincrypt.h>

#include <cstring>

#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "records/block_runs.h"
#include "records/catalogue_decrypt.h"
#include "records/container.h"
#include "test_support.h"

using namespace kelvo_test;

namespace {

const char* kContainer = "KelvoTestContainer";
// The DecryptIde, DecryptToEncryptIdx and DecryptToXml cases encipher their input with this
// password but do not pass it on, so what DeploymentSettings supplies by default has to match it.
const char* kPassword = "kelvo-test-password";

// Adding i >> 8 keeps the 256-byte blocks from being identical, since i * 131 alone repeats every
// 256 bytes; a block lost or written twice then shows. With seed 1, byte 0 is 7, byte 1 is 138 and
// byte 256 is 8.
std::vector<uint8_t> Pattern(size_t size, unsigned seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  return bytes;
}

// The digest covers the characters only, since strlen leaves out the closing zero; one more byte
// would give an entirely different key.
std::vector<uint8_t> KeyOf(const char* password) {
  return Md5(std::vector<uint8_t>(password, password + std::strlen(password)));
}

// RC4 XORs the data with a keystream, so the same operation enciphers and deciphers and the length
// stays the same. Each call starts the keystream at its beginning and runs it through the whole
// input.
std::vector<uint8_t> Enciphered(const std::vector<uint8_t>& plain, const char* password = kPassword) {
  return Rc4(KeyOf(password), plain);
}

// The exports called with this take narrow paths. The returned temporary lives until the end of
// the full expression, so A(...).c_str() is valid inside a call but must not be kept in a pointer.
std::string A(const std::wstring& path) { return Narrow(path); }

}  // namespace

TEST_CASE("the independent MD5 and RC4 agree with their published vectors") {
  // The other cases take Md5 and Rc4 as their reference, so a failure here makes their comparisons
  // meaningless.
  const std::vector<uint8_t> abc = {'a', 'b', 'c'};
  const std::vector<uint8_t> md5_abc = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                        0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  CHECK(Md5(abc) == md5_abc);
  const std::vector<uint8_t> key = {'K', 'e', 'y'};
  const std::vector<uint8_t> text = {'P', 'l', 'a', 'i', 'n', 't', 'e', 'x', 't'};
  const std::vector<uint8_t> rc4 = {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3};
  CHECK(Rc4(key, text) == rc4);
}

TEST_CASE("container files are the plaintext XOR RC4(MD5(password)), both ways") {
  TempFolder dir;
  // The sizes cover an empty file, both sides of 1000 and an exact multiple of it. Because the
  // expected bytes come from one unbroken keystream, code that restarted it at a block edge would
  // differ from that byte on.
  for (size_t size : {size_t{0}, size_t{1}, size_t{999}, size_t{1000}, size_t{1001}, size_t{2000}, size_t{262147 + 500}}) {
    INFO("size " << size);
    // Seeding with the size changes the contents on each pass, so a file left by the pass before
    // cannot match.
    const std::vector<uint8_t> plain = Pattern(size, static_cast<unsigned>(size));
    REQUIRE(WriteBytes(dir.File(L"plain"), plain));
    CHECK(kelvo::EncryptFileW(kContainer, kPassword, A(dir.File(L"plain")).c_str(), A(dir.File(L"box")).c_str()) == 1);
    CHECK(ReadBytes(dir.File(L"box")) == Enciphered(plain));

    // A container made elsewhere deciphers to its plaintext.
    REQUIRE(WriteBytes(dir.File(L"foreign"), Enciphered(plain)));
    CHECK(kelvo::DecryptFileW(kContainer, kPassword, A(dir.File(L"foreign")).c_str(), A(dir.File(L"back")).c_str()) ==
          1);
    CHECK(ReadBytes(dir.File(L"back")) == plain);
  }
}

TEST_CASE("files of several read runs keep every byte, both ways and into memory") {
  TempFolder dir;
  // Exactly one run, one byte into a second, and two whole runs with a partial third.
  for (size_t size : {kelvo::kRunBytes, kelvo::kRunBytes + 1, 2 * kelvo::kRunBytes + 1500}) {
    INFO("size " << size);
    const std::vector<uint8_t> plain = Pattern(size, 5);
    REQUIRE(WriteBytes(dir.File(L"plain"), plain));
    // A longer destination from before is cut to the new contents.
    REQUIRE(WriteBytes(dir.File(L"box"), Pattern(3 * kelvo::kRunBytes, 9)));
    CHECK(kelvo::EncryptFileW(kContainer, kPassword, A(dir.File(L"plain")).c_str(), A(dir.File(L"box")).c_str()) == 1);
    CHECK(ReadBytes(dir.File(L"box")) == Enciphered(plain));
    CHECK(kelvo::DecryptFileW(kContainer, kPassword, A(dir.File(L"box")).c_str(), A(dir.File(L"back")).c_str()) == 1);
    CHECK(ReadBytes(dir.File(L"back")) == plain);
  }
  // Each character takes two bytes, so this text spans more than two runs. The tags at both ends
  // show a loss at either end, and the mark put in front by Utf16Bytes is what DecryptFileToBuffer
  // drops.
  const std::wstring text = L"<product>" + std::wstring(kelvo::kRunBytes, L'r') + L"</product>";
  REQUIRE(WriteBytes(dir.File(L"text"), Enciphered(Utf16Bytes(text, true))));
  CHECK(std::wstring(kelvo::DecryptFileToBuffer(kContainer, kPassword, A(dir.File(L"text")).c_str())) == text);
}

TEST_CASE("a wrong password deciphers without error into wrong bytes of the right length") {
  TempFolder dir;
  const std::vector<uint8_t> plain = Pattern(1500, 3);
  REQUIRE(WriteBytes(dir.File(L"box"), Enciphered(plain)));
  // RC4 carries no check value, so the result 1 says only that the file was processed; a caller
  // has to judge the password by the contents.
  CHECK(kelvo::DecryptFileW(kContainer, "another", A(dir.File(L"box")).c_str(), A(dir.File(L"out")).c_str()) == 1);
  const std::vector<uint8_t> out = ReadBytes(dir.File(L"out"));
  CHECK(out.size() == plain.size());
  CHECK(out != plain);
}

TEST_CASE("container failures") {
  // doctest runs the case again from the top for each subcase, so each one starts with a new
  // folder.
  TempFolder dir;
  SUBCASE("a missing source gives 0 and creates no destination") {
    CHECK(kelvo::EncryptFileW(kContainer, kPassword, A(dir.File(L"none")).c_str(), A(dir.File(L"out")).c_str()) == 0);
    CHECK_FALSE(FileExists(dir.File(L"out")));
  }
  SUBCASE("an unwritable destination gives 0") {
    REQUIRE(WriteBytes(dir.File(L"plain"), Pattern(10, 1)));
    // A folder already holds the destination's name, so it cannot be opened as a file for writing.
    CreateDirectoryW(dir.File(L"sub").c_str(), nullptr);
    CHECK(kelvo::EncryptFileW(kContainer, kPassword, A(dir.File(L"plain")).c_str(), A(dir.File(L"sub")).c_str()) == 0);
  }
  SUBCASE("a missing key container is created on first use") {
    char name[64];
    // The tick count gives a name that earlier runs are unlikely to have used, so the call has to
    // create the container.
    wsprintfA(name, "KelvoFresh%lu", GetTickCount());
    REQUIRE(WriteBytes(dir.File(L"plain"), Pattern(10, 1)));
    CHECK(kelvo::EncryptFileW(name, kPassword, A(dir.File(L"plain")).c_str(), A(dir.File(L"out")).c_str()) == 1);
    // The expected bytes depend on the password alone; the container's name has no part in the
    // key.
    CHECK(ReadBytes(dir.File(L"out")) == Enciphered(Pattern(10, 1)));
    HCRYPTPROV prov = 0;
    // With CRYPT_DELETEKEYSET the call deletes the container and leaves no usable handle in prov,
    // so nothing is released afterwards.
    CryptAcquireContextA(&prov, name, nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
  }
}

TEST_CASE("DecryptFileToBuffer drops the first two plaintext bytes and always terminates") {
  TempFolder dir;
  const std::string box = A(dir.File(L"box"));
  SUBCASE("1002 bytes give 500 code units and a zero unit") {
    std::vector<uint8_t> plain = Utf16Bytes(std::wstring(500, L'Q'), true);
    // Two bytes of mark and 500 units of two bytes make 1002.
    REQUIRE(plain.size() == 1002);
    REQUIRE(WriteBytes(dir.File(L"box"), Enciphered(plain)));
    const wchar_t* text = kelvo::DecryptFileToBuffer(kContainer, kPassword, box.c_str());
    CHECK(std::wstring(text) == std::wstring(500, L'Q'));
  }
  SUBCASE("the first two bytes go whatever they are") {
    // Without a mark the first two bytes are the letter A, which is lost.
    REQUIRE(WriteBytes(dir.File(L"box"), Enciphered(Utf16Bytes(L"ABC", false))));
    CHECK(std::wstring(kelvo::DecryptFileToBuffer(kContainer, kPassword, box.c_str())) == L"BC");
  }
  SUBCASE("a missing file, an empty and a one-byte file give an empty text") {
    // Building a wstring needs a valid pointer, so even a failed call must return an empty text
    // and not null.
    CHECK(std::wstring(kelvo::DecryptFileToBuffer(kContainer, kPassword, A(dir.File(L"none")).c_str())).empty());
    REQUIRE(WriteBytes(dir.File(L"box"), {}));
    CHECK(std::wstring(kelvo::DecryptFileToBuffer(kContainer, kPassword, box.c_str())).empty());
    // One byte is fewer than the two to be dropped, so the remaining length must stop at zero and
    // not wrap around.
    REQUIRE(WriteBytes(dir.File(L"box"), {0x41}));
    CHECK(std::wstring(kelvo::DecryptFileToBuffer(kContainer, kPassword, box.c_str())).empty());
  }
  SUBCASE("an odd count ends with a zero unit") {
    std::vector<uint8_t> plain = Utf16Bytes(L"XY", true);
    // Seven bytes less the first two leave X, Y and a lone 0x5A, which must not appear as a third
    // character.
    plain.push_back(0x5A);
    REQUIRE(WriteBytes(dir.File(L"box"), Enciphered(plain)));
    CHECK(std::wstring(kelvo::DecryptFileToBuffer(kContainer, kPassword, box.c_str())) == L"XY");
  }
  SUBCASE("a text past 262146 bytes comes back whole") {
    const std::wstring big(200000, L'z');
    // The plaintext is 200003 units and the mark, 400008 bytes; the closing "end" shows that the
    // tail arrived in its place.
    REQUIRE(WriteBytes(dir.File(L"box"), Enciphered(Utf16Bytes(big + L"end", true))));
    CHECK(std::wstring(kelvo::DecryptFileToBuffer(kContainer, kPassword, box.c_str())) == big + L"end");
  }
}

TEST_CASE("DecryptToEncryptIdx writes the plain catalogue, byte-order mark included") {
  DeploymentSettings settings;
  TempFolder dir;
  FreshLibrary lib;
  // The export returns nothing, so its outcome can be read only from the files.
  auto decrypt = lib.Get<void(WINAPI*)(LPCWSTR, LPCWSTR)>("DecryptToEncryptIdx");
  const std::vector<uint8_t> plain = Utf16Bytes(L"<product name=\"X\"/>", true);

  // The missing input comes first because both calls name out.idx; after the good call the file
  // would exist anyway.
  decrypt(dir.File(L"missing.ide").c_str(), dir.File(L"out.idx").c_str());
  CHECK_FALSE(FileExists(dir.File(L"out.idx")));

  REQUIRE(WriteBytes(dir.File(L"cat.ide"), Enciphered(plain)));
  decrypt(dir.File(L"cat.ide").c_str(), dir.File(L"out.idx").c_str());
  CHECK(ReadBytes(dir.File(L"out.idx")) == plain);
}

TEST_CASE("DecryptIde reads through the deployment settings") {
  TempFolder dir;
  REQUIRE(WriteBytes(dir.File(L"cat.ide"), Enciphered(Utf16Bytes(L"<product/>", true))));
  SUBCASE("with settings") {
    DeploymentSettings settings;
    CHECK(std::wstring(kelvo::DecryptIde(dir.File(L"cat.ide").c_str())) == L"<product/>");
    CHECK(std::wstring(kelvo::DecryptIde(dir.File(L"none.ide").c_str())).empty());
  }
  SUBCASE("without a password: an empty text and a line naming the setting") {
    // This list gives only the container, which leaves the password unset.
    DeploymentSettings settings({{L"KeyContainer", L"KelvoTestContainer"}});
    DebugCapture capture;
    CHECK(std::wstring(kelvo::DecryptIde(dir.File(L"cat.ide").c_str())).empty());
    CHECK(capture.Contains(L"FilePassword"));
  }
}

TEST_CASE("DecryptToXml writes FbkCheck.raw beside the host program") {
  DeploymentSettings settings;
  ScopedProgramFile fbk(L"FbkCheck.fbk");
  ScopedProgramFile raw(L"FbkCheck.raw");
  TempFolder dir;
  FreshLibrary lib;
  auto decrypt = lib.Get<void(WINAPI*)(LPCWSTR)>("DecryptToXml");
  // The line ends are compared byte for byte, so a write in text mode that altered them would
  // fail.
  const std::vector<uint8_t> plain = Utf16Bytes(L"<product name=\"M\">\r\n</product>\r\n", true);

  SUBCASE("null reads FbkCheck.fbk from the program's folder") {
    REQUIRE(WriteBytes(fbk.path(), Enciphered(plain)));
    decrypt(nullptr);
    CHECK(ReadBytes(raw.path()) == plain);
  }
  SUBCASE("a file in another folder still gives FbkCheck.raw here") {
    REQUIRE(WriteBytes(dir.File(L"other.fbk"), Enciphered(plain)));
    decrypt(dir.File(L"other.fbk").c_str());
    CHECK(ReadBytes(raw.path()) == plain);
    CHECK_FALSE(FileExists(dir.File(L"FbkCheck.raw")));
  }
  SUBCASE("a missing input leaves an existing FbkCheck.raw alone") {
    // These three bytes survive only if the output is left unopened for writing until the input
    // has been read.
    REQUIRE(WriteBytes(raw.path(), {1, 2, 3}));
    decrypt(dir.File(L"none.fbk").c_str());
    CHECK(ReadBytes(raw.path()) == std::vector<uint8_t>{1, 2, 3});
  }
}
