// UnZip through the DLL's export, on archives made here: where members land, which are
// skipped, damaged and unsupported archives, the member's stored time, the UTF-8 flag, and
// the abort request from another thread and left over from before the call. Also kelvo unzip.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KelvoLIB.h"
#include "run_program.h"
#include "test_support.h"
#include "zip_builder.h"

using namespace kelvo_test;

namespace {

using UnZipFn = int(WINAPI*)(LPCWSTR);
using DownloadAbortFn = void(WINAPI*)();
using DownloadFileFn = LONG(WINAPI*)(LPCWSTR, LPCWSTR, int);

// Unit in which the cases expect output files to grow. The abort cases compare sizes against it,
// and sizes such as 3 * kChunk + 100 = 49252 give a member three full chunks and a short last one.
constexpr size_t kChunk = 16384;

// A package folder below a private root: root\pkg\p.zip, so a member that escaped its folder
// would show up in the root.
struct Package {
  // Members are initialized in declaration order, and each path below is built from the one before
  // it, so root must stay ahead of folder and folder ahead of archive.
  TempFolder root;
  std::wstring folder = root.File(L"pkg");
  std::wstring archive = folder + L"\\p.zip";
  Package() { CreateDirectoryW(folder.c_str(), nullptr); }
  std::wstring At(const std::wstring& relative) const { return folder + L"\\" + relative; }
  // REQUIRE ends the case when the archive cannot be written, so a later result of 0 cannot be put
  // down to a file that was not there.
  void Write(ZipBuilder& zip) const { REQUIRE(zip.WriteTo(archive)); }
  // The archive of these text members, deflated, in this order.
  void WriteTexts(std::initializer_list<std::pair<std::string, std::string>> members) const {
    ZipBuilder zip;
    // The cases rely on the order: a member that stops the walk is judged by what stands before
    // and after it.
    for (const auto& member : members) zip.AddText(member.first, member.second);
    zip.Finish();
    Write(zip);
  }
};

// Everything below `folder`, relative to it; folders end with "\".
std::set<std::wstring> Tree(const std::wstring& folder) {
  std::set<std::wstring> tree;
  // A set makes the comparison independent of the order in which the folder is walked, and
  // comparing whole sets shows unexpected files as well as missing ones.
  ForEachBelow(folder,
               [&](const TreeEntry& entry) { tree.insert(entry.folder ? entry.relative + L"\\" : entry.relative); });
  return tree;
}

std::string TextOf(const std::wstring& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// A missing file and an empty one both give 0. The polling loop of the abort case relies on that;
// a case that must tell them apart also asks FileExists.
uint64_t SizeOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The same size and seed give the same bytes, so a case can compute the expected content again
// instead of keeping it. Seed 7, for example, steps to 3429651764, whose upper half is 52332, so
// index 2 and the letter "c" come first.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    // Unsigned arithmetic wraps at 32 bits by definition. The letter is taken from the upper half
    // because the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>("abcdefgh \n"[(seed >> 16) % 10]);
  }
  return bytes;
}

// Sets only name, data and method; a case that needs flags or a repeat count changes the returned
// member before adding it.
ZipMember Member(const std::string& name, std::vector<uint8_t> data, uint16_t method = kZipDeflated) {
  ZipMember member;
  member.name = name;
  member.data = std::move(data);
  member.method = method;
  return member;
}

// Converts with the code page active on the running system, so the expected name follows that
// setting and is not fixed to one code page. The buffer holds 63 characters and the terminator.
std::wstring AnsiName(const std::string& bytes) {
  wchar_t name[64] = {};
  MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), -1, name, 64);
  return name;
}

}  // namespace

TEST_CASE("members land below the archive's folder, with the folders on their way") {
  Package pkg;
  ZipBuilder zip;
  // This folder has an entry of its own, while d, d\e and g below exist only as parts of file
  // names and have to be made on the way.
  zip.AddFolder("a/");
  zip.AddText("a/b.txt", "member b");
  zip.AddText("c.txt", "member c, stored", kZipStored);
  zip.AddText("d\\e\\f.txt", "backslashes and no folder entries");
  zip.AddText("g//./h.txt", "empty and dot segments name no folder");
  zip.Add(Member("big.bin", Pattern(3 * kChunk + 100, 7)));
  zip.Finish();
  pkg.Write(zip);

  FreshLibrary lib;
  // REQUIRE, because the content checks below mean nothing once the extraction itself has failed.
  REQUIRE(lib.Get<UnZipFn>("UnZip")(pkg.archive.c_str()) == 1);
  CHECK(Tree(pkg.folder) == std::set<std::wstring>{L"p.zip", L"a\\", L"a\\b.txt", L"c.txt", L"d\\", L"d\\e\\",
                                                   L"d\\e\\f.txt", L"g\\", L"g\\h.txt", L"big.bin"});
  CHECK(TextOf(pkg.At(L"a\\b.txt")) == "member b");
  CHECK(TextOf(pkg.At(L"c.txt")) == "member c, stored");
  CHECK(TextOf(pkg.At(L"d\\e\\f.txt")) == "backslashes and no folder entries");
  CHECK(ReadBytes(pkg.At(L"big.bin")) == Pattern(3 * kChunk + 100, 7));
  CHECK(Tree(pkg.root.path()).count(L"pkg\\") == 1);
  // The root holds the pkg folder plus everything in it: 10 entries below pkg make 11 here. A
  // member that landed beside pkg would raise only the left side.
  CHECK(Tree(pkg.root.path()).size() == Tree(pkg.folder).size() + 1);
}

TEST_CASE("an extracted file carries the member's stored date and time, read as local time") {
  // Runs with TZ=JST-9: the stored 2021-06-15 14:30:20 local is 05:30:20 UTC.
  Package pkg;
  pkg.WriteTexts({{"dated.txt", "x"}});
  FreshLibrary lib;
  REQUIRE(lib.Get<UnZipFn>("UnZip")(pkg.archive.c_str()) == 1);

  WIN32_FILE_ATTRIBUTE_DATA data;
  REQUIRE(GetFileAttributesExW(pkg.At(L"dated.txt").c_str(), GetFileExInfoStandard, &data));
  SYSTEMTIME utc;
  // FileTimeToSystemTime applies no time zone, so a stored time wrongly taken as UTC would show
  // hour 14 here.
  REQUIRE(FileTimeToSystemTime(&data.ftLastWriteTime, &utc));
  CHECK(utc.wYear == 2021);
  CHECK(utc.wMonth == 6);
  CHECK(utc.wDay == 15);
  CHECK(utc.wHour == 5);
  CHECK(utc.wMinute == 30);
  // Zip's DOS time counts seconds in steps of two; an even value such as 20 comes back exactly.
  CHECK(utc.wSecond == 20);
  CHECK((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0);
}

TEST_CASE("an archive of a folder entry alone creates nothing; an existing file is replaced whole") {
  // doctest runs the case once for each subcase, so both start with an empty folder and a newly
  // loaded library.
  Package pkg;
  FreshLibrary lib;
  const auto unzip = lib.Get<UnZipFn>("UnZip");
  SUBCASE("folder entry alone") {
    ZipBuilder zip;
    zip.AddFolder("only/");
    zip.Finish();
    pkg.Write(zip);
    CHECK(unzip(pkg.archive.c_str()) == 1);
    CHECK(Tree(pkg.folder) == std::set<std::wstring>{L"p.zip"});
  }
  SUBCASE("existing file") {
    // The old file is far longer than the new text: writing 3 bytes over 5000 without truncating
    // would leave 4997 old bytes behind.
    REQUIRE(WriteBytes(pkg.At(L"c.txt"), std::vector<uint8_t>(5000, 'o')));
    pkg.WriteTexts({{"c.txt", "new"}});
    CHECK(unzip(pkg.archive.c_str()) == 1);
    CHECK(TextOf(pkg.At(L"c.txt")) == "new");
  }
}

TEST_CASE("a member whose name could reach outside the archive's folder is skipped with a debug line") {
  wchar_t unique[40];
  // The process id keeps the name apart from files that other runs may have left in a drive's
  // root, where this case looks for escaped members.
  std::swprintf(unique, 40, L"kelvo-slip-%lu.txt", GetCurrentProcessId());
  const std::string slip = Narrow(unique);
  struct Case {
    std::string name;
    const wchar_t* shown;  // what the debug line shows of it
  };
  // 2 + 1022 = 1024 characters, which is too long to be accepted; the debug line is matched by the
  // start of the name only.
  const std::string long_name = "a/" + std::string(1022, 'x');
  // Windows drops trailing dots and spaces, so ".. " can act as ".."; a colon selects a drive or a
  // stream; NUL and COM1 name devices. "a/../inside.txt" is refused too, although it would resolve
  // to a place inside the folder.
  const Case cases[] = {
      {"../" + slip, L"../"},
      {"..\\" + slip, L"..\\"},
      {"a/../../" + slip, L"a/../../"},
      {"a/../inside.txt", L"a/../inside.txt"},
      {"/" + slip, L"/kelvo-slip"},
      {"\\" + slip, L"\\kelvo-slip"},
      {"//localhost/c$/" + slip, L"//localhost"},
      {"C:/" + slip, L"C:/"},
      {"C:" + slip, L"C:kelvo"},
      {"safe.txt:stream", L"safe.txt:stream"},
      {".. /" + slip, L".. /"},
      {"a/... /../" + slip, L"a/... /"},
      {". ./" + slip, L". ./"},
      {long_name, L"a/xxxxxxxx"},
      {"NUL", L"NUL"},
      {"sub/COM1", L"sub/COM1"},
      {"", L"\"\""},
      {"a/.", L"a/."},
  };
  for (const Case& c : cases) {
    // Cut to 40 characters so that the name of 1024 does not flood a failure message.
    INFO(c.name.substr(0, 40));
    Package pkg;
    // The harmless member comes second, so its presence proves that the bad one was skipped and
    // did not stop the walk.
    pkg.WriteTexts({{c.name, "escaped"}, {"safe.txt", "safe"}});

    DebugCapture capture;
    FreshLibrary lib;
    CHECK(lib.Get<UnZipFn>("UnZip")(pkg.archive.c_str()) == 1);
    CHECK(Tree(pkg.folder) == std::set<std::wstring>{L"p.zip", L"safe.txt"});
    CHECK(TextOf(pkg.At(L"safe.txt")) == "safe");
    CHECK(Tree(pkg.root.path()) == std::set<std::wstring>{L"pkg\\", L"pkg\\p.zip", L"pkg\\safe.txt"});
    CHECK_FALSE(FileExists(std::wstring(L"C:\\") + unique));
    // The first three characters of the root's path are its drive, such as "C:\". A name starting
    // with a slash is relative to a drive's root, which need not be on C:.
    CHECK_FALSE(FileExists(pkg.root.path().substr(0, 3) + unique));
    CHECK_MESSAGE(capture.Contains(L"UnZip : skipped member"), Narrow(capture.All()));
    // For "safe.txt:stream" this line matters most, since a stream would not show up as an entry
    // of the tree.
    CHECK(capture.Contains(c.shown));
  }
}

TEST_CASE("a member name is UTF-8 when the archive flags it so, else in the ANSI code page") {
  Package pkg;
  const std::string cafe_utf8 = "caf\xC3\xA9.txt";
  ZipBuilder zip;
  ZipMember flagged = Member(cafe_utf8, {'u'});
  // Bit 11 of a member's general purpose flags marks its name as UTF-8.
  flagged.flags = 0x0800;
  zip.Add(flagged);
  ZipMember kanji = Member("\xE6\x97\xA5\xE6\x9C\xAC.txt", {'k'});
  kanji.flags = 0x0800;
  zip.Add(kanji);
  // The same two bytes C3 A9 without the flag: in code page 1252 they are two characters, not one.
  // The prefix keeps this file apart from the flagged one.
  zip.Add(Member("plain-" + cafe_utf8, {'a'}));
  zip.Add(Member("ansi-caf\xE9.txt", {'b'}));
  zip.Finish();
  pkg.Write(zip);

  FreshLibrary lib;
  REQUIRE(lib.Get<UnZipFn>("UnZip")(pkg.archive.c_str()) == 1);
  CHECK(TextOf(pkg.At(L"caf\u00E9.txt")) == "u");
  CHECK(TextOf(pkg.At(L"\u65E5\u672C.txt")) == "k");
  CHECK(TextOf(pkg.At(AnsiName("plain-" + cafe_utf8))) == "a");
  CHECK(TextOf(pkg.At(AnsiName("ansi-caf\xE9.txt"))) == "b");
  // Four members and the archive; a name decoded in two ways would add a sixth entry.
  CHECK(Tree(pkg.folder).size() == 5);
}

TEST_CASE("no archive to open: 0, with nothing written") {
  Package pkg;
  // Long enough to hold the 22-byte end record of a zip, so the file is refused for its content
  // and not for its size.
  REQUIRE(WriteBytes(pkg.At(L"text.zip"), std::vector<uint8_t>(300, 'T')));
  // A well-formed archive without members, which also counts as nothing to open.
  ZipBuilder empty;
  empty.Finish();
  REQUIRE(empty.WriteTo(pkg.At(L"empty.zip")));
  FreshLibrary lib;
  const auto unzip = lib.Get<UnZipFn>("UnZip");
  for (const std::wstring& target :
       {pkg.At(L"text.zip"), pkg.At(L"missing.zip"), pkg.At(L"empty.zip"), pkg.folder, std::wstring()}) {
    INFO(Narrow(target));
    DebugCapture capture;
    CHECK(unzip(target.c_str()) == 0);
    CHECK(capture.Contains(L"UnZip : "));
  }
  // Kept out of the loop because a std::wstring cannot carry a null pointer.
  CHECK(unzip(nullptr) == 0);
  CHECK(Tree(pkg.folder) == std::set<std::wstring>{L"empty.zip", L"text.zip"});
}

TEST_CASE("a member that cannot be read stops the walk with 0; what was written before stays") {
  struct Case {
    const char* what;
    // Works on the finished bytes, because the offsets that placement() gives must be final and
    // the damage must not be covered by a check value computed later.
    void (*spoil)(ZipBuilder& zip, size_t member);  // after Finish
    ZipMember member;
    // False only for the damaged central directory entry. The other cases show that the output
    // file is made before the member's data proves unreadable.
    bool created;  // the spoiled member's output file was created
  };
  const auto lzma = [] {
    ZipMember m = Member("bad.bin", Pattern(100, 1), 14);
    return m;
  }();
  const auto enciphered = [] {
    ZipMember m = Member("bad.bin", Pattern(100, 2), kZipStored);
    // Bit 0 of the general purpose flags marks an encrypted member; the data itself stays plain,
    // so the flag alone must cause the refusal.
    m.flags = 1;
    return m;
  }();
  // The stored member differs in one bit, at offset 2 * 16384 + 5 = 32773. Stored data has no
  // structure that could break, so only the check value reveals it, after the earlier chunks have
  // been written.
  const Case cases[] = {
      {"an unsupported method", [](ZipBuilder&, size_t) {}, lzma, true},
      {"an enciphered member", [](ZipBuilder&, size_t) {}, enciphered, true},
      {"damaged deflated data",
       [](ZipBuilder& zip, size_t i) {
         for (size_t k = 10; k < 40; ++k) zip.bytes()[zip.placement(i).data + k] ^= 0x5A;
       },
       Member("bad.bin", Pattern(5 * kChunk, 3)), true},
      {"stored data that does not match its check value",
       [](ZipBuilder& zip, size_t i) { zip.bytes()[zip.placement(i).data + 2 * kChunk + 5] ^= 1; },
       Member("bad.bin", Pattern(3 * kChunk, 4), kZipStored), true},
      {"a stream shorter than its stored size",
       [](ZipBuilder& zip, size_t i) {
         // The size is a little-endian 4-byte field at offset 22 of the local header, so adding 1
         // to its third byte adds 65536: 16393 becomes 81929.
         zip.bytes()[zip.placement(i).localHeader + 24] += 1;  // inflated size + 64 KiB
         // The central entry has the same field at offset 24. Both copies change alike, so the
         // mismatch shows only when the stream ends early, not by comparing the headers.
         zip.bytes()[zip.placement(i).centralEntry + 26] += 1;
       },
       Member("bad.bin", Pattern(kChunk + 9, 5)), true},
      {"a damaged local header", [](ZipBuilder& zip, size_t i) { zip.bytes()[zip.placement(i).localHeader] = 'X'; },
       Member("bad.bin", Pattern(100, 6)), true},
      {"a damaged central directory entry",
       [](ZipBuilder& zip, size_t i) { zip.bytes()[zip.placement(i).centralEntry + 1] = 'X'; },
       Member("bad.bin", Pattern(100, 6)), false},
  };
  for (const Case& c : cases) {
    INFO(c.what);
    Package pkg;
    ZipBuilder zip;
    zip.AddText("first.txt", "first");
    // The index that Add returns is what placement() takes to find this member's bytes.
    const size_t bad = zip.Add(c.member);
    zip.AddText("after.txt", "after");
    zip.Finish();
    // Between Finish and Write: earlier the offsets are not settled, later the damage would not
    // reach the file.
    c.spoil(zip, bad);
    pkg.Write(zip);

    DebugCapture capture;
    FreshLibrary lib;
    CHECK(lib.Get<UnZipFn>("UnZip")(pkg.archive.c_str()) == 0);
    CHECK(TextOf(pkg.At(L"first.txt")) == "first");
    CHECK(FileExists(pkg.At(L"bad.bin")) == c.created);
    CHECK_FALSE(FileExists(pkg.At(L"after.txt")));
    CHECK_MESSAGE(capture.Contains(L"UnZip : "), Narrow(capture.All()));
  }
}

TEST_CASE("a member named like its archive cannot replace the archive while it is read") {
  Package pkg;
  pkg.WriteTexts({{"first.txt", "first"}, {"p.zip", "not the archive"}, {"after.txt", "after"}});
  // Taken before the call, so the comparison afterwards shows whether a single byte of the archive
  // changed.
  const std::vector<uint8_t> archive = ReadBytes(pkg.archive);
  FreshLibrary lib;
  DebugCapture capture;
  // Unlike a name that leads outside, which is skipped with result 1, an output file that cannot
  // be created ends the walk with 0.
  CHECK(lib.Get<UnZipFn>("UnZip")(pkg.archive.c_str()) == 0);
  CHECK(ReadBytes(pkg.archive) == archive);
  CHECK(TextOf(pkg.At(L"first.txt")) == "first");
  CHECK_FALSE(FileExists(pkg.At(L"after.txt")));
  CHECK(capture.Contains(L"UnZip : cannot create"));
}

TEST_CASE("an unsupported method leaves its file empty; a damaged end record leaves nothing") {
  Package pkg;
  FreshLibrary lib;
  const auto unzip = lib.Get<UnZipFn>("UnZip");
  ZipBuilder zip;
  zip.Add(Member("lzma.bin", Pattern(100, 1), 14));
  zip.Finish();
  SUBCASE("method 14") {
    pkg.Write(zip);
    DebugCapture capture;
    CHECK(unzip(pkg.archive.c_str()) == 0);
    CHECK(SizeOf(pkg.At(L"lzma.bin")) == 0);
    // Needed beside the size check, since SizeOf gives 0 for a missing file as well.
    CHECK(FileExists(pkg.At(L"lzma.bin")));
    CHECK(capture.Contains(L"method 14"));
  }
  SUBCASE("the central directory's offset points elsewhere") {
    // Offset 16 of the end record holds the central directory's position, low byte first. With it
    // changed no entry is found where it should begin, so no output file is made.
    zip.bytes()[zip.endRecord() + 16] += 3;
    pkg.Write(zip);
    CHECK(unzip(pkg.archive.c_str()) == 0);
    CHECK(Tree(pkg.folder) == std::set<std::wstring>{L"p.zip"});
  }
}

namespace {

// Shared by the test and its worker thread. The test reads result only after waiting for the
// thread, and -1 tells "did not return" from the 0 and 1 that UnZip gives.
struct AbortRun {
  UnZipFn unzip;
  const wchar_t* archive;
  int result = -1;
};

// The parameter points to a variable on the test's stack, so the test must not leave its scope
// while this thread runs.
DWORD WINAPI RunUnZip(void* parameter) {
  auto* run = static_cast<AbortRun*>(parameter);
  run->result = run->unzip(run->archive);
  return 0;
}

}  // namespace

TEST_CASE("DownloadAbort from another thread stops a large member within one chunk, and the walk with 1") {
  // Zeros inflate far faster than a disk takes them, so the member is being written for long
  // enough to see it grow.
  constexpr size_t kLarge = 256u << 20;
  Package pkg;
  ZipBuilder zip;
  ZipMember large_member = Member("large.bin", std::vector<uint8_t>(1u << 20, 0));
  // 256 MiB >> 20 = 256 repeats of the 1 MiB block.
  large_member.repeat = kLarge >> 20;
  zip.Add(large_member);
  zip.AddText("after.txt", "after");
  zip.Finish();
  pkg.Write(zip);

  FreshLibrary lib;
  AbortRun run{lib.Get<UnZipFn>("UnZip"), pkg.archive.c_str()};
  const std::wstring large = pkg.At(L"large.bin");
  HANDLE worker = CreateThread(nullptr, 0, RunUnZip, &run, 0, nullptr);
  REQUIRE(worker);
  while (SizeOf(large) == 0 && WaitForSingleObject(worker, 0) == WAIT_TIMEOUT) Sleep(0);
  // The loop ends as soon as the file has any bytes, so the request arrives in the middle of the
  // member and not before its first chunk.
  lib.Get<DownloadAbortFn>("DownloadAbort")();
  // Read after the request, not before: chunks finished up to here are counted, and only the one
  // under way may still be added.
  const uint64_t at_abort = SizeOf(large);
  // The time limit turns an abort that is never noticed into a failure instead of a test run that
  // hangs.
  REQUIRE(WaitForSingleObject(worker, 60000) == WAIT_OBJECT_0);
  CloseHandle(worker);

  const uint64_t kept = SizeOf(large);
  // An aborted walk gives 1 just as a complete one does, so only the file's size and the missing
  // second member show that it stopped.
  CHECK(run.result == 1);
  CHECK(kept > 0);
  CHECK(kept < kLarge);
  CHECK(kept % kChunk == 0);
  CHECK(kept <= at_abort + kChunk);
  CHECK_FALSE(FileExists(pkg.At(L"after.txt")));
}

TEST_CASE("an abort request left from before the call lets at most the first chunk through") {
  Package pkg;
  FreshLibrary lib;
  const auto unzip = lib.Get<UnZipFn>("UnZip");
  const auto abort_request = lib.Get<DownloadAbortFn>("DownloadAbort");
  abort_request();
  SUBCASE("a first member of several chunks") {
    ZipBuilder zip;
    zip.Add(Member("first.bin", Pattern(3 * kChunk + 1, 8)));
    zip.AddText("second.txt", "second");
    zip.Finish();
    pkg.Write(zip);
    CHECK(unzip(pkg.archive.c_str()) == 1);
    const std::vector<uint8_t> whole = Pattern(3 * kChunk + 1, 8);
    // Exactly 16384 of the 49153 bytes: the request is noticed after a chunk has been written, not
    // before the first.
    CHECK(ReadBytes(pkg.At(L"first.bin")) == std::vector<uint8_t>(whole.begin(), whole.begin() + kChunk));
    CHECK_FALSE(FileExists(pkg.At(L"second.txt")));
  }
  SUBCASE("a small first member is written whole, and the walk stops after it") {
    pkg.WriteTexts({{"first.txt", "first"}, {"second.txt", "second"}});
    CHECK(unzip(pkg.archive.c_str()) == 1);
    // Five bytes fit in the first chunk, so the member is complete before the request takes
    // effect.
    CHECK(TextOf(pkg.At(L"first.txt")) == "first");
    CHECK_FALSE(FileExists(pkg.At(L"second.txt")));
    CHECK(unzip(pkg.archive.c_str()) == 1);  // the request stays until a download starts
    CHECK_FALSE(FileExists(pkg.At(L"second.txt")));
  }
  SUBCASE("the next download drops the request") {
    pkg.WriteTexts({{"first.txt", "first"}, {"second.txt", "second"}});
    // This download fails at once with a bad address, yet it still clears the request, so the
    // clearing must happen before or regardless of that check.
    CHECK(lib.Get<DownloadFileFn>("DownloadFile")(L"", pkg.At(L"none").c_str(), 0) == KELVO_DL_BAD_URL);
    CHECK(unzip(pkg.archive.c_str()) == 1);
    CHECK(TextOf(pkg.At(L"second.txt")) == "second");
  }
}

TEST_CASE("kelvo unzip unpacks through the DLL and tells failure by its exit code") {
  Package pkg;
  pkg.WriteTexts({{"sub/file.txt", "through kelvo"}});
  const auto kelvo = [](const std::wstring& args) {
    // The program's path is quoted because it may contain spaces. The arguments go through as
    // given, so callers quote their own paths.
    return RunProgram(L"\"" + ProgramFolder() + L"\\kelvo.exe\" unzip " + args, ProgramFolder());
  };
  const ProgramRun done = kelvo(L"\"" + pkg.archive + L"\"");
  REQUIRE(done.started);
  CHECK(done.exitCode == 0);
  CHECK(TextOf(pkg.At(L"sub\\file.txt")) == "through kelvo");
  // Three exit codes are told apart: 0 for success, 3 when the unpacking fails, and 2 for a wrong
  // number of arguments, none or two.
  CHECK(kelvo(L"\"" + pkg.At(L"missing.zip") + L"\"").exitCode == 3);
  CHECK(kelvo(L"").exitCode == 2);
  CHECK(kelvo(L"a.zip b.zip").exitCode == 2);
}
