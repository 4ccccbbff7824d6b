// Small image files for the document's file checks, written with the project's own writers or by hand
// where the layout is the point (f4f headers, Interfile volumes).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "dataset/interfile.h"
#include "formats/raw_volume.h"
#include "formats/tiff.h"
#include "test_support.h"

// An f4f file: the 256-byte header, then `slices` slices of width x height floats (bits 32), or 2-byte
// words for another bit count. `values` fills the slices in order (repeated when short).
inline void WriteF4f(const std::string& path, int width, int height, int bits, float minimum, float maximum,
                     int slices = 1, std::vector<float> values = {0.0f}, float imageCount = -1) {
  F4fHeader header;
  header.imageCount = imageCount == -1 ? static_cast<float>(slices) : imageCount;  // -1: the real count
  header.width = static_cast<float>(width);
  header.height = static_cast<float>(height);
  header.bitsPerPixel = static_cast<float>(bits);
  header.numberFormat = bits == 32 ? 3 : 0;
  header.dataOffset = 256;
  header.pixelSizeX = header.pixelSizeY = header.sliceThickness = 0.01f;
  header.minimum = minimum;
  header.maximum = maximum;
  std::vector<uint8_t> bytes(sizeof header);
  std::memcpy(bytes.data(), &header, sizeof header);
  const size_t samples = static_cast<size_t>(width) * height * slices;
  for (size_t i = 0; i < samples; ++i) {
    const float v = values[i % values.size()];
    if (bits == 32) {
      const auto* p = reinterpret_cast<const uint8_t*>(&v);
      bytes.insert(bytes.end(), p, p + 4);
    } else {
      const auto w = static_cast<uint16_t>(v);
      bytes.push_back(static_cast<uint8_t>(w));
      bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
  }
  testing_support::WriteBytes(path, bytes.data(), bytes.size());
}

// An Interfile volume "<stem>.hdr" with its data "<stem>.raw": `slices` slices of width x height samples
// of `bytesPerPixel` bytes in `numberFormat`, slice z filled by fill(z, i) (i the sample index).
template <class Fill>
void WriteInterfileVolume(const std::string& folder, const std::string& stem, int width, int height, int slices,
                          uint8_t bytesPerPixel, uint8_t numberFormat, Fill fill) {
  InterfileInfo info;
  std::strcpy(info.originatingSystem, "TARVOLT1172");
  std::strcpy(info.versionOfKeys, "3.3");
  std::strcpy(info.conversionProgram, "Pallaskop 1.0");
  std::strcpy(info.dataFileName, (stem + ".raw").c_str());
  info.bytesPerPixel = bytesPerPixel;
  info.numberFormat = numberFormat;
  info.matrixSize[0] = width;
  info.matrixSize[1] = height;
  info.totalImages = slices;
  info.sliceThickness = 1;
  info.scalingFactor[0] = info.scalingFactor[1] = 0.01f;
  info.typeOfData = 3;
  const std::string header = folder + "/" + stem + ".hdr";
  std::vector<uint8_t> slice(static_cast<size_t>(width) * height * bytesPerPixel);
  for (int z = 0; z < slices; ++z) {
    for (int i = 0; i < width * height; ++i) {
      const auto v = fill(z, i);
      std::memcpy(&slice[static_cast<size_t>(i) * bytesPerPixel], &v, bytesPerPixel);
    }
    int32_t err = 0;
    ASSERT_EQ(WriteInterfileHeader(header.c_str(), slice.data(), &info, z > 0, &err, z), 1) << err;
  }
}

// A grey TIFF of one value with the project's writer: 1, 2 or 4 (float) bytes per pixel.
inline void WriteFlatTiff(const std::string& path, int width, int height, int bytesPerPixel, float value) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * bytesPerPixel);
  for (size_t i = 0; i < pixels.size() / bytesPerPixel; ++i) {
    if (bytesPerPixel == 4) std::memcpy(&pixels[i * 4], &value, 4);
    else if (bytesPerPixel == 2) {
      const auto w = static_cast<uint16_t>(value);
      std::memcpy(&pixels[i * 2], &w, 2);
    } else pixels[i] = static_cast<uint8_t>(value);
  }
  int32_t err = 0;
  ASSERT_EQ(WriteTiff(path.c_str(), pixels.data(), bytesPerPixel, width, height, 10.0f, 10.0f, 0, nullptr, nullptr,
                      nullptr, &err),
            1)
      << err;
}
