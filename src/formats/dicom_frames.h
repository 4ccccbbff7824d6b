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
#include "imaging/vector_isa.h"
#include "formats/bitmap_info.h"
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

// The data of the first fragment of frame `frameIndex` of encapsulated pixel data; 0 for a negative index.
int32_t LocateEncapsulatedItem(const CDicomHelper& parser, Dicom_ByteSpan& span, const Dicom_MappedFile& mapped,
                               int32_t frameIndex);

// Decodes an RLE Lossless fragment into `output` (zero-filled first, so that bytes a short segment does
// not reach are 0). `expectedSegments` 0 accepts any count from 1 to 15.
int32_t DecodeRleFrame(Dicom_ByteSpan& output, const Dicom_ByteSpan& fragment, int32_t expectedSegments = 0);

// True when frame `frame` of `frameBytes` lies within the declared length of native pixel data (in
// 64 bits). Encapsulated data has no such length: its items are checked by the locator instead.
bool DicomFrameWithinPixelData(const CDicomHelper& parser, uint32_t frame, uint64_t frameBytes);

// Whether an item of `itemBytes` can decode to a frame of `frameBytes`: an RLE item holds a 64-byte
// header, and PackBits turns two bytes into at most 128, so a frame beyond 64 times its item cannot be
// in it. A few bytes must not make a reader size gigabytes.
bool RleFrameFitsItem(uint64_t frameBytes, uint64_t itemBytes);

// What the pixel data of a parsed file hold against what its header claims. Native data: the bytes of
// Number of Frames frames as the frame readers lay them out (12-bit samples packed) against the bytes of
// the declared length that lie inside the file. Encapsulated data: the frames against the items after the
// offset table, each frame taking one item at least; none is held when the shortest of those items
// cannot decode to a frame (RleFrameFitsItem), since the frames' size is then a claim the data do not
// bear. A file whose data hold less is one whose frames cannot all be read: nothing may be sized by its
// count or by its frames' size.
struct DicomPixelDataExtent {
  bool encapsulated = false;
  uint64_t claimed = 0;  // bytes (native) or items (encapsulated)
  uint64_t held = 0;
  bool Short() const noexcept { return held < claimed; }
};
DicomPixelDataExtent DicomPixelDataHeld(const CDicomHelper& parser);

// The orientation rule: mirror left to right when the row direction points to -x, flip top to bottom
// when the column direction points to +y (both together: a 180-degree rotation).
struct DicomOrientation {
  bool mirror = false;
  bool flip = false;
  bool Any() const noexcept { return mirror || flip; }
};
DicomOrientation GetDicomOrientation(const CDicomHelper& parser);

// Rows of an image over memory with a constant distance between rows (negative for bottom-up rows),
// for readers that fill a caller's buffer: row y starts at first + y * pitch bytes.
template <class T>
struct DicomRowView {
  T* first = nullptr;
  ptrdiff_t pitch = 0;
  int32_t width = 0;
  int32_t height = 0;
  T* Row(int32_t y) const noexcept {
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(first) + pitch * ptrdiff_t{y});
  }
};

template <class T>
void OrientRows(const DicomRowView<T>& rows, DicomOrientation orientation) {
  const int32_t w = rows.width, h = rows.height;
  if (orientation.flip)
    for (int32_t i = 0; i < h / 2; ++i) std::swap_ranges(rows.Row(i), rows.Row(i) + w, rows.Row(h - 1 - i));
  if (orientation.mirror)
    for (int32_t i = 0; i < h; ++i) std::reverse(rows.Row(i), rows.Row(i) + w);
}

// Steps ReadDicomPixels16 can apply to each sample while it copies the row, in this order, so that a
// caller needs no passes of its own over the frame: a logical right shift, the signed offset (the
// sample as a signed number plus 32767, where -32768 gives 0), the inversion (65535 - v).
struct DicomSampleMap {
  int32_t shift = 0;
  bool signedOffset = false;
  bool invert = false;
};

// The file the parser read, still open, with its length: a reader given it reads the frame from it
// instead of opening the file by name once more.
struct DicomOpenFile {
  platform::File& file;
  int64_t length = 0;
};

// The steps of `map` over one row of `width` little-endian samples from `source` (which may be `row`
// itself) into `row`, with the vector instructions of `isa`; every set the processor has gives the
// same samples. The frame readers map their rows this way with the widest set.
void MapDicomSamples(uint16_t* row, const uint8_t* source, int32_t width, const DicomSampleMap& map,
                     vector_isa::Isa isa);

// Frame readers. The output is empty (the reader allocates it, Columns x Rows) or attached to the
// caller's memory (the frame is copied into its rows). 1 on success, 0 on failure. `applyOrientation`
// 0 leaves the frame in file order, for callers that would apply the same rule once more.
using CImgDicom8 = CImg<uint8_t, uint16_t>;
using CImgDicom16 = CImg<uint16_t, uint32_t>;
using CImgDicomRgb = CImg<CRgb, CRgb>;
int32_t ReadDicomPixels8(const CDicomHelper& parser, CImgDicom8* out, int32_t frameIndex, int32_t applyOrientation = 1);
int32_t ReadDicomPixelsRgb(const CDicomHelper& parser, CImgDicomRgb* out, int32_t frameIndex,
                           int32_t applyOrientation = 1, const DicomOpenFile* open = nullptr);
int32_t ReadDicomPixels16(const CDicomHelper& parser, CImgDicom16* out, int32_t frameIndex,
                          int32_t applyOrientation = 1, const DicomSampleMap* map = nullptr,
                          const DicomOpenFile* open = nullptr);

// The same readers into rows of a caller's memory, without an image object (whose row table is a
// mapping of its own: a cost per frame that a series read into a volume does not need to pay).
int32_t ReadDicomFrame8(const CDicomHelper& parser, const DicomRowView<uint8_t>& out, int32_t frameIndex,
                        int32_t applyOrientation = 1, const DicomOpenFile* open = nullptr);
int32_t ReadDicomFrameRgb(const CDicomHelper& parser, const DicomRowView<CRgb>& out, int32_t frameIndex,
                          int32_t applyOrientation = 1, const DicomOpenFile* open = nullptr);
int32_t ReadDicomFrame16(const CDicomHelper& parser, const DicomRowView<uint16_t>& out, int32_t frameIndex,
                         int32_t applyOrientation = 1, const DicomSampleMap* map = nullptr,
                         const DicomOpenFile* open = nullptr);

// Fills `table` (count entries) from the palette lookup tables; channels without a descriptor or data,
// or whose data lies outside the file, leave their bytes alone.
void ReadDicomPalette(const CDicomHelper& parser, RgbQuad* table, int32_t count);
