// The annotation block: settings and dataset texts that every image pane draws. The document owns it;
// the annotation settings reader fills the settings and the document's text routines the texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct AcquisitionRecord;
struct ReconstructionRecord;

// The font record of the annotation as the settings file and the tool chain's programs keep it: the
// fields of the Windows record, in its order and widths.
struct LOGFONT {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
};
static_assert(offsetof(LOGFONT, lfWidth) == 4 && offsetof(LOGFONT, lfEscapement) == 8 &&
              offsetof(LOGFONT, lfOrientation) == 12 && offsetof(LOGFONT, lfWeight) == 16 &&
              offsetof(LOGFONT, lfItalic) == 20 && offsetof(LOGFONT, lfUnderline) == 21 &&
              offsetof(LOGFONT, lfStrikeOut) == 22 && offsetof(LOGFONT, lfCharSet) == 23 &&
              offsetof(LOGFONT, lfOutPrecision) == 24 && offsetof(LOGFONT, lfClipPrecision) == 25 &&
              offsetof(LOGFONT, lfQuality) == 26 && offsetof(LOGFONT, lfPitchAndFamily) == 27 &&
              offsetof(LOGFONT, lfFaceName) == 28 && sizeof(LOGFONT) == 60);

// What a registration pane tells the annotation about the pair of datasets it shows.
struct RegistrationDisplayRecord {
  uint8_t kind = 0;  // 1 the reference dataset alone; 2 or 3 target and reference side by side
  uint8_t flag = 0;  // set: the two-dimensional legend takes the colour bar's place
  std::string name;  // the reference dataset's name
};

// The texts are kept to their field widths: range texts 15 characters, the names 31, the dataset name
// and remarks 63.
struct AnnotationBlock {
  // ---- settings, from the annotation settings file, in the file's order; they start at the values the
  // file gives for missing keys ----
  uint8_t paneOn = 0;          // "Annotation Pane On/Off": 0 off; 1 in the three-pane modes, 100 otherwise
  uint8_t onViews = 0;         // "Annotation Tra/Sag/Cor On/Off"
  uint8_t whichView = 0;       // 0-5: view = value % 3 (TRA, COR, SAG), at the top above 2
  uint8_t viewsLevel = 0;      // 0 basic, 1 medium, 2 complete
  uint8_t on2D = 0;            // "Annotation 2D On/Off"
  uint8_t position2D = 0;      // 0 bottom, 1 top
  uint8_t level2D = 0;
  uint8_t colorBarOn = 1;
  uint8_t colorBarOption = 0;  // "Color Bar Option"
  uint8_t colorBarUnit = 0;
  uint8_t scaleBarOn = 1;
  uint8_t showManufacturer = 0;
  uint8_t showScanner = 0;
  uint8_t showInstitute = 0;
  uint8_t showOperator = 0;
  uint8_t showObject = 0;
  uint8_t showAcquisition = 0;
  uint8_t showAcquisitionTime = 0;
  uint8_t showAcquisitionStart = 0;
  std::string operatorName;   // at most 31 characters
  std::string instituteName;  // at most 31 characters
  LOGFONT* font = nullptr;    // the document's font record; none: font and colours are neither read nor written
  uint8_t textColor[3] = {192, 192, 192};  // red, green, blue
  uint8_t backColor[3] = {128, 128, 128};
  uint8_t transparent = 0;

  // ---- the dataset's texts ----
  std::array<std::string, 4> rangeTexts;  // low, high, second low, second high
  std::string datasetText;
  std::array<std::string, 3> remarks;  // "Remarks Line 1" .. "Remarks Line 3"
  float scaleBar[2] = {0, 0};  // the frame's scale bar: pixel size (micrometres) and zoom factor; 0 none

  // ---- references; the objects belong to the document or to the panes (opaque here) ----
  const AcquisitionRecord* acquisition = nullptr;
  const ReconstructionRecord* reconstruction = nullptr;
  // The image-control pane's colour bar (CColorScale) or, with a registration display record of kind 2
  // or 3 and its flag set, the two-dimensional legend (CColorScale2D).
  const void* colourBar = nullptr;
  const RegistrationDisplayRecord* registrationDisplay = nullptr;
  const AcquisitionRecord* referenceAcquisition = nullptr;
  const ReconstructionRecord* referenceReconstruction = nullptr;
  const void* subBlock = nullptr;  // the block's own sub-block unless a registration pane sets another
  int32_t ownSubBlock = 0;
};

// One 3D-distance reference point at full resolution: x and y in image pixels, z the file sequence
// number of its slice, so that it stays valid when the volume is down-sampled or viewed as a VOI. The
// spare value is 0. A negative coordinate ends a list.
struct DistancePoint {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  int32_t value = 0;
};
static_assert(sizeof(DistancePoint) == 16);
