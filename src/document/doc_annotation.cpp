// UpdateAnnotationInfo: the annotation block that every image pane draws: the dataset's name, the
// display-range texts, references to the records and the colour bar, and the three user remarks of
// the dataset's log.
#include <algorithm>

#include "dataset/file_names.h"
#include "document/pallaskop_doc.h"
#include "platform/ini_profile.h"
#include "platform/paths.h"

namespace {

// Caps both the dataset text and each remark at 63 characters.
constexpr size_t kNameChars = 63;
// Default returned by the profile read when a key is absent; comparing against it tells a missing
// remark from an empty one.
constexpr const char* kRemarksMissing = "\x01";

// Nulls every record pointer and points subBlock back at the block's own sub-block, so no
// reference from an earlier mode or registration fill survives.
void ClearReferences(AnnotationBlock& block) {
  block.acquisition = nullptr;
  block.reconstruction = nullptr;
  block.colourBar = nullptr;
  block.registrationDisplay = nullptr;
  block.referenceAcquisition = nullptr;
  block.referenceReconstruction = nullptr;
  block.subBlock = &block.ownSubBlock;
}

// The name of a 2D image: renumbered to the image shown, or built for its bin in a binned dataset.
std::string TwoDimensionalName(const CPallaskopDoc& doc) {
  const int8_t digits = int8_t(doc.Dataset().nSeqDigits);
  const int32_t bin = doc.View().iCurFrame;
  // Names by bin only when both bin counts are at least 2 and the current frame is a valid bin
  // index; otherwise the file name is just renumbered to the current image.
  const bool binned =
      doc.Dataset().nBinsTotal >= 2 && doc.Dataset().nBins >= 2 && bin >= 0 && bin < doc.Dataset().nBinsTotal;
  if (!binned) return GetFileNamePart(RenumberFileName(doc.Dataset().sFileName, doc.View().iCurSeq, digits));
  uint16_t index = 0, count = 0;
  SequenceNameStyle style = kNamePlain;
  // The naming style read from the open file's name is reused to build the name of the shown bin.
  GetSequenceNumber(doc.Dataset().sFileName, &index, &count, &style, digits);
  return GetFileNamePart(BuildSequenceFileName(StripSequenceAndExt(doc.Dataset().sFileName, 0, digits),
                                               GetFileExt(doc.Dataset().sFileName), doc.View().iCurSeq, style,
                                               uint16_t(doc.View().iCurFrame), doc.Dataset().nBinsTotal, digits));
}

// Drops the sequence digits and the last four characters, then appends ".log". With 4 digits,
// "scan0000.tif" (12 characters) keeps 12 - 4 - 4 = 4 and gives "scan.log". A name shorter than
// that keeps nothing.
std::string LogFileOf(const CPallaskopDoc& doc) {
  const int64_t keep = std::max<int64_t>(int64_t(doc.Dataset().sFileName.size()) - doc.Dataset().nSeqDigits - 4, 0);
  return doc.Dataset().sFileName.substr(0, size_t(keep)) + ".log";
}

}  // namespace

// With clear set, it empties the block and returns true. Otherwise it needs both a frame and a
// view, refreshes the range texts, and fills the block for the current viewing mode; it returns
// false when nothing is to be drawn.
bool CPallaskopDoc::UpdateAnnotationInfo(bool clear, bool keepLogTexts) {
  AnnotationBlock& block = annotation;
  if (clear) {
    // A pane that was on is set to 100, so it stays on but is not drawn until the views are
    // refilled.
    if (block.paneOn != 0) block.paneOn = 100;
    ClearReferences(block);
    block.scaleBar[0] = block.scaleBar[1] = 0;
    for (auto& text : block.rangeTexts) text.clear();
    for (auto& text : block.remarks) text.clear();
    return true;
  }
  if (!HasFrame() || !HasView()) return false;
  if (!keepLogTexts) block.scaleBar[0] = block.scaleBar[1] = 0;
  RefreshRangeTexts();
  // When the pane is off and neither the 2D nor the views switch is on, nothing is drawn and
  // nothing more is filled.
  if (block.paneOn != 0) block.paneOn = InformationPaneSwitch(block.paneOn, ViewingMode);
  else if (block.on2D == 0 && block.onViews == 0) return false;

  ClearReferences(block);
  std::string logFile;
  switch (ViewingMode) {
    case kView2D:
    case kView3D:
    case kView3DVoi:
      block.colourBar = imageControlColourBar_;
      ReferToRecords(block);
      // 2D shows the name of the image on show; the 3D modes show the series prefix without
      // sequence digits.
      block.datasetText = ViewingMode == kView2D ? TwoDimensionalName(*this) : GetFilePrefix(sFileName, int8_t(nSeqDigits));
      logFile = LogFileOf(*this);
      break;
    case kView2DReg:
    case kView2DFusion:
      // The 2D registration modes let the host fill the block and get no own record references,
      // dataset name or log file, so no remarks are read for them.
      host_->FillRegistrationAnnotation(2, block);
      break;
    case kView3DReg:
    case kView3DFusion:
      host_->FillRegistrationAnnotation(3, block);
      ReferToRecords(block);
      block.datasetText = GetFilePrefix(sFileName, int8_t(nSeqDigits));
      logFile = LogFileOf(*this);
      break;
    default:
      break;
  }
  if (block.datasetText.size() > kNameChars) block.datasetText.resize(kNameChars);
  // Remarks are reread only when the acquisition record is referenced and the log file exists.
  if (!keepLogTexts && block.acquisition && logFile.size() > 4 && platform::IsFile(logFile)) ReadRemarks(logFile);
  return true;
}

// Refers to the acquisition record only when its object-source distance is positive. If neither
// pixel size is set, it fills the scaled one from the header resolution: 500000 pixels per metre
// give 1000000 / 500000 = 2.0 micrometres per pixel. The acquisition record is changed in place
// for that reason. The reconstruction record is referred to when either section bound is non-zero.
AnnotatedRecords RecordsToAnnotate(AcquisitionRecord& acquisition, const ReconstructionRecord& reconstruction,
                                   int32_t pixelsPerMetre) {
  AnnotatedRecords records;
  if (acquisition.objectToSource > 0) {
    records.acquisition = &acquisition;
    if (!(acquisition.scaledImagePixelSize > 1e-6f) && !(acquisition.imagePixelSize > 1e-6f) && pixelsPerMetre > 0)
      acquisition.scaledImagePixelSize = float(1000000.0 / pixelsPerMetre);
  }
  if (reconstruction.firstSection != 0 || reconstruction.lastSection != 0) records.reconstruction = &reconstruction;
  return records;
}

void CPallaskopDoc::ReferToRecords(AnnotationBlock& block) {
  const AnnotatedRecords own = RecordsToAnnotate(acqRecord, recRecord, imgInfo.biXPelsPerMeter);
  block.acquisition = own.acquisition;
  block.reconstruction = own.reconstruction;
}

// Reads the three remark lines from the log's "User remarks" group. A missing key leaves that
// remark unchanged, and each value found is cut to kNameChars.
void CPallaskopDoc::ReadRemarks(const std::string& logFile) {
  static const char* const kKeys[3] = {"Remarks Line 1", "Remarks Line 2", "Remarks Line 3"};
  for (size_t i = 0; i < 3; ++i) {
    std::string value = platform::ReadProfileString(logFile, "User remarks", kKeys[i], kRemarksMissing);
    if (value == kRemarksMissing) continue;
    value.resize(std::min<size_t>(value.size(), 255));
    annotation.remarks[i] = value.substr(0, kNameChars);
  }
}
