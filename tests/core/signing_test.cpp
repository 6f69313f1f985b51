/*
 * Follows a package's sha256 from its hex text to the verdict on a finished download.
 * ExpectPackage looks a download's object up among the entries and settles on a digest to demand,
 * no check or a refusal; JudgePackage then holds that expectation against the digest of the
 * received file. Comparing an object with an entry's path has a table of its own, and so do the
 * hex and base64 parsers, each with malformed texts it must turn away.
 */
#include <doctest/doctest.h>

#include <optional>
#include <string>
#include <vector>

#include "frame/text.h"
#include "signing/base64.h"
#include "frame/package_digest.h"
#include "signing/package_expectation.h"

using namespace kelvo;

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The digest of SHA-256("abc") (FIPS 180-2, appendix B.1).
const char kAbcHex[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// With no sha256 the entry keeps the default digest state, whereas any text goes through
// ParsePackageDigest; so "not hex" yields an entry with a malformed digest, which ExpectPackage
// must tell apart from one that has none.
UpdateEntry Entry(const char16_t* title, const char16_t* zipPath, const char* sha256 = nullptr) {
  UpdateEntry entry;
  entry.m_sTitle = title;
  entry.m_sPath = zipPath;
  if (sha256) entry.m_sha256 = ParsePackageDigest(sha256);
  return entry;
}

}  // namespace

TEST_CASE("base64: the RFC 4648 vectors both ways, and blanks and line ends skipped") {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    const std::vector<uint8_t> bytes = Bytes(plain);
    CHECK(EncodeBase64(bytes.data(), bytes.size()) == encoded);
    // The first pair needs a result that is present and holds zero bytes, as an absent result
    // would not compare equal to an empty vector.
    CHECK(DecodeBase64(encoded) == bytes);
  }
  CHECK(DecodeBase64(" Zm9v\r\nYmFy\n") == Bytes("foobar"));
  // 256 bytes are 85 groups of three and one byte over, so besides every byte value this covers a
  // text that ends in two padding characters.
  const std::vector<uint8_t> all = [] {
    std::vector<uint8_t> b;
    for (int i = 0; i < 256; ++i) b.push_back(static_cast<uint8_t>(i));
    return b;
  }();
  CHECK(DecodeBase64(EncodeBase64(all.data(), all.size())) == all);
}

TEST_CASE("base64: malformed texts decode to nothing") {
  const char* malformed[] = {
      "Zm9",        // not whole groups
      "Zm9vY",      // likewise
      "Zm=v",       // a character behind padding
      "Zg==Zm9v",   // a group behind a padded one
      "Z===",       // three padding characters
      "====",       // padding alone
      "Zh==",       // padding bits not zero
      "Zm9=",       // likewise
      "Zm9v!",      // outside the alphabet
      "Zm9v-_",     // the URL alphabet
      "Zm9v\x01",   // a control character
      "Zm 9v\x80",  // a byte outside ASCII
  };
  for (const char* text : malformed) CHECK_MESSAGE(!DecodeBase64(text), text);
}

TEST_CASE("a package digest is 64 hex digits in either case, and nothing else") {
  const PackageDigest lower = ParsePackageDigest(kAbcHex);
  REQUIRE(lower.state == PackageDigest::State::kPresent);
  CHECK(lower.bytes[0] == 0xba);
  CHECK(lower.bytes[31] == 0xad);
  CHECK(DigestHex(lower.bytes) == kAbcHex);
  std::string upper = kAbcHex;
  for (char& c : upper) c = static_cast<char>(c >= 'a' ? c - 32 : c);
  CHECK(ParsePackageDigest(upper).bytes == lower.bytes);

  const std::string malformed[] = {
      "",
      std::string(kAbcHex).substr(1),         // 63 digits
      std::string(kAbcHex) + "0",             // 65 digits
      "0x" + std::string(kAbcHex).substr(2),  // a prefix in place of two digits
      std::string(kAbcHex).replace(10, 1, "g"),
      std::string(kAbcHex).replace(10, 1, " "),
  };
  for (const std::string& text : malformed) {
    const PackageDigest digest = ParsePackageDigest(text);
    CHECK_MESSAGE(digest.state == PackageDigest::State::kMalformed, text);
    // Nothing half parsed may be left: with index 10 replaced, five whole bytes come before the
    // bad digit, yet the digest must equal a value-initialised one.
    CHECK(digest.bytes == Sha256Digest{});
  }
}

TEST_CASE("a download's object names a package by its path, escapes decoded") {
  struct Case {
    const char16_t* object;
    const char16_t* zipPath;
    bool same;
  };
  const Case cases[] = {
      {u"/pub/Patch/a.zip", u"/pub/Patch/a.zip", true},
      {u"/pub/Patch/a.zip?t=1", u"/pub/Patch/a.zip", true},  // the query is not the path
      {u"/pub/Patch/a.zip#x", u"/pub/Patch/a.zip", true},
      {u"/pub/Patch/My%20Pack.zip", u"/pub/Patch/My Pack.zip", true},
      {u"/pub/Patch/%C3%A9.zip", u"/pub/Patch/\u00e9.zip", true},
      {u"/pub/Patch/a%2", u"/pub/Patch/a%2", true},  // an incomplete escape stays as it is
      {u"/pub/Patch/a.zip", u"https://updates.example:443/pub/Patch/a.zip", true},
      {u"/pub/Patch/a.zip?u=http://x/", u"/pub/Patch/a.zip", true},
      {u"/pub/Patch/A.zip", u"/pub/Patch/a.zip", false},  // paths are compared exactly
      {u"/pub/Patch/a.zip", u"/pub/Patch/a.zip.sig", false},
      {u"/pub/Patch/a.zip", u"pub/Patch/a.zip", false},
      {u"/", u"", false},  // an entry without a zip path names no package
      {u"/pub", u"https://host", false},
  };
  for (const Case& c : cases) CHECK_MESSAGE(SamePackagePath(c.object, c.zipPath) == c.same, Utf16ToUtf8(c.object));
}

TEST_CASE("the expectation of a download comes from the last entry with its path") {
  RecordList<UpdateEntry> entries;
  // Both digests for /p/a.zip are well formed, so a search that stopped at the first match would
  // also give kDigest; the title and the digest checked below tell which entry was used.
  REQUIRE(
      entries.Append(Entry(u"Old", u"/p/a.zip", "00000000000000000000000000000000000000000000000000000000000000ff")));
  REQUIRE(entries.Append(Entry(u"New", u"/p/a.zip", kAbcHex)));
  REQUIRE(entries.Append(Entry(u"Plain", u"/p/b.zip")));
  REQUIRE(entries.Append(Entry(u"Broken", u"/p/c.zip", "not hex")));

  const PackageExpectation a = ExpectPackage(entries, u"/p/a.zip?x=1", false);
  CHECK(a.kind == PackageExpectation::Kind::kDigest);
  CHECK(a.title == u"New");
  CHECK(a.path == u"/p/a.zip");
  CHECK(a.digest == ParsePackageDigest(kAbcHex).bytes);

  // For an entry without a digest the last argument decides between unchecked and refused, whereas
  // the malformed digest of /p/c.zip is refused even with checking off.
  CHECK(ExpectPackage(entries, u"/p/b.zip", false).kind == PackageExpectation::Kind::kUnchecked);
  CHECK(ExpectPackage(entries, u"/p/b.zip", true).kind == PackageExpectation::Kind::kRefused);
  CHECK(ExpectPackage(entries, u"/p/c.zip", false).kind == PackageExpectation::Kind::kRefused);
  for (const bool checking : {false, true})
    CHECK(ExpectPackage(entries, u"/p/none.zip", checking).kind == PackageExpectation::Kind::kUnchecked);
}

TEST_CASE("the judgement of a finished download, with the line that names the entry") {
  RecordList<UpdateEntry> entries;
  REQUIRE(entries.Append(Entry(u"Audio Driver", u"/p/a.zip", kAbcHex)));
  REQUIRE(entries.Append(Entry(u"Plain", u"/p/b.zip")));
  const PackageExpectation expected = ExpectPackage(entries, u"/p/a.zip", true);
  const Sha256Digest right = ParsePackageDigest(kAbcHex).bytes;
  Sha256Digest wrong = right;
  // One flipped bit must be enough for a mismatch.
  wrong[7] ^= 1;

  const PackageJudgement good = JudgePackage(expected, right);
  CHECK(good.accepted);
  CHECK(good.line == u"DownloadFile - /p/a.zip matches the digest of the entry \"Audio Driver\"\r\n");

  const PackageJudgement bad = JudgePackage(expected, wrong);
  CHECK_FALSE(bad.accepted);
  CHECK(bad.line.find(u"does not match the digest of the entry \"Audio Driver\"") != std::u16string::npos);
  CHECK(bad.line.find(Utf8ToUtf16(DigestHex(wrong))) != std::u16string::npos);
  CHECK(bad.line.find(u"the download fails") != std::u16string::npos);

  CHECK_FALSE(JudgePackage(expected, std::nullopt).accepted);  // a file that cannot be hashed

  // The digest handed in plays no part: the expectation is already a refusal, since checking is on
  // and the entry has none.
  const PackageJudgement plain = JudgePackage(ExpectPackage(entries, u"/p/b.zip", true), right);
  CHECK_FALSE(plain.accepted);
  CHECK(plain.line.find(u"\"Plain\", which cannot be verified: it carries no sha256 digest") != std::u16string::npos);

  // With no entry for the path there is nothing to hold the file against, so even a missing hash
  // is accepted, and the line stays empty.
  const PackageJudgement unlisted = JudgePackage(ExpectPackage(entries, u"/p/none.zip", true), std::nullopt);
  CHECK(unlisted.accepted);
  CHECK(unlisted.line.empty());
}
