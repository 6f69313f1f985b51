// Parse time and held memory for a big catalogue: a generated catalogue of 2,000 entries (4
// hardware ids, 3 descriptions and every text child each) parsed to update entries, next to a
// bare pugixml parse of the same UTF-16 text; and the bytes the update list holds afterwards.
// Goals: at most twice the bare parse, at most 8 KB per entry.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "bench_row.h"
#include "catalogue/catalogue_reader.h"
#include "frame/record_list.h"
#include "frame/text.h"
#include "generated_catalogue.h"

// Every C++ allocation of the program (the library's code is linked in) is counted, so the
// bytes the update list holds can be read off directly.
namespace {
std::atomic<long long> g_liveBytes{0};
}  // namespace

// Each block carries its size in 8 bytes before the address handed out, which GCC's bounds
// checks cannot see through.
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  void* p = std::malloc(size + 8);
  if (!p) throw std::bad_alloc();
  *static_cast<size_t*>(p) = size;
  g_liveBytes += static_cast<long long>(size);
  return static_cast<char*>(p) + 8;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  if (!p) return;
  char* block = static_cast<char*>(p) - 8;
  g_liveBytes -= static_cast<long long>(*reinterpret_cast<size_t*>(block));
  std::free(block);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
// The arenas of the update entries ask for aligned blocks.
void* operator new(size_t size, std::align_val_t) { return operator new(size); }
void* operator new[](size_t size, std::align_val_t) { return operator new(size); }
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { operator delete(p); }

namespace {

constexpr int kEntries = 2000;
constexpr double kParseGoalRatio = 2.0;  // of the bare parse
constexpr double kHeldGoalBytes = 8192;  // per entry

std::u16string U(const std::string& ascii) { return kelvo::Utf8ToUtf16(ascii); }

std::u16string GeneratedCatalogue() {
  std::string xml = "<product name=\"Model X\" opt=\"0\">\r\n";
  for (int i = 0; i < kEntries; ++i) xml += GeneratedCatalogueEntry(i);
  xml += "</product>\r\n";
  return U(xml);
}

class ListSink : public kelvo::CatalogueSink {
 public:
  explicit ListSink(kelvo::RecordList<kelvo::UpdateEntry>& list) : list_(list) {}
  void DebugLine(const std::u16string&) override {}
  void Entry(kelvo::UpdateEntry&& entry, std::u16string_view, bool passes) override {
    if (passes) list_.Append(std::move(entry));
  }

 private:
  kelvo::RecordList<kelvo::UpdateEntry>& list_;
};

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(f.QuadPart);
}

template <class Fn>
double Time(Fn fn) {
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  fn();
  QueryPerformanceCounter(&b);
  return Seconds(a, b);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

class NullSink : public kelvo::CatalogueSink {
 public:
  void DebugLine(const std::u16string&) override {}
  void Entry(kelvo::UpdateEntry&&, std::u16string_view, bool) override {}
};

}  // namespace

int main() {
  const std::u16string text = GeneratedCatalogue();
  std::printf("catalogue: %d entries, %u UTF-16 units (%.1f MB)\n", kEntries, static_cast<unsigned>(text.size()),
              text.size() * 2 / 1048576.0);

  // Bare parse and parse to entries alternate, round by round, so that a busy machine slows
  // both alike; the medians are reported.
  constexpr int kRounds = 11;
  std::vector<double> bare, ours, ratio;
  size_t kept = 0;
  const kelvo::CatalogueContext context{u"Model X", u"Win7(64)", u"Kelvo Update", 0};
  for (int round = 0; round < kRounds; ++round) {
    bare.push_back(Time([&] {
      pugi::xml_document doc;
      if (!doc.load_buffer(text.data(), text.size() * sizeof(char16_t), pugi::parse_default, pugi::encoding_utf16_le))
        std::printf("bare parse failed\n");
    }));
    // The list outlives the timed part, as the library's own list does.
    auto list = std::make_unique<kelvo::RecordList<kelvo::UpdateEntry>>();
    ours.push_back(Time([&] {
      kelvo::XmlDocument doc;
      if (!doc.LoadText(text)) std::printf("parse failed\n");
      ListSink sink(*list);
      kelvo::ReadCatalogue(doc.DocumentElement(), context, sink);
    }));
    ratio.push_back(ours.back() / bare.back());
    kept = list->size();
  }

  // Where the time goes: loading the document, and walking a loaded one.
  std::vector<double> load, walk;
  {
    kelvo::XmlDocument loaded;
    loaded.LoadText(text);
    NullSink discard;
    for (int round = 0; round < kRounds; ++round) {
      load.push_back(Time([&] {
        kelvo::XmlDocument doc;
        doc.LoadText(text);
      }));
      walk.push_back(Time([&] { kelvo::ReadCatalogue(loaded.DocumentElement(), context, discard); }));
    }
  }

  // The memory the list holds once the document is gone.
  const long long before = g_liveBytes.load();
  auto* list = new kelvo::RecordList<kelvo::UpdateEntry>();
  {
    kelvo::XmlDocument doc;
    doc.LoadText(text);
    ListSink sink(*list);
    kelvo::ReadCatalogue(doc.DocumentElement(), context, sink);
  }
  const long long held = g_liveBytes.load() - before;

  std::printf("medians of %d rounds\n", kRounds);
  std::printf("bare pugixml parse:          %8.2f ms\n", Median(bare) * 1000);
  std::printf("parse to update entries:     %8.2f ms (%u entries kept)\n", Median(ours) * 1000,
              static_cast<unsigned>(kept));
  std::printf("  loading the document:      %8.2f ms\n", Median(load) * 1000);
  std::printf("  walking it to entries:     %8.2f ms\n", Median(walk) * 1000);
  const double perEntry = static_cast<double>(held) / static_cast<double>(list->size());
  std::printf("ratio:                       %8.2f (goal <= %.2f)\n", Median(ratio), kParseGoalRatio);
  std::printf("held after the parse:        %8.1f KB, %.0f bytes per entry (goal <= %.0f)\n", held / 1024.0, perEntry,
              kHeldGoalBytes);
  std::printf("full records would hold:     %8.1f MB (%u bytes each)\n", list->size() * 169132.0 / 1048576.0,
              static_cast<unsigned>(sizeof(kelvo::CUpdateItem)));
  const bool complete = kept == static_cast<size_t>(kEntries);
  kelvo_bench::Row("catalogue parse of 2,000 entries to update entries vs a bare pugixml parse, median",
                   Median(ours) * 1000, Median(bare) * 1000, "ms", kelvo_bench::RatioAtMost(kParseGoalRatio), complete);
  kelvo_bench::Row("catalogue memory held per entry after the parse", perEntry, kelvo_bench::kNoReference, "bytes",
                   kelvo_bench::AtMost(kHeldGoalBytes), complete);
  delete list;
  return 0;
}
