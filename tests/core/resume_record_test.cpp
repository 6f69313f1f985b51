/*
 * Checks the small text record that lets a broken download continue: what is written must read
 * back equal, and any departure from the written form must be refused. The bad inputs are made by
 * editing one good record, so each differs from it in a single respect. The remaining cases cover
 * the validator sent with a resumed request and the rules for header values and address hashes.
 */
#include <doctest/doctest.h>

#include <string>

#include "transfer/resume_record.h"

using namespace kelvo;

namespace {

ResumeRecord Sample() {
  ResumeRecord record;
  record.address = AddressHash(u"https://host:443/files/a.bin");
  // The length is above 2^32, so a 32-bit field anywhere on the way would show.
  record.length = 5368709130;
  record.etag = "\"6b2b9d3d-f4240\"";
  record.lastModified = "Wed, 23 Dec 2026 10:06:53 GMT";
  return record;
}

}  // namespace

TEST_CASE("a resume record reads back as it was written") {
  const ResumeRecord record = Sample();
  const std::optional<ResumeRecord> back = ParseResumeRecord(FormatResumeRecord(record));
  REQUIRE(back);
  CHECK(back->address == record.address);
  CHECK(back->length == record.length);
  CHECK(back->etag == record.etag);
  CHECK(back->lastModified == record.lastModified);

  ResumeRecord bare = record;
  // A server may send no ETag; the record stays valid and the date takes over as validator.
  bare.etag.clear();
  const std::optional<ResumeRecord> without = ParseResumeRecord(FormatResumeRecord(bare));
  REQUIRE(without);
  CHECK(without->etag.empty());
  CHECK(IfRangeValidator(*without) == record.lastModified);
}

TEST_CASE("a torn, altered or foreign side file is no record") {
  // The replacements below count from the end of each label, for example 7 characters for "length
  // ", and one overwrites exactly the ten digits of the sample's length.
  const std::string good = FormatResumeRecord(Sample());
  const std::string cases[] = {
      "",
      good.substr(0, good.size() - 1),    // the last line break missing: torn
      good.substr(0, good.find("etag")),  // lines missing
      good + "extra 1\n",                 // a line too many
      "KelvoLIB resume record 2\n" + good.substr(good.find('\n') + 1),
      std::string(good).replace(good.find("length ") + 7, 1, "-"),  // a negative length
      std::string(good).replace(good.find("address ") + 8, 1, "G"),
      std::string(good).replace(good.find("etag ") + 5, 1, "\r"),  // a header that would break the request
      std::string(good).replace(good.find("length ") + 7, 10, "0\n"),
      std::string(good).replace(good.find("length ") + 7, 0, "0"),  // a leading zero: not the form written
  };
  for (const std::string& text : cases) {
    INFO(text);
    CHECK_FALSE(ParseResumeRecord(text));
  }
}

TEST_CASE("the validator sent back is a strong ETag, else Last-Modified") {
  ResumeRecord record = Sample();
  CHECK(IfRangeValidator(record) == record.etag);
  // The W/ prefix marks a weak ETag, which HTTP does not allow in If-Range, so the date is used
  // instead.
  record.etag = "W/\"weak\"";
  CHECK(IfRangeValidator(record) == record.lastModified);
  record.lastModified.clear();
  CHECK(IfRangeValidator(record).empty());
}

TEST_CASE("addresses hash apart, and header values are printable ASCII only") {
  CHECK(AddressHash(u"https://h:443/a") != AddressHash(u"https://h:443/b"));
  CHECK(AddressHash(u"") == 0xcbf29ce484222325ull);
  CHECK(IsHeaderSafe("\"abc\""));
  CHECK_FALSE(IsHeaderSafe(""));
  // A line break inside a value would start a new header line in the request.
  CHECK_FALSE(IsHeaderSafe("a\r\nInjected: 1"));
  CHECK_FALSE(IsHeaderSafe(std::string(513, 'a')));
  CHECK_FALSE(IsHeaderSafe("caf\xc3\xa9"));
}
