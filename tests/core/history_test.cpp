/*
 * These tests cover the update history from record line to list: formatting a line, finding where
 * a damaged file can be continued, and reading a document back into records. Expected texts are
 * built with the same formatter the writer uses, turned into little-endian UTF-16 bytes, and fed
 * to the readers through UtcCalendar, so dates come out alike everywhere. The later cases read one
 * document both as full records and as the compact list, then run whole files with cut tails and
 * other damage through ReadHistoryFile and check which titles the list holds afterwards.
 */
#include <doctest/doctest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "frame/text.h"
#include "frame/xml_document.h"
#include "records/history_format.h"
#include "records/history_reader.h"

using namespace kelvo;

namespace {

// UTC calendar time, so the expected texts do not depend on the machine's zone.
bool UtcCalendar(int64_t seconds, LocalDateTime& out) {
  // The arithmetic holds for seconds from 0 up, since C++ division rounds towards zero and a
  // negative time would give a negative remainder. For 1467594300 it gives day 16986 and 3900
  // seconds left, which is 01:05:00.
  int64_t days = seconds / 86400;
  const int64_t rest = seconds % 86400;
  out.hour = static_cast<int>(rest / 3600);
  out.minute = static_cast<int>(rest / 60 % 60);
  out.second = static_cast<int>(rest % 60);
  // Civil date from days since 1970 (H. Hinnant's algorithm).
  days += 719468;
  // Days are now counted from 1 March of year 0, in blocks of 400 years with 146097 days each.
  // Starting the year in March puts the leap day last, so month lengths follow one formula. Day
  // 16986 becomes 736454: block 5, day 5969 in it, year 16, day 125 of the year, month index 4,
  // hence 4 July.
  const int64_t era = days / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  out.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a year that began in March, so their calendar year is one higher.
  out.year = static_cast<int>(yoe + era * 400 + (out.month <= 2 ? 1 : 0));
  // This succeeds for every input, so the empty date expected for time -1 has to come from the
  // reader, not from a failing calendar.
  return true;
}

// The result has two bytes per unit and no byte order mark, which is why callers put FF FE in
// front themselves.
std::string Bytes(std::u16string_view text) { return Utf16LeBytes(text); }

std::string HistoryFile(std::u16string_view records) {
  return "\xFF\xFE" + Bytes(u"<logs sync=\"0\">\r\n") + Bytes(records) + Bytes(kLogClosingLine);
}

// Parses the text and copies the records out of the list, so they outlive it. A text that does not
// parse ends the calling test here; a refused read shows up as an empty result and, if asked for,
// in `ok`.
std::vector<CLogItem> Read(const std::u16string& document, bool* ok = nullptr) {
  XmlDocument doc;
  REQUIRE(doc.LoadText(document));
  RecordList<CLogItem> list;
  const bool read = ReadLogItems(doc, UtcCalendar, list);
  if (ok) *ok = read;
  std::vector<CLogItem> records;
  for (size_t i = 0; i < list.size(); ++i) records.push_back(list[i]);
  return records;
}

std::u16string Title(const CLogItem& r) { return std::u16string(FieldText(r.m_szTitle)); }
std::u16string Description(const CLogItem& r) { return std::u16string(FieldText(r.m_szDescription)); }

}  // namespace

TEST_CASE("a record line carries time, status, type, title and description as given") {
  // The status is reduced to a flag, so 5 is written as 1. The title arrives already escaped and
  // must not be escaped again: "&amp;" stays "&amp;".
  CHECK(FormatLogRecordLine(1467594300, 5, 2, u"Audio &amp; Driver", u"Fixes \u00e9") ==
        u"<log time=\"1467594300\" status=\"1\" type=\"2\" name=\"Audio &amp; Driver\"> Fixes \u00e9 </log>\r\n");
  // The blanks around the description are part of the line's fixed frame, so an empty description
  // still leaves two of them.
  CHECK(FormatLogRecordLine(-1, 0, -7, u"", u"") ==
        u"<log time=\"-1\" status=\"0\" type=\"-7\" name=\"\">  </log>\r\n");
  CHECK(FormatLogRecordLine(INT32_MIN, 1, INT32_MAX, u"t", u"d").find(u"time=\"-2147483648\"") != std::u16string::npos);

  // Texts far beyond 1024 units stay whole, so the document stays well-formed.
  const std::u16string title(700, u't'), description(3000, u'd');
  const std::u16string line = FormatLogRecordLine(1, 1, 3, title, description);
  CHECK(line.find(title) != std::u16string::npos);
  CHECK(line.find(u" " + description + u" </log>\r\n") != std::u16string::npos);
}

TEST_CASE("the file's fixed byte positions") {
  const std::string header = "\xFF\xFE" + Bytes(kLogOpeningLine);
  CHECK(header.size() == kLogHeaderBytes);
  // The sync digit is one UTF-16 unit, low byte first: '1' and then a zero byte. Changing the flag
  // in place therefore depends on this exact offset.
  CHECK(header[kLogSyncOffset] == '1');
  CHECK(header[kLogSyncOffset + 1] == '\0');
  // The closing line is "</logs>" plus CR LF, nine units of two bytes.
  CHECK(kLogClosingBytes == 18);
  const std::string closing = Bytes(kLogClosingLine);
  CHECK(IsLogClosingLine(reinterpret_cast<const uint8_t*>(closing.data()), closing.size()));
  // Dropping the last two bytes removes the line feed, and a closing line counts only when it is
  // whole.
  CHECK_FALSE(IsLogClosingLine(reinterpret_cast<const uint8_t*>(closing.data()), closing.size() - 2));
}

TEST_CASE("a damaged file is continued behind its last complete record line") {
  const std::string header = "\xFF\xFE" + Bytes(u"<logs sync=\"1\">\r\n");
  const std::string one = Bytes(FormatLogRecordLine(1, 1, 1, u"a", u"b"));
  const std::string two = Bytes(FormatLogRecordLine(2, 0, 2, u"c", u"d"));
  // `offset` is the byte position from which the file can be continued, and it is compared only
  // when `startAnew` is false; the zeros in the other rows are placeholders.
  struct Case {
    const char* what;
    std::string bytes;
    bool startAnew;
    size_t offset;
  };
  // The header takes 36 bytes: the 2-byte mark and 17 units. Each record line here has 54 units,
  // or 108 bytes, so the expected offsets are 36 with no complete record, 144 after one and 252
  // after two. In the last row the extra "x" moves the record's end to an odd position, where its
  // bytes no longer line up with UTF-16 units and must not be found.
  const Case cases[] = {
      {"empty", "", true, 0},
      {"the mark only", "\xFF\xFE", true, 0},
      {"an opening line cut short", header.substr(0, 35), true, 0},
      {"an opening line and nothing else", header, false, 36},
      {"a record cut in its middle", header + one + two.substr(0, 31), false, 36 + one.size()},
      {"two records and half a closing line", header + one + two + Bytes(u"</lo"), false, 36 + one.size() + two.size()},
      {"an odd byte behind the records", header + one + "\x3c", false, 36 + one.size()},
      {"a record end at an odd offset is no line end", header + "x" + one.substr(0, one.size() - 1), false, 36},
  };
  for (const Case& c : cases) {
    INFO(c.what);
    const LogRepair plan = PlanLogRepair(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    CHECK(plan.startAnew == c.startAnew);
    if (!c.startAnew) CHECK(plan.offset == c.offset);
  }
}

TEST_CASE("decimal conversion follows the C library") {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Leading white space and one sign are accepted, and reading stops at the first character that
  // is no digit. A sign with a blank behind it has no number, so "- 5" gives 0. The twenty-digit
  // row would overflow even 64 bits, so the value has to be limited while digits are still being
  // added.
  const Case cases[] = {{"42", 42},
                        {"  -17x", -17},
                        {"+8", 8},
                        {"", 0},
                        {"abc", 0},
                        {"2147483648", INT32_MAX},
                        {"-2147483649", INT32_MIN},
                        {"99999999999999999999", INT32_MAX},
                        {"\t\n5", 5},
                        {"- 5", 0}};
  for (const Case& c : cases) {
    INFO(c.text);
    CHECK(DecimalToInt(c.text) == c.value);
  }
}

TEST_CASE("records come back oldest first with every field") {
  const std::u16string doc =
      u"<logs sync=\"0\">\r\n"
      u"<log time=\"1467594300\" status=\"1\" type=\"2\" name=\"Audio\"> New  driver </log>\r\n"
      u"<log time=\"0\" status=\"0\" type=\"260\" name=\"&lt;BIOS&gt;\"> Flash &amp; go </log>\r\n"
      u"</logs>\r\n";
  // White space around the description goes, but the double blank inside "New  driver" must
  // survive.
  const auto records = Read(doc);
  REQUIRE(records.size() == 2);
  CHECK(records[0].bType == 2);
  CHECK(records[0].bStatus == 1);
  CHECK(std::u16string(FieldText(records[0].szDate)) == u"2016/07/04");
  CHECK(std::u16string(FieldText(records[0].szTime)) == u"01:05:00");
  CHECK(Title(records[0]) == u"Audio");
  CHECK(Description(records[0]) == u"New  driver");
  CHECK(records[1].bType == 4);  // low 8 bits of 260
  CHECK(records[1].bStatus == 0);
  // Time 0 is a real date, unlike -1, which leaves the date and time fields empty.
  CHECK(std::u16string(FieldText(records[1].szDate)) == u"1970/01/01");
  CHECK(Title(records[1]) == u"<BIOS>");
  CHECK(Description(records[1]) == u"Flash & go");
}

TEST_CASE("the attribute walk: unknown names drop the record, missing ones stay empty") {
  // Of the six child elements four become records. An attribute name the reader does not know
  // costs the whole record, even if the other attributes are good.
  const std::u16string doc =
      u"<logs>"
      u"<log time=\"5\" name=\"kept\"> one </log>"
      u"<log time=\"5\" extra=\"1\" name=\"dropped\"> two </log>"
      u"<log name=\"Time\" Time=\"5\"> case matters </log>"
      u"<log time=\"-1\" name=\"no time\"> three </log>"
      u"<log> bare </log>"
      u"<other type=\"3\"> any name </other>"
      u"</logs>";
  const auto records = Read(doc);
  REQUIRE(records.size() == 4);  // "extra" and "Time" (names are case-sensitive) drop theirs
  CHECK(Title(records[0]) == u"kept");
  CHECK(Title(records[1]) == u"no time");
  CHECK(records[1].szDate[0] == 0);
  CHECK(records[1].szTime[0] == 0);
  // An element without attributes is still a record: its text is read, and its type and title stay
  // zero.
  CHECK(Description(records[2]) == u"bare");
  CHECK(records[2].bType == 0);
  CHECK(records[2].m_szTitle[0] == 0);
  // The child's element name is not looked at, so "other" is read like "log".
  CHECK(records[3].bType == 3);
  CHECK(Description(records[3]) == u"any name");
}

TEST_CASE("long texts are cut to their fields, terminated, with zeros behind") {
  const std::u16string title(150, u'T'), description(900, u'D');
  // The title keeps 98 of its 150 units and the description 510 of its 900. The checks at index 99
  // and 511 look behind the cut, where old or surplus text must not remain.
  const auto records = Read(u"<logs><log name=\"" + title + u"\">" + description + u"</log></logs>");
  REQUIRE(records.size() == 1);
  CHECK(Title(records[0]) == std::u16string(98, u'T'));
  CHECK(records[0].m_szTitle[99] == 0);
  CHECK(Description(records[0]) == std::u16string(510, u'D'));
  CHECK(records[0].m_szDescription[511] == 0);
}

TEST_CASE("a document that is no history leaves the list as it was") {
  // In turn: a record as the root, a root in the wrong case, and two roots without children. All
  // four are well-formed XML, so the refusal comes from the reader and not from the parser.
  for (const char16_t* doc : {u"<log time=\"1\"/>", u"<Logs><log/></Logs>", u"<logs/>", u"<logs></logs>"}) {
    INFO(Utf16ToUtf8(doc));
    XmlDocument parsed;
    REQUIRE(parsed.LoadText(doc));
    RecordList<CLogItem> list;
    CLogItem earlier{};
    earlier.bType = 9;
    // The earlier record is the probe: the reader must not clear or extend the list before it
    // knows that the document is a history.
    REQUIRE(list.Append(earlier));
    CHECK_FALSE(ReadLogItems(parsed, UtcCalendar, list));
    REQUIRE(list.size() == 1);
    CHECK(list[0].bType == 9);
  }
}

TEST_CASE("a file as the writer leaves it reads back") {
  // 86399 is the last second of the first day, 23 * 3600 + 59 * 60 + 59.
  const std::string file = HistoryFile(FormatLogRecordLine(86399, 1, 3, u"Tool", u"Installed"));
  XmlDocument doc;
  REQUIRE(doc.LoadBytes(file.data(), file.size()));
  RecordList<CLogItem> list;
  REQUIRE(ReadLogItems(doc, UtcCalendar, list));
  REQUIRE(list.size() == 1);
  CHECK(std::u16string(FieldText(list[0].szTime)) == u"23:59:59");
  CHECK(Description(list[0]) == u"Installed");
}

namespace {

// ExpandInto fills a record the caller supplies, so each one is zeroed first; otherwise the byte
// comparison could trip over whatever lay behind the texts.
std::vector<CLogItem> Expanded(const LogEntryList& list) {
  std::vector<CLogItem> records(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    records[i] = CLogItem{};
    list.ExpandInto(i, records[i]);
  }
  return records;
}

// Comparing raw memory also covers the units behind each terminator, which a comparison of texts
// would miss.
bool SameBytes(const CLogItem& a, const CLogItem& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST_CASE("the compact list expands to the very records of a full read, byte for byte") {
  // The records are chosen for the places where two readers could drift apart: a missing time,
  // numbers above 255, texts longer than their fields, a surrogate pair, nested and CDATA text,
  // and an element with nothing in it.
  const std::u16string doc =
      u"<logs>"
      u"<log time=\"1467594300\" status=\"1\" type=\"2\" name=\"Audio\"> New  driver </log>"
      u"<log time=\"-1\" status=\"300\" type=\"260\" name=\"" +
      std::u16string(150, u'T') + u"\">" + std::u16string(900, u'D') +
      u"</log>"
      u"<log name=\"\U0001F600\"><x>nested</x> <![CDATA[<cdata>]]> text</log>"
      u"<log/>"
      u"</logs>";
  XmlDocument parsed;
  REQUIRE(parsed.LoadText(doc));
  RecordList<CLogItem> full;
  REQUIRE(ReadLogItems(parsed, UtcCalendar, full));
  LogEntryList compact;
  REQUIRE(ReadLogEntries(parsed, UtcCalendar, compact));
  REQUIRE(compact.size() == full.size());
  const std::vector<CLogItem> expanded = Expanded(compact);
  for (size_t i = 0; i < full.size(); ++i) {
    INFO("record " << i);
    CHECK(SameBytes(expanded[i], full[i]));
  }
  // The blank between the nested element and the CDATA section stands alone and is dropped, while
  // the one leading into " text" belongs to a longer run and stays.
  CHECK(Description(expanded[2]) == u"nested<cdata> text");
}

TEST_CASE("a whole log.xml: read as it is, or up to its last complete record when its tail is cut") {
  const std::string header = "\xFF\xFE" + Bytes(u"<logs sync=\"1\">\r\n");
  const std::string one = Bytes(FormatLogRecordLine(1, 1, 1, u"One", u"a"));
  const std::string two = Bytes(FormatLogRecordLine(2, 0, 2, u"Two", u"b"));
  const std::string closing = Bytes(kLogClosingLine);
  struct Case {
    const char* what;
    std::string bytes;
    HistoryOutcome outcome;
    std::vector<std::u16string> titles;  // of the list afterwards
  };
  // Repair helps only with a cut tail behind at least one complete record. If the file still ends
  // in a whole closing line, damage further up makes it unreadable, and so does a cut before the
  // first record is complete.
  const Case cases[] = {
      {"whole", header + one + two + closing, HistoryOutcome::kRead, {u"One", u"Two"}},
      {"the last record cut", header + one + two.substr(0, 30), HistoryOutcome::kRepaired, {u"One"}},
      {"the closing line cut", header + one + two + closing.substr(0, 8), HistoryOutcome::kRepaired, {u"One", u"Two"}},
      {"an odd byte behind the records", header + one + "<", HistoryOutcome::kRepaired, {u"One"}},
      {"cut before any record is complete", header + one.substr(0, 20), HistoryOutcome::kUnreadable, {u"Earlier"}},
      {"cut inside the opening line", header.substr(0, 20), HistoryOutcome::kUnreadable, {u"Earlier"}},
      {"damaged in the middle, whole at the end",
       header + one.substr(0, 20) + two + closing,
       HistoryOutcome::kUnreadable,
       {u"Earlier"}},
      {"text beside the records is no record",
       header + Bytes(u"loose") + one + Bytes(u"text") + closing,
       HistoryOutcome::kRead,
       {u"One"}},
      {"a root holding only text", header + Bytes(u"only text") + closing, HistoryOutcome::kNoHistory, {u"Earlier"}},
      {"another root", "\xFF\xFE" + Bytes(u"<log name=\"x\"/>"), HistoryOutcome::kNoHistory, {u"Earlier"}},
      {"UTF-8", "<logs><log name=\"Eight\"/></logs>", HistoryOutcome::kRead, {u"Eight"}},
      {"no bytes", "", HistoryOutcome::kUnreadable, {u"Earlier"}},
  };
  for (const Case& c : cases) {
    INFO(c.what);
    LogEntryList list;
    LogRecordParts earlier;
    // Each list starts with this entry. Outcomes kRead and kRepaired replace it; kUnreadable and
    // kNoHistory must leave it alone.
    earlier.title = u"Earlier";
    REQUIRE(list.Append(earlier));
    BytesSource source(c.bytes);
    const HistoryReading reading = ReadHistoryFile(source, UtcCalendar, list);
    CHECK(reading.outcome == c.outcome);
    // A repaired file still reports the parse error that made the repair necessary. The mask
    // ignores the low 12 bits, so any code from 0xC00CE000 to 0xC00CEFFF passes.
    if (c.outcome == HistoryOutcome::kRepaired || c.outcome == HistoryOutcome::kUnreadable)
      CHECK((reading.error.code & 0xFFFFF000u) == 0xC00CE000u);
    std::vector<std::u16string> titles;
    for (const CLogItem& r : Expanded(list)) titles.push_back(Title(r));
    CHECK(titles == c.titles);
  }
}
