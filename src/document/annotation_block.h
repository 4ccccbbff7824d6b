// The annotation block: settings and dataset texts that every image pane draws. The document owns it;
// the annotation settings reader fills the settings and the document's text routines the texts.
#pragma once

#include <cstdint>
#include <string>

struct AnnotationBlock {
  int32_t paneOn = 0;  // "Annotation Pane On/Off"
  std::string datasetText;
  std::string acquisitionText;
  std::string reconstructionText;
};

// One 3D-distance reference point in displayed-volume pixels; a negative coordinate ends a list.
struct DistancePoint {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  int32_t value = 0;
};
