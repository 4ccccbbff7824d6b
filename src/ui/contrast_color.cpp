/*
 * Returns one of two greys by channel sum when greyOnly, else the channel-wise inverse of the
 * colour.
 */
#include "ui/contrast_color.h"

#include <cstdlib>

using platform::ColorRef;

ColorRef ContrastColor(ColorRef color, bool greyOnly) {
  const int r = platform::RedOf(color);
  const int g = platform::GreenOf(color);
  const int b = platform::BlueOf(color);
  if (greyOnly) return r + g + b < 385 ? platform::MakeColorRef(230, 230, 230) : platform::MakeColorRef(20, 20, 20);
  const int ir = 255 - r, ig = 255 - g, ib = 255 - b;
  // E.g. RGB(128, 128, 128) inverts to (127, 127, 127); every channel is within 20, so the result
  // is white.
  if (std::abs(ir - r) < 20 && std::abs(ig - g) < 20 && std::abs(ib - b) < 20) return 0xFFFFFF;
  return platform::MakeColorRef(static_cast<uint8_t>(ir), static_cast<uint8_t>(ig), static_cast<uint8_t>(ib));
}
