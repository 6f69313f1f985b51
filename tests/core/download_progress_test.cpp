#include <doctest/doctest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "transfer/download_progress.h"
#include "transfer/url_user_info.h"

using namespace kelvo;

namespace {
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
}  // namespace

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
    INFO(std::string(c.text, c.text + std::u16string(c.text).size()));
    CHECK(LeadingInteger(c.text) == c.value);
  }
}

TEST_CASE("addresses lose their user information, and nothing else") {
  struct Case {
    const char16_t* url;
    const char16_t* shown;
  } cases[] = {
      {u"https://user:pw@host:8443/a/b?q=1", u"https://host:8443/a/b?q=1"},
      {u"https://user@host/a", u"https://host/a"},
      {u"https://a@b:c@d@host/x", u"https://host/x"},  // up to the last '@' of the authority
      {u"user:pw@host/path", u"host/path"},            // no scheme: the authority starts at once
      {u"https://host/path@not-user-info", u"https://host/path@not-user-info"},
      {u"https://host?x=a@b", u"https://host?x=a@b"},
      {u"https://host#a@b", u"https://host#a@b"},
      {u"https://host", u"https://host"},
      {u"", u""},
      {u"https://user:pw@", u"https://"},
  };
  for (const Case& c : cases) {
    INFO(std::string(c.url, c.url + std::u16string(c.url).size()));
    CHECK(WithoutUserInfo(c.url) == c.shown);
  }
}
