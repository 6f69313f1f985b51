// Physical memory for the stand-in vkio.dll: segments of bytes at physical addresses, written
// to an image file that the stand-in reads (KELVO_VKIO_IMAGE), with the stand-in's call log
// (KELVO_VKIO_LOG). Both variables are set while the object lives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo_test {

class PhysicalMemoryImage {
 public:
  explicit PhysicalMemoryImage(const std::wstring& folder);
  ~PhysicalMemoryImage();
  PhysicalMemoryImage(const PhysicalMemoryImage&) = delete;
  PhysicalMemoryImage& operator=(const PhysicalMemoryImage&) = delete;

  // Adds `bytes` at `address` and rewrites the image file.
  void Add(uint32_t address, const std::vector<uint8_t>& bytes);
  // The stand-in's calls so far, one line each, and a fresh start of the log.
  std::vector<std::string> Calls() const;
  void ClearCalls() const;

 private:
  void Write() const;
  std::wstring image_;
  std::wstring log_;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> segments_;
};

}  // namespace kelvo_test
