// kelvo identity: the machine identity as the front end shows it, through the DLL's exports;
// or, with --from-dump, the identity the DLL would report on the machine a firmware table dump
// comes from, read by the library's own table walker.
#include <windows.h>

#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "frame/win_handle.h"
#include "identity/dmi_dump.h"
#include "identity/dmi_info.h"
#include "kelvo_dll.h"
#include "records/file_bytes.h"

namespace {

using TextFn = LPCWSTR(WINAPI*)();
using CharFn = LPCSTR(WINAPI*)();
using SetFn = void(WINAPI*)(LPCWSTR);

constexpr int kDone = 0;
constexpr int kUsage = 2;
constexpr int kFailed = 3;
constexpr wchar_t kUsageText[] = L"usage: kelvo identity [MODEL | --from-dump FILE]\n";

// One line of the identity, its label in a column of its own.
std::wstring Field(const wchar_t* label, const std::wstring& value) {
  std::wstring line = std::wstring(label) + L":";
  if (!value.empty()) line.resize(18, L' ');
  return line + value + L"\n";
}

// An 8-bit text of the firmware as the front end shows it: in the system ANSI code page.
std::wstring AnsiText(const char* text) {
  const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (units <= 1) return std::wstring();
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], units);
  wide.resize(static_cast<size_t>(units - 1));
  return wide;
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

int FromDevice(const std::vector<std::wstring>& args) {
  kelvo_tool::KelvoDll dll;
  const auto model = dll.Get<TextFn>("GetModelName");
  const auto product = dll.Get<TextFn>("GetProductName");
  const auto family = dll.Get<TextFn>("GetType1FamilyName");
  const auto family_char = dll.Get<CharFn>("GetType1FamilyNameChar");
  const auto set_model = dll.Get<SetFn>("SetApUsingModelName");
  if (!model || !product || !family || !family_char || !set_model) return 1;
  // The firmware is read by the first getter; a model given afterwards replaces its model name.
  std::wstring text = Field(L"Model", model());
  if (!args.empty()) {
    set_model(args[0].c_str());
    text += Field(L"Model (set)", model());
  }
  text += Field(L"Board product", product()) + Field(L"Family", family()) +
          Field(L"Family (8-bit)", AnsiText(family_char()));
  kelvo_tool::PrintOut(text);
  return 0;
}

// The whole file, when it is no larger than a dump can be.
bool ReadDumpFile(const std::wstring& path, std::string& bytes) {
  kelvo::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  uint64_t size = 0;
  if (!file || !kelvo::FileSize(file.get(), size)) {
    const DWORD error = GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    kelvo_tool::PrintError(
        L"kelvo identity: " + path +
        (missing ? L": no such file\n" : L": cannot open it (error " + std::to_wstring(error) + L")\n"));
    return false;
  }
  if (size > gs::kMaxDumpSize) {
    kelvo_tool::PrintError(L"kelvo identity: " + path + L" holds " + std::to_wstring(size) +
                           L" bytes, more than any firmware table dump\n");
    return false;
  }
  if (!kelvo::ReadBytesAt(file.get(), 0, static_cast<size_t>(size), bytes)) {
    kelvo_tool::PrintError(L"kelvo identity: cannot read " + path + L"\n");
    return false;
  }
  return true;
}

int FromDump(const std::wstring& path) {
  std::string bytes;
  if (!ReadDumpFile(path, bytes)) return kFailed;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const gs::DmiDumpResult read = gs::ReadDmiDump(data, bytes.size());
  if (!read.dump) {
    kelvo_tool::PrintError(L"kelvo identity: " + path + L" is refused: " + Wide(read.problem) + L"\n");
    return kFailed;
  }
  const gs::DmiDump& dump = *read.dump;
  const kelvo::IdentityTexts texts =
      kelvo::IdentityOfTable(data + dump.tableOffset, dump.tableSize, dump.legacyEntryPoint);
  std::wstring text = Field(L"Dump", Wide(gs::DescribeDumpLayout(dump)) + L", structure table of " +
                                         std::to_wstring(dump.tableSize) + L" bytes") +
                      Field(L"Model", texts.model) + Field(L"Board product", texts.product) +
                      Field(L"Family", texts.family) + Field(L"Family (8-bit)", AnsiText(texts.family8)) +
                      Field(L"Firmware version", texts.biosVersion);
  if (!texts.systemStructure) {
    text += dump.legacyEntryPoint
                ? L"note: the table has no system structure (type 1); the texts are those the library's "
                  L"fallback reads through the \"_DMI_\" entry point\n"
                : L"note: the table has no system structure (type 1); on that machine the library would "
                  L"also look for an older \"_DMI_\" entry point in physical memory, which this dump does not show\n";
  }
  kelvo_tool::PrintOut(text);
  return kDone;
}

int Identity(const std::vector<std::wstring>& args) {
  if (!args.empty() && args[0] == L"--from-dump") {
    if (args.size() != 2) {
      kelvo_tool::PrintError(kUsageText);
      return kUsage;
    }
    return FromDump(args[1]);
  }
  if (args.size() > 1 || (!args.empty() && args[0].compare(0, 2, L"--") == 0)) {
    kelvo_tool::PrintError(kUsageText);
    return kUsage;
  }
  return FromDevice(args);
}

}  // namespace

KELVO_COMMAND(L"identity", L"[MODEL | --from-dump FILE]",
              L"print model, board product and family from the firmware (MODEL replaces the model name), or "
              L"with --from-dump as the DLL would on the machine of a dmidecode or RSMB table dump",
              Identity);
