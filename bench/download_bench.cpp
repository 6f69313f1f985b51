// Measures DownloadFile on one URL against a bare WinINet read loop that does the same work:
// the same request flags, 64 KiB reads and a write of every read into a local file, on a
// worker thread while the calling thread waits. Runs of the two alternate, so both meet the
// same machine load. Also measures the CPU time the calling thread uses while it waits, for
// both (under Wine a thread that only waits beside a busy download accrues some too), and
// makes the half file that scripts/bench-download.sh then resumes.
//   download_bench URL FILE [RUNS] [--curl MIBPS] [--resume-bytes SENT MISSING]
//                                      the throughput runs, then the rows of the download figures
//                                      for the table of scripts/bench.sh, with curl's best
//                                      throughput and the bytes the server sent for a resume
//                                      (measured by the script) where given
//   download_bench --half URL FILE     stops a download once half the file is in, keeping the part
//   download_bench --resume URL FILE   continues it, and prints the bytes it was missing
// scripts/bench-download.sh runs it against nginx, beside curl.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "bench_row.h"

namespace {

// The flags DownloadFile's requests use.
constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE | INTERNET_FLAG_KEEP_CONNECTION |
                                INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_CACHE_WRITE;
constexpr DWORD kReadSize = 64 * 1024;
constexpr double kBareGoalRatio = 0.9;
constexpr double kResumeGoalRatio = 1.01;

double Seconds(const FILETIME& t) {
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  return static_cast<double>(v.QuadPart) / 1e7;
}

// The calling thread's CPU time. Under Wine a Windows thread is a Linux thread, whose run time
// the kernel keeps in nanoseconds (/proc/thread-self/schedstat); GetThreadTimes there counts
// 10 ms ticks only, too coarse for a thread that mostly waits. Elsewhere GetThreadTimes.
const wchar_t* g_cpu_source = L"GetThreadTimes";
double ThreadCpuSeconds() {
  if (FILE* stat = _wfopen(L"Z:\\proc\\thread-self\\schedstat", L"rb")) {
    unsigned long long ns = 0;
    const bool read = std::fscanf(stat, "%llu", &ns) == 1;
    std::fclose(stat);
    if (read) {
      g_cpu_source = L"the kernel's run time of the thread";
      return static_cast<double>(ns) / 1e9;
    }
  }
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  return Seconds(kernel) + Seconds(user);
}

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

long long FileLength(const wchar_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void DropMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// The bare loop: bytes written to `file`, or -1.
long long BareWinInetDownload(const wchar_t* url, const wchar_t* file) {
  wchar_t host[256] = {}, path[2048] = {};
  URL_COMPONENTSW c = {};
  c.dwStructSize = sizeof c;
  c.lpszHostName = host;
  c.dwHostNameLength = 256;
  c.lpszUrlPath = path;
  c.dwUrlPathLength = 2048;
  if (!InternetCrackUrlW(url, 0, 0, &c)) return -1;
  long long total = -1;
  HINTERNET session = InternetOpenW(L"download_bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET connection =
      session ? InternetConnectW(session, host, c.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0) : nullptr;
  HINTERNET request = connection
                          ? HttpOpenRequestW(connection, L"GET", path, L"HTTP/1.0", nullptr, nullptr, kRequestFlags, 0)
                          : nullptr;
  HANDLE out =
      CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (request && out != INVALID_HANDLE_VALUE && HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
    std::vector<char> buffer(kReadSize);
    DWORD got = 0, written = 0;
    total = 0;
    while (InternetReadFile(request, buffer.data(), kReadSize, &got) && got) {
      if (!WriteFile(out, buffer.data(), got, &written, nullptr) || written != got) {
        total = -1;
        break;
      }
      total += got;
    }
  }
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (request) InternetCloseHandle(request);
  if (connection) InternetCloseHandle(connection);
  if (session) InternetCloseHandle(session);
  return total;
}

struct BareRun {
  const wchar_t* url;
  const wchar_t* file;
  long long bytes = -1;
};

DWORD WINAPI BareWorker(LPVOID p) {
  auto* run = static_cast<BareRun*>(p);
  run->bytes = BareWinInetDownload(run->url, run->file);
  return 0;
}

// The bare loop on a worker thread of its own while the calling thread only waits for it, as
// DownloadFile's caller does: the reference for both the throughput and the caller's CPU time.
long long BareOnWorker(const wchar_t* url, const wchar_t* file, double& callerCpu) {
  BareRun run{url, file};
  const double cpu0 = ThreadCpuSeconds();
  HANDLE worker = CreateThread(nullptr, 0, BareWorker, &run, 0, nullptr);
  if (!worker) return -1;
  WaitForSingleObject(worker, INFINITE);
  CloseHandle(worker);
  callerCpu += ThreadCpuSeconds() - cpu0;
  return run.bytes;
}

double MiBPerSecond(long long bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds : 0;
}

// What the script measured beside the benchmark; NaN where it measured nothing.
struct Beside {
  double curlMiBPerSecond = kelvo_bench::kNoReference;
  double resumeSent = kelvo_bench::kNoReference;
  double resumeMissing = kelvo_bench::kNoReference;
};

int Throughput(const wchar_t* url, const wchar_t* file, int runs, const Beside& beside) {
  double best_ours = 0, best_bare = 0, cpu = 0, wall = 0, bare_cpu = 0, bare_total_wall = 0;
  for (int run = 1; run <= runs; ++run) {
    DeleteFileW(file);
    const double t0 = Now();
    const long long bare = BareOnWorker(url, file, bare_cpu);
    const double bare_wall = Now() - t0;
    bare_total_wall += bare_wall;
    if (bare <= 0) {
      std::wprintf(L"run %d: the bare WinINet loop failed\n", run);
      return 1;
    }
    best_bare = std::max(best_bare, MiBPerSecond(bare, bare_wall));

    DeleteFileW(file);  // an existing file would be replaced anyway; start alike
    const double cpu0 = ThreadCpuSeconds();
    const double t1 = Now();
    const LONG code = DownloadFile(url, file, 1);
    const double ours_wall = Now() - t1;
    cpu += ThreadCpuSeconds() - cpu0;
    wall += ours_wall;
    DropMessages();
    const long long bytes = FileLength(file);
    if (code != KELVO_DL_COMPLETED || bytes != bare) {
      std::wprintf(L"run %d: DownloadFile returned 0x%08lX with %lld bytes\n", run, static_cast<unsigned long>(code),
                   bytes);
      return 1;
    }
    best_ours = std::max(best_ours, MiBPerSecond(bytes, ours_wall));
    std::wprintf(L"run %d: bare WinINet loop %.1f MiB/s, DownloadFile %.1f MiB/s (%lld bytes)\n", run,
                 MiBPerSecond(bare, bare_wall), MiBPerSecond(bytes, ours_wall), bytes);
  }
  DeleteFileW(file);
  std::wprintf(L"bare WinINet loop best: %.1f MiB/s\n", best_bare);
  std::wprintf(L"DownloadFile best: %.1f MiB/s\n", best_ours);
  std::wprintf(L"calling thread CPU (%ls): %.4f s of %.3f s of DownloadFile = %.2f%%\n", g_cpu_source, cpu, wall,
               wall > 0 ? cpu / wall * 100.0 : 0);
  std::wprintf(L"waiting thread CPU beside the bare loop: %.4f s of %.3f s = %.2f%%\n", bare_cpu, bare_total_wall,
               bare_total_wall > 0 ? bare_cpu / bare_total_wall * 100.0 : 0);
  using kelvo_bench::Row;
  Row("DownloadFile throughput vs a bare WinINet loop (same flags, 64 KiB reads, file writes), best", best_ours,
      best_bare, "MiB/s", kelvo_bench::RatioAtLeast(kBareGoalRatio));
  Row("DownloadFile throughput vs curl on the same file, best", best_ours, beside.curlMiBPerSecond, "MiB/s",
      kelvo_bench::Reported());
  Row("DownloadFile: calling thread CPU share while it waits, vs a thread waiting beside the bare loop",
      wall > 0 ? cpu / wall * 100.0 : 0, bare_total_wall > 0 ? bare_cpu / bare_total_wall * 100.0 : 0, "%",
      kelvo_bench::Reported());
  if (!std::isnan(beside.resumeMissing))
    Row("DownloadFile resume of a half file: bytes the server sent (headers included) vs bytes missing",
        beside.resumeSent, beside.resumeMissing, "bytes", kelvo_bench::RatioAtMost(kResumeGoalRatio),
        beside.resumeSent > 0);
  return 0;
}

struct HalfWatch {
  const wchar_t* file;
  long long half;
};

DWORD WINAPI AbortAtHalf(LPVOID p) {
  const auto* watch = static_cast<const HalfWatch*>(p);
  for (int i = 0; i < 600000 && FileLength(watch->file) < watch->half; ++i) Sleep(1);
  DownloadAbort();
  return 0;
}

// The whole length, from a HEAD-less GET that is closed at once.
long long AnnouncedLength(const wchar_t* url) {
  HINTERNET session = InternetOpenW(L"download_bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET request = session ? InternetOpenUrlW(session, url, nullptr, 0, kRequestFlags, 0) : nullptr;
  wchar_t text[32] = {};
  DWORD bytes = sizeof text;
  long long length = -1;
  if (request && HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &bytes, nullptr)) length = _wtoi64(text);
  if (request) InternetCloseHandle(request);
  if (session) InternetCloseHandle(session);
  return length;
}

int MakeHalf(const wchar_t* url, const wchar_t* file) {
  DeleteFileW(file);
  const long long whole = AnnouncedLength(url);
  if (whole <= 0) return 1;
  HalfWatch watch{file, whole / 2};
  HANDLE watcher = CreateThread(nullptr, 0, AbortAtHalf, &watch, 0, nullptr);
  const LONG code = DownloadFile(url, file, 0);
  WaitForSingleObject(watcher, INFINITE);
  CloseHandle(watcher);
  std::wprintf(L"half: DownloadFile returned 0x%08lX with %lld of %lld bytes kept\n", static_cast<unsigned long>(code),
               FileLength(file), whole);
  return code == KELVO_DL_ABORTED_OR_INCOMPLETE && FileLength(file) > 0 && FileLength(file) < whole ? 0 : 1;
}

int Resume(const wchar_t* url, const wchar_t* file) {
  const long long part = FileLength(file);
  const long long whole = AnnouncedLength(url);
  const double t0 = Now();
  const LONG code = DownloadFile(url, file, 0);
  const double wall = Now() - t0;
  std::wprintf(L"resume: DownloadFile returned 0x%08lX in %.3f s; missing %lld of %lld bytes\n",
               static_cast<unsigned long>(code), wall, whole - part, whole);
  std::wprintf(L"resume missing bytes: %lld\n", whole - part);
  return code == KELVO_DL_COMPLETED && FileLength(file) == whole ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && std::wstring(argv[1]) == L"--half") return MakeHalf(argv[2], argv[3]);
  if (argc >= 4 && std::wstring(argv[1]) == L"--resume") return Resume(argv[2], argv[3]);
  if (argc < 3) {
    std::fwprintf(stderr,
                  L"usage: download_bench URL FILE [RUNS] [--curl MIBPS] [--resume-bytes SENT MISSING]"
                  L" | --half URL FILE | --resume URL FILE\n");
    return 2;
  }
  int runs = 3;
  Beside beside;
  for (int i = 3; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--curl" && i + 1 < argc) {
      beside.curlMiBPerSecond = _wtof(argv[++i]);
    } else if (arg == L"--resume-bytes" && i + 2 < argc) {
      beside.resumeSent = _wtof(argv[++i]);
      beside.resumeMissing = _wtof(argv[++i]);
    } else {
      runs = std::max(1, _wtoi(argv[i]));
    }
  }
  return Throughput(argv[1], argv[2], runs, beside);
}
