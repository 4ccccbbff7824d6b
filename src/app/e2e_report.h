// The report the program writes for the end-to-end tests: with PALLASKOP_E2E_REPORT naming a file, the
// first idle moment after start-up with the document idle writes what the window shows as an INI file,
// and every later idle moment whose status bar differs from the last report's writes it again.
#pragma once

#include <string>
#include <vector>

#include "platform/rect_types.h"

struct E2EPane {
  std::string name;  // "Tra", "Cor", "Sag", "2D"
  IRect screenRect;  // screen pixels, right and bottom exclusive
  int slice = 0;
  IRect imageRect;   // screen pixels the image is drawn into (empty: not known)
  ISize imageSize;   // the image's own pixels
};

struct E2EReport {
  std::string title;
  int viewingMode = 0;
  int datasetType = 0;
  std::vector<std::string> statusTexts;
  float displayMin = 0, displayMax = 0;
  int windowLow = 0, windowHigh = 255;
  std::vector<E2EPane> panes;
};

// Writes the report through the INI engine; false when the file cannot be written.
bool WriteE2EReport(const std::string& file, const E2EReport& report);
