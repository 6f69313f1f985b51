// Reading in runs must hand the cipher the very blocks of a block-by-block reader, and hand
// back exactly the bytes ciphered before any failure.
#include <doctest/doctest.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "records/block_runs.h"

using namespace kelvo;

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File SourceOf(const std::vector<unsigned char>& bytes) {
  File file(std::tmpfile());
  REQUIRE(file);
  REQUIRE(std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size());
  std::rewind(file.get());
  return file;
}

// A stand-in cipher whose output depends on where each byte falls in the whole stream, so a
// block handed over twice, skipped or out of order changes the bytes. It logs every call and
// fails the call numbered `fail_at`.
struct LoggingCipher {
  std::vector<std::pair<size_t, bool>> calls;
  size_t position = 0;
  size_t fail_at = static_cast<size_t>(-1);
  bool operator()(unsigned char* block, size_t count, bool final_block) {
    calls.emplace_back(count, final_block);
    if (calls.size() - 1 == fail_at) return false;
    for (size_t i = 0; i < count; ++i) block[i] ^= static_cast<unsigned char>(position++ * 7 + 1);
    return true;
  }
};

std::vector<unsigned char> Pattern(size_t size) {
  std::vector<unsigned char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + (i >> 10));
  return bytes;
}

std::vector<unsigned char> Expected(std::vector<unsigned char> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= static_cast<unsigned char>(i * 7 + 1);
  return bytes;
}

// Streams `in` to the end or the first failure, keeping what each run makes ready.
RunEnd StreamAll(std::FILE* in, LoggingCipher& cipher, std::vector<unsigned char>& out) {
  std::vector<unsigned char> run(kRunBytes);
  for (;;) {
    size_t ready = 0;
    const RunEnd end = ReadRun(in, run.data(), cipher, &ready);
    REQUIRE(ready <= kRunBytes);
    out.insert(out.end(), run.data(), run.data() + ready);
    if (end != RunEnd::kMore) return end;
  }
}

}  // namespace

TEST_CASE("runs hand the cipher the blocks of a block-by-block reader, in order") {
  for (size_t size : {size_t{0}, size_t{1}, size_t{999}, size_t{1000}, size_t{2000}, kRunBytes - 1, kRunBytes,
                      kRunBytes + 1, kRunBytes + kCipherBlock, 2 * kRunBytes + 500}) {
    INFO("size " << size);
    const std::vector<unsigned char> plain = Pattern(size);
    File in = SourceOf(plain);
    LoggingCipher cipher;
    std::vector<unsigned char> out;
    CHECK(StreamAll(in.get(), cipher, out) == RunEnd::kLast);
    CHECK(out == Expected(plain));

    // Whole blocks, never final; then the block that met the end, final, empty when the size
    // is a multiple of the block.
    std::vector<std::pair<size_t, bool>> blocks(size / kCipherBlock, {kCipherBlock, false});
    blocks.emplace_back(size % kCipherBlock, true);
    CHECK(cipher.calls == blocks);
  }
}

TEST_CASE("a failed cipher call ends the stream with the blocks before it") {
  const size_t size = 2 * kRunBytes + 500;
  for (size_t fail_at : {size_t{0}, size_t{5}, kBlocksPerRun - 1, kBlocksPerRun + 3, 2 * kBlocksPerRun}) {
    INFO("failing call " << fail_at);
    const std::vector<unsigned char> plain = Pattern(size);
    File in = SourceOf(plain);
    LoggingCipher cipher;
    cipher.fail_at = fail_at;
    std::vector<unsigned char> out;
    CHECK(StreamAll(in.get(), cipher, out) == RunEnd::kFailed);
    CHECK(cipher.calls.size() == fail_at + 1);
    const std::vector<unsigned char> head(plain.begin(), plain.begin() + static_cast<long>(fail_at * kCipherBlock));
    CHECK(out == Expected(head));
  }
}

TEST_CASE("a read error ends the stream with nothing handed to the cipher") {
  File in(std::tmpfile());
  REQUIRE(in);
  REQUIRE(std::freopen(nullptr, "wb", in.get()));  // a stream that cannot be read
  LoggingCipher cipher;
  std::vector<unsigned char> out;
  CHECK(StreamAll(in.get(), cipher, out) == RunEnd::kFailed);
  CHECK(cipher.calls.empty());
  CHECK(out.empty());
}
