// The annotation block: settings and dataset texts that every image pane draws. The document owns it;
// the annotation settings reader fills the settings and the document's text routines the texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct AcquisitionRecord;
struct ReconstructionRecord;

// The text font of the annotation as the settings file records it (the fields of a LOGFONT record).
struct AnnotationFont {
  int32_t lfHeight = 0;  // negative: the character height in pixels
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;  // 400 normal, 700 bold
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  std::string lfFaceName;  // at most 31 characters
};

// What a registration pane tells the annotation about the pair of datasets it shows.
struct RegistrationDisplayRecord {
  uint8_t kind = 0;  // 1 the reference dataset alone; 2 or 3 target and reference side by side
  uint8_t flag = 0;  // set: the two-dimensional legend takes the colour bar's place
  std::string name;  // the reference dataset's name
};

// The texts are kept to their field widths: range texts 15 characters, the name and remarks 63.
// The settings start at the values the settings file gives for missing keys.
struct AnnotationBlock {
  // ---- settings, from the annotation settings file ----
  int32_t paneOn = 0;          // "Annotation Pane On/Off": 0 off; 1 in the three-pane modes, 100 otherwise
  int32_t on2D = 0;            // "Annotation 2D On/Off"
  int32_t onViews = 0;         // "Annotation Tra/Sag/Cor On/Off"
  int32_t colorBarOption = 0;  // "Color Bar Option": 0, 2 matched range, 1, 3 unmatched; 2, 3 without labels
  int32_t whichView = 0;       // "Annotation On Which View": modulo 3 the pane type; above 2 at the top
  int32_t levelViews = 0;      // "Annotation Level Tra/Sag/Cor": 0-2
  int32_t position2D = 0;      // "Annotation Position 2D": non-zero at the top
  int32_t level2D = 0;         // "Annotation Level 2D": 0-2
  int32_t colorBarOn = 1;      // "Color Bar On/Off"
  int32_t colorBarUnit = 0;    // "Color Bar Unit"
  int32_t scaleBarOn = 1;      // "Scale Bar On/Off"
  int32_t showManufacturer = 0;      // "Manufacture Name On/Off"
  int32_t showScanner = 0;           // "Scanner Name On/Off"
  int32_t showInstitute = 0;         // "Institute Name On/Off"
  int32_t showOperator = 0;          // "Operator Name On/Off"
  int32_t showObject = 0;            // "Object Name On/Off"
  int32_t showAcquisition = 0;       // "Acquisition Info On/Off"
  int32_t showAcquisitionTime = 0;   // "Acquisition Time On/Off"
  int32_t showAcquisitionStart = 0;  // "Acquisition Starting Time On/Off"
  std::string operatorName;   // at most 31 characters
  std::string instituteName;  // at most 31 characters
  const AnnotationFont* font = nullptr;  // null: the default font
  uint8_t textColour[3] = {192, 192, 192};  // red, green, blue
  uint8_t backColour[3] = {128, 128, 128};
  int32_t transparent = 0;  // "Transparent Text Background On Image"

  // ---- the dataset's texts ----
  std::array<std::string, 4> rangeTexts;  // low, high, second low, second high
  std::string datasetText;
  std::array<std::string, 3> remarks;  // "Remarks Line 1" .. "Remarks Line 3"
  float scaleBar[2] = {0, 0};  // zoom factor and pixel size in micrometres; 0 while no scale bar is shown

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

// One 3D-distance reference point in displayed-volume pixels; a negative coordinate ends a list.
struct DistancePoint {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  int32_t value = 0;
};
