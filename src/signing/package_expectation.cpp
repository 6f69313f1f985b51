/*
 * Finds the catalogue entry a download belongs to and judges the finished file by it.
 * ExpectPackage looks for the entry with SamePackagePath, which brings both paths to one form
 * before comparing, and copies the entry's texts and digest, so the expectation does not depend on
 * the list afterwards. JudgePackage combines that expectation with a digest its caller computed,
 * and touches no file itself.
 */
#include "signing/package_expectation.h"

#include "frame/text.h"

namespace kelvo {
namespace {

// The path of an address or object: from the first '/' behind "scheme://host" when it starts
// so, up to a query or fragment.
std::u16string_view PathPart(std::u16string_view text) {
  const size_t scheme = text.find(u"://");
  if (scheme != std::u16string_view::npos && text.find_first_of(u"/?#") > scheme) {
    const size_t path = text.find(u'/', scheme + 3);
    // An address with no slash behind the host has an empty path, which as a zip path matches
    // nothing.
    text = path == std::u16string_view::npos ? std::u16string_view() : text.substr(path);
  }
  return text.substr(0, text.find_first_of(u"?#"));
}

// The UTF-8 bytes of `path` with every %XX escape decoded.
std::string Unescaped(std::u16string_view path) {
  const std::string utf8 = Utf16ToUtf8(path);
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%2" is copied as it stands, as is a '%'
    // without two hex digits. Decoding is a single pass: "%2520" becomes "%20", not a blank.
    const int high = i + 2 < utf8.size() && utf8[i] == '%' ? HexDigitValue(utf8[i + 1]) : -1;
    const int low = high >= 0 ? HexDigitValue(utf8[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high << 4 | low);
      i += 2;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

std::u16string Quoted(std::u16string_view text) { return u"\"" + std::u16string(text) + u"\""; }

std::u16string Hex16(const Sha256Digest& digest) { return Utf8ToUtf16(DigestHex(digest)); }

}  // namespace

bool SamePackagePath(std::u16string_view object, std::u16string_view zipPath) {
  const std::u16string_view package = PathPart(zipPath);
  // Without this, an entry with no path would match an object whose path is empty.
  if (package.empty()) return false;
  // The query is cut off before unescaping, so an escaped "%3F" stays part of the path instead of
  // starting a query. The comparison is case-sensitive.
  return Unescaped(PathPart(object)) == Unescaped(package);
}

PackageExpectation ExpectPackage(const RecordList<UpdateEntry>& entries, std::u16string_view object, bool checking) {
  PackageExpectation expected;
  expected.path = std::u16string(PathPart(object));
  // The test comes before the decrement, so the unsigned index runs from size - 1 down to 0 and an
  // empty list is never entered.
  for (size_t i = entries.size(); i-- > 0;) {
    const UpdateEntry& entry = entries[i];
    const std::u16string_view zipPath(entry.m_sPath.data(), entry.m_sPath.size());
    if (!SamePackagePath(object, zipPath)) continue;
    expected.title.assign(entry.m_sTitle.begin(), entry.m_sTitle.end());
    expected.friendlyTitle.assign(entry.m_sFriendlyTitle.begin(), entry.m_sFriendlyTitle.end());
    expected.description.assign(entry.m_sDescription.begin(), entry.m_sDescription.end());
    expected.type = entry.m_bType;
    switch (entry.m_sha256.state) {
      case PackageDigest::State::kPresent:
        expected.kind = PackageExpectation::Kind::kDigest;
        expected.digest = entry.m_sha256.bytes;
        break;
      case PackageDigest::State::kMalformed:
        expected.kind = PackageExpectation::Kind::kRefused;
        expected.reason = u"its sha256 text is not 64 hexadecimal digits";
        break;
      case PackageDigest::State::kNone:
        expected.kind = checking ? PackageExpectation::Kind::kRefused : PackageExpectation::Kind::kUnchecked;
        // Set for kUnchecked too, where JudgePackage does not use it.
        expected.reason = u"it carries no sha256 digest, which a deployment with a CatalogueKey requires";
        break;
    }
    // The first match from the end settles it; an older entry's digest is no fallback.
    return expected;
  }
  return expected;
}

PackageJudgement JudgePackage(const PackageExpectation& expected, const std::optional<Sha256Digest>& actual) {
  PackageJudgement judgement;
  const std::u16string head = u"DownloadFile - " + expected.path;
  const std::u16string entry = u" the entry " + Quoted(expected.title);
  switch (expected.kind) {
    case PackageExpectation::Kind::kUnchecked:
      return judgement;
    case PackageExpectation::Kind::kRefused:
      judgement.accepted = false;
      judgement.line = head + u" is the package of" + entry + u", which cannot be verified: " + expected.reason +
                       u"; the download fails\r\n";
      return judgement;
    case PackageExpectation::Kind::kDigest:
      break;
  }
  // Only kDigest gets here, so a file that could not be hashed is refused, not passed.
  if (!actual) {
    judgement.accepted = false;
    judgement.line = head + u" cannot be read to check it against the digest of" + entry + u"; the download fails\r\n";
  } else if (*actual != expected.digest) {
    judgement.accepted = false;
    judgement.line = head + u" does not match the digest of" + entry + u" (sha256 " + Hex16(*actual) +
                     u", the entry's " + Hex16(expected.digest) + u"); the download fails\r\n";
  } else {
    judgement.line = head + u" matches the digest of" + entry + u"\r\n";
  }
  return judgement;
}

}  // namespace kelvo
