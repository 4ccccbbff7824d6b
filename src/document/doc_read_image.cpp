// The document's readers of one image file: the record of what they take of the document, and the
// overlay resampling that follows a read.
#include <cstring>
#include <new>
#include <vector>

#include "document/pallaskop_doc.h"

namespace {

// Maps an image just read (the secondary grid, rows of `stride` bytes) into the primary grid in place, as
// a single frame. Only 1- and 2-byte images of the set-up's size are mapped; a failed allocation leaves
// the image as read.
template <class T>
void ResampleRows(const OverlaySetup& setup, uint8_t* pixels, int32_t width, int32_t height, size_t stride) {
  const size_t row = size_t(width) * sizeof(T);
  std::vector<T> source(size_t(width) * size_t(height)), out(source.size());
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(source.data() + size_t(y) * size_t(width), pixels + size_t(y) * stride, row);
  setup.ResampleSlice(out.data(), -1, source.data(), nullptr);
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(pixels + size_t(y) * stride, out.data() + size_t(y) * size_t(width), row);
}

void ResampleInPlace(const OverlaySetup& setup, uint8_t* pixels, int32_t width, int32_t height, int32_t bytes,
                     int32_t stride) {
  if (width != setup.PrimaryWidth || height != setup.PrimaryHeight || (bytes != 1 && bytes != 2)) return;
  const size_t rowBytes = size_t(stride) >= size_t(width) * size_t(bytes) ? size_t(stride) : size_t(width) * size_t(bytes);
  try {
    if (bytes == 1) ResampleRows<uint8_t>(setup, pixels, width, height, rowBytes);
    else ResampleRows<uint16_t>(setup, pixels, width, height, rowBytes);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

ImageReadContext CPallaskopDoc::MakeReadContext() const {
  ImageReadContext context;
  context.rgbToGray = iRgbToGray;
  context.interfile = pInterfile.get();
  context.rawHeader = pRawHeader.get();
  context.dataMin = fDataMin;
  context.dataMax = fDataMax;
  context.seqFirst = dsInfoOrig.iFirstSeq;
  context.seqStep = dsInfoOrig.iSeqStep;
  context.framesPerFile = dsInfoOrig.nFrames;
  context.applyThermalShift = bEngineeringMode && bApplyThermalShift;
  context.floatTiff = ReadsFloatTiff();
  return context;
}

int CPallaskopDoc::ReadImageFile(const char* fileName, std::string& messages, int32_t bytesPerPixel, uint8_t* out,
                                 const BitmapInfoHeader& header, ColourTable* palette, const IPoint* origin,
                                 const ISize* size, int32_t stride, int32_t flipFlags, int32_t greyMode,
                                 int32_t frame) {
  return ::ReadImageFile(MakeReadContext(), fileName, messages, bytesPerPixel, out, header, palette, origin, size,
                         stride, flipFlags, greyMode, frame);
}

int CPallaskopDoc::ReadImageData(const char* fileName, int32_t bytesPerPixel, uint8_t* out, int32_t width,
                                 int32_t height, ColourTable* palette, const IPoint* origin, const ISize* size,
                                 int32_t* err, int32_t stride, int32_t sequence, const OverlaySetup* overlay,
                                 int32_t noResample, int32_t flipFlags, int32_t greyMode) {
  ResampleStep resample;
  // A secondary image of the primary's size is shown in the primary grid; other sizes stay as read.
  if (overlay && noResample == 0 && overlay->SecondaryWidth == overlay->PrimaryWidth &&
      overlay->SecondaryHeight == overlay->PrimaryHeight)
    resample = [overlay](uint8_t* pixels, int32_t w, int32_t h, int32_t bpp, int32_t rowBytes) {
      ResampleInPlace(*overlay, pixels, w, h, bpp, rowBytes);
    };
  return ::ReadImageData(MakeReadContext(), fileName, bytesPerPixel, out, width, height, palette, origin, size, err,
                         stride, sequence, resample, flipFlags, greyMode);
}

bool CPallaskopDoc::MemoryAllows(uint64_t bytes) const {
  return memoryStatus && bytes <= memoryStatus().available;
}
