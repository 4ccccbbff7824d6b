// The 3D image of the single-threaded loaders, the rotated cutter and the 3D registration: a volume
// description of fixed-width fields, the description of the whole dataset it was taken from, and exactly
// one output (a block in memory or a paged volume).
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

class MemManager;

// A volume description; every field is 32 bits wide, in this order.
struct ImgDscp {
  int32_t width = 0;
  int32_t height = 0;
  int32_t NrSlice = 0;
  int32_t rowBytes = 0;
  int32_t elementKind = 1;  // 1 one byte, 2 one 16-bit word, 3 three bytes (colour)
  float centreX = 0;
  float centreY = 0;
  float zStart = 0;         // millimetres
  float pixelSizeX = 0;     // millimetres; x and y must be equal
  float pixelSizeY = 0;
  float pixelSizeZ = 0;
  float rangeMax = 0;       // the conversion from cross-section values to image values
  float rangeMin = 0;
  float huSlope = 0;
  float huIntercept = 0;
  float offsetX = 0;        // pixels
  float offsetY = 0;
  float offsetZ = 0;
};
static_assert(sizeof(ImgDscp) == 18 * 4, "ImgDscp is a record of 32-bit fields");

// Bytes per pixel of an element kind; 0 for an unknown kind.
inline int32_t ElementBytes(int32_t kind) { return kind == 1 || kind == 2 || kind == 3 ? kind : 0; }

// A pixel size counts as defined when finite and at least 1e-6 (NaN fails every comparison).
inline bool PixelSizeDefined(float size) { return std::isfinite(size) && size >= 1e-6f; }

struct Image3D {
  ImgDscp* pImgDscpGlobal = nullptr;  // the whole dataset at full resolution; the caller's
  ImgDscp dscp;                       // the output: size, resolution and region wanted
  uint8_t* pMemory = nullptr;         // NrSlice x height x rowBytes, or null
  MemManager* pPages = nullptr;       // one page per slice, or null
  std::unique_ptr<float[]> pHistogram;  // 256 bins, made by the loader when asked for
  int32_t rangeLow = 0;               // 16-bit values mapped to 0 and 255 when loading 16-bit as 8-bit
  int32_t rangeHigh = 65535;
};

// A rigid transform of 3D registration (nine 32-bit floats): shifts in pixels, z-x-z Euler angles in
// degrees and three scales (1 none; kept with the transform, never applied by the cutter).
struct RegTransform {
  float shiftX = 0;
  float shiftY = 0;
  float shiftZ = 0;
  float alpha = 0;
  float beta = 0;
  float gamma = 0;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  float scaleZ = 1.0f;
};
static_assert(sizeof(RegTransform) == 36, "RegTransform is nine 32-bit floats");

// What the loaders read of the registration's pixel-scale record: resolutions in pixels per metre,
// below 1 unknown.
struct PixelScaleRecord {
  int32_t resolutionX = 0;
  int32_t resolutionY = 0;
};

// Added to the source origin (x, y) and to the first sequence index (z) of a slice range.
struct CropOffset {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
};
