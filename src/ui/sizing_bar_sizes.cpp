/*
 * Persists a sizing bar's three remembered sizes in a section for each profile and control id, and
 * converts between the floating window's outer and client sizes. Each size is stored as two
 * integers named by a stem joined with CX or CY.
 */
#include "ui/sizing_bar_sizes.h"

#include <algorithm>

#include "dataset/settings.h"
#include "platform/numbers.h"
#include "platform/version_constants.h"

namespace {

// The floating frame in pixels, taken off the width and the height alike.
constexpr int32_t kFloatFrame = 4;

struct SizeValue {
  const char* name;
  // A pointer to member lets one loop read or write cx and cy of any ISize.
  int32_t ISize::*extent;
};
constexpr SizeValue kCx{"CX", &ISize::cx};
constexpr SizeValue kCy{"CY", &ISize::cy};

}  // namespace

std::string SizingBarSizes::SectionName(const char* profile, int32_t controlId) {
  // A null profile gives a section that starts with "-SCBar-".
  return platform::FormatC("%s-SCBar-%d", profile ? profile : "", controlId);
}

void SizingBarSizes::LoadSizes(const char* profile, int32_t controlId) {
  const std::string section = SectionName(profile, controlId);
  const auto load = [&](const char* stem, ISize& size, const ISize& minimum) {
    for (const SizeValue& v : {kCx, kCy}) {
      const std::string name = std::string(stem) + v.name;
      // The minimum applies after reading, so a current size below it also rises: cx 20 with a
      // minimum of 33 loads as 33.
      const int32_t value = ReadRegInt(platform::kProductName, section.c_str(), name.c_str(), size.*v.extent);
      size.*v.extent = std::max(value, minimum.*v.extent);
    }
  };
  load("sizeHorz", sizeHorz, sizeMinHorz);
  load("sizeVert", sizeVert, sizeMinVert);
  load("sizeFloat", sizeFloat, sizeMinFloat);
}

void SizingBarSizes::SaveSizes(const char* profile, int32_t controlId) const {
  const std::string section = SectionName(profile, controlId);
  const auto save = [&](const char* stem, const ISize& size) {
    for (const SizeValue& v : {kCx, kCy}) {
      const std::string name = std::string(stem) + v.name;
      WriteRegInt(platform::kProductName, section.c_str(), name.c_str(), size.*v.extent);
    }
  };
  save("sizeHorz", sizeHorz);
  save("sizeVert", sizeVert);
  save("sizeFloat", sizeFloat);
}

ISize SizingBarSizes::MinFloatClient() const {
  return {sizeMinFloat.cx - kFloatFrame, sizeMinFloat.cy - kFloatFrame};
}

ISize SizingBarSizes::FloatClient() const { return {sizeFloat.cx - kFloatFrame, sizeFloat.cy - kFloatFrame}; }

void SizingBarSizes::FloatClientResized(ISize client) {
  const ISize outer{client.cx + kFloatFrame, client.cy + kFloatFrame};
  // If either direction is below the minimum, the whole size stays as it was: a 30 x 100 client
  // gives 34 x 104 outer, which is under cx 37, so nothing changes.
  if (outer.cx >= sizeMinFloat.cx && outer.cy >= sizeMinFloat.cy) sizeFloat = outer;
}
