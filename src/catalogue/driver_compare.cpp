/*
 * Decides whether a catalogue driver fits a device and is newer than the installed one. Versions
 * and dates are cut into fixed arrays of numbers by one template and compared field by field, the
 * first difference deciding; equal values count as not newer. Hardware ids are compared as
 * upper-cased text instead.
 */
#include "catalogue/driver_compare.h"

#include <string>

#include "catalogue/catalogue_text.h"

namespace kelvo {

std::vector<std::u16string_view> SplitPieces(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string_view> pieces;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == separator) ++at;
    const size_t start = at;
    while (at < text.size() && text[at] != separator) ++at;
    if (at > start) pieces.push_back(text.substr(start, at - start));
  }
  return pieces;
}

int CompareHWID(const char16_t* pSet, const char16_t* pSubSet, UpperCaseFn upper) {
  if (!pSet || !pSubSet) return 0;
  std::u16string set(pSet), subset(pSubSet);
  for (char16_t& c : set) c = upper(c);
  for (char16_t& c : subset) c = upper(c);
  // The parts are views into `subset`, which must stay unchanged during the loop. Their order and
  // boundaries do not matter: the part VEN_10 is found in PCI\VEN_10DE.
  for (std::u16string_view part : SplitPieces(subset, u'&'))
    if (set.find(part) == std::u16string::npos) return 0;
  return 1;
}

namespace {

// The first `N` pieces of `text` split at `separator`, each as a decimal number.
template <size_t N>
std::array<int32_t, N> NumberFields(std::u16string_view text, char16_t separator) noexcept {
  // Starts at all zeros, so "6.1" and "6.1.0" give equal fields.
  std::array<int32_t, N> fields{};
  size_t field = 0, at = 0;
  while (at < text.size() && field < N) {
    while (at < text.size() && text[at] == separator) ++at;
    const size_t start = at;
    while (at < text.size() && text[at] != separator) ++at;
    if (at > start) fields[field++] = DecimalNumber(text.substr(start, at - start));
  }
  return fields;
}

}  // namespace

VersionFields ParseDriverVersion(std::u16string_view text) noexcept { return NumberFields<10>(text, u'.'); }

bool IsHigherVersion(const VersionFields& installed, const VersionFields& offered) noexcept {
  for (size_t i = 0; i < installed.size(); ++i) {
    // Fields compare as numbers: offered 9.10 is higher than installed 9.9, though it sorts lower
    // as text.
    if (offered[i] != installed[i]) return offered[i] > installed[i];
  }
  return false;
}

DriverDate ParseDriverDate(std::u16string_view text) noexcept {
  const std::array<int32_t, 3> fields = NumberFields<3>(text, u'/');
  return DriverDate{fields[0], fields[1], fields[2]};
}

bool IsLaterDate(const DriverDate& installed, const DriverDate& offered) noexcept {
  // The year decides first although it is written last: 01/02/2010 is later than 12/31/2009.
  if (offered.year != installed.year) return offered.year > installed.year;
  if (offered.month != installed.month) return offered.month > installed.month;
  return offered.day > installed.day;
}

int CompareDriverByVersion(const char16_t* pCurVer, const char16_t* pNewVer) {
  // Null differs from empty: an empty installed text gives ten zeros, and an offered 1.0 is higher
  // than that.
  if (!pCurVer || !pNewVer) return 0;
  return IsHigherVersion(ParseDriverVersion(pCurVer), ParseDriverVersion(pNewVer)) ? 1 : 0;
}

int CompareDriverByDate(const char16_t* pCurDate, const char16_t* pNewDate) {
  if (!pCurDate || !pNewDate) return 0;
  return IsLaterDate(ParseDriverDate(pCurDate), ParseDriverDate(pNewDate)) ? 1 : 0;
}

}  // namespace kelvo
