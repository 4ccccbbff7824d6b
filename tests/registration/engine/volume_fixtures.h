// Small volumes for the 3D engine's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/volume_buffer.h"

// A volume of `Sample`s (8 or 16 bit, one channel) whose voxel (x, y, z) is f(x, y, z).
template <class Sample, class F>
std::unique_ptr<VolumeBuffer> MakeVolume(int32_t w, int32_t h, int32_t d, F f, uint8_t channels = 1) {
  auto v = std::make_unique<VolumeBuffer>();
  v->AllocateVolume<Sample>(d, w, h, 4, 0, 0, 0, w, h, d, channels);
  for (int32_t z = 0; z < d; ++z)
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w * channels; ++x) v->Row<Sample>(y, z)[x] = static_cast<Sample>(f(x, y, z));
  return v;
}

// A volume filled from packed z-y-x samples (numpy's C order).
template <class Sample>
std::unique_ptr<VolumeBuffer> VolumeFromBytes(int32_t w, int32_t h, int32_t d, const std::vector<uint8_t>& bytes) {
  const auto* s = reinterpret_cast<const Sample*>(bytes.data());
  return MakeVolume<Sample>(w, h, d, [&](int32_t x, int32_t y, int32_t z) {
    return s[(size_t(z) * h + y) * w + x];
  });
}
