// Extraction throughput: UnZip (through kelvo.exe unzip, as a front end drives it) next to
// miniunz built from the same minizip sources for the same target, both started the same way
// as programs under this platform, on one package made here: 2,000 files of 50 KiB in 20
// folders and one 100 MiB member, deflated, 200 MiB in all. Rounds alternate the two; each
// starts from an empty output folder (emptied off the clock). Prints each run, the best and
// the median, their ratio, and at the end its row for the table of scripts/bench.sh.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "bench_row.h"
#include "install/zip_archive.h"
#include "zip_builder.h"

namespace {

// Builds a package in the temp folder, has two extractors unpack it as child processes round after
// round, and compares their throughput. Before a run RemoveTree empties the output folder; after
// it SizeOf confirms the large member, and only then does the Side record the run. The package
// lies inside the first side's output folder, so each emptying between runs must spare it. A
// failed run ends the program with 1; otherwise the exit code rests on a byte comparison of sample
// files, not on speed.
constexpr int kRounds = 5;
constexpr int kSmallFiles = 2000;
constexpr int kFolders = 20;
// 104,857,600 / 2,000 is 52,428.8, rounded up, so the small files together exceed 100 MiB by 400
// bytes.
constexpr size_t kSmallBytes = 52429;  // 100 MiB over the 2,000
constexpr size_t kLargeBlock = 1u << 20;
constexpr size_t kLargeBlocks = 100;
// The sum, 209,715,600 bytes, is formed in integers and still fits 32 bits; only the division is
// done in double.
constexpr double kTotalMiB = (kSmallFiles * kSmallBytes + kLargeBlock * kLargeBlocks) / 1048576.0;
constexpr double kGoal = 0.8;

// The counter's origin is arbitrary, so only the difference of two readings means anything.
double Now() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Text-like bytes (words of a small alphabet, lines), which deflate to about a third.
std::vector<uint8_t> TextBytes(size_t size, uint32_t seed) {
  static const char kLetters[] = "etaoinshrdlucmfwypvbgkjqxz      \n,.0123456789";
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The remainder by sizeof minus 1 keeps the terminator out of the data. With 45 characters, a
    // top byte of 100 picks index 10, the letter l; the six spaces in the table make a space six
    // times as likely as a letter.
    bytes[i] = static_cast<uint8_t>(kLetters[(seed >> 24) % (sizeof kLetters - 1)]);
  }
  return bytes;
}

bool MakePackage(const std::wstring& path) {
  kelvo_test::ZipBuilder zip;
  char name[64];
  for (int folder = 0; folder < kFolders; ++folder) {
    std::snprintf(name, sizeof name, "docs/d%02d/", folder);
    zip.AddFolder(name);
    for (int file = 0; file < kSmallFiles / kFolders; ++file) {
      kelvo_test::ZipMember member;
      std::snprintf(name, sizeof name, "docs/d%02d/file%03d.txt", folder, file);
      member.name = name;
      // File numbers stay below 100, so each small file gets its own seed and its own content:
      // folder 3, file 7 gives 3007.
      member.data = TextBytes(kSmallBytes, static_cast<uint32_t>(folder * 1000 + file));
      zip.Add(member);
    }
  }
  kelvo_test::ZipMember large;
  large.name = "payload/large.bin";
  large.data = TextBytes(kLargeBlock, 99);
  // One 1 MiB block stands for the whole member: 100 repeats make the 104,857,600 bytes that main
  // later expects on disk.
  large.repeat = kLargeBlocks;
  zip.Add(large);
  zip.Finish();
  std::printf("package: %.0f MiB in %d members, %.1f MiB deflated\n", kTotalMiB, kSmallFiles + kFolders + 1,
              zip.bytes().size() / 1048576.0);
  return zip.WriteTo(path);
}

// Empties path but leaves the folder itself; a missing folder is simply passed over. The name in
// keep is spared at the top level only, as the recursive calls do not hand it on.
void RemoveTree(const std::wstring& path, const std::wstring& keep) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L".." || name == keep) continue;
    const std::wstring child = path + L"\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The contents go first, because RemoveDirectoryW removes only an empty folder.
      RemoveTree(child, L"");
      RemoveDirectoryW(child.c_str());
    } else {
      DeleteFileW(child.c_str());
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

// The defaults describe a program that could not be started, so Time needs no separate failure
// path.
struct Run {
  double wall = 0;
  bool ok = false;
};

// Starts `command` with its output to NUL and waits for it; the clock covers start to exit.
Run Time(std::wstring command) {
  // The handle must be inheritable, and CreateProcessW must be told to inherit, or the child could
  // not write to NUL.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE nul =
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = nul;
  PROCESS_INFORMATION process = {};
  Run run;
  const double start = Now();
  // CreateProcessW may modify the command line in place, so it gets the writable buffer of the
  // by-value copy.
  if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    run.wall = Now() - start;
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    run.ok = code == 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(nul);
  return run;
}

// Gives 0 for a file that cannot be queried, which fails the caller's comparison with the expected
// size. The high half is widened before the shift, since shifting a 32-bit value by 32 is
// undefined.
uint64_t SizeOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Reads both files in step, up to 1 MiB at a time. A shorter file shows up as unequal counts; at a
// common end both counts are 0, the empty ranges compare equal and the loop stops with same still
// true.
bool SameBytes(const std::wstring& a, const std::wstring& b) {
  HANDLE fa = CreateFileW(a.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE fb = CreateFileW(b.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  bool same = fa != INVALID_HANDLE_VALUE && fb != INVALID_HANDLE_VALUE;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (same) {
    DWORD na = 0, nb = 0;
    same = ReadFile(fa, ba.data(), 1 << 20, &na, nullptr) && ReadFile(fb, bb.data(), 1 << 20, &nb, nullptr) &&
           na == nb && std::equal(ba.begin(), ba.begin() + na, bb.begin());
    if (na == 0) break;
  }
  if (fa != INVALID_HANDLE_VALUE) CloseHandle(fa);
  if (fb != INVALID_HANDLE_VALUE) CloseHandle(fb);
  return same;
}

// minizip reading every member through the same 16384-byte chunk, nothing written: what
// inflating and checking the package costs any extractor over this library.
double InflateAlone(const std::wstring& package) {
  kelvo::ZipArchive archive(package);
  std::vector<unsigned char> chunk(16384);
  const double start = Now();
  for (int at = archive.GoToFirstMember(); at == 0; at = archive.GoToNextMember()) {
    kelvo::ZipMemberInfo info;
    if (archive.ReadMemberInfo(&info) != 0 || archive.OpenMember(info) != 0) return 0;
    // The member is drained to its end because minizip checks the CRC on closing only when
    // everything was read.
    while (archive.ReadMember(chunk.data(), 16384) > 0) {
    }
    if (archive.CloseMember() != 0) return 0;
  }
  return Now() - start;
}

// UnZip called in this process, without a program start around it.
double UnZipInProcess(const std::wstring& package, const std::wstring& folder) {
  // UnZip unpacks into the folder that holds the archive, so folder must be the package's own and
  // the package itself must be spared. The emptying stays outside the clock.
  RemoveTree(folder, L"package.zip");
  const double start = Now();
  return UnZip(package.c_str()) == 1 ? Now() - start : 0;
}

// One contender: its command line, the folder it fills, the entry to spare there, and its finished
// runs. The order in main's array matters, as the summary takes index 0 as UnZip and index 1 as
// miniunz.
struct Side {
  const char* what;
  std::wstring command, output, keep;
  std::vector<Run> runs;
  double Best() const {
    double best = 1e30;
    for (const Run& r : runs) best = std::min(best, r.wall);
    return best;
  }
  // Sorts a copy, so runs keeps its order. Five runs give index 2, the third fastest; runs must
  // not be empty.
  double Median() const {
    std::vector<double> walls;
    for (const Run& r : runs) walls.push_back(r.wall);
    std::sort(walls.begin(), walls.end());
    return walls[walls.size() / 2];
  }
};

}  // namespace

int main() {
  wchar_t module[MAX_PATH] = {}, temp[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring bin = module;
  bin.resize(bin.find_last_of(L'\\'));
  GetTempPathW(MAX_PATH, temp);
  // GetTempPathW returns a path that ends in a backslash, so none is added.
  const std::wstring work = std::wstring(temp) + L"kelvo-unzip-bench";
  const std::wstring ours = work + L"\\ours", reference = work + L"\\miniunz";
  // The parent comes first, since CreateDirectoryW creates only the last folder of a path. Folders
  // left by an earlier run are reused.
  for (const std::wstring& folder : {work, ours, reference}) CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring package = ours + L"\\package.zip";
  if (!MakePackage(package)) {
    std::printf("cannot write the package\n");
    return 1;
  }

  Side sides[] = {
      {"UnZip (kelvo unzip)", L"\"" + bin + L"\\kelvo.exe\" unzip \"" + package + L"\"", ours, L"package.zip", {}},
      {"miniunz -x -o",
       L"\"" + bin + L"\\miniunz.exe\" -x -o \"" + package + L"\" -d \"" + reference + L"\"",
       reference,
       L"",
       {}},
  };
  std::printf("%-22s %6s %9s\n", "run", "s", "MiB/s");
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < 2; ++i) {
      Side& side = sides[(round + i) % 2];  // alternate who goes first
      RemoveTree(side.output, side.keep);
      const Run run = Time(side.command);
      const uint64_t large = SizeOf(side.output + L"\\payload\\large.bin");
      // An exit code of 0 alone is not enough; the large member must also have its full size
      // before the time counts.
      if (!run.ok || large != kLargeBlock * kLargeBlocks) {
        std::printf("%s did not unpack the package (large member: %llu bytes)\n", side.what,
                    static_cast<unsigned long long>(large));
        return 1;
      }
      side.runs.push_back(run);
      std::printf("%-22s %6.2f %9.1f\n", side.what, run.wall, kTotalMiB / run.wall);
    }
  }
  // Compares the large member and the last small file (folder 19, file 99). This comes before the
  // in-process rounds, which empty and refill the first folder and would otherwise replace what
  // kelvo.exe wrote.
  const bool same = SameBytes(ours + L"\\payload\\large.bin", reference + L"\\payload\\large.bin") &&
                    SameBytes(ours + L"\\docs\\d19\\file099.txt", reference + L"\\docs\\d19\\file099.txt");
  std::printf("both unpacked the same bytes: %s\n", same ? "yes" : "NO");

  double inflate = 1e30, in_process = 1e30;
  for (int round = 0; round < 3; ++round) {
    inflate = std::min(inflate, InflateAlone(package));
    in_process = std::min(in_process, UnZipInProcess(package, ours));
  }
  std::printf(
      "for scale, best of 3: minizip inflating every member, nothing written %.1f MiB/s; UnZip in this "
      "process %.1f MiB/s\n",
      kTotalMiB / inflate, kTotalMiB / in_process);

  // The shortest time gives the highest throughput: 200 MiB in 2 s is 100 MiB/s. A ratio above 1
  // means UnZip was faster.
  const double ours_best = kTotalMiB / sides[0].Best(), ref_best = kTotalMiB / sides[1].Best();
  const double ours_median = kTotalMiB / sides[0].Median(), ref_median = kTotalMiB / sides[1].Median();
  std::printf("best:   UnZip %.1f MiB/s, miniunz %.1f MiB/s, ratio %.2f\n", ours_best, ref_best, ours_best / ref_best);
  std::printf("median: UnZip %.1f MiB/s, miniunz %.1f MiB/s, ratio %.2f\n", ours_median, ref_median,
              ours_median / ref_median);
  // This time the package goes too, so nothing after this point may read from the work folder.
  RemoveTree(work, L"");
  kelvo_bench::Row("UnZip throughput vs miniunz, 200 MiB package, median", ours_median, ref_median, "MiB/s",
                   kelvo_bench::RatioAtLeast(kGoal), same);
  return same ? 0 : 1;
}
