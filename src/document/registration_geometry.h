// What the document takes over when a 3D registration shows its common matrix: the target's first
// channel as the document's dataset.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "dataset/acquisition_record.h"
#include "dataset/reconstruction_record.h"

struct Registration3DGeometry {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  float pixelSizeX = 0;  // micrometres
  float pixelSizeY = 0;
  float pixelSizeZ = 0;
  std::string file;      // the target's first file
  int8_t digits = 4;
  AcquisitionRecord acquisition{};
  ReconstructionRecord reconstruction{};
  std::array<int32_t, 3> point{0, 0, 0};
};
