// The description of a raw volume that an Interfile header ("Data header" section of a .hdr text file)
// gives: the data file beside the header, its number format and geometry, and the value scaling. A plain
// record owned by its caller and cleared before it is filled; the raw-slice reader takes its geometry
// from it as from an f4f header.
#pragma once

#include <cstdint>

struct InterfileInfo {
  char originatingSystem[16] = {};  // "!originating system"
  char versionOfKeys[8] = {};       // "!version of keys"
  char conversionProgram[24] = {};  // "conversion program"
  char dataFileName[80] = {};       // "!name of data file", without folder: it lies beside the header
  uint8_t multipleFiles = 0;        // "Multiple data file": 1 for "yes" (one image per data file)
  uint8_t typeOfData = 0;           // 0..5 Static, Dynamic, Gated, Tomographic, Curve, ROI; 100 Other
  uint8_t signedFlag = 0;           // not used by the header functions
  uint8_t processStatus = 0;        // 0 Reconstructed, 1 Acquired, 2 Sinogram, 100 Other
  uint8_t numberFormat = 0;         // 0 unsigned integer, 1 signed integer, 2 long float, 3 short float
  uint8_t bytesPerPixel = 0;        // 1, 2 or 4
  uint8_t padding[2] = {};
  float scalingFactor[2] = {};      // mm per pixel along width [0] and height [1]
  float sliceThicknessMm = 0;       // set by the raw export, not written by the header functions
  float dataScalingFactor = 0;      // value scaling of the stored numbers
  float dataOffsetFactor = 0;
  int32_t dataOffset = 0;           // bytes before slice 0 in the data file
  int32_t totalImages = 0;          // "!total number of images"
  int32_t matrixSize[2] = {};       // width [0] and height [1] in pixels
  int32_t sliceThickness = 0;       // in pixels
  int32_t startingSequence = 0;     // for volumes spread over several data files
  int32_t sequenceStep = 0;
};
static_assert(sizeof(InterfileInfo) == 184);
