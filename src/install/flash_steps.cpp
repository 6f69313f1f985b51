/*
 * Turns a step code into the text that starts the flash tool, using one constant table that both
 * public functions search through FindStep.
 */
#include "install/flash_steps.h"

namespace kelvo {
namespace {

struct Step {
  uint8_t code;
  const char16_t* name;
  std::string_view option;
  bool takesImage;
};

// A new step needs its row here; without one, its code has no name and no parameter text.
constexpr Step kSteps[] = {
    {PE_FUNC_TYPE_GETFILEINFO, u"PE_FUNC_TYPE_GETFILEINFO", "-GetFileInfo", true},
    {PE_FUNC_TYPE_GETROMINFO, u"PE_FUNC_TYPE_GETROMINFO", "-GetROMInfo", false},
    {PE_FUNC_TYPE_GETBLOCKS, u"PE_FUNC_TYPE_GETBLOCKS", "-GetBlocks", true},
    {PE_FUNC_TYPE_FLASHBIOS, u"PE_FUNC_TYPE_FLASHBIOS", "-FlashBIOS", true},
};

const Step* FindStep(uint8_t code) noexcept {
  for (const Step& step : kSteps)
    if (step.code == code) return &step;
  return nullptr;
}

}  // namespace

const char16_t* FlashFunctionName(uint8_t code) noexcept {
  const Step* step = FindStep(code);
  return step ? step->name : nullptr;
}

bool FlashParameters(uint8_t code, std::string_view imagePath, std::string& out) {
  out.clear();
  const Step* step = FindStep(code);
  if (!step) return false;
  std::string text(step->option);
  if (step->takesImage) {
    text += ' ';
    text += imagePath;
  }
  // With "-FlashBIOS " taking 11 bytes, an image path of 244 bytes just fits and one of 245 is
  // refused.
  if (text.size() > kFlashParameterBytes) return false;
  out = std::move(text);
  return true;
}

}  // namespace kelvo
