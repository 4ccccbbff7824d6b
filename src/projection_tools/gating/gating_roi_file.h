// The ROI description file: a CSV curve file whose comment line describes the ROI, the image, the
// benchmark interval and the gates, followed by three integer columns per benchmark step (left column,
// first buffer row, angular position). Files are written by this program and edited by hand, so the
// reader checks every value before it reaches the list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "projection_tools/gating/gating_roi_list.h"

inline constexpr int32_t kMaxGateCount = 16;

// The names after the dataset prefix, by ROI type (lung, heart, other).
inline constexpr const char* kRoiDescriptionNames[3] = {"LungROI_desc.csv", "HeartROI_desc.csv", "ROI_desc.csv"};
inline constexpr const char* kRoiIntensityNames[3] = {"LungROI_intensity.csv", "HeartROI_intensity.csv",
                                                      "ROI_intensity.csv"};

// Reads like the C library's sscanf in the C locale, for %d and %f only: white space in the format skips
// any white space, other characters must match. NaN and infinity do not parse. The number of fields
// stored; `ints` and `floats` receive them in order of their kind.
int32_t ScanGatingText(std::string_view text, std::string_view format, std::vector<int32_t>& ints,
                       std::vector<float>& floats);

struct RoiFileHeader {
  int32_t roiWidth = 0, roiHeight = 0, imageWidth = 0, imageHeight = 0;
  float intervalDegrees = 0;
  int32_t shape = 0;
  bool overForm = false;          // "EVERY 1 OVER N PI": 180 / N degrees
  int32_t gateCount = 0;          // 0 when the header names none
  std::vector<float> divisions;   // the gate divisions when exactly gateCount (2..16) of them follow
};

// The header of a comment line, in either form; false when it is neither.
bool ParseRoiFileHeader(std::string_view comment, RoiFileHeader& header);
// The comment line written: the ROI, the image, the interval and shape, then " NrGate %d " with the gates
// or, for the file a continuous scan's curve retrieval leaves, " Continous scan ", then every gate division.
std::string FormatRoiFileHeader(const GatingRoiList& list, bool withGates, const std::vector<float>& divisions);

// Writes the file; a path shorter than 5 characters writes nothing and succeeds.
bool WriteGatingRoiFile(const std::string& path, const GatingRoiList& list, bool withGates,
                        const std::vector<float>& divisions, std::string& reason);

// Reads the file into `list` (which must have its steps): its shape and ROI size, and its corners (the
// same number of steps) or corners interpolated from its rows at the list's positions. A size, corner
// or position outside the image or the scan, or positions that go back, make the file invalid. False
// with the reason lines (each ending "\n") in `reason`, the list unchanged.
bool ReadGatingRoiFile(const std::string& path, GatingRoiList& list, std::string& reason);

// The restore when the sorting starts: a file whose header fits the image rebuilds the layout of its
// interval (through `relayout`, which answers the new NrStep) and, when its rows match the steps and are
// valid, gives the list its size, shape and columns. `header` receives the file's header (gateCount 0
// when it was not read). True when the list was restored.
bool RestoreGatingRoiFile(const std::string& path, GatingRoiList& list, int32_t preferredShape,
                          const std::function<int32_t(float degrees)>& relayout, RoiFileHeader& header);
