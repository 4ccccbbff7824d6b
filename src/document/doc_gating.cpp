// The document's side of image-based sorting: which datasets can be sorted, the scan and file names the
// sorting's ROI list and curve need, reading a projection (or only its ROI window), and the ROI written
// back from the 2D pane.
#include <cstdlib>

#include "dataset/file_names.h"
#include "document/pallaskop_doc.h"
#include "formats/io_errors.h"
#include "formats/tiff.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

bool IsTif(const std::string& path) { return platform::EqualsNoCase(GetFileExt(path), "tif"); }

bool HasFrameIndex(const std::string& path, int8_t digits) {
  uint16_t index = 0;
  int32_t width = 0;
  return ParseTildeIndex(path, &index, nullptr, digits, &width) != 0;
}

}  // namespace

bool CPallaskopDoc::GatingSuitable(bool* listMode) const {
  if (ViewingMode != kView2D) return false;
  if (IsTif(sFileName) && HasFrameIndex(sFileName, static_cast<int8_t>(nSeqDigits))) {
    if (listMode) *listMode = true;
    return true;
  }
  if (dsInfoOrig.iDatasetType == kDatasetShadow && acqRecord.listModeFrames > 0) {
    if (listMode) *listMode = false;
    return true;
  }
  return false;
}

GatingScan CPallaskopDoc::GatingScanOf(bool listMode) const {
  GatingScan scan;
  if (!IsTif(sFileName) || (listMode && !HasFrameIndex(sFileName, static_cast<int8_t>(nSeqDigits)))) return scan;
  scan.rotationStep = acqRecord.rotationStep;
  scan.positions = dsInfoOrig.iTotalSeq;
  scan.pixelSizeMm = acqRecord.imagePixelSize / 1000.0f;
  scan.width = imgInfo.biWidth;
  scan.height = std::abs(imgInfo.biHeight);
  scan.frames = listMode ? std::max<int32_t>(nBins, 1) : 1;
  return scan;
}

int32_t CPallaskopDoc::GatingPosition() const {
  const int32_t step = dsInfoOrig.iSeqStep > 0 ? dsInfoOrig.iSeqStep : 1;
  return (iCurSeq - dsInfoOrig.iFirstSeq) / step;
}

int32_t CPallaskopDoc::GatingSequence(int32_t position) const {
  const int32_t step = dsInfoOrig.iSeqStep > 0 ? dsInfoOrig.iSeqStep : 1;
  return dsInfoOrig.iFirstSeq + position * step;
}

std::string CPallaskopDoc::GatingPrefix(bool listMode) const {
  std::string prefix = StripSequenceAndExt(sFileName, 0, static_cast<int8_t>(nSeqDigits));
  if (!listMode) return prefix;
  // The frame segment "~NNNN~" (or eight digits) ends the prefix.
  const size_t close = prefix.size();
  if (close >= 2 && prefix.back() == '~') {
    const size_t open = prefix.rfind('~', close - 2);
    if (open != std::string::npos) prefix.erase(open);
  }
  return prefix;
}

bool CPallaskopDoc::ReadGatingProjection(int32_t position, int32_t frame, bool listMode, const IPoint* origin,
                                         const ISize* size, uint16_t* out, std::string& reason) {
  const int8_t digits = static_cast<int8_t>(nSeqDigits);
  const std::string prefix = StripSequenceAndExt(sFileName, 0, digits);
  const int32_t seq = GatingSequence(position);
  const std::string path =
      listMode ? BuildSequenceFileName(prefix, GetFileExt(sFileName), seq, kNameTimeBin, static_cast<uint16_t>(frame),
                                       nBins, digits)
               : BuildSequenceFileName(prefix, GetFileExt(sFileName), seq, kNamePlain, 0, 0, digits);
  if (position < 0 || position >= dsInfoOrig.iTotalSeq || path.empty()) {
    reason += platform::FormatC(" Failed reading file: %s. \nPossible reason: %s.\n", path.c_str(),
                                IoErrorText(kErrInvalidFile));
    return false;
  }
  // One open: the directory is read once and the file must have the first image's size and depth (the
  // buffers are sized by it).
  int32_t err = 0;
  bool differs = false;
  if (!ReadTiffOfSize(path.c_str(), reinterpret_cast<uint8_t*>(out), 2, imgInfo.biWidth, std::abs(imgInfo.biHeight),
                      imgInfo.biBitCount, origin, size, &err, &differs)) {
    reason += platform::FormatC(" Failed reading file: %s. \nPossible reason: %s.\n", path.c_str(),
                                differs ? "the image differs from the first image of the series" : IoErrorText(err));
    return false;
  }
  return true;
}

bool CPallaskopDoc::WriteBackGatingRoi(const IRect& paneRect) {
  // A ROI handed over for another position (the image moved on since) is never written into this one.
  if (!bGatingActive || !bGatingEdit || iGatingEditPosition != GatingPosition()) return false;
  return ::WriteBackGatingRoi(gatingRois, GatingPosition(), paneRect);
}
