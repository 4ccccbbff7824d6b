// The codes of a log's "Result File Type": what kind of files a reconstruction (or a conversion) wrote.
// The reader names them by the reconstruction program: the cone-beam program has names of its own for
// codes 1 to 6, every other program those of codes 7 to 12.
#pragma once

#include <cstdint>

enum ResultFileType : uint8_t {
  kResultNone = 0,
  kResultRaw = 1,
  kResultTxt = 2,
  kResultTiff16 = 3,
  kResultTiffNormalized = 4,
  kResultTiffHu = 5,
  kResultConeBeamBmp = 6,  // stored with inverted grey values
  kResultBmp = 7,
  kResultTif = 8,
  kResultJpg = 9,
  kResultF4f = 10,
  kResultPng = 11,
  kResultBmp24 = 12,
};
