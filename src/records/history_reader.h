// Reading a parsed update history into CLogItem records. Platform-free: the conversion of a
// record's time into local calendar time is passed in by the caller.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/record_list.h"
#include "frame/records.h"
#include "frame/xml_document.h"

namespace kelvo {

struct LocalDateTime {
  int year, month, day;      // month and day from 1
  int hour, minute, second;  // hour 0 to 23
};

// Turns seconds since 1970-01-01 00:00:00 UTC into local calendar time; false when it cannot.
using LocalTimeConverter = bool (*)(int64_t seconds, LocalDateTime& out);

// The C library's decimal conversion (atoi): leading white space, an optional sign, digits up
// to the first other character; 0 without digits; INT32_MIN or INT32_MAX when out of range.
int32_t DecimalToInt(std::string_view text) noexcept;

// Fills `record` from one child of the history's root: its attributes in document order
// ("time", "type", "status", "name") and its trimmed text as the description. False when the
// child carries an attribute of any other name, which makes it no record.
bool ReadLogItem(const XmlNode& child, LocalTimeConverter toLocal, CLogItem& record);

// Replaces the content of `list` with the records of the document: one per child node of a
// root named "logs", in document order. False, with `list` untouched, when the root is not
// "logs" or has no child nodes.
bool ReadLogItems(const XmlDocument& doc, LocalTimeConverter toLocal, RecordList<CLogItem>& list);

}  // namespace kelvo
