/*
 * Builds a ZIP archive in memory, in one byte vector that only grows. Adding a member appends its
 * local header and data at once and records its fields and offsets under one index in two parallel
 * lists. Finish() then walks those lists to append the central directory and the end record, so it
 * belongs once, after the last member, and WriteTo() comes after it. Sizes and offsets are kept in
 * the 32-bit fields of the plain format, without ZIP64 records.
 */
#include "zip_builder.h"

#include <windows.h>
#include <zlib.h>

#include <stdexcept>

namespace kelvo_test {
namespace {

// Low byte first, as ZIP stores numbers; bits above the low 16 are dropped. Through Put32,
// 0x04034b50 becomes 50 4B 03 04, the "PK" signature.
void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// Feeds the running checksum back in for each repeat, so the result is that of the whole content
// without building it. Empty data gives 0.
uint32_t Crc(const std::vector<uint8_t>& data, size_t repeat) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t i = 0; i < repeat; ++i) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  return static_cast<uint32_t>(crc);
}

}  // namespace

std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& data, size_t repeat) {
  z_stream stream = {};
  // Negative window bits make zlib leave out its own header and trailer, since a ZIP member holds
  // the bare deflate stream.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::vector<uint8_t> out;
  uint8_t buffer[1 << 16];
  int result = Z_OK;
  // One pass more than `repeat`: the extra one brings no input and only finishes the stream, so
  // repeat 3 means three feeding passes and a fourth with Z_FINISH.
  for (size_t i = 0; i <= repeat && result != Z_STREAM_END; ++i) {
    const bool last = i == repeat;
    stream.next_in = last ? nullptr : const_cast<Bytef*>(data.data());
    stream.avail_in = last ? 0 : static_cast<uInt>(data.size());
    do {
      stream.next_out = buffer;
      stream.avail_out = sizeof buffer;
      result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      if (result == Z_STREAM_ERROR) break;
      out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

size_t ZipBuilder::Add(const ZipMember& member) {
  Entry entry;
  entry.header = member;
  entry.header.data.clear();
  entry.crc = Crc(member.data, member.repeat);
  entry.size = static_cast<uint32_t>(member.data.size() * member.repeat);
  std::vector<uint8_t> stored;
  // Under any method but deflate the bytes go in untouched, so the CRC and both sizes describe
  // those given bytes, not what they would unpack to.
  if (member.method == kZipDeflated) {
    stored = RawDeflate(member.data, member.repeat);
  } else {
    stored.reserve(entry.size);
    for (size_t i = 0; i < member.repeat; ++i) stored.insert(stored.end(), member.data.begin(), member.data.end());
  }

  ZipPlacement place;
  place.localHeader = bytes_.size();
  Put32(bytes_, 0x04034b50);
  Put16(bytes_, 20);  // version needed
  // The flags are only recorded: bit 0 does not encrypt the data and bit 3 adds no data
  // descriptor.
  Put16(bytes_, member.flags);
  Put16(bytes_, member.method);
  Put16(bytes_, member.dosTime);
  Put16(bytes_, member.dosDate);
  Put32(bytes_, entry.crc);
  Put32(bytes_, static_cast<uint32_t>(stored.size()));
  Put32(bytes_, entry.size);
  Put16(bytes_, static_cast<uint32_t>(member.name.size()));
  Put16(bytes_, 0);  // extra field
  bytes_.insert(bytes_.end(), member.name.begin(), member.name.end());
  place.data = bytes_.size();
  place.dataSize = stored.size();
  bytes_.insert(bytes_.end(), stored.begin(), stored.end());
  entries_.push_back(std::move(entry));
  placements_.push_back(place);
  return entries_.size() - 1;
}

size_t ZipBuilder::AddText(const std::string& name, const std::string& text, uint16_t method) {
  ZipMember member;
  member.name = name;
  member.data.assign(text.begin(), text.end());
  member.method = method;
  return Add(member);
}

size_t ZipBuilder::AddFolder(const std::string& name) {
  ZipMember member;
  member.name = name;
  member.method = kZipStored;
  return Add(member);
}

const std::vector<uint8_t>& ZipBuilder::Finish() {
  // With one stored member "a" of 5 bytes, the directory starts at 30 + 1 + 5 = 36, the end record
  // at 36 + 46 + 1 = 83, and the archive is 105 bytes long.
  central_ = bytes_.size();
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    placements_[i].centralEntry = bytes_.size();
    Put32(bytes_, 0x02014b50);
    Put16(bytes_, 20);  // version made by: MS-DOS
    Put16(bytes_, 20);
    Put16(bytes_, e.header.flags);
    Put16(bytes_, e.header.method);
    Put16(bytes_, e.header.dosTime);
    Put16(bytes_, e.header.dosDate);
    Put32(bytes_, e.crc);
    Put32(bytes_, static_cast<uint32_t>(placements_[i].dataSize));
    Put32(bytes_, e.size);
    Put16(bytes_, static_cast<uint32_t>(e.header.name.size()));
    Put16(bytes_, 0);  // extra field
    Put16(bytes_, 0);  // comment
    Put16(bytes_, 0);  // disk
    Put16(bytes_, 0);  // internal attributes
    Put32(bytes_, 0);  // external attributes
    Put32(bytes_, static_cast<uint32_t>(placements_[i].localHeader));
    bytes_.insert(bytes_.end(), e.header.name.begin(), e.header.name.end());
  }
  end_ = bytes_.size();
  Put32(bytes_, 0x06054b50);
  Put16(bytes_, 0);
  Put16(bytes_, 0);
  Put16(bytes_, static_cast<uint32_t>(entries_.size()));
  Put16(bytes_, static_cast<uint32_t>(entries_.size()));
  Put32(bytes_, static_cast<uint32_t>(end_ - central_));
  Put32(bytes_, static_cast<uint32_t>(central_));
  Put16(bytes_, 0);  // comment
  return bytes_;
}

bool ZipBuilder::WriteTo(const std::wstring& path) const {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < bytes_.size();) {
    // Pieces of at most 16 MB keep the count within a DWORD; 40 MB goes out as 16, 16 and 8. A
    // short write counts as failure and leaves the partial file behind.
    const DWORD n = static_cast<DWORD>(bytes_.size() - at < (1u << 24) ? bytes_.size() - at : 1u << 24);
    DWORD written = 0;
    ok = WriteFile(file, bytes_.data() + at, n, &written, nullptr) && written == n;
    at += n;
  }
  CloseHandle(file);
  return ok;
}

}  // namespace kelvo_test
