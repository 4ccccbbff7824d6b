// BMP: the header with its maker block and colours, then the pixels whole and as a mirrored window,
// as grey and as colour, into buffers sized from the header.
#include "formats/bmp.h"
#include "formats/pixel_buffers.h"
#include "fuzz_support.h"

namespace {

// Without `size` the whole image is read; the buffer is sized for the output stride of `greyMode`
// times the row count, and the read is skipped when that buffer comes out empty.
void ReadWindow(const std::string& path, const BitmapInfoHeader& h, const IPoint* origin, const ISize* size,
                int16_t greyMode, int32_t flags) {
  const int32_t width = size ? size->cx : h.biWidth;
  // A negative height marks rows stored top-down; the caller has already excluded INT32_MIN, whose
  // negation would overflow.
  const int32_t rows = size ? size->cy : (h.biHeight < 0 ? -h.biHeight : h.biHeight);
  const int64_t stride = BmpOutputStride(h.biBitCount, width, true, greyMode);
  const fuzz::Buffer pixels({stride, rows});
  if (pixels.empty()) return;
  ColourTable colours;
  int32_t err = 0;
  ReadBmp(path.c_str(), pixels.data(), pixels.size(), &colours, origin, size, true, &err, flags, greyMode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  // One of six grey modes, 0 to 5, taken from the first byte.
  const auto greyMode = static_cast<int16_t>(fuzz::TakeChoice(input, 6));
  const std::string path = fuzz::WriteInput("image.bmp", input);
  BitmapInfoHeader header;
  MakerBlock maker;
  ColourTable colours;
  int32_t err = 0;
  // Its result is not used: it only exercises the parser of the info block.
  ReadBmpInfoBlock(path.c_str());
  if (!ReadBmpHeader(path.c_str(), &header, &maker, &colours, &err)) return 0;
  // A width below 1 or a zero height gives nothing to read, and INT32_MIN cannot be negated.
  if (header.biWidth < 1 || header.biHeight == 0 || header.biHeight == INT32_MIN) return 0;
  ReadWindow(path, header, nullptr, nullptr, greyMode, 0);
  const int32_t rows = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  const IPoint origin{header.biWidth / 3, rows / 3};
  // For 300 x 120 the origin is (100, 40) and the window 125 x 50 (300 - 100 - 75, 120 - 40 - 30).
  const ISize window{header.biWidth - origin.x - header.biWidth / 4, rows - origin.y - rows / 4};
  if (window.cx > 0 && window.cy > 0) ReadWindow(path, header, &origin, &window, greyMode, kReadMirror | kReadFlip);
  return 0;
}
