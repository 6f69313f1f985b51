// The five fixed-size records of the exported interface, as the platform-free code sees them.
// Texts are UTF-16 code units (char16_t); the public header declares the same layout with
// WCHAR, and the shell checks that the two agree before it copies records across.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo {

// Fixes the byte layout of the records that cross the library's boundary. Each record is plain
// data with its texts in place and no pointers, so it can be copied as bytes; CUpdateItem embeds
// an array of CHWInfo. The assertions at the end pin sizes and offsets in bytes, so a changed
// field, order or bound stops the build.
enum ItemType : uint8_t {
  ITEMTYPE_NONE = 0,
  ITEMTYPE_BIOS = 1,
  ITEMTYPE_DRIVER = 2,
  ITEMTYPE_AP = 3,
  ITEMTYPE_HOTFIX = 4,
};

// Both bounds are part of the layout: this one sets the size of CUpdateItem, and kMaxDependence
// also shifts every field behind m_nDependence.
constexpr int kMaxHWInfo = 128;
constexpr int kMaxDependence = 20;

// Only two-byte units, so there is no padding: 1024 + 200 + 60 = 1284 bytes.
struct CHWInfo {
  char16_t m_szHWID[512];
  char16_t m_szVersion[100];
  char16_t m_szDate[30];
};

// About 165 KB a record, nearly all of it m_aHWInfo, which counts when one is placed on the stack
// or kept in numbers.
struct CUpdateItem {
  uint8_t m_bType;
  char16_t m_szTitle[100];
  char16_t m_szFriendlyTitle[100];
  char16_t m_szVersion[100];
  char16_t m_szDescription[512];
  char16_t m_szPath[512];
  char16_t m_szDestPath[512];
  char16_t m_szInstalledVersion[100];
  char16_t m_szExe[100];
  char16_t m_szUninstall[100];
  char16_t m_szPrepatch[100];
  char16_t m_szPostpatch[100];
  // The texts end at byte 4674; two bytes of padding bring this field to 4676, a multiple of four.
  uint32_t m_dwSize;
  int32_t m_nIndex;
  int32_t m_nDependence[kMaxDependence];
  int32_t m_blNeedReboot;
  int32_t m_blDowngradable;
  int32_t m_blForceUpdate;
  int32_t m_ahWInfoCount;
  CHWInfo m_aHWInfo[kMaxHWInfo];
};

struct CInstalledAP {
  char16_t m_szDisplayName[100];
};

struct CInstalledItem {
  char16_t m_szTitle[100];
  char16_t m_szVersion[100];
};

// The two leading bytes fill one unit, so szDate starts at 2 without padding.
struct CLogItem {
  uint8_t bType;
  uint8_t bStatus;
  char16_t szDate[20];
  char16_t szTime[20];
  char16_t m_szTitle[100];
  char16_t m_szDescription[512];
};

static_assert(sizeof(CHWInfo) == 1284, "CHWInfo layout");
static_assert(offsetof(CHWInfo, m_szVersion) == 1024 && offsetof(CHWInfo, m_szDate) == 1224, "CHWInfo layout");
// 4780 bytes before the array and 128 * 1284 = 164352 in it make 169132.
static_assert(sizeof(CUpdateItem) == 169132, "CUpdateItem layout");
// m_szTitle lies at 2, not 1, because a char16_t needs an even address.
static_assert(offsetof(CUpdateItem, m_szTitle) == 2 && offsetof(CUpdateItem, m_szFriendlyTitle) == 202 &&
                  offsetof(CUpdateItem, m_szVersion) == 402 && offsetof(CUpdateItem, m_szDescription) == 602 &&
                  offsetof(CUpdateItem, m_szPath) == 1626 && offsetof(CUpdateItem, m_szDestPath) == 2650 &&
                  offsetof(CUpdateItem, m_szInstalledVersion) == 3674 && offsetof(CUpdateItem, m_szExe) == 3874 &&
                  offsetof(CUpdateItem, m_szUninstall) == 4074 && offsetof(CUpdateItem, m_szPrepatch) == 4274 &&
                  offsetof(CUpdateItem, m_szPostpatch) == 4474 && offsetof(CUpdateItem, m_dwSize) == 4676 &&
                  offsetof(CUpdateItem, m_nIndex) == 4680 && offsetof(CUpdateItem, m_nDependence) == 4684 &&
                  offsetof(CUpdateItem, m_blNeedReboot) == 4764 && offsetof(CUpdateItem, m_blDowngradable) == 4768 &&
                  offsetof(CUpdateItem, m_blForceUpdate) == 4772 && offsetof(CUpdateItem, m_ahWInfoCount) == 4776 &&
                  offsetof(CUpdateItem, m_aHWInfo) == 4780,
              "CUpdateItem layout");
static_assert(sizeof(CInstalledAP) == 200, "CInstalledAP layout");
static_assert(sizeof(CInstalledItem) == 400 && offsetof(CInstalledItem, m_szVersion) == 200, "CInstalledItem layout");
// 282 bytes before the description and 512 * 2 in it make 1306.
static_assert(sizeof(CLogItem) == 1306, "CLogItem layout");
static_assert(offsetof(CLogItem, szDate) == 2 && offsetof(CLogItem, szTime) == 42 && offsetof(CLogItem, m_szTitle) == 82 &&
                  offsetof(CLogItem, m_szDescription) == 282,
              "CLogItem layout");

}  // namespace kelvo
