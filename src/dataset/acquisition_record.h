// The acquisition side of a dataset log ("%s.log" beside the series, ".oog" for ".iif" series): the
// sections [System], [Barcode], [Acquisition] and [Single Distance Phase Retrieval], read into and
// written from an AcquisitionRecord. The scanner's acquisition programs wrote these logs over many
// years, so the reader accepts every spelling and fallback section they used; the writer writes the
// current set of keys. Other sections of the log are neither read nor changed.
#pragma once

#include <cstdint>
#include <string>

// Plain record, cleared to zero before it is filled. Text fields hold zero-terminated strings cut to the
// field's length minus one.
struct AcquisitionRecord {
  char sourceFileName[256];          // name (without folder) of the log or configuration file read
  char convertedBy[32];              // program and version of a conversion (filled by the caller)
  char conversionTime[64];           // (caller)
  char conversionDescription[256];   // (caller)
  char barcode[32];
  char scannerLabel[32];             // "TARVOLT" + model characters, at least 11 characters
  char filter[32];
  char acquisitionTime[64];
  char serialNumber[16];
  char sourceType[32];
  char cameraType[32];
  char detectorMotion[16];
  char scanningTrajectory[16];
  char scanDuration[16];
  int8_t rotationDirection;          // 1 counter-clockwise ("CC"), -1 otherwise
  int8_t sourceTarget;               // 1 transmission target, 0 other, -1 not stated
  uint8_t imageKind;                 // 1 16-bit TIFF, 2 8-bit TIFF, 11/12/14 16/8/32-bit of imageFormat
  int8_t flatFieldCorrection;        // 1 on, -1 off, 0 not stated
  uint8_t suggestedBeamHardening;    // percent
  uint8_t connectedScans;
  uint8_t microXrfMode;
  uint8_t phaseContrastKind;         // 0 none, 1 differential, 2 dark-field, 3 absorption, 4 single-distance
  uint8_t sinogramOrder;
  char imageFormat[8];               // "tif" unless a sinogram-ordered series names another format
  uint8_t linearPixelValues;         // 0 logarithmic, 1 linear by scan mode, 255 linear as the log states
  uint8_t colourMark[3];             // red, green, blue
  uint8_t cameraBinning;
  uint8_t binningSpare;
  uint8_t reserved1;
  uint8_t beyond360Rotation;
  char scanDescription[32];
  uint8_t privateTagLevel;           // level of private offset tags in the first image (0..3)
  uint8_t extraShiftPresent;
  uint8_t highAspectRatio;
  uint8_t reserved2[126];
  int16_t scannerModel;
  uint16_t opticalAxis;              // detector line
  uint16_t studyYear, studyMonth, studyDay, studyHour, studyMinute, studySecond;
  int16_t frameAveraging;            // 1 when averaging is off
  int16_t listModeFrames;            // 0 no list mode, 1 on without a count, else the count
  int16_t cameraSeparation;
  int16_t columns;
  int16_t rows;
  int16_t linesToReconstruct;
  int16_t randomMovement;            // -1 not stated, 0 off, else the amount
  int16_t referenceIntensity;
  int16_t horizontalShift;           // pixels
  int32_t suggestedHuCalibration;
  int32_t dataOffset;                // bytes before the pixels of a sinogram-ordered raw file
  uint8_t reserved3[20];
  float rotationRange;               // degrees
  float rotationStep;                // degrees
  float linearStep;                  // micrometres per step (helical scans)
  float liftInclinationX, liftInclinationY;  // micrometres per millimetre
  float bedShiftX, bedShiftY;        // per 1000 lines
  float objectToSource;              // millimetres
  float cameraToSource;              // millimetres
  float imagePixelSize;              // micrometres
  float imageRotation;               // 1000 when not stated
  float oldLayoutValueB;             // only from old configuration files
  float exposure;                    // milliseconds
  float sourceVoltage;               // kilovolts
  float sourceCurrent;               // microamperes
  float cameraPixelSize;             // micrometres
  float cameraXYRatio;
  float oldLayoutValueA;             // only from old configuration files
  float scaledImagePixelSize;        // micrometres
  float meanEffectiveEnergy;         // keV
  float sourcePosition[2];           // degrees
  float sourceToObject[2];           // millimetres
  float sourceMeanEnergy[2];         // keV
  float pinholeDiameter;             // micrometres
};
static_assert(sizeof(AcquisitionRecord) == 1252);

// Fills `record` from the log. `messages` is emptied and collects the reasons of a failure; `err` (optional)
// gets 0 or the error code. `imagePath` (optional) names the series' first image, whose private TIFF
// tags set privateTagLevel, extraShiftPresent and highAspectRatio. 1 on success, 0 on failure.
int ReadLogAcquisition(const std::string& logPath, AcquisitionRecord* record, std::string& messages, int32_t* err,
                       const char* imagePath);

// 1 when the record is plausible; otherwise 0 with one message per failed check. Changes nothing.
int ValidateAcquisition(const AcquisitionRecord& record, std::string& messages);

// Replaces [System], [Barcode] and [Acquisition] of the log (created when missing) by the record's
// values. 1 on success; 0 with the error code otherwise.
int WriteLogAcquisition(const std::string& logPath, const AcquisitionRecord& record, int32_t* err);
