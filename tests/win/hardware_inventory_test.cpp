// The hardware inventory over root-enumerated devices registered here through SetupAPI, with
// hardware ids and a driver key, and removed afterwards.
#include <doctest/doctest.h>

#include <windows.h>
#include <setupapi.h>

#include <string>
#include <vector>

#include "catalogue/hardware_id_list.h"
#include "catalogue/hardware_inventory.h"
#include "frame/library_state.h"
#include "test_support.h"

using namespace kelvo_test;

namespace {

// A device class of the tests' own.
const GUID kTestClass = {0x6b4a2c51, 0x93d0, 0x4f5e, {0x8a, 0x17, 0x2c, 0x61, 0x0e, 0x5b, 0x7d, 0x39}};

struct Driver {
  std::wstring version;
  // Borrowed, not owned: the time is read only while a TestDevice is being constructed. Null
  // leaves DriverDateData unwritten.
  const FILETIME* date;
};

// One registered device for the life of the object.
class TestDevice {
 public:
  // Follows the order SetupAPI needs: the ids are set on the new element, the element is
  // registered, and the driver key comes last, because SetupDiCreateDevRegKeyW works only on a
  // registered device. Empty `ids` give a device without the hardware-id property, a null `driver`
  // one without a driver key.
  TestDevice(const std::wstring& instance, const std::vector<std::wstring>& ids, const Driver* driver) {
    set_ = SetupDiCreateDeviceInfoList(&kTestClass, nullptr);
    REQUIRE(set_ != INVALID_HANDLE_VALUE);
    data_.cbSize = sizeof data_;
    REQUIRE(SetupDiCreateDeviceInfoW(set_, (L"ROOT\\KELVOTEST\\" + instance).c_str(), &kTestClass, nullptr, nullptr,
                                     0, &data_));
    if (!ids.empty()) {
      std::wstring multi;
      // Each id brings its own null and one more closes the list. Two ids of 15 characters give 16
      // + 16 + 1 = 33 units, 66 bytes. The null is added as a character; the literal L"\0" would
      // append nothing.
      for (const auto& id : ids) multi += id + L'\0';
      multi += L'\0';
      REQUIRE(SetupDiSetDeviceRegistryPropertyW(set_, &data_, SPDRP_HARDWAREID, reinterpret_cast<const BYTE*>(multi.data()),
                                                static_cast<DWORD>(multi.size() * sizeof(wchar_t))));
    }
    REQUIRE(SetupDiRegisterDeviceInfo(set_, &data_, 0, nullptr, nullptr, nullptr));
    registered_ = true;
    if (driver) {
      HKEY key = SetupDiCreateDevRegKeyW(set_, &data_, DICS_FLAG_GLOBAL, 0, DIREG_DRV, nullptr, nullptr);
      REQUIRE(key != INVALID_HANDLE_VALUE);
      RegSetValueExW(key, L"DriverVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(driver->version.c_str()),
                     static_cast<DWORD>((driver->version.size() + 1) * sizeof(wchar_t)));
      if (driver->date)
        RegSetValueExW(key, L"DriverDateData", 0, REG_BINARY, reinterpret_cast<const BYTE*>(driver->date),
                       sizeof(FILETIME));
      RegCloseKey(key);
    }
  }
  // The device is removed while set_ still exists, because data_ is an element of that list and
  // has no meaning without it.
  ~TestDevice() {
    if (registered_) SetupDiRemoveDevice(set_, &data_);
    SetupDiDestroyDeviceInfoList(set_);
  }

 private:
  HDEVINFO set_ = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA data_{};
  bool registered_ = false;
};

FILETIME FileTimeOf(WORD year, WORD month, WORD day, WORD hour) {
  SYSTEMTIME t = {};
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  FILETIME f;
  // No time zone is applied, so the fields count as UTC; minutes and seconds stay 0.
  SystemTimeToFileTime(&t, &f);
  return f;
}

// The inventory records whose first id is `id`.
std::vector<kelvo::CHWInfo> RecordsOf(const std::wstring& id) {
  // The comparison ends at the first null, so later ids of a multi-string don't match. The records
  // are copied and outlast a later inventory that refills the list.
  std::vector<kelvo::CHWInfo> found;
  const auto& list = kelvo::Library().m_aSysHWInfo;
  for (size_t i = 0; i < list.size(); ++i)
    if (id == reinterpret_cast<const wchar_t*>(list[i].m_szHWID)) found.push_back(list[i]);
  return found;
}

std::wstring W(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

}  // namespace

TEST_CASE("every present device with hardware ids, its driver version and UTC date") {
  // Midnight UTC catches a shift the other way: in a zone west of UTC a local date would read
  // 07/03.
  const FILETIME july = FileTimeOf(2016, 7, 4, 0);
  const FILETIME january = FileTimeOf(2021, 1, 9, 23);  // late in the day: a zone shift would change it
  const Driver first{L"10.1.2.3", &july};
  const Driver longVersion{std::wstring(120, L'9'), &january};
  TestDevice a(L"A", {L"KELVOTEST\\DEV_A", L"KELVOTEST\\CLASS"}, &first);
  TestDevice b(L"B", {L"KELVOTEST\\DEV_B"}, nullptr);  // no driver key, just after one with a driver
  TestDevice c(L"C", {L"KELVOTEST\\DEV_C"}, &longVersion);
  TestDevice d(L"D", {}, &first);  // no hardware ids

  REQUIRE(kelvo::EnumerateSystemHWID() == 1);
  const auto recordsA = RecordsOf(L"KELVOTEST\\DEV_A");
  REQUIRE(recordsA.size() == 1);
  const wchar_t* idsA = reinterpret_cast<const wchar_t*>(recordsA[0].m_szHWID);
  CHECK(std::wstring(idsA + 16) == L"KELVOTEST\\CLASS");  // the whole multi-string
  // "KELVOTEST\CLASS" fills units 16 to 30 and its null is unit 31, so unit 32 is the null that
  // closes the list.
  CHECK(idsA[16 + 15 + 1] == 0);
  CHECK(W(recordsA[0].m_szVersion) == L"10.1.2.3");
  CHECK(W(recordsA[0].m_szDate) == L"07/04/2016");

  const auto recordsB = RecordsOf(L"KELVOTEST\\DEV_B");
  REQUIRE(recordsB.size() == 1);
  // Empty strings here also show that nothing read for device A is carried over into B's record.
  CHECK(recordsB[0].m_szVersion[0] == 0);
  CHECK(recordsB[0].m_szDate[0] == 0);

  const auto recordsC = RecordsOf(L"KELVOTEST\\DEV_C");
  REQUIRE(recordsC.size() == 1);
  // The 120 digits are cut to 98 characters.
  CHECK(W(recordsC[0].m_szVersion) == std::wstring(98, L'9'));
  CHECK(W(recordsC[0].m_szDate) == L"01/09/2021");

  const size_t total = kelvo::Library().m_aSysHWInfo.size();
  SUBCASE("a second inventory replaces the first instead of adding to it") {
    REQUIRE(kelvo::EnumerateSystemHWID() == 1);
    CHECK(kelvo::Library().m_aSysHWInfo.size() == total);
    CHECK(RecordsOf(L"KELVOTEST\\DEV_A").size() == 1);
  }
}

TEST_CASE("a removed device leaves the next inventory") {
  {
    TestDevice gone(L"GONE", {L"KELVOTEST\\DEV_GONE"}, nullptr);
    kelvo::EnumerateSystemHWID();
    // Without this the final check would also pass if the device had never been listed. The
    // closing brace then removes it before the second inventory.
    REQUIRE(RecordsOf(L"KELVOTEST\\DEV_GONE").size() == 1);
  }
  kelvo::EnumerateSystemHWID();
  CHECK(RecordsOf(L"KELVOTEST\\DEV_GONE").empty());
}

TEST_CASE("a hardware-id list longer than the first read is read whole, and the next device's alone") {
  // 40 ids of 45 characters: 3,682 bytes, more than the inventory's first read and the record.
  std::vector<std::wstring> many;
  // Counting from 1000000 keeps the number at seven digits, so every id has the same length.
  for (int i = 0; i < 40; ++i)
    many.push_back(L"KELVOTEST\\DEV_LONG&SUBSYS_" + std::to_wstring(1000000 + i) + L"&REV_0123456");
  std::vector<std::wstring> one = {L"KELVOTEST\\DEV_SHORT"};
  TestDevice longList(L"LONG", many, nullptr);
  TestDevice shortList(L"SHORT", one, nullptr);  // read into the buffer the long list grew

  REQUIRE(kelvo::EnumerateSystemHWID() == 1);
  for (const std::vector<std::wstring>* ids : {&many, &one}) {
    std::u16string multi;
    for (const std::wstring& id : *ids) multi += std::u16string(id.begin(), id.end()) + u'\0';
    multi += u'\0';
    char16_t expected[512];
    // The expected record comes from the same fitting function, given the whole list, so a
    // difference points to the read and not to the rule for cutting.
    kelvo::FitHardwareIdList(multi.data(), multi.size(), expected);
    const auto records = RecordsOf(ids->front());
    REQUIRE(records.size() == 1);
    // All 512 units are compared, past the closing nulls too, so remains of the long list behind
    // the short one would show.
    CHECK(std::u16string(records[0].m_szHWID, 512) == std::u16string(expected, 512));
  }
}
