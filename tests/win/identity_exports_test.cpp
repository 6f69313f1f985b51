// The identity exports as a front end calls them, on whatever table the system's
// firmware-table function gives: library-owned texts that stay put until changed, and a model
// name set by the caller that lasts for the load.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "test_support.h"

using namespace kelvo_test;

namespace {

using TextFn = LPCWSTR(WINAPI*)();
using CharFn = LPCSTR(WINAPI*)();
using SetFn = void(WINAPI*)(LPCWSTR);

}  // namespace

TEST_CASE("the getters return the library's own texts, the same on every call") {
  FreshLibrary dll;
  const auto model = dll.Get<TextFn>("GetModelName");
  const auto product = dll.Get<TextFn>("GetProductName");
  const auto family = dll.Get<TextFn>("GetType1FamilyName");
  const auto family_char = dll.Get<CharFn>("GetType1FamilyNameChar");
  const LPCWSTR first = model();
  REQUIRE(first != nullptr);
  REQUIRE(product() != nullptr);
  REQUIRE(family() != nullptr);
  CHECK(model() == first);
  CHECK(wcslen(first) <= 59);
  CHECK(wcslen(family()) <= 59);
  const LPCSTR narrow = family_char();
  REQUIRE(narrow != nullptr);
  CHECK(std::memchr(narrow, 0, 60) != nullptr);  // terminated inside its 60 bytes
  CHECK(strlen(narrow) == wcslen(family()));
}

TEST_CASE("a model name set after a getter lasts until the library is unloaded") {
  {
    FreshLibrary dll;
    (void)dll.Get<TextFn>("GetProductName")();
    dll.Get<SetFn>("SetApUsingModelName")(L"Kelvo KV-5000/B");
    CHECK(std::wstring(dll.Get<TextFn>("GetModelName")()) == L"Kelvo KV-5000/B");
    CHECK(std::wstring(dll.Get<TextFn>("GetModelName")()) == L"Kelvo KV-5000/B");
  }
  FreshLibrary reloaded;
  CHECK(std::wstring(reloaded.Get<TextFn>("GetModelName")()) != L"Kelvo KV-5000/B");
}
