// The fallback reader's texts, kept as 8-bit strings the way the walk hands them over.
#pragma once

#include <string>
#include <string_view>

#include "identity/dmi_fallback.h"

struct FallbackTexts : gs::DmiFallbackSink {
  std::string bios, model, family, product;
  int family_sets = 0;  // how often the family was set
  bool HasBiosVersion() const override { return !bios.empty(); }
  bool HasModelName() const override { return !model.empty(); }
  bool HasFamilyName() const override { return !family.empty(); }
  bool HasProductName() const override { return !product.empty(); }
  void SetBiosVersion(std::string_view t) override { bios = t; }
  void SetModelName(std::string_view t) override { model = t; }
  void SetFamilyName(std::string_view t) override {
    family = t;
    ++family_sets;
  }
  void SetProductName(std::string_view t) override { product = t; }
};
