// The ball-position file ("<dataset prefix>_BallPos.txt", INI text): the scan geometry in section
// "Calibration parameters" and one "View %d  " entry per projection in section "Ball positions"; and
// the phantom's dimensions kept as a default in the registry.
//
// A fresh file gets its header composed whole and put in place by rename, so an earlier file stays until
// the new one is written; entries are written key by key (each an atomic edit), so a stopped run keeps
// what it wrote. Every reader treats the file as hostile: values that do not parse, are not finite or
// lie outside the image count as missing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "dataset/acquisition_record.h"

inline constexpr const char* kBallCalibrationSection = "Calibration parameters";
inline constexpr const char* kBallPositionsSection = "Ball positions";

// The phantom: distances ball 1-2, 2-3, 1-3 and the ball diameter, micrometres.
struct BallPhantom {
  float distance12 = 18651.2f;
  float distance23 = 19514.1f;
  float distance13 = 24186.2f;
  float diameter = 1000.0f;
};

// Six coordinates: x and y of ball 1, 2 and 3 (image pixels, rows of the working image).
using BallPositions = std::array<float, 6>;

// The dataset path without its last (digits + 4) characters; empty for a path of fewer than 8
// characters, which has no ball-position file.
std::string BallDatasetPrefix(const std::string& datasetPath, int32_t digits);
// The prefix + "_BallPos.txt"; empty without a prefix.
std::string BallPositionFilePath(const std::string& datasetPath, int32_t digits);

// A phantom dimension is usable when it is a finite number above 1e-4.
bool IsBallDimension(double value);

// True when the file exists and its distances are complete: the diameter from "Ball diameter in
// microns" (1000 when missing), the spiral range from "Spiral Scan Start View" and "Spiral Scan Last
// View" when the table feed's magnitude exceeds 0.001 (else 0, 0); "Distances in micron", when present,
// must give three dimensions (false otherwise); absent, the distances stay as they are.
bool ReadBallPositions(const std::string& file, BallPhantom& phantom, int32_t& spiralStart, int32_t& spiralLast);

// The registry default: "%.6f, %.6f, %.6f, %.6f" of distance 1-2, 2-3, 1-3 and diameter.
std::string FormatBallParameters(const BallPhantom& phantom);
// False, leaving `phantom` alone, unless four dimensions parse.
bool ParseBallParameters(const std::string& text, BallPhantom& phantom);
// Reads (`read`) or writes value "Ball parameters" of registry section "Ball positions"; success.
bool LoadSaveBallParameters(BallPhantom& phantom, bool read);

// What the header says about a run.
struct BallFileHeader {
  int32_t numberOfViews = 0;
  int32_t startingView = 0;
  int32_t totalViews = 0;  // of the dataset
  bool counterClockwise = true;
  int32_t spiralStart = 0, spiralLast = 0;  // written for a spiral scan
  std::optional<std::array<float, 3>> distances;
  float diameter = 1000.0f;
};

// The detector pixel size of the header (micrometres), from the camera and the binning when the record
// gives them, else the image pixel size.
double BallDetectorPixelSize(const AcquisitionRecord& acq);
// Section "Calibration parameters" of a fresh file, whole, with CR-LF line ends.
std::string ComposeBallFileHeader(const AcquisitionRecord& acq, const BallFileHeader& header);
// A fresh file: the composed header replaces `file` only once written whole. Continuing: the header's
// keys are written into the existing file one by one (the "Is CW" and spiral range keys are a fresh
// file's only). False when a write failed.
bool WriteBallFileHeader(const std::string& file, const AcquisitionRecord& acq, const BallFileHeader& header,
                         bool freshFile);

// "View %d  " with the two trailing blanks of the format.
std::string BallViewKey(int32_t view);
// Three times "  %.3f %.3f    ".
std::string FormatBallEntry(const BallPositions& positions, int32_t balls = 3);
// The six numbers of a view's entry, each finite and inside a width x height image; nullopt otherwise.
std::optional<BallPositions> ParseBallEntry(const std::string& text, int32_t width, int32_t height);
std::optional<BallPositions> ReadBallEntry(const std::string& file, int32_t view, int32_t width, int32_t height);
bool HasBallEntry(const std::string& file, int32_t view);
// Replaces the view's entry; false when the write failed.
bool WriteBallEntry(const std::string& file, int32_t view, const std::string& text);

// Where a continued run starts: the first projection index from the stored "Starting view" up to
// first - 1 (in steps of the series) whose view has an entry, else `first`. A stored start outside
// [seqFirst, first] is ignored.
int32_t ContinuedStartIndex(const std::string& file, int32_t first, int32_t seqFirst, int32_t seqStep,
                            int32_t totalViews, bool counterClockwise);
// The number of projections from `start` up to the first at or after `from` without an entry, at most up
// to `end` (exclusive); all indices in steps of the series.
int32_t CountViewsWithEntries(const std::string& file, int32_t start, int32_t from, int32_t end, int32_t seqFirst,
                              int32_t seqStep, int32_t totalViews, bool counterClockwise);
