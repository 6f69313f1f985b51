// Memory held by the two calls that read big inputs whole: EnumerateLogList over a 100 MB
// log.xml and ParsingUpdateItem over a 50 MB catalogue. For each it prints the process's
// committed private memory before the call, its peak while the call runs (sampled by a second
// thread), what the call leaves held once the caller has given back its array, and what is
// left once the library's list of the call's records is emptied too. Goals: a peak under
// twice the file's size (the array handed to the caller, which is the caller's, not counted),
// and nothing but the list of records left behind a call.
//
// It works beside itself: log.xml in its own folder (one that is there already is set aside
// and put back), KelvoLIB.ini written when there is none, the catalogue in the temporary
// folder; it removes what it wrote. Its rows for the table of scripts/bench.sh close the output.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "bench_row.h"
#include "frame/library_state.h"
#include "frame/module_paths.h"
#include "frame/text.h"
#include "generated_catalogue.h"
#include "records/container.h"
#include "records/history_format.h"

namespace {

constexpr double kMB = 1024.0 * 1024.0;
// Goals: a peak under twice the file, and back to the baseline after the call.
constexpr double kPeakGoalRatio = 2.0;
constexpr double kLeftGoalRatio = 0.01;
constexpr size_t kHistoryBytes = 100 * 1024 * 1024;
constexpr size_t kCatalogueBytes = 50 * 1024 * 1024;
const char kPassword[] = "bench-memory-password";
const char kContainer[] = "KelvoBenchMemory";

// Committed private memory of the process: what the system must keep for it.
size_t CommittedBytes() {
  size_t total = 0;
  MEMORY_BASIC_INFORMATION info;
  for (const char* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
    const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return total;
}

// Bytes in use in the blocks of every heap of the process: what its code holds, whatever the
// heaps keep committed for later use.
size_t HeapBytesInUse() {
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(64, heaps);
  size_t total = 0;
  for (DWORD i = 0; i < count && i < 64; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    HeapUnlock(heaps[i]);
  }
  return total;
}

// Samples the committed memory every millisecond while it lives and keeps the highest value.
class PeakSampler {
 public:
  PeakSampler() : peak_(CommittedBytes()), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  }
  ~PeakSampler() { Stop(); }
  size_t Stop() {
    if (thread_) {
      SetEvent(stop_);
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
      CloseHandle(stop_);
      thread_ = nullptr;
      peak_ = std::max(peak_, CommittedBytes());
    }
    return peak_;
  }
  unsigned samples() const { return samples_; }

 private:
  static DWORD WINAPI Run(void* self) {
    auto* sampler = static_cast<PeakSampler*>(self);
    while (WaitForSingleObject(sampler->stop_, 1) == WAIT_TIMEOUT) {
      sampler->peak_ = std::max(sampler->peak_, CommittedBytes());
      ++sampler->samples_;
    }
    return 0;
  }

  size_t peak_;
  HANDLE stop_;
  HANDLE thread_ = nullptr;
  unsigned samples_ = 0;
};

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(f.QuadPart);
}

LARGE_INTEGER Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t;
}

bool WriteWhole(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  CloseHandle(file);
  return ok;
}

// A history as the writer leaves it: records of a title and a sentence of description each.
std::string HistoryOfSize(size_t size, size_t& records) {
  std::string bytes = "\xFF\xFE" + kelvo::Utf16LeBytes(u"<logs sync=\"0\">\r\n");
  records = 0;
  while (bytes.size() < size - kelvo::kLogClosingBytes) {
    const std::u16string n = kelvo::Utf8ToUtf16(std::to_string(records));
    const std::u16string title = u"Chipset driver update " + n;
    const std::u16string description =
        u"Improves the stability and power management of the chipset; installed by Kelvo Update as item " + n;
    bytes += kelvo::Utf16LeBytes(
        kelvo::FormatLogRecordLine(1467590700 + static_cast<int32_t>(records), 1, 2 + records % 3, title, description));
    ++records;
  }
  bytes += kelvo::Utf16LeBytes(kelvo::kLogClosingLine);
  return bytes;
}

// A catalogue of the benchmarks' generated entries, as UTF-16 with a byte-order mark.
std::string CatalogueOfSize(size_t size, size_t& entries) {
  std::string xml = "<product name=\"Model X\" opt=\"0\">\r\n";
  entries = 0;
  while (xml.size() * 2 < size - 64) xml += GeneratedCatalogueEntry(static_cast<int>(entries++));
  xml += "</product>\r\n";
  return "\xFF\xFE" + kelvo::Utf16LeBytes(kelvo::Utf8ToUtf16(xml));
}

struct Figures {
  double fileMB = 0;
  size_t records = 0;
  double seconds = 0;
  double baselineMB = 0;  // committed before the call
  double peakMB = 0;      // committed above the baseline while the call runs
  unsigned samples = 0;
  double handedOutMB = 0;  // the caller's array, made by a second call
  double listMB = 0;       // heap in use above the baseline after the call: the list of records
  double leftMB = 0;       // heap in use above the baseline once that list is emptied too
  double retainedMB = 0;   // committed above the baseline then: freed memory the heap keeps for reuse
};

double MB(size_t bytes) { return static_cast<double>(bytes) / kMB; }
double Above(size_t value, size_t baseline) { return value > baseline ? MB(value - baseline) : 0.0; }

// Runs `call` once while the peak is sampled, then measures what it leaves: the library's list
// of records, and, once `emptyList` has emptied it, whatever else stays.
template <class Call, class EmptyList>
void Measure(Figures& f, Call&& call, EmptyList&& emptyList) {
  const size_t inUse = HeapBytesInUse();
  const size_t baseline = CommittedBytes();
  PeakSampler sampler;
  const LARGE_INTEGER start = Now();
  call();
  const LARGE_INTEGER end = Now();
  const size_t peak = sampler.Stop();
  f.seconds = Seconds(start, end);
  f.baselineMB = MB(baseline);
  f.peakMB = Above(peak, baseline);
  f.samples = sampler.samples();
  f.listMB = Above(HeapBytesInUse(), inUse);
  emptyList();
  f.leftMB = Above(HeapBytesInUse(), inUse);
  f.retainedMB = Above(CommittedBytes(), baseline);
}

bool MeasureHistory(Figures& f) {
  const std::wstring log = kelvo::HostProgramFolder() + L"\\log.xml";
  const std::wstring saved = log + L".memory-bench";
  const bool hadLog = MoveFileExW(log.c_str(), saved.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  size_t records = 0;
  bool ok = WriteWhole(log, HistoryOfSize(kHistoryBytes, records));
  f.fileMB = MB(kHistoryBytes);
  if (ok) {
    // Without a count address the listing does all its work but hands nothing out, so the
    // peak is the library's alone.
    CLogItem* block = nullptr;
    Measure(
        f, [&] { EnumerateLogList(&block, nullptr); }, [] { kelvo::Library().m_aLogItem.Clear(); });
    int count = 0;
    EnumerateLogList(&block, &count);
    f.records = static_cast<size_t>(count);
    f.handedOutMB = MB(f.records * sizeof(CLogItem));
    ok = f.records == records;
    if (block) HeapFree(GetProcessHeap(), 0, block);
    kelvo::Library().m_aLogItem.Clear();
  }
  DeleteFileW(log.c_str());
  if (hadLog) MoveFileExW(saved.c_str(), log.c_str(), MOVEFILE_REPLACE_EXISTING);
  return ok;
}

bool MeasureCatalogue(Figures& f) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring plain = std::wstring(temp) + L"kelvo-memory-bench.xml";
  const std::wstring ide = std::wstring(temp) + L"kelvo-memory-bench.ide";
  size_t entries = 0;
  bool ok = WriteWhole(plain, CatalogueOfSize(kCatalogueBytes, entries)) &&
            kelvo::EncryptFileW(kContainer, kPassword, plain.c_str(), ide.c_str()) == 1;
  DeleteFileW(plain.c_str());
  f.fileMB = MB(kCatalogueBytes);
  if (ok) {
    Measure(
        f, [&] { ParsingUpdateItem(ide.c_str(), L"Model X", nullptr, nullptr); },
        [&] {
          f.records = kelvo::Library().m_aUpdateItem.size();
          kelvo::Library().m_aUpdateItem.Clear();
        });
    ok = f.records == entries;
  }
  DeleteFileW(ide.c_str());
  return ok;
}

void PrintFigures(const char* what, const Figures& f) {
  std::printf("%s\n", what);
  std::printf("  file:                                   %8.1f MB, %u records, %.2f s a call\n", f.fileMB,
              static_cast<unsigned>(f.records), f.seconds);
  std::printf("  committed before the call:              %8.1f MB\n", f.baselineMB);
  std::printf("  peak above it while the call runs:      %8.1f MB (%u samples)\n", f.peakMB, f.samples);
  if (f.handedOutMB > 0)
    std::printf("  the array a second call hands out:      %8.1f MB (the caller's; not in the peak)\n", f.handedOutMB);
  std::printf("  in use after the call:                  %8.1f MB (the library's list of the records)\n", f.listMB);
  std::printf("  in use once that list is emptied:       %8.1f MB\n", f.leftMB);
  std::printf("  committed then, kept by the heap:       %8.1f MB (freed, held for reuse)\n", f.retainedMB);
}

}  // namespace

int main() {
  const std::wstring ini = kelvo::LibraryFolder() + L"\\KelvoLIB.ini";
  const std::wstring iniSaved = ini + L".memory-bench";
  const bool hadIni = MoveFileExW(ini.c_str(), iniSaved.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  WritePrivateProfileStringW(L"Deployment", L"FilePassword", L"bench-memory-password", ini.c_str());
  WritePrivateProfileStringW(L"Deployment", L"KeyContainer", L"KelvoBenchMemory", ini.c_str());
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, ini.c_str());

  Figures history, catalogue;
  const bool historyOk = MeasureHistory(history);
  const bool catalogueOk = MeasureCatalogue(catalogue);

  DeleteFileW(ini.c_str());
  if (hadIni) MoveFileExW(iniSaved.c_str(), ini.c_str(), MOVEFILE_REPLACE_EXISTING);

  if (!historyOk) std::printf("EnumerateLogList did not hand out every record of the history\n");
  if (!catalogueOk) std::printf("ParsingUpdateItem did not keep every entry of the catalogue\n");
  if (!historyOk || !catalogueOk) return 1;
  PrintFigures("EnumerateLogList, log.xml of 100 MB", history);
  PrintFigures("ParsingUpdateItem, catalogue of 50 MB", catalogue);
  using kelvo_bench::Row;
  Row("EnumerateLogList, 100 MB history: peak memory above the baseline while listing, vs the file", history.peakMB,
      history.fileMB, "MB", kelvo_bench::RatioAtMost(kPeakGoalRatio));
  Row("EnumerateLogList, 100 MB history: memory in use after the call, list emptied, vs the file", history.leftMB,
      history.fileMB, "MB", kelvo_bench::RatioAtMost(kLeftGoalRatio));
  Row("ParsingUpdateItem, 50 MB catalogue: peak memory above the baseline while parsing, vs the file", catalogue.peakMB,
      catalogue.fileMB, "MB", kelvo_bench::RatioAtMost(kPeakGoalRatio));
  Row("ParsingUpdateItem, 50 MB catalogue: memory in use after the call, list emptied, vs the file", catalogue.leftMB,
      catalogue.fileMB, "MB", kelvo_bench::RatioAtMost(kLeftGoalRatio));
  return 0;
}
