// The annotation block: settings and dataset texts that every image pane draws. The document owns it;
// the annotation settings reader fills the settings and the document's text routines the texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct AcquisitionRecord;
struct ReconstructionRecord;

// The texts are kept to their field widths: range texts 15 characters, the name and remarks 63.
struct AnnotationBlock {
  // ---- settings, from the annotation settings file ----
  int32_t paneOn = 0;          // "Annotation Pane On/Off": 0 off; 1 in the three-pane modes, 100 otherwise
  int32_t on2D = 0;            // "Annotation 2D On/Off"
  int32_t onViews = 0;         // "Annotation Tra/Sag/Cor On/Off"
  int32_t colorBarOption = 0;  // "Color Bar Option"

  // ---- the dataset's texts ----
  std::array<std::string, 4> rangeTexts;  // low, high, second low, second high
  std::string datasetText;
  std::array<std::string, 3> remarks;  // "Remarks Line 1" .. "Remarks Line 3"
  int32_t scaleBar[2] = {0, 0};

  // ---- references; the objects belong to the document or to the panes (opaque here) ----
  const AcquisitionRecord* acquisition = nullptr;
  const ReconstructionRecord* reconstruction = nullptr;
  const void* colourBar = nullptr;
  const void* registrationDisplay = nullptr;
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
