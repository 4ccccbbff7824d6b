/*
 * Builds the text rows of the dataset-information content from the document's DatasetState. The
 * dataset section describes the viewing mode, the load state, the dataset type, the file sequence,
 * the image size and the pixel size. BuildDatasetInfo is the entry point: it fills the dataset
 * rows through DatasetRows and enables each record section only when its record looks filled, so
 * the acquisition and reconstruction helpers run only on records that passed that test. Each
 * helper appends label/value pairs in display order to a Rows vector. Many absent values become
 * fixed texts such as "Not found" or "Unknown" rather than dropped rows.
 */
#include "document/dataset_info.h"

#include <cmath>

#include "dataset/file_names.h"
#include "dataset/recognition.h"
#include "document/pallaskop_doc.h"
#include "platform/numbers.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;
using platform::FormatC;

// Maps the ViewingModeCode values 1 to 7 to their display names; kViewNone (0) and any other value
// read as "Unknown".
const char* ViewingModeText(int32_t mode) {
  switch (mode) {
    case 1: return "2D";
    case 2: return "3D";
    case 3: return "3D VOI";
    case 4: return "2D REG";
    case 5: return "3D REG";
    case 6: return "2D FUSION";
    case 7: return "3D FUSION";
    default: return "Unknown";
  }
}

// Reports resampling only when some axis factor exceeds 1. The target sizes are integer quotients,
// so 1000 images of 2000 x 2000 with factors 2, 2, 2 give "Resampled
// 1000x2000x2000->500x1000x1000. ", and an odd count is truncated.
std::string ResamplingText(const CPallaskopDoc& d) {
  if (d.Dataset().iResizeX > 1 || d.Dataset().iResizeY > 1 || d.Dataset().iResizeZ > 1)
    return FormatC("Resampled %dx%dx%d->%dx%dx%d. ", d.Dataset().iSeqCount, d.Dataset().iSrcWidth,
                   d.Dataset().iSrcHeight, d.Dataset().iSeqCount / d.Dataset().iResizeZ,
                   d.Dataset().iSrcWidth / d.Dataset().iResizeX, d.Dataset().iSrcHeight / d.Dataset().iResizeY);
  return "At original resolution. ";
}

// Compares the slices loaded with the slices expected: the paged volume's page count, or, when
// nothing is paged, the depth of a non-empty in-memory volume. With 200 expected and 150 loaded it
// gives "Incomplete(150 of 200). ". With nothing expected it gives an empty text, so the row shows
// only the resampling part.
std::string CompletenessText(CPallaskopDoc& d) {
  int32_t expected = d.Dataset().memMain.PageCount();
  if (expected == 0 && d.Dataset().pVolume && !d.Dataset().pVolume->IsEmpty()) expected = d.Dataset().pVolume->m_depth;
  if (expected <= 0) return {};
  if (expected == d.Dataset().iSlicesLoaded) return "Complete. ";
  return FormatC("Incomplete(%d of %d). ", d.Dataset().iSlicesLoaded, expected);
}

// The type's text and its sequence row: label, and whether the long form is used; no label, no row.
struct TypeText {
  std::string text;
  // Null for single images, float TIFF and unknown types, which therefore get no sequence row.
  const char* sequenceLabel = nullptr;
  bool longForm = false;
  // Set for the colour types, whose sequence row is shown only when at least two files were found.
  bool needsTwoFiles = false;
};

// Chooses the text by the original dataset type recorded at recognition. Type 21 switches to the
// multi-bin wording when two or more bins are loaded. Types 22, 24, 40 and 41 use the long form,
// which also states the found files.
TypeText TypeTextOf(const CPallaskopDoc& d) {
  constexpr const char* kFile = "Dataset file sequence";
  constexpr const char* kFileUpper = "Dataset File sequence";
  switch (d.Dataset().dsInfoOrig.iDatasetType) {
    case 5: return {"Single Image"};
    case 10:
    case 15: return {"Shadow images", kFile};
    case 12: return {"Shadow images(part of an oversize scan)", kFile};
    case 13: return {"Shadow images(listmode)", kFile};
    case 16: return {"Shadow images(gated)", kFile};
    case 17: return {"Shadow images (no configuration)", kFile};
    case 18: return {"Shadow images (incomplete)", kFile};
    case 20: return {"Cross-section images", kFileUpper};
    case 21:
      return {d.Dataset().nBins < 2 ? "Cross-section images" : "Cross-section images with multiple time bins",
              kFileUpper};
    case 22: return {"Cross-section images(possibly corrupted)", kFile, true};
    case 23: return {"Cross-section images(no record)", kFileUpper};
    case 24: return {"Cross-section images(possibly corrupted, no record)", kFile, true};
    case 40: {
      static const char* const kChannels[6] = {"", "(Red", "(Green", "(Blue", "(Lumi", "(Luma"};
      // Only iRgbToGray values 1 to 5 pick a channel suffix. Anything else falls back to index 0,
      // the empty suffix, so the lookup never leaves the six-entry table.
      const int mode = d.Dataset().iRgbToGray >= 1 && d.Dataset().iRgbToGray <= 5 ? d.Dataset().iRgbToGray : 0;
      return {std::string("Color image displayed in gray ") + kChannels[mode], kFile, true, true};
    }
    case 41: return {"Color image (RGB value)", kFile, true, true};
    // Named as everywhere else that names it (the multi-VOI refusal among them).
    case kDatasetFloatTiff: return {DatasetTypeName(kDatasetFloatTiff)};
    default: return {"Unknown"};
  }
}

// Appends the dataset section; the load row depends on state. A single-bin 3D load reports
// completeness and resampling. A multi-bin load reports the bins available, with the resampling on
// a separate row. A 2D view of a binned dataset reports its bin count. Other states add no load
// row.
void DatasetRows(CPallaskopDoc& d, Rows& rows) {
  rows.emplace_back("Current viewing mode", ViewingModeText(d.Dataset().ViewingMode));
  if (d.Dataset().b3DLoaded && d.Dataset().nBins < 2) {
    rows.emplace_back("Data loaded for 3D", CompletenessText(d) + ResamplingText(d));
  } else if (d.Dataset().b3DLoaded) {
    std::string text = FormatC("%d of %d time bins available. ", d.Dataset().nBins, d.Dataset().nBinsTotal);
    // When fewer bins are loaded than exist, the first nBins entries of binPresent are listed
    // after the count.
    if (d.Dataset().nBins < d.Dataset().nBinsTotal) {
      text += ": ";
      for (int i = 0; i < d.Dataset().nBins; ++i) text += FormatC(" %d", d.Dataset().binPresent[size_t(i)]);
    }
    rows.emplace_back("Data loaded for 4D", text + ". ");
    rows.emplace_back("Loading option (time bin)", ResamplingText(d));
  } else if (d.Dataset().ViewingMode == 1 && d.Dataset().nBinsTotal > 1) {
    rows.emplace_back("Number of bins/frames", FormatC("%d ", d.Dataset().nBins));
  }
  const DatasetInfo& info = d.Dataset().dsInfoOrig;
  const TypeText type = TypeTextOf(d);
  rows.emplace_back("Dataset type", type.text);
  // Computed wide: the record's numbers are the recognition's, which no other check bounds here.
  const auto last = static_cast<long long>(int64_t{info.iFirstSeq} + int64_t{info.iSeqStep} * (int64_t{info.iTotalSeq} - 1));
  // The row needs a label, and for the colour types at least two found files.
  if (type.sequenceLabel && (!type.needsTwoFiles || info.iFoundSeq >= 2))
    rows.emplace_back(type.sequenceLabel,
                      type.longForm ? FormatC("%d files of %d: [%d---%lld], step: %d", info.iTotalSeq, info.iFoundSeq,
                                              info.iFirstSeq, last, info.iSeqStep)
                                    : FormatC("[%d---%lld], step: %d", info.iFirstSeq, last, info.iSeqStep));
  // A second row gives the found range from iMinSeq to iMaxSeq when more than one file was found
  // but the count differs from the expected total.
  if (info.iFoundSeq > 1 && info.iFoundSeq != info.iTotalSeq)
    rows.emplace_back("Total file sequence",
                      FormatC("%d files found: [%d---%d]", info.iFoundSeq, info.iMinSeq, info.iMaxSeq));
  // In 2D the size and pixel size are the 2D view's own; otherwise they come from the first
  // image's header and the volume's pixel sizes.
  const bool twoD = d.Dataset().ViewingMode == 1;
  rows.emplace_back("Image dimension",
                    twoD ? FormatC("%d x %d", d.Dataset().iWidth2D, d.Dataset().iHeight2D)
                         : FormatC("%d x %d", d.Dataset().imgInfo.biWidth, d.Dataset().imgInfo.biHeight));
  rows.emplace_back(
      "Pixel size (original)",
      twoD ? FormatC("%.3f, %.3f micron", double(d.Dataset().fPixelSize2DX), double(d.Dataset().fPixelSize2DY))
           : FormatC("%.3f, %.3f micron", double(d.Dataset().fPixelSizeX), double(d.Dataset().fPixelSizeY)));
}

// Treats an empty C string as absent; text must not be null.
std::string TextOr(const char* text, const char* fallback) { return text[0] ? text : fallback; }

// Appends the acquisition section from the record. Optional fields such as barcode, serial number,
// camera and source types, and the list-mode and second-camera values add a row only when set.
// Rows such as the distances, voltage, current, exposure and rotation are always added, reading
// "Not found" or "Unknown" when the value is empty, zero or below its threshold. images is the
// dataset's total sequence count, used for a spiral scan's range.
void AcquisitionRows(const AcquisitionRecord& a, int32_t images, Rows& rows) {
  if (a.barcode[0]) rows.emplace_back("Barcode", a.barcode);
  // A recorded time text wins; without it the study date fields are formatted by StudyDateText.
  rows.emplace_back("Time/Date", a.acquisitionTime[0] ? std::string(a.acquisitionTime) : StudyDateText(a));
  if (a.scanDuration[0]) rows.emplace_back("Scan duration", a.scanDuration);
  rows.emplace_back("Scanner", TextOr(a.scannerLabel, "Unknown"));
  if (a.serialNumber[0]) rows.emplace_back("Instrument SN", a.serialNumber);
  if (a.cameraType[0]) rows.emplace_back("Camera type", a.cameraType);
  if (a.sourceType[0]) rows.emplace_back("Source type", a.sourceType);
  if (a.cameraPixelSize > 0.001f) rows.emplace_back("Camera pixel", FormatC("%.3f um", double(a.cameraPixelSize)));
  if (a.cameraXYRatio > 0.001f) rows.emplace_back("Camera X/Y ratio", FormatC("%.3f", double(a.cameraXYRatio)));
  const auto millimetres = [](float v) { return v > 0.01f ? FormatC("%.3f mm", double(v)) : std::string("Not found"); };
  rows.emplace_back("Camera-source distance", millimetres(a.cameraToSource));
  rows.emplace_back("Object-source distance", millimetres(a.objectToSource));
  rows.emplace_back("Energy filter", TextOr(a.filter, "Not found"));
  rows.emplace_back("X-ray source voltage",
                    a.sourceVoltage > 1 ? FormatC("%.1f kV", double(a.sourceVoltage)) : "Not found");
  // Currents above 10 get one decimal and small positive ones get four, so 0.0025 still reads as
  // 0.0025 uA rather than 0.0.
  rows.emplace_back("X-ray source current", a.sourceCurrent > 10       ? FormatC("%.1f uA", double(a.sourceCurrent))
                                            : a.sourceCurrent > 0.0001f ? FormatC("%.4f uA", double(a.sourceCurrent))
                                                                        : "Not found");
  rows.emplace_back("Optical axis", a.opticalAxis != 0 ? FormatC("%d", a.opticalAxis) : "Not found");
  rows.emplace_back("Exposure time", a.exposure > 0.01f ? FormatC("%.1f ms", double(a.exposure)) : "Not found");
  rows.emplace_back("Frame averaging", a.frameAveraging != 0 ? FormatC("%d", a.frameAveraging) : "not found");
  // A positive value is on with its value, zero is off, and a negative value is unknown.
  rows.emplace_back("Random movement", a.randomMovement > 0    ? FormatC("ON (%d)", a.randomMovement)
                                       : a.randomMovement == 0 ? "OFF"
                                                               : "Unknown");
  if (a.listModeFrames != 0) rows.emplace_back("List-mode bins per angle", FormatC("%d", a.listModeFrames));
  if (a.cameraSeparation != 0) rows.emplace_back("Starting angle of the 2nd camera", FormatC("%d", a.cameraSeparation));
  std::string range = "Not found";
  // For a spiral scan (table feed above 0.1 in magnitude), the range is the images times the
  // rotation step, rounded: 400 images at 0.9 deg give 360 deg. Otherwise the recorded range is
  // truncated to whole degrees.
  if (a.rotationRange > 1) {
    range = std::fabs(a.linearStep) > 0.1f
                ? FormatC("%d deg (Spiral scan. Table feed: %.2f Micron)",
                          static_cast<int>(float(images) * a.rotationStep + 0.5f), double(a.linearStep))
                : FormatC("%d deg", static_cast<int>(a.rotationRange));
  }
  rows.emplace_back("Rotation range", range);
  rows.emplace_back("Rotation step",
                    a.rotationRange > 0.000001f ? FormatC("%.3f deg", double(a.rotationStep)) : "Not found");
  rows.emplace_back("Rotation direction", a.rotationDirection == 1    ? "CCW"
                                          : a.rotationDirection == -1 ? "CW"
                                                                      : "Not found");
  // The conversion rows appear only when the record holds a conversion description.
  if (a.conversionDescription[0]) {
    rows.emplace_back("Conversion", a.conversionDescription);
    rows.emplace_back("Converted by", TextOr(a.convertedBy, "Unknown"));
    rows.emplace_back("Conversion date", TextOr(a.conversionTime, "Unknown"));
  }
}

// Indexes an 11-entry table by the result file type; codes above 10 read as "Unknown" instead of
// reaching past the table.
const char* DataFormatText(uint8_t code) {
  static const char* const kFormats[11] = {"Unknown",
                                           "Raw (Pyramo)",
                                           "TXT (Pyramo)",
                                           "TIFF 16BIT (Pyramo)",
                                           "TIFF NORMALIZED (Pyramo)",
                                           "TIFF HU (Pyramo)",
                                           "8-bit BMP (Pyramo)",
                                           "8-bit BMP (Tomarex)",
                                           "16-bit TIFF(Tomarex)",
                                           "8-bit JPG(Tomarex)",
                                           "32-bit F4F(Tomarex)"};
  return code <= 10 ? kFormats[code] : "Unknown";
}

// Appends the reconstruction section. When a converter is named, conversion rows come first and
// the reconstruction row is labelled as the original one. The remaining rows are always present,
// with fixed texts for unknown values.
void ReconstructionRows(const ReconstructionRecord& r, Rows& rows) {
  if (r.convertedBy[0]) {
    rows.emplace_back("Last converted by:", r.convertedBy);
    if (r.conversionTime[0]) rows.emplace_back("Conversion time:", r.conversionTime);
    if (r.conversionDescription[0]) rows.emplace_back("Conversion description:", r.conversionDescription);
  }
  rows.emplace_back(r.convertedBy[0] ? "Originally reconstructed by" : "Reconstructed by",
                    FormatC("%s(%s)", TextOr(r.reconstructionProgram, "Unknown").c_str(),
                            TextOr(r.programVersion, "Version unknown").c_str()));
  rows.emplace_back("Time/Date", TextOr(r.timeAndDate, "Not found"));
  rows.emplace_back("Data format", DataFormatText(r.resultFileType));
  rows.emplace_back("Value inversion", r.valueInversion == -1  ? "Inverted"
                                       : r.valueInversion == 1 ? "Not inverted"
                                                               : "Unknown");
  // The range is shown only when the maximum exceeds the minimum by more than 1e-6; equal or
  // reversed bounds read as "Unknown".
  rows.emplace_back("Dynamic range", r.conversionMaximum - r.conversionMinimum > 0.000001f
                                         ? FormatC("%.6f...%.6f", double(r.conversionMinimum),
                                                   double(r.conversionMaximum))
                                         : "Unknown");
  rows.emplace_back("Post alignment", r.postAlignmentOff ? "Not applied" : FormatC("%.1f", double(r.postAlignment)));
  rows.emplace_back("Smoothing width", FormatC("%d", r.smoothing));
  rows.emplace_back("Beam-hardening corr", FormatC("%d", r.beamHardeningCorrection));
  rows.emplace_back("Ring correction", FormatC("%d", r.ringArtifactCorrection));
  rows.emplace_back("Big object", r.objectBiggerThanFov ? "On" : "Off");
  rows.emplace_back("Image rotation", FormatC("%.1f deg", double(r.csStaticRotation)));
  rows.emplace_back("ROI option", r.roiMode ? "ON" : "OFF");
  // A slope below 0.001 in magnitude means no Hounsfield mapping. Otherwise the linear formula is
  // printed: slope 1000 and intercept -1000 give "HU = 1000.000 * Value + (-1000.000)".
  rows.emplace_back("HU conversion", std::fabs(r.huSlope) < 0.001f
                                         ? std::string("Not available")
                                         : FormatC("HU = %.3f * Value + (%.3f)", double(r.huSlope),
                                                   double(r.huIntercept)));
  rows.emplace_back("Defect pixel mask level",
                    r.defectPixelThreshold ? FormatC("%d", r.defectPixelThreshold) : "Not applied");
  // The 180+ row appears only when that option is set, together with its starting view.
  if (r.use180Plus) rows.emplace_back("Use 180+ deg data only", FormatC("On (starting from view %d) ", r.startView180Plus));
}

}  // namespace

std::string StudyDateText(const AcquisitionRecord& a) {
  // Years before 1991 read as not found before any other field is checked.
  if (a.studyYear < 1991) return "Not found";
  // An impossible date reads as not found; the rows after it are still filled.
  if (a.studyMonth < 1 || a.studyMonth > 12 || a.studyDay < 1 || a.studyDay > 31 || a.studyHour > 23 ||
      a.studyMinute > 59 || a.studySecond > 59)
    return "Not found";
  // The month was checked to lie in 1 to 12 above, so studyMonth - 1 stays inside the table; month
  // 12 gives "Dec".
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return FormatC("%s %02d, %04d  %02d:%02d:%02d", kMonths[a.studyMonth - 1], a.studyDay, a.studyYear, a.studyHour,
                 a.studyMinute, a.studySecond);
}

// File names shorter than 4 characters count as no dataset: the content comes back with hasDataset
// left false and nothing filled.
DatasetInfoContent BuildDatasetInfo(CPallaskopDoc& doc) {
  DatasetInfoContent content;
  if (doc.Dataset().sFileName.size() < 4) return content;
  content.hasDataset = true;
  content.dataset.title = FormatC("Dataset: (%s)", GetFileNamePart(doc.Dataset().sFileName).c_str());
  DatasetRows(doc, content.dataset.rows);

  const AcquisitionRecord& a = doc.Dataset().acqRecord;
  // The acquisition section is enabled only when its record names a source file and has a rotation
  // range above 1. Its title then shows the source name followed by an asterisk.
  const bool acquisition = a.sourceFileName[0] && a.rotationRange > 1;
  content.acquisition.title = acquisition ? FormatC("Acquisition information(%s*)", a.sourceFileName)
                                          : std::string("Acquisition information: not available");
  content.acquisition.enabled = acquisition;
  // The total sequence count is passed so that a spiral scan's range can be derived from the
  // number of images.
  if (acquisition) AcquisitionRows(a, doc.Dataset().dsInfoOrig.iTotalSeq, content.acquisition.rows);

  const ReconstructionRecord& r = doc.Dataset().recRecord;
  // The reconstruction section likewise needs a source file name, plus a filter cutoff above 1.
  const bool reconstruction = r.sourceFileName[0] && r.filterCutoff > 1;
  content.reconstruction.title = reconstruction ? FormatC("Reconstruction information(%s*)", r.sourceFileName)
                                                : std::string("Reconstruction information: not available");
  content.reconstruction.enabled = reconstruction;
  if (reconstruction) ReconstructionRows(r, content.reconstruction.rows);
  // The hint is shown when either record section is enabled.
  content.showHint = acquisition || reconstruction;
  return content;
}
