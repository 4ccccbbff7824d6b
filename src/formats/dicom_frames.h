// Turns one frame of a parsed DICOM file into an image: a read-only mapping of the whole file, the
// locator of a frame's item in encapsulated pixel data, the RLE Lossless decoder, the frame readers
// (8-bit grey, 8-bit colour, 12-bit packed and 16-bit grey), the orientation rule and the palette reader.
//
// Each reader maps the file itself and reads the frame where it lies; every offset and length taken
// from the file is checked against the mapping before a byte is read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "formats/dicom_parser.h"
#include "imaging/image.h"
#include "platform/bitmap_types.h"
#include "platform/file.h"
#include "platform/memory.h"

struct Dicom_MappedFile {
  platform::File file;
  platform::MappedView view;
  const uint8_t* data = nullptr;  // the first byte of the file
  int64_t size = 0;
};

// Maps the whole file read-only; 1, or 0 with the record cleared.
int32_t OpenMappedFile(Dicom_MappedFile& record, const std::string& fileName);
void CloseMappedFile(Dicom_MappedFile& record);

// Bytes of a fragment inside a mapping (not owned) or of a decoded frame (owned).
struct Dicom_ByteSpan {
  uint8_t* data = nullptr;
  int32_t owned = 0;
  uint64_t size = 0;
};

// A zero-filled owned span of `bytes`; 0 when the memory cannot be had.
int32_t AllocateByteSpan(Dicom_ByteSpan& span, uint64_t bytes);
void ReleaseByteSpan(Dicom_ByteSpan& span);

// The data of the first fragment of frame `frameIndex` (low 16 bits) of encapsulated pixel data.
int32_t LocateEncapsulatedItem(const CDicomHelper& parser, Dicom_ByteSpan& span, const Dicom_MappedFile& mapped,
                               int32_t frameIndex);

// Decodes an RLE Lossless fragment into `output` (zero-filled first, so that bytes a short segment does
// not reach are 0). `expectedSegments` 0 accepts any count from 1 to 15.
int32_t DecodeRleFrame(Dicom_ByteSpan& output, const Dicom_ByteSpan& fragment, int32_t expectedSegments = 0);

// True when frame `frame` of `frameBytes` lies within the declared length of native pixel data (in
// 64 bits). Encapsulated data has no such length: its items are checked by the locator instead.
bool DicomFrameWithinPixelData(const CDicomHelper& parser, uint16_t frame, uint64_t frameBytes);

// The orientation rule: mirror left to right when the row direction points to -x, flip top to bottom
// when the column direction points to +y (both together: a 180-degree rotation).
struct DicomOrientation {
  bool mirror = false;
  bool flip = false;
  bool Any() const noexcept { return mirror || flip; }
};
DicomOrientation GetDicomOrientation(const CDicomHelper& parser);

template <class T, class U>
void OrientImage(CImg<T, U>& image, DicomOrientation orientation) {
  if (image.IsEmpty()) return;
  const int32_t w = image.m_width, h = image.m_height;
  if (orientation.flip)
    for (int32_t i = 0; i < h / 2; ++i) std::swap_ranges(image.m_rows[i], image.m_rows[i] + w, image.m_rows[h - 1 - i]);
  if (orientation.mirror)
    for (int32_t i = 0; i < h; ++i) std::reverse(image.m_rows[i], image.m_rows[i] + w);
}

// Frame readers. The output is empty (the reader allocates it, Columns x Rows) or attached to the
// caller's memory (the frame is copied into its rows). 1 on success, 0 on failure. `applyOrientation`
// 0 leaves the frame in file order, for callers that would apply the same rule once more.
using CImgDicom8 = CImg<uint8_t, uint16_t>;
using CImgDicom16 = CImg<uint16_t, uint32_t>;
using CImgDicomRgb = CImg<CRgb, CRgb>;
int32_t ReadDicomPixels8(const CDicomHelper& parser, CImgDicom8* out, int32_t frameIndex, int32_t applyOrientation = 1);
int32_t ReadDicomPixelsRgb(const CDicomHelper& parser, CImgDicomRgb* out, int32_t frameIndex,
                           int32_t applyOrientation = 1);
int32_t ReadDicomPixels16(const CDicomHelper& parser, CImgDicom16* out, int32_t frameIndex,
                          int32_t applyOrientation = 1);

// Fills `table` (count entries) from the palette lookup tables; channels without a descriptor or data,
// or whose data lies outside the file, leave their bytes alone.
void ReadDicomPalette(const CDicomHelper& parser, RGBQUAD* table, int32_t count);
