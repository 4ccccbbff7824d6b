/*
 * Wraps the picture, BMP, TIFF and DICOM readers for the document's image reads. Each wrapper
 * first works out the row length and row count the reader will produce and refuses with
 * kErrBadArguments, through FitsStride, before any reader writes. It then reads into the caller's
 * OutputRows. Where the reader leaves packed rows narrower than the stride, WidenRows spreads them
 * out afterwards. Failures travel in the optional `err` through SetError.
 */
#include "document/image_reading_steps.h"

#include <cstdlib>

#include "formats/bmp.h"
#include "formats/dicom_image.h"
#include "formats/io_errors.h"
#include "formats/jpeg_png.h"
#include "formats/pixel_buffers.h"
#include "formats/tiff.h"

namespace image_reading {

// Refuses a null buffer, a zero or negative row length, a buffer without rows, and rows longer
// than the stride. With a stride of 320, 100 pixels of 3 bytes (300) pass, while 400 bytes fail.
bool FitsStride(int64_t rowBytes, const OutputRows& out, int32_t* err) {
  if (out.data != nullptr && rowBytes > 0 && rowBytes <= out.stride && out.rows > 0) return true;
  SetError(err, kErrBadArguments);
  return false;
}

// Equal lengths are already in place. With rowBytes 300 and stride 320, row k moves from offset
// 300k to 320k.
void WidenRows(const OutputRows& out, int64_t rowBytes) {
  if (rowBytes < out.stride) RepackRows(out.data, size_t(out.rows), size_t(out.stride), size_t(rowBytes), true);
}

int ReadPicture(const char* fileName, const OutputRows& out, const IPoint* origin, const ISize* size,
                int32_t greyMode, int32_t flipFlags, int32_t* err) {
  BitmapInfoHeader header;
  MakerBlock maker;
  int32_t calibrated = 0;
  if (!ReadGdiplusImageHeader(fileName, &header, &maker, &calibrated, err)) return 0;
  // A calibrated picture asked for in colour (mode 0) is read in grey mode 1 instead.
  if (calibrated && greyMode == 0) greyMode = 1;
  // A region needs both origin and size; otherwise the whole picture is read. The height is taken
  // absolute because a negative biHeight only marks top-down rows.
  const bool region = origin && size;
  const int64_t width = region ? size->cx : header.biWidth;
  const int64_t rows = region ? size->cy : std::abs(header.biHeight);
  const int64_t rowBytes = width * GdiplusOutputPixelBytes(header.biBitCount, calibrated != 0, int16_t(greyMode));
  if (!FitsStride(rowBytes, out, err) || rows > out.rows) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  if (!ReadGdiplusImage(fileName, out.data, out.Bytes(), region ? origin : nullptr, region ? size : nullptr, err,
                        int16_t(greyMode), flipFlags))
    return 0;
  // Widens only the rows actually read, not the buffer's full row count.
  WidenRows({out.data, out.stride, rows}, rowBytes);
  return 1;
}

int ReadBitmap(const char* fileName, const OutputRows& out, ColourTable* palette, const IPoint* origin,
               const ISize* size, bool alignRows, int32_t flipFlags, int32_t greyMode, int32_t* err) {
  BitmapInfoHeader header;
  if (!ReadBmpHeader(fileName, &header, nullptr, nullptr, err)) return 0;
  // Unlike the other readers, a size alone selects the region here; the row length comes from
  // BmpOutputStride, which includes the 4-byte padding when `alignRows`.
  const int32_t width = size ? size->cx : header.biWidth;
  const int64_t rows = size ? size->cy : std::abs(header.biHeight);
  if (!FitsStride(BmpOutputStride(header.biBitCount, width, alignRows, int16_t(greyMode)), out, err) ||
      rows > out.rows) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  return ReadBmp(fileName, out.data, out.Bytes(), palette, origin, size, alignRows, err, flipFlags,
                 int16_t(greyMode));
}

int ReadTiffRows(const char* fileName, const OutputRows& out, int32_t bytesPerPixel, int32_t width,
                 int32_t height, ColourTable* palette, const IPoint* origin, const ISize* size, bool applyShift,
                 int32_t flipFlags, int32_t greyMode, int32_t* err) {
  const bool region = origin && size;
  const int64_t rowBytes = int64_t{bytesPerPixel} * (region ? size->cx : width);
  const int64_t rows = region ? size->cy : height;
  if (!FitsStride(rowBytes, out, err) || rows > out.rows) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  // The offset tags are read into this record only when the shift applies. The TIFF reader is
  // given the stride itself, so no widening follows.
  TiffPrivateTags shift;
  return ReadTiffIntoRows(fileName, out.data, out.stride, bytesPerPixel, width, height, palette, origin, size,
                          applyShift ? &shift : nullptr, err, flipFlags, int16_t(greyMode));
}

int ReadDicomRows(const char* fileName, const OutputRows& out, const BitmapInfoHeader& header, int32_t frame,
                  ColourTable* palette, const IPoint* origin, int32_t greyMode, int32_t* err) {
  // For width 101 at 8 bits, packed is 101 and the padded row is 104. A stride of 104 lets the
  // reader pad the rows itself, whereas a stride of 120 gives packed rows that are widened
  // afterwards.
  const int32_t aligned = out.stride == PaddedRowBytes(header.biWidth, header.biBitCount) ? 1 : 0;
  const int64_t packed = int64_t{header.biWidth} * header.biBitCount / 8;
  if (!FitsStride(packed, out, err) || header.biHeight > out.rows) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  int32_t code = 0;
  if (ReadDicomImage(fileName, out.data, out.Bytes(), &header, frame, palette, aligned, greyMode, &code, nullptr,
                     nullptr, origin)) {
    if (!aligned) WidenRows({out.data, out.stride, header.biHeight}, packed);
    return 1;
  }
  // The DICOM reader reports every failure with its code; a failure without one is a corrupt file.
  SetError(err, code != 0 ? code : kErrInvalidFile);
  return 0;
}

}  // namespace image_reading
