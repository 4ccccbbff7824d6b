/*
 * Tests how scanner acquisition logs are read, checked and written. These are INI-style files with
 * CRLF line endings and sections such as [System] and [Acquisition]. ReadLogAcquisition parses a
 * log into an AcquisitionRecord, ValidateAcquisition checks a record's geometry, and
 * WriteLogAcquisition rewrites the sections it knows. Most tests write a small log into a
 * temporary directory, read it through Read and compare single fields. The write tests read a log,
 * change fields, write it back, and then inspect the file through the platform profile functions
 * and by reading it again. The last two tests run Python scripts and need the modules named in
 * PK_REQUIRE_PYTHON.
 */
#include "dataset/acquisition_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataset/settings.h"
#include "log_fixtures.h"
#include "platform/file.h"
#include "platform/ini_profile.h"
#include "test_support.h"

using log_fixtures::CrLf;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

namespace {

// An acquisition log as the scanner writes it, with the spellings and fallbacks of several program
// generations: the tube under "Source Type", voltage and object distance kept in [System], the misspelt
// line count and HU key, the gantry direction instead of the rotation direction.
const std::string kScannerLog = CrLf({
    "[System]",
    "Scanner=TARVOLT1172",
    "Instrument S/N=081203",
    "Source Type=Microfocus 100/250",
    "Source Target=transmission",
    "Camera Type=CCD 4000x2672",
    "Camera Pixel Size (um)=9.00",
    "Camera X/Y Ratio=1.0100",
    "Bed shift in X per 1000 lines=0.25",
    "Source Voltage (kV)=59",
    "Object to Source (mm)=172.5",
    "[User]",
    "Remark=keep me",
    "[Barcode]",
    "Data=AB-12345",
    "[Acquisition]",
    "Source Voltage (kV)=0",
    "Source Current (uA)=167",
    "Number of Rows=1048",
    "Number of Columns=2000",
    "Number of lines to be recinstructed=1048",
    "Object to Source (mm)=0",
    "Camera to Source (mm)=218.8",
    "Image Pixel Size (um)=8.75",
    "Scaled Image Pixel Size (um)=8.754",
    "Image Format=TIFF",
    "Depth (bits)=16",
    "Exposure (ms)=1180",
    "Rotation Step (deg)=0.400",
    "Use 360 Rotation=NO",
    "Frame averaging=ON (4)",
    "Random Movement=ON (10)",
    "Flat Field Correction=ON",
    "Filter=Al 0.5mm",
    "Gantry Direction=CC",
    "Type of Detector Motion=STEP AND SHOOT",
    "Scanning Trajectory=ROUND",
    "Study Date and Time=04 Mar 2015  10h:22m",
    "Scan duration=00:29:06",
    "Suggested HU - Calibration=1300",
    "Suggested beam-hardening correction (%)=40",
    "Color Mark (RGB)=255 128 0",
    "Characteristic Lines=Ka, Kb",
    "Camera binning=2x2",
    "Image Rotation=0.5",
    "Reference Intensity=3800",
    "SSOS Horizontal Shift (pixel)=-3",
    "Multiple cameras separation=12",
    "[Reconstruction]",
    "Reconstruction Program=Pyramo",
});

// Every log a test writes is called scan.log inside the given directory, which is why the golden
// test expects sourceFileName to be exactly scan.log.
std::string WriteLog(const TempDir& dir, const std::string& text) {
  const std::string path = dir.File("scan.log");
  WriteText(path, text);
  return path;
}

// Reads a log that must parse cleanly: the call must return 1, leave err at 0 and leave messages
// empty. The last argument passes no first-image path, so no image tags are examined.
AcquisitionRecord Read(const std::string& path) {
  AcquisitionRecord r;
  // Both outputs are preset to values other than the expected ones, so the checks below fail if
  // the reader leaves them untouched instead of clearing them.
  std::string messages = "stale";
  int32_t err = 99;
  EXPECT_EQ(ReadLogAcquisition(path, &r, messages, &err, nullptr), 1);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(messages, "");
  return r;
}

// A minimal log with the given lines in [Acquisition] (and [System]).
AcquisitionRecord ReadWith(const std::string& acquisitionLines, const std::string& systemLines = "") {
  TempDir dir;
  // The [System] section always carries the eleven-character label, because a ten-character label
  // makes the read fail (see ScannerLabelOfAtLeast11Characters). systemLines must end with CRLF,
  // since they are joined directly before the [Acquisition] header.
  return Read(WriteLog(dir, "[System]\r\nScanner=TARVOLT1172\r\n" + systemLines + "[Acquisition]\r\n" +
                                acquisitionLines));
}

// Gives an all-zero record as the base for tests that set only some fields by hand, so every field
// they leave alone is 0 or an empty string.
AcquisitionRecord Cleared() {
  AcquisitionRecord r;
  std::memset(&r, 0, sizeof r);
  return r;
}

}  // namespace

TEST(AcquisitionLog, GoldenScannerLog) {
  TempDir dir;
  const AcquisitionRecord r = Read(WriteLog(dir, kScannerLog));
  // Only the file name is stored, without the temporary directory in front of it.
  EXPECT_STREQ(r.sourceFileName, "scan.log");
  EXPECT_STREQ(r.scannerLabel, "TARVOLT1172");
  // The model is the numeric tail of the label, 1172 here; a label whose tail is not digits gives
  // 0 (see ScannerLabelOfAtLeast11Characters).
  EXPECT_EQ(r.scannerModel, 1172);
  EXPECT_STREQ(r.serialNumber, "081203");
  EXPECT_STREQ(r.sourceType, "Microfocus 100/250");
  // The word transmission gives 1; another word gives 0 and a missing key gives -1 (see
  // SingleValueRules).
  EXPECT_EQ(r.sourceTarget, 1);
  EXPECT_STREQ(r.cameraType, "CCD 4000x2672");
  EXPECT_FLOAT_EQ(r.cameraPixelSize, 9.0f);
  EXPECT_FLOAT_EQ(r.cameraXYRatio, 1.01f);
  EXPECT_FLOAT_EQ(r.bedShiftX, 0.25f);
  // The log states only an X shift, so the Y shift stays 0.
  EXPECT_FLOAT_EQ(r.bedShiftY, 0.0f);
  EXPECT_STREQ(r.barcode, "AB-12345");
  // [Acquisition] states 0 for the voltage and the object distance, so the nonzero [System] values
  // are used. A nonzero [Acquisition] voltage wins over [System] (see SingleValueRules).
  EXPECT_FLOAT_EQ(r.sourceVoltage, 59.0f);       // from [System]
  EXPECT_FLOAT_EQ(r.sourceCurrent, 167.0f);
  // With no mean energy stated, it is half the source voltage: 59 kV / 2 = 29.5. SingleValueRules
  // shows 80 giving 40, and a stated 33 overriding it.
  EXPECT_FLOAT_EQ(r.meanEffectiveEnergy, 29.5f);
  EXPECT_EQ(r.rows, 1048);
  EXPECT_EQ(r.columns, 2000);
  EXPECT_EQ(r.linesToReconstruct, 1048);         // misspelt key
  // Worked value: 1048 rows / 2 = 524.
  EXPECT_EQ(r.opticalAxis, 524);                 // half the rows when not stated
  EXPECT_FLOAT_EQ(r.objectToSource, 172.5f);     // from [System]
  EXPECT_FLOAT_EQ(r.cameraToSource, 218.8f);
  EXPECT_FLOAT_EQ(r.imagePixelSize, 8.75f);
  EXPECT_FLOAT_EQ(r.scaledImagePixelSize, 8.754f);
  // TIFF in the log is stored as lowercase tif. A depth of 16 bits gives imageKind 1, while
  // exactly "8" gives 2.
  EXPECT_STREQ(r.imageFormat, "tif");
  EXPECT_EQ(r.sinogramOrder, 0);
  EXPECT_EQ(r.imageKind, 1);
  EXPECT_FLOAT_EQ(r.exposure, 1180.0f);
  EXPECT_FLOAT_EQ(r.rotationStep, 0.4f);
  // Use 360 Rotation=NO gives a range of 180 degrees.
  EXPECT_FLOAT_EQ(r.rotationRange, 180.0f);
  EXPECT_EQ(r.beyond360Rotation, 0);
  // The count in parentheses after ON becomes the averaging value. The same pattern gives
  // randomMovement 10 below. With list mode not used, listModeFrames stays 0.
  EXPECT_EQ(r.frameAveraging, 4);
  EXPECT_EQ(r.listModeFrames, 0);
  EXPECT_EQ(r.randomMovement, 10);
  // ON gives 1, OFF gives -1, and a missing key gives 0 (see SingleValueRules).
  EXPECT_EQ(r.flatFieldCorrection, 1);
  EXPECT_STREQ(r.filter, "Al 0.5mm");
  // Gantry Direction=CC gives 1, the same as no direction at all. CW in either key gives -1, and
  // Rotation Direction is preferred over Gantry Direction.
  EXPECT_EQ(r.rotationDirection, 1);             // from "Gantry Direction"
  EXPECT_STREQ(r.detectorMotion, "STEP AND SHOOT");
  EXPECT_STREQ(r.scanningTrajectory, "ROUND");
  EXPECT_STREQ(r.acquisitionTime, "04 Mar 2015  10h:22m");
  EXPECT_STREQ(r.scanDuration, "00:29:06");
  EXPECT_EQ(r.suggestedHuCalibration, 1300);     // misspelt key
  EXPECT_EQ(r.suggestedBeamHardening, 40);
  // The three numbers of Color Mark fill colourMark in order; with fewer than three numbers the
  // entries stay at their default of 255.
  EXPECT_EQ(r.colourMark[0], 255);
  EXPECT_EQ(r.colourMark[1], 128);
  EXPECT_EQ(r.colourMark[2], 0);
  // Characteristic Lines fills scanDescription here. In a log without it, Scan description is read
  // and cut to 31 characters (see SingleValueRules).
  EXPECT_STREQ(r.scanDescription, "Ka, Kb");
  // Only the factor after the x is kept, here the second 2 of 2x2.
  EXPECT_EQ(r.cameraBinning, 2);
  EXPECT_FLOAT_EQ(r.imageRotation, 0.5f);
  EXPECT_EQ(r.referenceIntensity, 3800);
  EXPECT_EQ(r.horizontalShift, -3);
  EXPECT_EQ(r.cameraSeparation, 12);
  EXPECT_EQ(r.connectedScans, 1);
  // The log has no phase-contrast or micro-XRF keys, so these three stay 0.
  EXPECT_EQ(r.linearPixelValues, 0);
  EXPECT_EQ(r.phaseContrastKind, 0);
  EXPECT_EQ(r.microXrfMode, 0);
}

// The list-mode scan of the gating tools: the frame count stands in the averaging key.
TEST(AcquisitionLog, ListModeValues) {
  // Each case pairs a few [Acquisition] lines with the expected list-mode frames and frame
  // averaging. With Use List mode yes (any case), the averaging count moves to listModeFrames, and
  // averaging becomes 0 if it was ON or 1 if it was OFF. OFF without list mode gives averaging 1.
  // A List mode key takes its own count, and ON with no count or with 0 gives 1. List mode=OFF
  // wins over a later Use List mode=YES. Surrounding spaces are ignored.
  const struct {
    const char* lines;
    int16_t listModeFrames;
    int16_t frameAveraging;
  } cases[] = {
      {"Use List mode=YES\r\nFrame averaging=ON (120)\r\n", 120, 0},
      {"Use List mode=yes\r\nFrame averaging=OFF\r\n", 0, 1},
      {"Use List mode=yes\r\nFrame averaging=OFF (9)\r\n", 9, 1},
      {"Use List mode=NO\r\nFrame averaging=ON (8)\r\n", 0, 8},
      {"Frame averaging=OFF\r\n", 0, 1},
      {"List mode=ON (250)\r\nFrame averaging=ON (3)\r\n", 250, 3},
      {"List mode=ON\r\nFrame averaging=OFF (9)\r\n", 1, 1},
      {"List mode=OFF (250)\r\nUse List mode=YES\r\nFrame averaging=ON (6)\r\n", 0, 6},
      {"List mode=  ON (0)  \r\n", 1, 0},
      {"Frame averaging=(8) ON\r\n", 0, 0},  // a '(' first is no count
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    // The cases share one loop, so the trace names the failing case's log lines.
    SCOPED_TRACE(c.lines);
    const AcquisitionRecord r = ReadWith(c.lines);
    EXPECT_EQ(r.listModeFrames, c.listModeFrames);
    EXPECT_EQ(r.frameAveraging, c.frameAveraging);
  }
}

TEST(AcquisitionLog, RotationRange) {
  // Use 360 Rotation accepts YES, NO, on and off in any case; any other word leaves the range at
  // 0. Beyond 360 Rotation=540 with YES gives range 540 and the flag 1, while 179 with NO changes
  // neither. A linear step in mm is stored times 1000 (0.25 gives 250), and with it the range
  // falls to 180 while the flag stays 1. A table feed in micron is stored as given: -0.5 sets the
  // range to 180, while 0.05 leaves 360.
  const struct {
    const char* lines;
    float range;
    uint8_t beyond;
    float linearStep;
  } cases[] = {
      {"Use 360 Rotation=NO\r\n", 180.0f, 0, 0.0f},
      {"Use 360 Rotation=YES\r\n", 360.0f, 0, 0.0f},
      {"Use 360 Rotation=on\r\n", 360.0f, 0, 0.0f},
      {"Use 360 Rotation=Off\r\n", 180.0f, 0, 0.0f},
      {"Use 360 Rotation=maybe\r\n", 0.0f, 0, 0.0f},
      {"Use 360 Rotation=YES\r\nBeyond 360 Rotation=540\r\n", 540.0f, 1, 0.0f},
      {"Use 360 Rotation=NO\r\nBeyond 360 Rotation=179\r\n", 180.0f, 0, 0.0f},
      {"Use 360 Rotation=YES\r\nBeyond 360 Rotation=540\r\nLinear Step (mm)=0.25\r\n", 180.0f, 1, 250.0f},
      {"Use 360 Rotation=YES\r\nTable Feed (micron)=-0.5\r\n", 180.0f, 0, -0.5f},
      {"Use 360 Rotation=YES\r\nTable Feed (micron)=0.05\r\n", 360.0f, 0, 0.05f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const AcquisitionRecord r = ReadWith(c.lines);
    EXPECT_FLOAT_EQ(r.rotationRange, c.range);
    EXPECT_EQ(r.beyond360Rotation, c.beyond);
    EXPECT_FLOAT_EQ(r.linearStep, c.linearStep);
  }
}

TEST(AcquisitionLog, SingleValueRules) {
  // Each case gives a rule name, which is also the trace label, the lines for [Acquisition] and
  // [System], and a predicate on the record that was read.
  const struct {
    // Further rules from the table: random movement is -1 when absent and 0 for OFF or for ON
    // without a count. Depth "08" is not treated as 8. An optical axis of 42.9 is truncated to 42,
    // and the [Acquisition] value wins. A filter of "-" falls back to Energy Filter. Phase
    // contrast gives kind 2 for dark-field, 3 for multiple phase-shift images, and 4 when a
    // phase-retrieval section exists, which also sets linearPixelValues to 255. An empty scaled
    // pixel size reads as 0.
    const char* name;
    const char* acquisition;
    const char* system;
    // The lambdas capture nothing, so each converts to this function pointer and a case can test
    // any field.
    bool (*check)(const AcquisitionRecord&);
  } cases[] = {
      {"binning 2x4 keeps the second factor", "Camera binning=2x4\r\n", "",
       [](const AcquisitionRecord& r) { return r.cameraBinning == 4; }},
      {"binning of one factor", "Camera binning=3\r\n", "",
       [](const AcquisitionRecord& r) { return r.cameraBinning == 3; }},
      {"binning without number", "Camera binning=x2\r\n", "",
       [](const AcquisitionRecord& r) { return r.cameraBinning == 0; }},
      {"random movement absent", "", "", [](const AcquisitionRecord& r) { return r.randomMovement == -1; }},
      {"random movement off", "Random Movement=OFF (10)\r\n", "",
       [](const AcquisitionRecord& r) { return r.randomMovement == 0; }},
      {"random movement on alone", "Random Movement=ON\r\n", "",
       [](const AcquisitionRecord& r) { return r.randomMovement == 0; }},
      {"directions absent", "", "", [](const AcquisitionRecord& r) { return r.rotationDirection == 1; }},
      {"direction CW", "Rotation Direction=CW\r\nGantry Direction=CC\r\n", "",
       [](const AcquisitionRecord& r) { return r.rotationDirection == -1; }},
      {"gantry CW", "Gantry Direction=CW\r\n", "",
       [](const AcquisitionRecord& r) { return r.rotationDirection == -1; }},
      {"mean energy absent", "Source Voltage (kV)=80\r\n", "",
       [](const AcquisitionRecord& r) { return r.meanEffectiveEnergy == 40.0f; }},
      {"mean energy stated", "Source Voltage (kV)=80\r\nMean Effective X-ray Energy (KeV)=33\r\n", "",
       [](const AcquisitionRecord& r) { return r.meanEffectiveEnergy == 33.0f; }},
      {"voltage in [Acquisition] wins", "Source Voltage (kV)=80\r\n", "Source Voltage (kV)=50\r\n",
       [](const AcquisitionRecord& r) { return r.sourceVoltage == 80.0f; }},
      {"8-bit depth", "Depth (bits)=8\r\n", "", [](const AcquisitionRecord& r) { return r.imageKind == 2; }},
      {"other depth", "Depth (bits)=08\r\n", "", [](const AcquisitionRecord& r) { return r.imageKind == 1; }},
      {"colour mark low bytes", "Color Mark (RGB)=300 0 0\r\n", "",
       [](const AcquisitionRecord& r) {
         // Only the low byte of each number is kept: 300 - 256 = 44.
         return r.colourMark[0] == 44 && r.colourMark[1] == 0 && r.colourMark[2] == 0;
       }},
      {"colour mark incomplete", "Color Mark (RGB)=1 2\r\n", "",
       [](const AcquisitionRecord& r) { return r.colourMark[0] == 255 && r.colourMark[1] == 255; }},
      {"flat field off", "Flat Field Correction=OFF\r\n", "",
       [](const AcquisitionRecord& r) { return r.flatFieldCorrection == -1; }},
      {"flat field not stated", "", "", [](const AcquisitionRecord& r) { return r.flatFieldCorrection == 0; }},
      {"source target absent", "", "", [](const AcquisitionRecord& r) { return r.sourceTarget == -1; }},
      {"source target other", "", "Source Target=Reflection\r\n",
       [](const AcquisitionRecord& r) { return r.sourceTarget == 0; }},
      {"tube key first", "", "Tube=X\r\nSource Type=Other\r\n",
       [](const AcquisitionRecord& r) { return std::string(r.sourceType).empty(); }},
      {"serial number fallback", "", "Instrument SN=77\r\n",
       [](const AcquisitionRecord& r) { return std::string(r.serialNumber) == "77"; }},
      {"optical axis in [System]", "Number of Rows=100\r\n", "Optical Axis (line)=42.9\r\n",
       [](const AcquisitionRecord& r) { return r.opticalAxis == 42; }},
      {"optical axis in [Acquisition]", "Optical Axis (line)=300\r\n", "Optical Axis (line)=42\r\n",
       [](const AcquisitionRecord& r) { return r.opticalAxis == 300; }},
      {"motion fallback", "Type of Motion=CONTINUOUS\r\n", "",
       [](const AcquisitionRecord& r) { return std::string(r.detectorMotion) == "CONTINUOUS"; }},
      {"energy filter fallback", "Filter=-\r\nEnergy Filter=Cu 0.1\r\n", "",
       [](const AcquisitionRecord& r) { return std::string(r.filter) == "Cu 0.1"; }},
      {"scan description fallback", "Scan description=a very long description of the scan, cut at 31\r\n", "",
       [](const AcquisitionRecord& r) { return std::string(r.scanDescription) == "a very long description of the "; }},
      {"study time from numbers",
       "Study Year=2015\r\nStudy Month=3\r\nStudy Day=4\r\nStudy Hour=10\r\nStudy Min=22\r\nStudy Sec=31\r\n", "",
       [](const AcquisitionRecord& r) {
         // The numeric study fields are stored and also assembled into acquisitionTime as year,
         // two-digit month and day, a space, then hour:minute:second.
         return std::string(r.acquisitionTime) == "20150304 10:22:31" && r.studyYear == 2015 && r.studySecond == 31;
       }},
      {"sinogram order", "Image sorting order=sin\r\nImage Format=RAW\r\nData offset (bytes)=512\r\nDepth (bits)=8\r\n",
       "",
       [](const AcquisitionRecord& r) {
         // Under sinogram order the RAW format is kept as written, the data offset is read, and 8
         // bits still give imageKind 2.
         return r.sinogramOrder == 1 && std::string(r.imageFormat) == "RAW" && r.dataOffset == 512 && r.imageKind == 2;
       }},
      {"sinogram order of TIF", "Image sorting order=SIN\r\nImage Format=Tif\r\n", "",
       [](const AcquisitionRecord& r) { return std::string(r.imageFormat) == "tif"; }},
      {"phase contrast mode", "Phase-contrast mode=dark-field\r\n", "",
       [](const AcquisitionRecord& r) { return r.phaseContrastKind == 2 && r.linearPixelValues == 1; }},
      {"multiple phase-shift images", "Multiple phase-shift acquisition=Yes\r\nMultiple phase-shift image type=AMP\r\n",
       "", [](const AcquisitionRecord& r) { return r.phaseContrastKind == 3 && r.linearPixelValues == 0; }},
      {"phase retrieval", "Linear pixel value=1\r\n[Single Distance Phase Retrieval]\r\nDelta Beta Ratio=250\r\n", "",
       [](const AcquisitionRecord& r) { return r.phaseContrastKind == 4 && r.linearPixelValues == 255; }},
      {"linear without retrieval", "Linear pixel value=1\r\n", "",
       [](const AcquisitionRecord& r) { return r.phaseContrastKind == 0 && r.linearPixelValues == 1; }},
      {"scaled pixel size empty", "Scaled Image Pixel Size (um)=\r\n", "",
       [](const AcquisitionRecord& r) { return r.scaledImagePixelSize == 0.0f; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reads a fresh log in its own temporary directory, so no key leaks from one case
    // into the next.
    EXPECT_TRUE(c.check(ReadWith(c.acquisition, c.system)));
  }
}

TEST(AcquisitionLog, MicroXrfScan) {
  // In micro-XRF mode linearPixelValues becomes 1. The mean energy comes from the first energy
  // range instead of half the voltage: 10 - 30 gives (10 + 30) / 2 = 20.
  const AcquisitionRecord one = ReadWith(
      "Mode=micro-XRF\r\nSource Voltage (kV)=50\r\nPinhole diameter (um)=25\r\nNumber of primary sources=1\r\n"
      "Primary X-ray source position (deg)=30\r\nPrimary X-ray source mean energy (KeV)=17.5\r\n"
      "Energy Range 1 (keV)=10 - 30\r\n");
  EXPECT_EQ(one.microXrfMode, 1);
  EXPECT_EQ(one.linearPixelValues, 1);
  EXPECT_FLOAT_EQ(one.pinholeDiameter, 25.0f);
  EXPECT_FLOAT_EQ(one.meanEffectiveEnergy, 20.0f);
  EXPECT_FLOAT_EQ(one.sourcePosition[0], 30.0f);
  EXPECT_FLOAT_EQ(one.sourceMeanEnergy[0], 17.5f);
  // The source-to-object distance is not given, so it reads as 100000.
  EXPECT_FLOAT_EQ(one.sourceToObject[0], 100000.0f);
  // Only one primary source is declared, so the second position stays 0.
  EXPECT_FLOAT_EQ(one.sourcePosition[1], 0.0f);

  const AcquisitionRecord two = ReadWith(
      "Mode=MICRO-XRF\r\nSource Voltage (kV)=50\r\nNumber of primary sources=2\r\n"
      "Primary X-ray source position (deg)=30\r\nPrimary X-ray source to object (mm)=45\r\n"
      "Energy Range 1 (keV)=30 - 10\r\n");
  EXPECT_FLOAT_EQ(two.meanEffectiveEnergy, 25.0f);  // a reversed range is ignored
  // With two primary sources, the second takes the first position negated (30 gives -30) and the
  // same source-to-object distance of 45.
  EXPECT_FLOAT_EQ(two.sourcePosition[1], -30.0f);
  EXPECT_FLOAT_EQ(two.sourceToObject[1], 45.0f);

  // Without a primary source the energy range is not read.
  EXPECT_FLOAT_EQ(ReadWith("Mode=micro-XRF\r\nSource Voltage (kV)=50\r\nEnergy Range 1 (keV)=10 - 30\r\n")
                      .meanEffectiveEnergy,
                  25.0f);
}

TEST(AcquisitionLog, ScannerLabelOfAtLeast11Characters) {
  TempDir dir;
  // The ten-character label makes the read return 0 with a message, while err stays 0; err reports
  // only failures of the file itself.
  const std::string path =
      WriteLog(dir, "[System]\r\nScanner=TARVOLT117\r\n[Acquisition]\r\nSource Current (uA)=100\r\n");
  AcquisitionRecord r;
  std::string messages;
  int32_t err = 99;
  EXPECT_EQ(ReadLogAcquisition(path, &r, messages, &err, nullptr), 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(messages, "\nInvalid scanner label (10-letters expected): TARVOLT117");
  EXPECT_STREQ(r.sourceFileName, "scan.log");
  // The file name and defaults such as randomMovement -1 are still set, but [Acquisition] is not
  // read, so the current stays 0.
  EXPECT_EQ(r.randomMovement, -1);
  EXPECT_FLOAT_EQ(r.sourceCurrent, 0.0f);

  EXPECT_EQ(ReadWith("", "").scannerModel, 1172);
  TempDir other;
  // A thirteen-character label passes the length check, but its tail is not numeric.
  EXPECT_EQ(Read(WriteLog(other, "[System]\r\nScanner=TARVOLTA0109X\r\n")).scannerModel, 0);  // not digits

  // A missing file returns 0 and sets err to the platform's file-not-found cause. The message
  // replaces the earlier text instead of being appended to it.
  EXPECT_EQ(ReadLogAcquisition(dir.File("missing.log"), &r, messages, &err, nullptr), 0);
  EXPECT_EQ(err, platform::kCauseFileNotFound);
  EXPECT_EQ(messages, "\nFailed to open the log file.");
}

TEST(AcquisitionLog, Validation) {
  // Starts from a zeroed record with a valid range, step and distance, then breaks one rule after
  // another.
  AcquisitionRecord r = Cleared();
  r.rotationRange = 180.0f;
  r.rotationStep = 0.4f;
  r.objectToSource = 100.0f;
  std::string messages = "stale";
  // On success the stale text is cleared. Each failure adds its own message, starting with a
  // newline.
  EXPECT_EQ(ValidateAcquisition(r, messages), 1);
  EXPECT_EQ(messages, "");

  r.rotationRange = 45.0f;
  r.rotationStep = 0.0f;
  // A range under 90 degrees and a zero step fail together; the range is printed with one decimal
  // and the step with six.
  EXPECT_EQ(ValidateAcquisition(r, messages), 0);
  EXPECT_EQ(messages, "\nInvalid rotation range(<90): 45.0.\nInvalid rotation step: 0.000000.");

  r.objectToSource = 0.000001f;
  // A distance of 0.000001 still counts as zero, so the range, step and distance messages all
  // appear.
  EXPECT_EQ(ValidateAcquisition(r, messages), 0);
  EXPECT_EQ(messages,
            "\nInvalid rotation range(<90): 45.0.\nInvalid rotation step: 0.000000."
            "\nInvalid object-to-source distance(should be non-zero): 0.000001.");

  // A high-aspect-ratio scan is no rotation scan: only the distance counts.
  r.highAspectRatio = 1;
  r.rotationRange = 0.0f;
  // With highAspectRatio set, the range of 0 and the step of 0 no longer fail.
  EXPECT_EQ(ValidateAcquisition(r, messages), 0);
  EXPECT_EQ(messages, "\nInvalid object-to-source distance(should be non-zero): 0.000001.");
  r.objectToSource = -50.0f;
  // A negative distance passes; only a distance near zero is rejected.
  EXPECT_EQ(ValidateAcquisition(r, messages), 1);
}

// The writer replaces its three sections with the keys it knows and leaves every other section as it
// was; reading the log back gives the written fields and the defaults of the rest.
TEST(AcquisitionLog, WriteAndReadBack) {
  TempDir dir;
  const std::string path = WriteLog(dir, kScannerLog);
  // Starts from the fully read golden log, so the record holds every field the reader fills.
  AcquisitionRecord w = Read(path);
  // Setting the conversion fields makes the writer emit its conversion keys and Acquisition time,
  // which it leaves out otherwise (see WriterKindsAndConditions).
  std::strcpy(w.convertedBy, "Pallaskop 1.0");
  std::strcpy(w.conversionTime, "2024-05-01 12:00");
  std::strcpy(w.conversionDescription, "Saved as a new series");
  std::strcpy(w.acquisitionTime, "04 Mar 2015");
  // A linear step is written as Table Feed (micron). On reading, that key sets the range to 180.
  w.linearStep = 12.5f;
  w.studyYear = 2015;
  // A nonzero month lets the writer emit the six Study keys; with month 0 it writes none.
  w.studyMonth = 3;
  w.studyDay = 4;
  w.studyHour = 10;
  w.studyMinute = 22;
  w.studySecond = 31;
  w.rotationDirection = -1;
  // A flat-field value of -1 is written as a key, while 0 is left out; imageKind 2 is written as
  // TIFF with Depth 8.
  w.flatFieldCorrection = -1;
  w.imageKind = 2;
  int32_t err = 99;
  ASSERT_EQ(WriteLogAcquisition(path, w, &err), 1);
  EXPECT_EQ(err, 0);

  // [System] keeps only the six keys the writer knows, in this order. The voltage, object
  // distance, target and bed shift that the scanner put there are dropped.
  EXPECT_EQ(platform::ProfileKeyNames(path, "System"),
            (std::vector<std::string>{"Scanner", "Instrument S/N", "Source Type", "Camera Type",
                                      "Camera Pixel Size (um)", "Camera X/Y Ratio"}));
  EXPECT_EQ(platform::ProfileKeyNames(path, "Barcode"), (std::vector<std::string>{"Data"}));
  // [Acquisition] is rebuilt in the writer's fixed order. Keys it does not write, such as the row
  // and column counts, disappear.
  EXPECT_EQ(platform::ProfileKeyNames(path, "Acquisition"),
            (std::vector<std::string>{"Converted by", "Conversion time", "Original configuration file",
                                      "Conversion description", "Acquisition time", "Source Voltage (kV)",
                                      "Source Current (uA)", "Use 360 Rotation", "Rotation Step (deg)",
                                      "Object to Source (mm)", "Camera to Source (mm)", "Optical Axis (line)",
                                      "Image Pixel Size (um)", "Rotation Direction", "Type of Detector Motion",
                                      "Scanning Trajectory", "Table Feed (micron)", "Filter", "Image Format",
                                      "Depth (bits)", "Exposure (ms)", "Flat Field Correction", "Study Year",
                                      "Study Month", "Study Day", "Study Hour", "Study Min", "Study Sec"}));
  const std::string text = ReadText(path);
  // Sections the writer does not own stay as they were, with CRLF endings.
  EXPECT_NE(text.find("[User]\r\nRemark=keep me\r\n"), std::string::npos);
  EXPECT_NE(text.find("[Reconstruction]\r\nReconstruction Program=Pyramo\r\n"), std::string::npos);
  // Floating-point values are written with six decimals.
  EXPECT_NE(text.find("Source Voltage (kV)=59.000000\r\n"), std::string::npos);
  EXPECT_NE(text.find("Image Format=TIFF\r\nDepth (bits)=8\r\n"), std::string::npos);

  const AcquisitionRecord r = Read(path);
  EXPECT_STREQ(r.scannerLabel, w.scannerLabel);
  EXPECT_STREQ(r.serialNumber, w.serialNumber);
  EXPECT_STREQ(r.sourceType, w.sourceType);
  EXPECT_STREQ(r.cameraType, w.cameraType);
  EXPECT_FLOAT_EQ(r.cameraPixelSize, w.cameraPixelSize);
  EXPECT_FLOAT_EQ(r.cameraXYRatio, w.cameraXYRatio);
  EXPECT_STREQ(r.barcode, w.barcode);
  EXPECT_FLOAT_EQ(r.sourceVoltage, w.sourceVoltage);
  EXPECT_FLOAT_EQ(r.sourceCurrent, w.sourceCurrent);
  EXPECT_FLOAT_EQ(r.rotationRange, 180.0f);  // a table feed marks a helical scan
  EXPECT_FLOAT_EQ(r.rotationStep, w.rotationStep);
  EXPECT_FLOAT_EQ(r.objectToSource, w.objectToSource);
  EXPECT_FLOAT_EQ(r.cameraToSource, w.cameraToSource);
  EXPECT_EQ(r.opticalAxis, w.opticalAxis);
  EXPECT_FLOAT_EQ(r.imagePixelSize, w.imagePixelSize);
  // The direction -1 is written as CW and read back as -1.
  EXPECT_EQ(r.rotationDirection, -1);
  EXPECT_STREQ(r.detectorMotion, w.detectorMotion);
  EXPECT_STREQ(r.scanningTrajectory, w.scanningTrajectory);
  EXPECT_FLOAT_EQ(r.linearStep, 12.5f);
  EXPECT_STREQ(r.filter, w.filter);
  EXPECT_EQ(r.imageKind, 2);
  EXPECT_FLOAT_EQ(r.exposure, w.exposure);
  EXPECT_EQ(r.flatFieldCorrection, -1);
  EXPECT_EQ(r.studyYear, 2015);
  EXPECT_EQ(r.studySecond, 31);
  // acquisitionTime is rebuilt from the study numbers, not from the text set above.
  EXPECT_STREQ(r.acquisitionTime, "20150304 10:22:31");
  // Not written: back to their defaults.
  EXPECT_EQ(r.rows, 0);
  EXPECT_EQ(r.columns, 0);
  EXPECT_EQ(r.colourMark[1], 255);
  EXPECT_EQ(r.frameAveraging, 0);
  EXPECT_EQ(r.randomMovement, -1);
  // Absent keys give their read defaults: 255 for the colour mark and 1000 for the image rotation.
  EXPECT_FLOAT_EQ(r.imageRotation, 1000.0f);
}

TEST(AcquisitionLog, WriterKindsAndConditions) {
  // For each imageKind the writer derives the format and depth keys. Kinds 1 and 2 write TIFF with
  // 16 and 8 bits. Kinds 11 and 12 keep the record's format with 16 and 8 bits. Kind 14 writes 32
  // bits, and kind 0 writes no depth.
  const struct {
    uint8_t kind;
    const char* format;
    const char* writtenFormat;
    const char* depth;
  } cases[] = {
      {1, "tif", "TIFF", "16"}, {2, "tif", "TIFF", "8"},  {11, "raw", "raw", "16"},
      {12, "raw", "raw", "8"},  {14, "f4f", "f4f", "32"}, {0, "png", "png", "<absent>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TempDir dir;
    const std::string path = dir.File("w.log");
    AcquisitionRecord w = Cleared();
    w.imageKind = c.kind;
    std::strcpy(w.imageFormat, c.format);
    // With no conversion fields set, this text is not written; studyYear alone does not bring in
    // the date keys.
    std::strcpy(w.acquisitionTime, "not written without a conversion");
    w.studyYear = 2015;  // month 0: no date keys
    ASSERT_EQ(WriteLogAcquisition(path, w, nullptr), 1);
    char buffer[64];
    // Reads one [Acquisition] value through the profile API, with <absent> as the default, and
    // builds the string from the returned length.
    const auto key = [&](const char* name) {
      return std::string(buffer,
                         platform::GetProfileString("Acquisition", name, "<absent>", buffer, sizeof buffer, path));
    };
    EXPECT_EQ(key("Image Format"), c.writtenFormat);
    EXPECT_EQ(key("Depth (bits)"), c.depth);
    // A zeroed record writes NO for 360 rotation and CW for direction 0.
    EXPECT_EQ(key("Use 360 Rotation"), "NO");
    EXPECT_EQ(key("Rotation Direction"), "CW");
    EXPECT_EQ(key("Acquisition time"), "<absent>");
    EXPECT_EQ(key("Study Year"), "<absent>");
    // Zero flat field and zero camera distance are left out, and empty strings leave [System] with
    // no keys.
    EXPECT_EQ(key("Flat Field Correction"), "<absent>");
    EXPECT_EQ(key("Camera to Source (mm)"), "<absent>");
    EXPECT_EQ(platform::ProfileKeyNames(path, "System").size(), 0u);
  }
  TempDir dir;
  int32_t err = 0;
  // A path in a folder that does not exist makes the write return 0 and report the file-not-found
  // cause.
  EXPECT_EQ(WriteLogAcquisition(dir.File("no/folder.log"), Cleared(), &err), 0);
  EXPECT_EQ(err, platform::kCauseFileNotFound);
}

TEST(AcquisitionLog, ConfigParserReadsWrittenLog) {
  // Checks that Python's configparser reads the rewritten log, where key names come back in
  // lowercase.
  PK_REQUIRE_PYTHON("configparser");
  TempDir dir;
  const std::string path = WriteLog(dir, kScannerLog);
  AcquisitionRecord w = Read(path);
  std::strcpy(w.conversionTime, "t");
  // A value holding a percent sign must come back unchanged.
  std::strcpy(w.conversionDescription, "100% of the series");
  ASSERT_EQ(WriteLogAcquisition(path, w, nullptr), 1);
  const testing_support::ToolResult dump = log_fixtures::ConfigParserDump(path);
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  using log_fixtures::DumpValue;
  EXPECT_EQ(DumpValue(dump.out, "System", "scanner"), "TARVOLT1172");
  EXPECT_EQ(DumpValue(dump.out, "Acquisition", "conversion description"), "100% of the series");
  // configparser sees the writer's text: six decimals for the step, the optical axis as the
  // integer derived from half the rows, and no Number of Rows key.
  EXPECT_EQ(DumpValue(dump.out, "Acquisition", "rotation step (deg)"), "0.400000");
  EXPECT_EQ(DumpValue(dump.out, "Acquisition", "optical axis (line)"), "524");
  EXPECT_EQ(DumpValue(dump.out, "User", "remark"), "keep me");
  EXPECT_EQ(DumpValue(dump.out, "Acquisition", "number of rows"), "<absent>");
}

// The first image's private tags, from TIFF files that tifffile writes with the tags as extra tags.
TEST(AcquisitionLog, FirstImagePrivateTags) {
  PK_REQUIRE_PYTHON("tifffile", "numpy");
  // Each case gives a first image, the tags added to it, an optional log line, and the expected
  // tag level, extra-shift flag and high-aspect flag. From the table: 0xF001 and 0xF002 as SLONG
  // give level 1, adding 0xF010 and 0xF011 gives 2, and adding 0xF012 and 0xF013 gives 3. 0xF014
  // sets the extra-shift flag. A FLOAT 0xF016 sets high aspect unless the log says no. Names
  // ending in .tif, .TIF, .iif and .dat are examined, .png is not.
  const struct {
    const char* name;
    const char* tags;     // "code:type:value" (type i = SLONG, f = FLOAT)
    const char* logLine;  // appended to [Acquisition]
    uint8_t level, extraShift, highAspect;
  } cases[] = {
      {"plain.tif", "", "", 0, 0, 0},
      {"offsets.tif", "F001:i:3 F002:i:-2", "", 1, 0, 0},
      {"fractions.TIF", "F001:i:3 F002:i:-2 F010:f:0.25 F011:f:-0.5", "", 2, 0, 0},
      {"all.iif", "F001:i:3 F002:i:-2 F010:f:0.25 F011:f:-0.5 F012:f:1 F013:f:100", "", 3, 0, 0},
      {"shift.dat", "F001:i:3 F002:i:-2 F014:f:0.5", "", 1, 1, 0},
      {"tall.tif", "F016:f:2.5", "", 0, 0, 1},
      {"tall_no.tif", "F016:f:2.5", "High Aspect Ratio=no\r\n", 0, 0, 0},
      {"tall_long.tif", "F016:i:2", "", 0, 0, 0},          // only a FLOAT 0xF016 counts
      {"offsets.png", "F001:i:3 F002:i:-2", "", 0, 0, 0},  // not a TIFF name: not looked at
  };
  TempDir dir;
  std::vector<std::string> args;
  // Each argument joins a file path and its tag list with '|', which the script splits apart.
  for (const auto& c : cases) args.push_back(dir.File(c.name) + "|" + c.tags);
  // Writes a 4x4 zero image of 16-bit pixels per case; each tag code is parsed as hex and added
  // with count 1 and the given type.
  const testing_support::ToolResult py = testing_support::RunPython(R"(
import sys, numpy as np, tifffile
for arg in sys.argv[1:]:
    path, tags = arg.split('|')
    extra = []
    for item in tags.split():
        code, kind, value = item.split(':')
        extra.append((int(code, 16), kind, 1, float(value) if kind == 'f' else int(value), True))
    tifffile.imwrite(path, np.zeros((4, 4), np.uint16), extratags=extra)
)",
                                                                    args);
  ASSERT_EQ(py.exitCode, 0) << py.err;

  const std::string log = dir.File("scan.log");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is written again for each case, so [Acquisition] holds only that case's line.
    WriteText(log, std::string("[System]\r\nScanner=TARVOLT1172\r\n[Acquisition]\r\n") + c.logLine);
    AcquisitionRecord r;
    std::string messages;
    int32_t err = 99;
    // The fifth argument is the first image's path; the read still returns 1, and the tag results
    // land in the record.
    ASSERT_EQ(ReadLogAcquisition(log, &r, messages, &err, dir.File(c.name).c_str()), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(r.privateTagLevel, c.level);
    EXPECT_EQ(r.extraShiftPresent, c.extraShift);
    EXPECT_EQ(r.highAspectRatio, c.highAspect);
  }
  // A missing first image is no failure of the log.
  AcquisitionRecord r;
  std::string messages;
  // err may be passed as nullptr; with no image found, the level stays 0.
  EXPECT_EQ(ReadLogAcquisition(log, &r, messages, nullptr, dir.File("missing.tif").c_str()), 1);
  EXPECT_EQ(r.privateTagLevel, 0);
}
