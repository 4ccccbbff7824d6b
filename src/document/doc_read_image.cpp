// The document's readers of one image file: the record of what they take of the document, and the
// overlay resampling that follows a read.
#include "document/pallaskop_doc.h"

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
  if (overlay && !overlay->sizeSelected && noResample == 0 && overlay->sourceSize.cx == overlay->outputSize.cx &&
      overlay->sourceSize.cy == overlay->outputSize.cy)
    resample = [this, overlay](uint8_t* pixels, int32_t w, int32_t h, int32_t bpp) {
      services_.overlay->ResampleSlice(*this, *overlay, pixels, w, h, bpp);
    };
  return ::ReadImageData(MakeReadContext(), fileName, bytesPerPixel, out, width, height, palette, origin, size, err,
                         stride, sequence, resample, flipFlags, greyMode);
}

bool CPallaskopDoc::MemoryAllows(uint64_t bytes) const {
  return memoryStatus && bytes <= memoryStatus().available;
}
