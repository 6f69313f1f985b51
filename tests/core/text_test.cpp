/*
 * Pins down the string helpers at their edges: copies into fixed char16_t fields, conversions
 * between UTF-8 and UTF-16, ASCII case folding and the checks on file names. The plain conversion
 * to UTF-16 is the yardstick for the one bounded by room, and the writing conversion to UTF-8 for
 * the measured length.
 */
#include <doctest/doctest.h>

#include <string>

#include "frame/file_names.h"
#include "frame/text.h"

using namespace kelvo;

TEST_CASE("CopyToField keeps room - 2 characters and always terminates") {
  char16_t field[5];
  for (auto& c : field) c = u'#';
  CopyToField(field, u"abcdefgh");
  CHECK(std::u16string(field) == u"abc");
  CHECK(field[4] == u'#');  // the unit behind the terminator is not written
  CopyToField(field, u"");
  CHECK(field[0] == 0);
  // For a single unit, room - 2 would be negative; only the terminator fits.
  char16_t one[1] = {u'#'};
  CopyToField(one, u"abc");
  CHECK(one[0] == 0);
}

TEST_CASE("FieldText never reads past an unterminated field") {
  char16_t field[3] = {u'a', u'b', u'c'};
  CHECK(FieldText(field) == u"abc");
}

TEST_CASE("UTF-8 and UTF-16 round trip, malformed input becomes U+FFFD") {
  const std::u16string text = u"A\u00e9\u4e2d\U0001F600";
  CHECK(Utf8ToUtf16(Utf16ToUtf8(text)) == text);
  // In these cases each byte of a broken sequence gives a U+FFFD of its own: two for a three-byte
  // form cut after its second byte, and two for the overlong C0 80, which must not become a null
  // character.
  CHECK(Utf8ToUtf16("\xC3") == u"\uFFFD");
  CHECK(Utf8ToUtf16("\xE4\xB8") == u"\uFFFD\uFFFD");
  CHECK(Utf8ToUtf16("\xC0\x80") == u"\uFFFD\uFFFD");
  CHECK(Utf16ToUtf8(u"\xD800") == "\xEF\xBF\xBD");
}

TEST_CASE("ASCII case folding leaves other characters alone") {
  CHECK(EqualsIgnoreAsciiCase(u"Driver", u"dRIVER"));
  // These two differ by 0x20, just like an ASCII letter and its capital, so folding by that bit
  // alone would match them.
  CHECK_FALSE(EqualsIgnoreAsciiCase(u"\u00c9", u"\u00e9"));
  CHECK_FALSE(EqualsIgnoreAsciiCase(u"ab", u"abc"));
}

TEST_CASE("a bounded conversion gives exactly the cut of the whole conversion") {
  // ASCII runs, two-, three- and four-byte forms, a pair split by the cut, malformed bytes.
  const char* texts[] = {"", "plain ascii", "A\xC3\xA9z", ("ab\xF0\x9F\x98\x80" "cd"), "\xE4\xB8\xAD\xE4\xB8",
                         "x\xC3", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81"};
  for (const char* text : texts) {
    const std::u16string whole = Utf8ToUtf16(text);
    for (size_t room = 0; room <= whole.size() + 1; ++room) {
      INFO(text, " room ", room);
      std::u16string out(room, u'#');
      // At room 3, "ab" and a pair are cut after the pair's first half, and that lone half is kept
      // rather than dropped or replaced.
      const size_t written = Utf8ToUtf16(text, out.data(), room);
      CHECK(out.substr(0, written) == whole.substr(0, room));
      CHECK(out.substr(written) == std::u16string(room - written, u'#'));  // nothing written past the result
    }
  }
}

TEST_CASE("the measured UTF-8 length is what the conversion writes") {
  // Pairs, lone halves on either side of a pair, a trailing lead, units at each byte-count step.
  const std::u16string texts[] = {u"",
                                  u"ascii",
                                  u"\u007f\u0080\u07ff\u0800\uffff",
                                  u"\U0001F600",
                                  {0xD800, 0xD800, 0xDC00},
                                  {0xD800, 0xDC00, 0xDC00},
                                  {u'a', 0xDC00, 0xD800},
                                  {0xDBFF, 0xDFFF, u'z', 0xD83D}};
  for (const std::u16string& text : texts) {
    // Three bytes per unit are the most the conversion can write: a pair takes four for its two
    // units, and a lone half becomes the three bytes of U+FFFD.
    std::string out(text.size() * 3, '#');
    const size_t written = Utf16ToUtf8(text, out.data());
    CHECK(Utf8Length(text) == written);
  }
}

TEST_CASE("reserved device names are known whatever follows them, as the platform compares them") {
  struct Case {
    const char16_t* name;
    bool reserved;
}
;
// The part before the first dot decides, less trailing blanks or a colon: "COM1 .fbk" counts as
// COM1. COM and LPT need exactly one digit behind them, so COM10 is free, while the superscript
// one, U+00B9, counts as a digit.
const Case cases[] = {
    {u"COM1", true},   {u"com1", true},      {u"COM1.fbk", true}, {u"COM1 .fbk", true},   {u"Com9.x.y", true},
    {u"LPT0", true},   {u"lpt3:", true},     {u"CON", true},      {u"nul.txt", true},     {u"AUX", true},
    {u"prn", true},    {u"COM\u00B9", true}, {u"CONIN$", true},   {u"conout$.raw", true}, {u"NUL..", true},
    {u"COM10", false}, {u"COM", false},      {u"CONSOLE", false}, {u"KV-COM1", false},    {u"_COM1.fbk", false},
    {u"", false},      {u".fbk", false},     {u"COMA", false},    {u"LPT\u00B4", false},
};
for (const Case& c : cases) {
  INFO(Utf16ToUtf8(c.name));
  CHECK(IsReservedDeviceName(c.name) == c.reserved);
}
CHECK(LastPathComponent(u"C:\\dir\\COM1") == u"COM1");
CHECK(LastPathComponent(u"\\\\.\\COM1") == u"COM1");
CHECK(LastPathComponent(u"a/b") == u"b");
CHECK(LastPathComponent(u"plain") == u"plain");
}
