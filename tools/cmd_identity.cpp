// kelvo identity: the machine identity as the front end shows it, through the DLL's exports;
// or, with --from-dump, the identity the DLL would report on the machine a firmware table dump
// comes from, read by the library's own table walker.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "command.h"
#include "console.h"
#include "frame/win_handle.h"
#include "identity/dmi_dump.h"
#include "identity/dmi_info.h"
#include "json_writer.h"
#include "kelvo_dll.h"
#include "records/file_bytes.h"

namespace {

using namespace kelvo_tool;
using TextFn = LPCWSTR(WINAPI*)();
using CharFn = LPCSTR(WINAPI*)();
using SetFn = void(WINAPI*)(LPCWSTR);

// What one run found, for the text or the JSON object.
struct IdentityReport {
  // PrintText and PrintJson compare this word with "dump" to choose what they show, so it is a
  // switch as well as an output value.
  std::wstring source;  // "firmware" or "dump"
  // firmwareModel keeps what was read first and model what holds now; they can differ only after a
  // MODEL was set. biosVersion is filled only from a dump.
  std::wstring firmwareModel, model, product, family, family8, biosVersion;
  bool modelSet = false;
  // An empty note also means that the dump has a system structure: PrintJson derives
  // "systemStructure" from it.
  std::wstring dumpFile, dumpLayout, note, error;
  size_t tableBytes = 0;
};

// One line of the identity, its label in a column of its own.
std::wstring Field(const wchar_t* label, const std::wstring& value) {
  // Pads the label and its colon to 18 characters: "Model:" has 6 and gets 12 spaces. The longest
  // label used, "Firmware version:", has 17, so one space remains; a label of 18 or more would
  // touch its value or be cut. An empty value gets no trailing spaces.
  std::wstring line = std::wstring(label) + L":";
  if (!value.empty()) line.resize(18, L' ');
  return line + value + L"\n";
}

// An 8-bit text of the firmware as the front end shows it: in the system ANSI code page.
std::wstring AnsiText(const char* text) {
  // The length -1 makes the count include the terminating null: in a single-byte code page "ABC"
  // gives 4. So 1 means an empty text and 0 a failed conversion, and both return an empty string.
  const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (units <= 1) return std::wstring();
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], units);
  // Drops the terminating null that the second call wrote, which would otherwise count as a
  // character of the string.
  wide.resize(static_cast<size_t>(units - 1));
  return wide;
}

// Copies each char to one wide character without a code page, so it is right for ASCII only.
// Firmware texts, which may hold other bytes, go through AnsiText instead.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Fills the report from the live DLL. The returned texts are copied into the report's own strings,
// so the report holds no pointer that came from the library.
int FromDevice(const std::vector<std::wstring>& args, IdentityReport& report) {
  report.source = L"firmware";
  KelvoDll dll;
  const auto model = dll.Get<TextFn>("GetModelName");
  const auto product = dll.Get<TextFn>("GetProductName");
  const auto family = dll.Get<TextFn>("GetType1FamilyName");
  const auto family_char = dll.Get<CharFn>("GetType1FamilyNameChar");
  const auto set_model = dll.Get<SetFn>("SetApUsingModelName");
  // All five exports are required, even when no MODEL is given and the setter would not be called.
  if (!model || !product || !family || !family_char || !set_model) {
    report.error = L"KelvoLIB.dll cannot be used; put the KelvoLIB.dll that came with kelvo.exe beside it";
    return kFailed;
  }
  // The firmware is read by the first getter; a model given afterwards replaces its model name.
  report.firmwareModel = report.model = model();
  if (!args.empty()) {
    set_model(args[0].c_str());
    // Asks the DLL again instead of copying the argument, so the report shows what a front end
    // would now get.
    report.model = model();
    report.modelSet = true;
  }
  report.product = product();
  report.family = family();
  report.family8 = AnsiText(family_char());
  return kDone;
}

// The whole file, when it is no larger than a dump can be.
bool ReadDumpFile(const std::wstring& path, std::string& bytes, std::wstring& error) {
  // Sharing for reading and writing lets the open succeed while another program still has the file
  // open for writing.
  kelvo::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  uint64_t size = 0;
  if (!file || !kelvo::FileSize(file.get(), size)) {
    // Read at once, before another call can replace it. When the open fails, the size is not asked
    // for, so the code is still the one from CreateFileW.
    const DWORD code = GetLastError();
    const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    error = path + (missing ? L": no such file; check the path"
                            : L": cannot open it (error " + std::to_wstring(code) + L"); check that you may read it");
    return false;
  }
  // Checked before the read, so an oversized file is refused without being loaded into memory.
  if (size > gs::kMaxDumpSize) {
    error = path + L" holds " + std::to_wstring(size) +
            L" bytes, more than any firmware table dump; give the file dmidecode --dump-bin wrote";
    return false;
  }
  if (!kelvo::ReadBytesAt(file.get(), 0, static_cast<size_t>(size), bytes)) {
    error = L"cannot read " + path + L"; check the disk and try again";
    return false;
  }
  return true;
}

// Runs in three steps: load the file, let ReadDmiDump find the table in it, then read the texts
// from that part alone. The source and file name are set first, so a failure report in JSON still
// names the dump.
int FromDump(const std::wstring& path, IdentityReport& report) {
  report.source = L"dump";
  report.dumpFile = path;
  std::string bytes;
  if (!ReadDumpFile(path, bytes, report.error)) return kFailed;
  // Points into bytes, which must stay alive and unchanged until IdentityOfTable has returned.
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const gs::DmiDumpResult read = gs::ReadDmiDump(data, bytes.size());
  if (!read.dump) {
    report.error = path + L" is refused: " + Wide(read.problem) +
                   L"; give a dump that dmidecode --dump-bin wrote, or the raw table of GetSystemFirmwareTable";
    return kFailed;
  }
  // A reference into read, not a copy, so read must outlive it; the test above has made sure that
  // there is a dump.
  const gs::DmiDump& dump = *read.dump;
  // The table may start behind an entry point, so its place is the start of the file plus the
  // offset found. The legacy flag is passed on because it also decides which note is given below.
  const kelvo::IdentityTexts texts =
      kelvo::IdentityOfTable(data + dump.tableOffset, dump.tableSize, dump.legacyEntryPoint);
  report.dumpLayout = Wide(gs::DescribeDumpLayout(dump));
  report.tableBytes = dump.tableSize;
  // Both names are the same here, since a MODEL together with --from-dump is refused as wrong
  // usage.
  report.firmwareModel = report.model = texts.model;
  report.product = texts.product;
  report.family = texts.family;
  report.family8 = AnsiText(texts.family8);
  report.biosVersion = texts.biosVersion;
  // A missing system structure is not a failure: the texts found are still reported, with a note
  // on how far they can be relied on, and the code stays kDone.
  if (!texts.systemStructure) {
    report.note = dump.legacyEntryPoint
                      ? L"the table has no system structure (type 1); the texts are those the library's fallback "
                        L"reads through the \"_DMI_\" entry point"
                      : L"the table has no system structure (type 1); on that machine the library would also look "
                        L"for an older \"_DMI_\" entry point in physical memory, which this dump does not show";
  }
  return kDone;
}

// Called only when the run succeeded, so it does not look at the error. The lines on layout, size
// and firmware version appear only for a dump.
void PrintText(const IdentityReport& r) {
  std::wstring text;
  if (r.source == L"dump")
    text += Field(L"Dump", r.dumpLayout + L", structure table of " + std::to_wstring(r.tableBytes) + L" bytes");
  text += Field(L"Model", r.firmwareModel);
  if (r.modelSet) text += Field(L"Model (set)", r.model);
  text += Field(L"Board product", r.product) + Field(L"Family", r.family) + Field(L"Family (8-bit)", r.family8);
  if (r.source == L"dump") text += Field(L"Firmware version", r.biosVersion);
  if (!r.note.empty()) text += L"note: " + r.note + L"\n";
  PrintOut(text);
}

// Called for success and failure alike. After a dump that could not be read, the "dump" object is
// still written, with an empty layout and 0 table bytes.
void PrintJson(const IdentityReport& r, int exitCode) {
  JsonWriter json;
  json.BeginObject().Field(L"command", L"identity").Field(L"exitCode", exitCode).Field(L"source", r.source);
  if (!r.error.empty()) json.Field(L"error", r.error);
  if (r.source == L"dump")
    json.Key(L"dump")
        .BeginObject()
        .Field(L"file", r.dumpFile)
        .Field(L"layout", r.dumpLayout)
        .Field(L"tableBytes", static_cast<int64_t>(r.tableBytes))
        .EndObject();
  // The identity keys are left out after a failure, so a reader does not take empty strings for
  // empty firmware texts.
  if (exitCode == kDone) {
    json.Field(L"model", r.model).Field(L"firmwareModel", r.firmwareModel);
    json.Field(L"boardProduct", r.product).Field(L"family", r.family).Field(L"family8Bit", r.family8);
    if (r.source == L"dump") json.Field(L"firmwareVersion", r.biosVersion);
    // Rests on the note being set only for a missing system structure; a note added for another
    // reason would turn this false.
    if (r.source == L"dump") json.Field(L"systemStructure", r.note.empty());
  }
  PrintOut(json.EndObject().Text());
}

int Identity(const std::vector<std::wstring>& words) {
  Arguments arguments(words);
  const bool asJson = arguments.Flag(L"--json");
  const std::optional<std::wstring> dump = arguments.Option(L"--from-dump");
  const std::vector<std::wstring> args = arguments.Positional();
  // A dump describes another machine, so a MODEL to set in the live DLL has no meaning beside it
  // and the pair is refused.
  if (!arguments.Problem().empty() || args.size() > 1 || (dump && !args.empty()))
    return UsageError(L"identity", arguments.Problem());
  IdentityReport report;
  // Both sources fill the same report and return the exit code, so the output below does not
  // depend on where the texts came from.
  const int exitCode = dump ? FromDump(*dump, report) : FromDevice(args, report);
  if (asJson)
    PrintJson(report, exitCode);
  else if (exitCode == kDone)
    PrintText(report);
  else if (!report.error.empty())
    PrintError(L"kelvo identity: " + report.error + L"\n");
  return exitCode;
}

}  // namespace

KELVO_COMMAND(L"identity", L"[MODEL | --from-dump FILE] [--json]",
              L"model, board product and family from the firmware, or as the DLL would read them from a table dump",
              L"Prints the machine identity a front end shows, through the DLL's exports: model (GetModelName),\n"
              L"board product, family (wide and 8-bit). A MODEL given replaces the model name\n"
              L"(SetApUsingModelName), as a front end may do.\n"
              L"\n"
              L"  --from-dump FILE  the texts the DLL would report on the machine FILE comes from: a firmware\n"
              L"                    table dump as dmidecode --dump-bin writes it (\"_SM_\" or \"_SM3_\" entry\n"
              L"                    point) or the raw table of GetSystemFirmwareTable('RSMB'), read by the\n"
              L"                    library's own table walker; also the firmware version. A publisher checks\n"
              L"                    the model name a customer's machine gives before writing a catalogue for it.\n"
              L"  --json            write one JSON object instead (see the README).\n"
              L"\n"
              L"Under Wine the firmware texts come from the host and may be empty.\n"
              L"\n"
              L"Exit codes: 0 done, 2 wrong usage, 3 failed (a damaged or missing dump, or the DLL).\n",
              Identity);
