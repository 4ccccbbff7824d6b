// The settings of image-based sorting as the pane shows, keeps and loads them: their summary text, the
// reading and checking of a settings file (section "Preferences"), and whether a loaded file changes
// anything.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct GatingSettings {
  int32_t roiShape = 0;       // 0 rectangle, 1 ellipse
  int32_t intervalLevel = 2;  // 0..4
  float widthMm = 0, heightMm = 0;
  int32_t gates = 4;
  std::vector<float> divisions;  // one per gate, the first 0
  int32_t showRotationSteps = 1, lockRange = 1, showStatistics = 1;
};

// The summary the keep and save questions show; `intervalDegrees` is the interval of the level (shown
// in advanced mode only).
std::string FormatGatingSettings(const GatingSettings& settings, bool advanced, int32_t intervalDegrees);

// The first `gates` of `values` as the divisions are stored, in single precision, when each is a finite
// float there, the first within 1e-6 of 0 and each further not below the one before it and below 100;
// nullopt otherwise (also with fewer values than gates).
std::optional<std::vector<float>> StoredGateDivisions(const std::vector<double>& values, int32_t gates);

// Reads and checks a settings file: every value in range (a file with fewer divisions than gates gets the
// equal division), and the text naming what would be loaded. False with the first invalid entry's line in
// `reason`; the file must exist.
bool ReadGatingSettingsFile(const std::string& path, bool advanced, GatingSettings& loaded, std::string& text,
                            std::string& reason);

// Whether applying `loaded` changes the current settings: the shape, level, gate count or a flag; a size
// by more than one pixel (`pixelSizeMm`); a division from the second on by more than 0.01.
bool GatingSettingsChanged(const GatingSettings& loaded, const GatingSettings& current, float pixelSizeMm);
