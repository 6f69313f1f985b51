// ZIP archives made by the tests and the benchmarks: members stored, deflated (with zlib) or
// under any other method number with their bytes as given, names as raw bytes, any general
// purpose flags, and the offsets a test needs to damage what it wants.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo_test {

constexpr uint16_t kZipStored = 0;
constexpr uint16_t kZipDeflated = 8;

struct ZipMember {
  std::string name;           // the name's bytes as stored
  std::vector<uint8_t> data;  // the content (for other methods: the stored bytes themselves)
  size_t repeat = 1;          // the content is `data` this many times over
  uint16_t method = kZipDeflated;
  uint16_t flags = 0;
  uint16_t dosDate = (2021 - 1980) << 9 | 6 << 5 | 15;  // 2021-06-15
  uint16_t dosTime = 14 << 11 | 30 << 5 | 20 / 2;       // 14:30:20
};

// Where a member landed in the archive.
struct ZipPlacement {
  size_t localHeader = 0;   // offset of its local header
  size_t data = 0;          // offset of its (compressed) data
  size_t dataSize = 0;      // bytes of its (compressed) data
  size_t centralEntry = 0;  // offset of its central directory entry, known after Finish()
};

class ZipBuilder {
 public:
  // Appends a member with its local header and data; returns its index.
  size_t Add(const ZipMember& member);
  // A file member with text content.
  size_t AddText(const std::string& name, const std::string& text, uint16_t method = kZipDeflated);
  // A folder entry ("name/", stored, empty).
  size_t AddFolder(const std::string& name);
  // Writes the central directory and its end record; the archive is complete after it.
  const std::vector<uint8_t>& Finish();

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& bytes() { return bytes_; }
  const ZipPlacement& placement(size_t index) const { return placements_[index]; }
  size_t centralDirectory() const { return central_; }
  size_t endRecord() const { return end_; }
  bool WriteTo(const std::wstring& path) const;

 private:
  struct Entry {
    ZipMember header;  // without data
    uint32_t crc = 0;
    uint32_t size = 0;
  };
  std::vector<uint8_t> bytes_;
  std::vector<Entry> entries_;
  std::vector<ZipPlacement> placements_;
  size_t central_ = 0;
  size_t end_ = 0;
};

// zlib's raw deflate of `data` repeated `repeat` times, as a ZIP member holds it.
std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& data, size_t repeat = 1);

}  // namespace kelvo_test
