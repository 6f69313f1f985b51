// The comparisons of catalogue hardware entries with installed drivers: hardware-id parts,
// dotted driver versions and month/day/year driver dates. Platform-free; the upper-casing of
// hardware ids is the platform's, passed in.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvo {

// The runtime's upper-casing of one UTF-16 unit (towupper on Windows).
using UpperCaseFn = char16_t (*)(char16_t);

// The pieces of `text` between runs of `separator`; a run counts as one separator and there
// are no empty pieces (the C library's token rule).
std::vector<std::u16string_view> SplitPieces(std::u16string_view text, char16_t separator);

// 1 when every "&"-separated part of the catalogue id `pSubSet` occurs somewhere in the device
// id `pSet`, both upper-cased with `upper`; an id without parts gives 1.
int CompareHWID(const char16_t* pSet, const char16_t* pSubSet, UpperCaseFn upper);

// The first ten "."-separated fields of a driver version as decimal numbers; missing ones 0.
using VersionFields = std::array<int32_t, 10>;
VersionFields ParseDriverVersion(std::u16string_view text) noexcept;
// True when `offered` is higher than `installed` at the first field where they differ.
bool IsHigherVersion(const VersionFields& installed, const VersionFields& offered) noexcept;

// Month, day and year of a driver date written month/day/year; missing fields 0.
struct DriverDate {
  int32_t month = 0;
  int32_t day = 0;
  int32_t year = 0;
};
DriverDate ParseDriverDate(std::u16string_view text) noexcept;
// True when `offered` is later than `installed` in calendar order.
bool IsLaterDate(const DriverDate& installed, const DriverDate& offered) noexcept;

// 1 when the catalogue version `pNewVer` is higher than the installed `pCurVer`; 0 otherwise
// and when either is null.
int CompareDriverByVersion(const char16_t* pCurVer, const char16_t* pNewVer);
// 1 when the catalogue date `pNewDate` is later than the installed `pCurDate`; 0 otherwise and
// when either is null.
int CompareDriverByDate(const char16_t* pCurDate, const char16_t* pNewDate);

}  // namespace kelvo
