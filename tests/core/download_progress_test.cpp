/*
 * Checks the arithmetic and header parsing behind a download: percentage, overrun, leading
 * integers and Content-Range. Each function is called directly with literal values, so no transfer
 * or server is involved. Most cases sit at the edges, such as missing or negative lengths and
 * numbers at or past the 64-bit limits.
 */
#include <doctest/doctest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "transfer/download_progress.h"

using namespace kelvo;

namespace {
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
}  // namespace

// kMax is odd, so kMax / 2 is just under half and truncates to 49. Multiplying such values by 100
// in 64 bits would overflow.
TEST_CASE("the percentage stays within 0..100 whatever the server announced") {
  struct Case {
    int64_t received, announced;
    int32_t percent;
  } cases[] = {
      {0, 1000, 0},         {999, 1000, 99},      {1000, 1000, 100}, {5000, 1000, 100},  // truncated; capped
      {500, 0, 0},          {500, -5, 0},         {0, kMin, 0},                          // no usable length
      {kMax - 1, kMax, 99}, {kMax / 2, kMax, 49}, {kMax, kMax, 100},                     // no overflow near the top
      {-3, 1000, 0},
  };
  for (const Case& c : cases) {
    INFO(c.received << " of " << c.announced);
    CHECK(DownloadPercent(c.received, c.announced) == c.percent);
  }
}

// A negative length counts as no length, just like 0: an empty body passes and the first byte is
// an overrun.
TEST_CASE("a body overruns once it passes its length, or has any byte without one") {
  CHECK_FALSE(BodyOverrun(1000, 1000));
  CHECK(BodyOverrun(1001, 1000));
  CHECK_FALSE(BodyOverrun(0, 0));
  CHECK(BodyOverrun(1, 0));
  CHECK(BodyOverrun(1, -5));
  CHECK_FALSE(BodyOverrun(0, -5));
}

TEST_CASE("header numbers are their leading digits, saturating at the 64-bit ends") {
  struct Case {
    const char16_t* text;
    int64_t value;
  } cases[] = {
      {u"200", 200},
      {u"404 Not Found", 404},
      {u"  42", 42},
      {u"+7", 7},
      {u"-5", -5},
      {u"", 0},
      {u"abc", 0},
      {u"-", 0},
      {u"12a34", 12},
      {u"9223372036854775807", kMax},
      {u"99999999999999999999", kMax},
      {u"-99999999999999999999", kMin},
  };
  for (const Case& c : cases) {
    // Narrowing each unit to a char is enough for the message because the texts are plain ASCII.
    INFO(std::string(c.text, c.text + std::u16string(c.text).size()));
    CHECK(LeadingInteger(c.text) == c.value);
  }
}

TEST_CASE("Content-Range is read strictly, or not at all") {
  struct Case {
    const char16_t* text;
    bool parses;
    int64_t first, last, total;
  } cases[] = {
      {u"bytes 100-199/200", true, 100, 199, 200},
      {u"bytes 0-0/1", true, 0, 0, 1},
      {u"bytes */5000", true, -1, -1, 5000},  // a 416 answer: the whole length
      {u"bytes 10-19/*", true, 10, 19, -1},   // the whole length unknown
      {u"bytes 5368709120-5368709129/5368709130", true, 5368709120, 5368709129, 5368709130},
      {u"bytes 200-100/300", false, 0, 0, 0},  // first after last
      {u"bytes 100-200/200", false, 0, 0, 0},  // last past the end
      {u"bytes */*", false, 0, 0, 0},
      {u"bytes 1-2/3 ", false, 0, 0, 0},  // trailing text
      {u"Bytes 1-2/3", false, 0, 0, 0},
      {u"bytes -1-2/3", false, 0, 0, 0},
      {u"bytes 1-2", false, 0, 0, 0},
      {u"bytes 99999999999999999999-1/2", false, 0, 0, 0},  // past the 64-bit range
      {u"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    INFO(std::string(c.text, c.text + std::u16string(c.text).size()));
    ContentRange range;
    // REQUIRE ends the test on a mismatch, so the fields are not compared after an unexpected
    // failure to parse.
    REQUIRE(ParseContentRange(c.text, range) == c.parses);
    // The zeros in the rejected rows are only fillers; what a failed parse leaves in range is not
    // checked.
    if (!c.parses) continue;
    CHECK(range.first == c.first);
    CHECK(range.last == c.last);
    CHECK(range.total == c.total);
  }
}
