// ReadImageFile: one image at 1 to 4 bytes per pixel, for callers that hold the file's header.
#include <cstdlib>

#include "document/image_reading.h"
#include "document/image_reading_steps.h"
#include "formats/io_errors.h"
#include "formats/pixel_buffers.h"
#include "formats/raw_volume.h"

using namespace image_reading;

// Modes below 1 mean no conversion, 1 to 5 are kept, and anything above 5 takes the document's
// mode; for example, 7 with documentMode 2 gives 2.
int32_t ResolveGreyMode(int32_t mode, int32_t documentMode) noexcept {
  if (mode < 1) return 0;
  return mode > 5 ? documentMode : mode;
}

int ReadImageFile(const ImageReadContext& context, const char* fileName, std::string& messages,
                  int32_t bytesPerPixel, uint8_t* out, const BitmapInfoHeader& header, ColourTable* palette,
                  const IPoint* origin, const ISize* size, int32_t stride, int32_t flipFlags, int32_t greyMode,
                  int32_t frame) {
  // Cleared first, so messages stays empty on success and on a reader failure; only a bad width or
  // an unknown format put text in it.
  messages.clear();
  if (bytesPerPixel < 1 || bytesPerPixel > 4) {
    messages = "Invalid number of bytes per pixel!\n";
    return 0;
  }
  const int32_t mode = bytesPerPixel == 2 ? 0 : ResolveGreyMode(greyMode, context.rgbToGray);
  const int32_t width = size ? size->cx : header.biWidth;
  const int32_t height = size ? size->cy : std::abs(header.biHeight);
  if (stride < 1) stride = bytesPerPixel * width;
  // Rows count as aligned when the stride is the row rounded up to 4 bytes. For example, width 101
  // at 3 bytes is 303 bytes and aligns to 304, so the default stride of 303 is not aligned.
  const bool aligned = stride == (int64_t{bytesPerPixel} * width + 3) / 4 * 4;
  const OutputRows rows{out, stride, height};
  int32_t err = 0;
  switch (GetFileTypeIndex(fileName ? fileName : "")) {
    case kFileBmp:
      return ReadBitmap(fileName, rows, palette, origin, size, aligned, flipFlags, mode, &err);
    case kFileJpg:
    case kFilePng:
      return ReadPicture(fileName, rows, origin, size, mode, flipFlags, &err);
    case kFileDcm: {
      BitmapInfoHeader frameHeader = header;
      frameHeader.biWidth = width;
      frameHeader.biHeight = height;
      return ReadDicomRows(fileName, rows, frameHeader, frame, palette, origin, mode, &err);
    }
    case kFileTif:
    case kFileIif:
      // The TIFF reader gets the header's full size plus origin and size for the region, with grey
      // mode 0 and no thermal shift.
      return ReadTiffRows(fileName, rows, bytesPerPixel, header.biWidth, std::abs(header.biHeight), palette, origin,
                          size, false, flipFlags, 0, &err);
    case kFileF4f:
      // Float files are served only as raw 4-byte values. They are read packed into the caller's
      // buffer, and WidenRows is then given the packed row length of 4·width.
      if (bytesPerPixel != 4) break;
      if (!FitsStride(int64_t{4} * width, rows, &err) ||
          !ReadRawSlice(fileName, out, rows.Bytes(), 0, 1, origin, size, &err, nullptr, nullptr, flipFlags & kReadMirror,
                        flipFlags & kReadFlip))
        return 0;
      WidenRows(rows, int64_t{4} * width);
      return 1;
    default:
      break;
  }
  messages = std::string("Invalid file format: ") + (fileName ? fileName : "") + "\n";
  return 0;
}
