// TIFF: the header, whether the file can hold the pixels it declares, the pixels (whole, a window,
// mirrored, with the private-tag offsets), float files and the read-only pass of the private-tag update,
// each with buffers sized from the file's header.
#include "formats/pixel_buffers.h"
#include "formats/tiff.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput("image.tif", fuzz::AsText(data, size));
  uint32_t width = 0;
  int32_t height = 0, err = 0;
  float pixelX = 0, pixelY = 0;
  BitmapInfoHeader header;
  MakerBlock maker;
  TiffPrivateTags tags;
  uint16_t tagF003 = 0;
  TiffExtraShift shift;
  float tagF016 = 0;
  bool floatRange = false;
  if (!ReadTiffHeader(path.c_str(), &width, &height, &pixelX, &pixelY, &header, &maker, &tags, &err, &tagF003,
                      &floatRange, &shift, &tagF016))
    return 0;

  TiffPixelsInFile(path.c_str(), &err);  // what the loaders ask before they make room for the image

  int32_t level = 0, shiftPresent = 0, f016Present = 0;
  TiffPrivateTags updated;
  UpdateTiffPrivateTags(path.c_str(), &updated, &err, true, 0, &level, &shiftPresent, &shift, &f016Present, &tagF016);

  const int32_t w = header.biWidth, h = header.biHeight;
  if (w < 1 || h < 1) return 0;
  const int32_t bytesPerPixel = header.biBitCount == 32 ? 4 : header.biBitCount == 16 ? 2 : 1;
  const fuzz::Buffer pixels({w, h, bytesPerPixel});
  if (pixels.empty()) return 0;
  ColourTable palette;
  if (header.biBitCount == 32) {
    float low = 0, high = 0;
    ReadFloatTiffScaled(path.c_str(), pixels.data(), 1, w, h, &low, &high, 0, nullptr, kReadMirror, &err);
  }
  ReadTiff(path.c_str(), pixels.data(), bytesPerPixel, w, h, &palette, nullptr, nullptr, &tags, &err, kReadFlip, 0,
           nullptr, 1, &shift, &tagF016);
  const IPoint origin{w / 4, h / 4};
  const ISize window{w - w / 4 - w / 3, h - h / 4 - h / 3};
  if (window.cx > 0 && window.cy > 0) {
    ReadTiff(path.c_str(), pixels.data(), bytesPerPixel, w, h, &palette, &origin, &window, nullptr, &err, kReadMirror);
    // The same window into rows wider than its pixels, by an odd number of bytes.
    const int64_t stride = int64_t{window.cx + 1} * bytesPerPixel + 1;
    const fuzz::Buffer rows({stride, window.cy});
    if (!rows.empty())
      ReadTiffIntoRows(path.c_str(), rows.data(), stride, bytesPerPixel, w, h, nullptr, &origin, &window, &tags, &err,
                       kReadFlip);
  }
  return 0;
}
