#include "physical_memory_image.h"

#include <windows.h>

#include <fstream>

#include "test_support.h"

namespace kelvo_test {
namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

PhysicalMemoryImage::PhysicalMemoryImage(const std::wstring& folder)
    : image_(folder + L"\\memory.img"), log_(folder + L"\\vkio.log") {
  Write();
  ClearCalls();
  SetEnvironmentVariableW(L"KELVO_VKIO_IMAGE", image_.c_str());
  SetEnvironmentVariableW(L"KELVO_VKIO_LOG", log_.c_str());
}

PhysicalMemoryImage::~PhysicalMemoryImage() {
  SetEnvironmentVariableW(L"KELVO_VKIO_IMAGE", nullptr);
  SetEnvironmentVariableW(L"KELVO_VKIO_LOG", nullptr);
  DeleteFileW(image_.c_str());
  DeleteFileW(log_.c_str());
}

void PhysicalMemoryImage::Add(uint32_t address, const std::vector<uint8_t>& bytes) {
  segments_.emplace_back(address, bytes);
  Write();
}

// Address and length go out as 32-bit numbers, lowest byte first, then the bytes, with no header:
// three bytes at 0xF0000 make 4 + 4 + 3 = 11 bytes.
void PhysicalMemoryImage::Write() const {
  std::vector<uint8_t> out;
  for (const auto& segment : segments_) {
    PutU32(out, segment.first);
    PutU32(out, static_cast<uint32_t>(segment.second.size()));
    out.insert(out.end(), segment.second.begin(), segment.second.end());
  }
  WriteBytes(image_, out);
}

std::vector<std::string> PhysicalMemoryImage::Calls() const {
  std::vector<std::string> calls;
  std::ifstream log(Narrow(log_));
  std::string line;
  while (std::getline(log, line)) calls.push_back(line);
  return calls;
}

void PhysicalMemoryImage::ClearCalls() const { WriteBytes(log_, {}); }

}  // namespace kelvo_test
