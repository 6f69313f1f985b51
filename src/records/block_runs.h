// Streams a file through the container's cipher in 1000-byte blocks while reading it in runs
// of many blocks. Under Wine every read or write costs a system call whose price is
// comparable to ciphering the bytes, so one read per run instead of one per block is what
// lets the file operations keep pace with the cipher. The cipher still sees exactly the
// blocks of a block-by-block reader: every block 1000 bytes, in file order, and after the
// last whole block one shorter block (possibly empty) flagged final, the block that reaches
// the end of the source.
#pragma once

#include <cstddef>
#include <cstdio>
#include <utility>

namespace kelvo {

constexpr size_t kCipherBlock = 1000;
// A megabyte per run: larger runs measured no faster, smaller ones slower.
constexpr size_t kBlocksPerRun = 1000;
constexpr size_t kRunBytes = kCipherBlock * kBlocksPerRun;

enum class RunEnd {
  kMore,    // the run was full; the source has more to read
  kLast,    // the run holds the final block: the source is done
  kFailed,  // a read error or a failed cipher call ended the stream
};

// Reads the next run with `read(run, kRunBytes, &count)`, which fills up to kRunBytes bytes
// and returns false on a read error (`count` then holds the bytes read before it), and
// ciphers it in place, block by block, with `cipher(block, count, final_block)` returning
// false on failure. A run shorter than kRunBytes without an error is the end of the source.
// `*ready` gets the bytes that are ciphered and may be written or kept: the whole run, or on
// kFailed the blocks ciphered before the failure, as a block-by-block reader would have
// written them.
template <typename Read, typename Cipher>
RunEnd ReadRunWith(Read&& read, unsigned char* run, Cipher&& cipher, size_t* ready) {
  *ready = 0;
  size_t count = 0;
  const bool failed_read = !read(run, kRunBytes, &count);
  const bool at_end = !failed_read && count < kRunBytes;
  const size_t whole = count / kCipherBlock * kCipherBlock;
  for (size_t at = 0; at < whole; at += kCipherBlock) {
    if (!cipher(run + at, kCipherBlock, false)) return RunEnd::kFailed;
    *ready = at + kCipherBlock;
  }
  if (failed_read) return RunEnd::kFailed;
  if (!at_end) return RunEnd::kMore;
  if (!cipher(run + whole, count - whole, true)) return RunEnd::kFailed;
  *ready = count;
  return RunEnd::kLast;
}

// The same from a C stream.
template <typename Cipher>
RunEnd ReadRun(std::FILE* in, unsigned char* run, Cipher&& cipher, size_t* ready) {
  const auto read = [in](unsigned char* buffer, size_t size, size_t* count) {
    *count = std::fread(buffer, 1, size, in);
    // A short run without an error means the end of the source; fread reports nothing else.
    return std::ferror(in) == 0;
  };
  return ReadRunWith(read, run, std::forward<Cipher>(cipher), ready);
}

}  // namespace kelvo
