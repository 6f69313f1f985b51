/*
 * Checks the small text rules that reading a catalogue rests on: decimal numbers, dependence
 * lists, Windows tags and os lists, and also the fitting of hardware-id lists into a fixed field.
 * The pieces meet in the OS test, where a tag from OsTag is looked up with OsListHas. Most cases
 * are tables of input and expected result, with the odd inputs beside the plain ones.
 */
#include <doctest/doctest.h>

#include <string>

#include "catalogue/catalogue_text.h"
#include "catalogue/hardware_id_list.h"
#include "frame/text.h"

using namespace kelvo;

TEST_CASE("decimal numbers follow the C library's text-to-integer rule") {
  struct Case {
    const char16_t* text;
    int32_t value;
  };
  // Leading blanks and one sign are accepted and reading stops at the first non-digit, so "- 5"
  // gives 0. Values out of range stop at the nearest limit: 2147483648 becomes INT32_MAX instead
  // of wrapping round.
  const Case cases[] = {
      {u"42", 42},          {u"  \t-17x", -17},         {u"+8", 8},           {u"", 0},
      {u"abc", 0},          {u"- 5", 0},                {u"1033", 1033},      {u"007", 7},
      {u"99999999999", INT32_MAX}, {u"-99999999999", INT32_MIN}, {u"2147483648", INT32_MAX},
  };
  for (const Case& c : cases) {
    INFO(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    CHECK(DecimalNumber(c.text) == c.value);
  }
}

TEST_CASE("dependence lists") {
  struct Case {
    const char16_t* text;
    std::array<int32_t, 3> first;
  };
  // An empty token after the first number ends the list, so "3,,7" never reaches 7. A token that
  // is no number does not end it: in " 8 , x9,10" x9 gives 0 and 10 still lands in the third slot.
  const Case cases[] = {
      {u"3,7,12", {3, 7, 12}}, {u"3,", {3, 0, 0}}, {u"3,,7", {3, 0, 0}}, {u"5,,9", {5, 0, 0}},
      // A comma at the start makes the whole rest one token, which reads as 0.
      {u",4,5", {0, 0, 0}},    {u"", {0, 0, 0}},  {u" 8 , x9,10", {8, 0, 10}},
  };
  for (const Case& c : cases) {
    std::array<int32_t, kMaxDependence> slots{};
    // With -1 here, a slot that was left alone can be told from one that was written as 0.
    slots[3] = -1;  // a slot after the last token keeps its value
    ReadDependences(c.text, slots);
    for (size_t i = 0; i < 3; ++i) CHECK(slots[i] == c.first[i]);
    CHECK(slots[3] == -1);
  }
  std::array<int32_t, kMaxDependence> slots{};
  std::u16string many;
  for (int i = 1; i <= 25; ++i) many += std::u16string(u"1") + u",";
  ReadDependences(many, slots);
  for (int32_t v : slots) CHECK(v == 1);  // the 21st and later numbers are ignored
}

TEST_CASE("the Windows tag table") {
  // Windows 2000 has one tag, whatever the 64-bit argument says, while 5.1 with that argument true
  // has none. A version outside the table gives an empty tag.
  CHECK(OsTag(5, 0, true) == u"Win2K");
  CHECK(OsTag(5, 1, false) == u"WinXP");
  CHECK(OsTag(5, 1, true) == u"");
  CHECK(OsTag(5, 2, true) == u"WinXP(64)");
  CHECK(OsTag(6, 1, false) == u"Win7");
  CHECK(OsTag(6, 1, true) == u"Win7(64)");
  CHECK(OsTag(6, 3, false) == u"Win8_1");
  CHECK(OsTag(10, 0, true) == u"Win10(64)");
  CHECK(OsTag(6, 4, false) == u"");
  CHECK(OsTag(11, 0, false) == u"");
}

TEST_CASE("os lists are split at every comma and compared exactly") {
  struct Case {
    const char16_t* list;
    const char16_t* tag;
    bool has;
  };
  // An empty list counts as one empty piece, and a comma at the end adds another, so both match an
  // empty tag.
  const Case cases[] = {
      {u"Win7", u"Win7(64)", false},         {u"Win7,Win7(64)", u"Win7(64)", true},
      {u"Win7, Win7(64)", u"Win7(64)", false}, {u"win7", u"Win7", false},
      {u"", u"", true},                        {u"Win7,", u"", true},
      {u"Win7", u"", false},                   {u",Win10", u"Win10", true},
  };
  for (const Case& c : cases) CHECK(OsListHas(c.list, c.tag) == c.has);
}

namespace {

// Takes a fixed number of units, embedded NULs included; a string built from the pointer alone
// would stop at the first NUL.
std::u16string Field(const char16_t (&field)[512], size_t units) { return std::u16string(field, units); }

}  // namespace

TEST_CASE("hardware-id lists are fitted into 512 units with whole ids and the double NUL") {
  char16_t field[512];
  SUBCASE("a list that fits is copied unchanged") {
    // The length is 9 + 1 + 15 + 1 units plus the closing NUL, 27 in all. It is given explicitly
    // because the text holds NULs.
    const std::u16string ids(u"PCI\\VEN_1\0PCI\\VEN_1&DEV_2\0\0", 27);
    FitHardwareIdList(ids.data(), ids.size(), field);
    CHECK(Field(field, 27) == ids);
    CHECK(field[27] == 0);
  }
  SUBCASE("an id that no longer fits is left out with every id after it") {
    // The first id takes 301 units and the second would need 301 more, which is over 512. The
    // third would fit, but is dropped as well.
    std::u16string ids = std::u16string(300, u'a') + u'\0' + std::u16string(300, u'b') + u'\0' +
                         std::u16string(5, u'c') + u'\0' + u'\0';
    FitHardwareIdList(ids.data(), ids.size(), field);
    CHECK(Field(field, 301) == std::u16string(300, u'a') + u'\0');
    for (size_t i = 301; i < 512; ++i) CHECK(field[i] == 0);
  }
  SUBCASE("a first id longer than the field keeps its first 510 characters") {
    // 510 characters and two NULs fill the 512 units exactly, so the second id has no room.
    const std::u16string ids = std::u16string(700, u'x') + u'\0' + u'y' + u'\0' + u'\0';
    FitHardwareIdList(ids.data(), ids.size(), field);
    CHECK(Field(field, 510) == std::u16string(510, u'x'));
    CHECK(field[510] == 0);
    CHECK(field[511] == 0);
  }
  SUBCASE("a list without its closing NUL still ends with one") {
    const std::u16string ids(509, u'z');
    FitHardwareIdList(ids.data(), ids.size(), field);
    CHECK(Field(field, 509) == ids);
    CHECK(field[509] == 0);
    CHECK(field[510] == 0);
  }
}

TEST_CASE("decimal numbers read from UTF-8 match the UTF-16 rule") {
  // Some literals are split in two because a hex escape takes in every hex digit that follows it:
  // "\xA012" would not be the byte A0 and then 12.
  const char* texts[] = {"42", "  \t-17x", "+8", "", "- 5", "99999999999", " 12\xC3\xA9", ("\xC2\xA0" "12"),
                         "\xD9\xA3", ("\x0B" "7")};
  for (const char* text : texts) {
    INFO(text);
    CHECK(DecimalNumber(std::string_view(text)) == DecimalNumber(Utf8ToUtf16(text)));
  }
  // Fixed values as well, since the loop would also be satisfied if both overloads were wrong in
  // the same way.
  CHECK(DecimalNumber(std::string_view(" 12\xC3\xA9")) == 12);
  CHECK(DecimalNumber(std::string_view("\xC2\xA0" "12")) == 0);
}
