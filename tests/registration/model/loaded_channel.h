// A registration channel as loading leaves it: its volume block in memory (the test fills the samples) and
// its description, centred in the slice, with cubic voxels.
#pragma once

#include <cstdint>
#include <memory>

#include "registration/model/reg3d_session.h"

inline std::unique_ptr<reg3d::RegChannel> LoadedChannel(int32_t w, int32_t h, int32_t d, int32_t kind, float pixel) {
  auto ch = std::make_unique<reg3d::RegChannel>();
  ImgDscp& v = ch->image.dscp;
  v.width = w, v.height = h, v.NrSlice = d, v.elementKind = kind, v.rowBytes = w * kind;
  v.centreX = float(w) / 2, v.centreY = float(h) / 2;
  v.pixelSizeX = v.pixelSizeY = v.pixelSizeZ = pixel;
  ch->memory = platform::OwnedBlock(size_t(v.rowBytes) * size_t(h) * size_t(d));
  ch->image.pMemory = ch->memory.Data();
  return ch;
}
