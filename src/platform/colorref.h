// Colours as the system stores and exchanges them: 32-bit values laid out 0x00BBGGRR.
#pragma once

#include <cstdint>

namespace platform {

using ColorRef = uint32_t;

constexpr ColorRef MakeColorRef(uint8_t r, uint8_t g, uint8_t b) noexcept {
  return ColorRef{r} | (ColorRef{g} << 8) | (ColorRef{b} << 16);
}
constexpr uint8_t RedOf(ColorRef c) noexcept { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GreenOf(ColorRef c) noexcept { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t BlueOf(ColorRef c) noexcept { return static_cast<uint8_t>((c >> 16) & 0xFF); }

}  // namespace platform
