// Measures DownloadFile on one URL: throughput, and the CPU time the calling thread used
// while it waited (the worker does the transfer; the caller should stay nearly idle).
//   download_bench URL FILE [RUNS]
// Prints one line per run and the best run; scripts/bench-download.sh compares it with curl.
// For scale it also times a bare WinINet read loop on the same URL (64 KiB reads, nothing
// written): what this platform's HTTPS stack delivers to any 32-bit program.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "KelvoLIB.h"

namespace {

double Seconds(const FILETIME& t) {
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  return static_cast<double>(v.QuadPart) / 1e7;
}

double ThreadCpuSeconds() {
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

// The bare WinINet loop: bytes received, or -1.
long long BareWinInetRead(const wchar_t* url) {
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
  HINTERNET request = connection ? HttpOpenRequestW(connection, L"GET", path, L"HTTP/1.0", nullptr, nullptr,
                                                    INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE, 0)
                                 : nullptr;
  if (request && HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
    std::vector<char> buffer(65536);
    DWORD got = 0;
    total = 0;
    while (InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got) && got) total += got;
  }
  if (request) InternetCloseHandle(request);
  if (connection) InternetCloseHandle(connection);
  if (session) InternetCloseHandle(session);
  return total;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fwprintf(stderr, L"usage: download_bench URL FILE [RUNS]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, _wtoi(argv[3])) : 3;
  double best_mib_s = 0, best_cpu_share = 0;
  for (int run = 1; run <= runs; ++run) {
    DeleteFileW(argv[2]);  // an existing file would be continued
    const double cpu0 = ThreadCpuSeconds();
    const double t0 = Now();
    const LONG code = DownloadFile(argv[1], argv[2], 1);
    const double wall = Now() - t0;
    const double cpu = ThreadCpuSeconds() - cpu0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    const long long bytes = FileLength(argv[2]);
    if (code != KELVO_DL_COMPLETED || bytes <= 0) {
      std::wprintf(L"run %d: DownloadFile returned 0x%08lX\n", run, static_cast<unsigned long>(code));
      return 1;
    }
    const double mib_s = static_cast<double>(bytes) / (1024.0 * 1024.0) / wall;
    const double share = wall > 0 ? cpu / wall * 100.0 : 0;
    std::wprintf(L"run %d: %lld bytes in %.3f s = %.1f MiB/s; calling thread CPU %.3f s = %.2f%% of wall time\n", run,
                 bytes, wall, mib_s, cpu, share);
    if (mib_s > best_mib_s) {
      best_mib_s = mib_s;
      best_cpu_share = share;
    }
  }
  DeleteFileW(argv[2]);
  double best_bare = 0;
  for (int run = 1; run <= runs; ++run) {
    const double t0 = Now();
    const long long bytes = BareWinInetRead(argv[1]);
    const double wall = Now() - t0;
    if (bytes <= 0) break;
    best_bare = std::max(best_bare, static_cast<double>(bytes) / (1024.0 * 1024.0) / wall);
  }
  std::wprintf(L"bare WinINet read loop best: %.1f MiB/s\n", best_bare);
  std::wprintf(L"DownloadFile best: %.1f MiB/s, calling thread CPU %.2f%% of wall time\n", best_mib_s, best_cpu_share);
  return 0;
}
