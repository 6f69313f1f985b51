// The platform-free texts of the installation: installer commands split at "%%", the package
// folder of a destination path, the flash tool's parameter texts, and the history texts
// escaped so that the history reader gives them back unchanged.
#include <doctest/doctest.h>

#include <string>

#include "frame/text.h"
#include "frame/xml_document.h"
#include "install/command_text.h"
#include "install/flash_steps.h"
#include "records/history_format.h"
#include "records/history_reader.h"

using namespace kelvo;

namespace {

// With a calendar that fails every time the reader must still deliver the record, since the round
// trip below looks only at title and description.
bool NoCalendar(int64_t, LocalDateTime&) { return false; }

}  // namespace

TEST_CASE("a command splits at its first %% into program and parameters") {
  struct Case {
    std::u16string command, program, parameters;
  };
  // Only the first "%%" separates, so "a%%b%%c" leaves "b%%c" as parameters. Without a separator
  // the whole command is the program. Nothing is trimmed: "50%% off" keeps the blank before "off".
  for (const Case& c :
       {Case{u"C:\\pkg\\inst.exe%%/quiet /norestart", u"C:\\pkg\\inst.exe", u"/quiet /norestart"},
        Case{u"inst.exe", u"inst.exe", u""}, Case{u"a%%b%%c", u"a", u"b%%c"}, Case{u"%%-s", u"", u"-s"},
        Case{u"inst.exe%%", u"inst.exe", u""}, Case{u"50%% off", u"50", u" off"}, Case{u"", u"", u""}}) {
    const CommandParts parts = SplitCommand(c.command);
    CHECK(parts.program == c.program);
    CHECK(parts.parameters == c.parameters);
  }
}

TEST_CASE("the folder of a destination path keeps its last backslash") {
  CHECK(FolderWithTrailingSlash(u"C:\\App\\Temp\\7\\pkg.zip") == u"C:\\App\\Temp\\7\\");
  CHECK(FolderWithTrailingSlash(u"C:\\") == u"C:\\");
  // A bare file name has no backslash to keep, so the folder is empty and not the name itself.
  CHECK(FolderWithTrailingSlash(u"pkg.zip") == u"");
  CHECK(FolderWithTrailingSlash(u"") == u"");
}

TEST_CASE("the flash tool's parameter texts, and an image path too long for them") {
  std::string text;
  CHECK(FlashParameters(PE_FUNC_TYPE_GETFILEINFO, "C:\\P\\B.BIN", text));
  CHECK(text == "-GetFileInfo C:\\P\\B.BIN");
  CHECK(FlashParameters(PE_FUNC_TYPE_GETROMINFO, "C:\\P\\B.BIN", text));
  // This function takes no image, so the path passed in does not appear in the text.
  CHECK(text == "-GetROMInfo");
  CHECK(FlashParameters(PE_FUNC_TYPE_GETBLOCKS, "C:\\P\\B.BIN", text));
  CHECK(text == "-GetBlocks C:\\P\\B.BIN");
  CHECK(FlashParameters(PE_FUNC_TYPE_FLASHBIOS, "C:\\P\\B.BIN", text));
  CHECK(text == "-FlashBIOS C:\\P\\B.BIN");
  // Code 3 belongs to no function: no parameters are made, and its name is null.
  CHECK_FALSE(FlashParameters(3, "x", text));
  CHECK(FlashFunctionName(3) == nullptr);
  CHECK(std::u16string(FlashFunctionName(PE_FUNC_TYPE_FLASHBIOS)) == u"PE_FUNC_TYPE_FLASHBIOS");

  // The longest path every run holds whole fills -GetFileInfo's 255 bytes exactly.
  const std::string longest(kMaxFlashImagePathBytes, 'p');
  // FLASHBIOS has to stay last, because the check behind the loop looks at the text of the final
  // round.
  for (uint8_t code : {PE_FUNC_TYPE_GETFILEINFO, PE_FUNC_TYPE_GETBLOCKS, PE_FUNC_TYPE_FLASHBIOS}) {
    CHECK(FlashParameters(code, longest, text));
    CHECK(text.size() <= kFlashParameterBytes);
  }
  CHECK(text.size() + 2 == kFlashParameterBytes);  // -FlashBIOS is two bytes shorter
  // "-GetFileInfo " takes 13 bytes, which leaves 242 for the path; one more would make 256. A
  // refusal also empties the text, so the previous command cannot be run by mistake.
  CHECK_FALSE(FlashParameters(PE_FUNC_TYPE_GETFILEINFO, longest + "p", text));
  CHECK(text.empty());
  // "-FlashBIOS " takes 11 bytes, so a path of 244 fills the 255 exactly.
  CHECK(FlashParameters(PE_FUNC_TYPE_FLASHBIOS, longest + "pp", text));  // the caller checks all runs
}

TEST_CASE("texts escaped for the history come back from the reader unchanged, the document well-formed") {
  // These hold what would do harm unescaped: markup characters, text that already looks like a
  // reference, line breaks and tabs, which XML turns into blanks inside an attribute, and a fake
  // end of the record.
  const std::u16string texts[] = {
      u"Tom & Jerry <\"beta\">",        u"&amp; stays as typed, &#38; too",    u"two\r\nlines\tand a tab",
      u"</log></logs><log name=\"x\">", u"\u00e9\u4e00 and a pair \U0001F600",
  };
  for (const std::u16string& text : texts) {
    const std::u16string line = FormatLogRecordLine(1, 1, 3, EscapeForLog(text), EscapeForLog(text));
    // The first carriage return found is the one ending the line, so the text's own line break
    // must have been written in another form.
    CHECK(line.find(u'\r') == line.size() - 2);  // one record, one line
    XmlDocument doc;
    REQUIRE(doc.LoadText(u"<logs sync=\"0\">\r\n" + line + u"</logs>\r\n"));
    RecordList<CLogItem> list;
    REQUIRE(ReadLogItems(doc, NoCalendar, list));
    REQUIRE(list.size() == 1);
    CHECK(std::u16string(FieldText(list[0].m_szTitle)) == text);
    CHECK(std::u16string(FieldText(list[0].m_szDescription)) == text);
  }
}

TEST_CASE("what no XML document may hold becomes U+FFFD; surrogate pairs stay") {
  // The literals are split because a hex escape takes every hex digit that follows: "\x01b" would
  // be a single character.
  CHECK(EscapeForLog(u"a\x01"
                     u"b\x1F"
                     u"c") ==
        u"a\xFFFD"
        u"b\xFFFD"
        u"c");
  CHECK(EscapeForLog(u"\xFFFE\xFFFF") == u"\xFFFD\xFFFD");
  // The high surrogate is followed by "y" instead of a low one, so it is replaced alone and the
  // "y" stays.
  CHECK(EscapeForLog(std::u16string(u"x\xD800y", 3)) == u"x\xFFFDy");
  CHECK(EscapeForLog(std::u16string(u"\xDC00", 1)) == u"\xFFFD");
  CHECK(EscapeForLog(u"\U0001F600") == u"\U0001F600");
  CHECK(EscapeForLog(u"") == u"");
}
