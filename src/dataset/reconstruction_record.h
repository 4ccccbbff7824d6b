// The reconstruction side of a dataset log: the section [Reconstruction] that the reconstruction
// program writes, and one section "CS image conversion %d" (numbered from 1) for every time a series was
// converted and saved under a new name. The record also carries the grey-value mapping (conversion
// range, HU calibration, value inversion) that turns pixel values into attenuation or Hounsfield units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/result_file_type.h"

// The reconstruction program whose result file types have names of their own ("Reconstruction Program",
// compared without regard to case).
inline constexpr const char* kConeBeamProgram = "pyramo";

// Algorithm codes as the writer names them ("Reconstruction algorithm").
enum ReconstructionAlgorithm : uint8_t {
  kAlgorithmFdk = 0,
  kAlgorithmOsem = 1,
  kAlgorithmArt = 2,
  kAlgorithmMltr = 11,
  kAlgorithmSart = 12,
  kAlgorithmMltrRd = 21,
  kAlgorithmSirt = 22,
  kAlgorithmIsra = 31,
  kAlgorithmDartSart = 32,
  kAlgorithmIsraRd = 41,
  kAlgorithmDartSirt = 42,
};

inline constexpr int kDartGreyLevelCapacity = 16;

// Plain record, cleared to zero before it is filled. Text fields hold zero-terminated strings cut to the
// field's length minus one.
struct ReconstructionRecord {
  char sourceFileName[256];           // name (without folder) of the log or text file read
  char convertedBy[32];               // of the last conversion
  char conversionTime[64];
  char conversionDescription[256];
  char timeAndDate[64];               // of the reconstruction
  char reconstructionProgram[32];     // e.g. "pyramo", the cone-beam program
  char programVersion[32];
  uint8_t beamHardeningCorrection;    // percent
  uint8_t sizeReduced;
  uint8_t drawScales;
  uint8_t use180Plus;
  uint8_t ringArtifactCorrection;
  uint8_t smoothing;                  // level, 0 off
  uint8_t angularOversampling;        // legacy text only
  uint8_t startView180Plus;
  uint8_t reserved1[2];
  uint8_t objectBiggerThanFov;
  uint8_t roiMode;                    // 0 whole image, 1 rectangle, 2 round
  uint8_t filterCutoff;               // percent of the Nyquist frequency
  uint8_t filterType;
  uint8_t algorithm;                  // ReconstructionAlgorithm
  uint8_t reserved2;
  uint16_t iterations;                // first stage of the ordered-subset scheme
  uint16_t subsets;
  uint8_t corrections;                // bit 0 attenuation, bit 1 primary X-ray intensity
  uint8_t resultFileType;             // ResultFileType
  uint8_t recordRead;
  int8_t valueInversion;              // 1 grey rises with attenuation, -1 inverted, 0 unknown
  uint8_t undersamplingFactor;
  uint8_t defectPixelThreshold;       // percent
  uint8_t stageIterations[3];         // stages 2 to 4
  uint8_t stageSubsets[3];
  uint8_t reserved3;
  uint8_t smoothingKernel;            // 0 asymmetrical boxcar, 1 symmetrical boxcar, 2 Gaussian
  uint8_t globalPostAlignment;
  uint8_t postAlignmentOff;
  uint8_t attenuationCorrectionLevel;
  uint8_t smoothingBetweenIterations;
  uint16_t sectionStep;
  uint16_t firstSection, lastSection;
  uint16_t roiLeft, roiTop;
  uint16_t roiWidth, roiHeight;       // also the result image size
  uint16_t roiReferenceLength;
  uint8_t viewsInOrderedFashion;
  uint16_t artKind;                   // 0 ART, 1 SART; set by callers, only written
  uint16_t smoothingSigmaCode;        // sigma x 100 + 1, rounded
  uint8_t reserved4[60];
  float huSlope;                      // HU = slope x grey value + intercept
  float huIntercept;
  float postAlignment;
  float csStaticRotation;             // degrees
  float csStaticRotationTotal;        // degrees
  float conversionMinimum;            // attenuation at the lowest grey value
  float conversionMaximum;            // attenuation at the highest grey value
  uint8_t noMinMaxScaling;
  float artBeta;
  float artBetaReduction;
  float asdTvAlpha;
  float asdTvAlphaReduction;
  float asdTvDataTolerance;           // sigma
  float asdTvBalancing;               // Rmax
  int32_t asdIterations;
  int32_t dartInitialIterations;
  int32_t dartInternalIterations;
  int32_t dartRandomPixels;           // percent
  int32_t dartGreyLevelCount;         // at most kDartGreyLevelCapacity
  float dartGreyLevels[kDartGreyLevelCapacity];
  uint8_t mapRegulationPotential;     // 1 total variation; set by callers, only written
  float mapRegulationParameter;       // set by callers, only written
  uint8_t reserved5[40];
};
static_assert(sizeof(ReconstructionRecord) == 1044);

// A linear mapping of stored sample values onto physical values: slope x v + offset.
struct UnitMapping {
  double slope = 1, offset = 0;
  double operator()(double v) const { return slope * v + offset; }
};
// The attenuation coefficients (1/mm) of samples of full scale `fullScale` (255, or 65535 for 16-bit
// samples): the conversion range spread over 0..fullScale, rising with the samples for value inversion 1
// and falling for -1 (sample 0 is the maximum), times 2 pi unless "No MinMax Scaling Factor" is set.
// None for another inversion or a range not wider than 1e-4.
std::optional<UnitMapping> AttenuationOfSamples(const ReconstructionRecord& record, double fullScale);
// The Hounsfield units of the samples: HU slope x v + HU intercept; none for a slope within 1e-4 of 0.
std::optional<UnitMapping> HounsfieldOfSamples(const ReconstructionRecord& record);

// What the log of new samples records when a save spreads the source's samples [low, high] (stored
// values of full scale `fullScale`) over the new samples' whole range, rising with them. Every save that
// windows calibrated data takes its log's values from these two, which derive from the mappings above,
// so that the log's reader turns the new samples back into the values their source samples had.
//
// The conversion range: the attenuation (1/mm) of the window's two ends, the lower one first. The new
// samples keep the source's inversion: for inverted data their 0 stands for the window's low end, which
// is the higher value, and so for the range's maximum. The values carry the 2 pi factor already, so
// their conversion section says "No MinMax Scaling Factor". None where the samples have no attenuation,
// or where an end lies beyond the floats the range is kept in.
struct WindowedConversion {
  float minimum = 0, maximum = 0;
};
std::optional<WindowedConversion> AttenuationRangeOfWindow(const ReconstructionRecord& source, double fullScale,
                                                           double low, double high);
// The HU calibration of the new samples, `outMax` of them over the window: slope per new sample and the
// intercept (the window's low end). None without an HU calibration.
std::optional<UnitMapping> HounsfieldOfWindow(const ReconstructionRecord& source, double low, double high,
                                              double outMax);

// The text "Result File Type" takes for a ResultFileType ("TIF", "F4F"...); null for kResultNone.
const char* ResultFileTypeText(uint8_t code);

// Fills `record` from [Reconstruction] and the last conversion section. 1 on success; 0 when the log
// cannot be read (with the error code in the optional `err`) or has no usable [Reconstruction] (err 0).
int ReadLogReconstruction(const std::string& logPath, ReconstructionRecord* record, int32_t* err);

// Writes [Reconstruction] (deleted first when `clearSection`); a non-zero `shortForm` leaves out the
// processing keys. 1 on success; 0 with the error code otherwise.
int WriteLogReconstruction(const std::string& logPath, const ReconstructionRecord& record, int32_t* err,
                           bool clearSection, int shortForm);

// Appends the next "CS image conversion %d" section describing how `converted` differs from `source`.
// 1 on success; 0 with the error code otherwise.
int WriteLogConversion(const std::string& logPath, const ReconstructionRecord& source,
                       const ReconstructionRecord& converted, int32_t* err);
