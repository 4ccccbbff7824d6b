// DICOM images: the header, then the first and the last frame whole (at the delivered depth and as
// grey) and a region of the first, into buffers sized from the header.
#include "formats/dicom_image.h"
#include "fuzz_support.h"

namespace {

// `request` is a copy, so changes the reader makes to it never reach the caller's header.
void ReadFrame(const std::string& path, BitmapInfoHeader request, int32_t frame, int32_t greyMode,
               const IPoint* origin) {
  // Rows are padded to 4 bytes: a width of 5 at 16 bits gives (80 + 31) / 32 * 4 = 12 bytes.
  const int64_t row = (int64_t{request.biWidth} * request.biBitCount + 31) / 32 * 4;
  const fuzz::Buffer pixels({row, request.biHeight});
  if (pixels.empty()) return;
  ColourTable palette;
  int32_t err = 0;
  float low = 0, high = 0;
  ReadDicomImage(path.c_str(), pixels.data(), pixels.size(), &request, frame, &palette, 1, greyMode, &err, &low, &high,
                 origin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput("image.dcm", fuzz::AsText(data, size));
  BitmapInfoHeader header;
  float ratio = 0;
  int32_t bitsStored = 0, err = 0;
  // The frame count; a count below 1 means that the header could not be read.
  const int32_t frames = ReadDicomHeader(path.c_str(), &header, &ratio, &bitsStored, &err);
  if (frames < 1 || header.biWidth < 1 || header.biHeight < 1) return 0;
  BitmapInfoHeader request = header;
  // Twelve stored bits are asked for as 16-bit pixels; other depths are asked for as they are.
  request.biBitCount = header.biBitCount == 12 ? 16 : header.biBitCount;
  ReadFrame(path, request, 0, 0, nullptr);
  ReadFrame(path, request, frames - 1, 0, nullptr);
  BitmapInfoHeader grey = header;
  grey.biBitCount = 8;
  // The grey read goes into an 8-bit buffer, with grey mode 1.
  ReadFrame(path, grey, 0, 1, nullptr);
  const IPoint origin{header.biWidth / 4, header.biHeight / 3};
  BitmapInfoHeader region = request;
  region.biWidth = header.biWidth - origin.x - header.biWidth / 5;
  // For 400 x 300 the origin is (100, 100) and the region 220 x 125 (400 - 100 - 80, 300 - 100 -
  // 75).
  region.biHeight = header.biHeight - origin.y - header.biHeight / 4;
  if (region.biWidth > 0 && region.biHeight > 0) ReadFrame(path, region, 0, 0, &origin);
  return 0;
}
