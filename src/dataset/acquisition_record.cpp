/*
 * Reads a scan log's system, barcode, acquisition and phase-retrieval sections into a fixed-layout
 * AcquisitionRecord, checks its rotation and distance values, and writes the record back as three
 * sections. Reading zeroes the record and takes three private tags from the first image. It then
 * walks the keys through helper readers whose order matters, because later readers look at fields
 * that earlier ones set. Both reading and writing first probe the log file's open and then run
 * inside dataset_log::GuardedOperation, which turns a failure into an error code.
 */
#include "dataset/acquisition_record.h"

#include <cstring>
#include <string_view>

#include "dataset/file_names.h"
#include "dataset/log_access.h"
#include "dataset/version.h"
#include "formats/tiff.h"
#include "platform/file.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"

using dataset_log::ContainsLower;
using dataset_log::FieldSet;
using dataset_log::FieldText;
using dataset_log::IniSection;
using dataset_log::NumberInParentheses;
using dataset_log::SetField;
using dataset_log::Trim;
using platform::EqualsNoCase;

namespace {

// Section names as they appear in the log file's brackets.
constexpr const char* kSystem = "System";
constexpr const char* kBarcode = "Barcode";
constexpr const char* kAcquisition = "Acquisition";
constexpr const char* kPhaseRetrieval = "Single Distance Phase Retrieval";

// The sections the acquisition programs write, read as their readers do: through a buffer of 256
// characters.
struct LogValues {
  explicit LogValues(const std::string& file)
      : system(file, kSystem), barcode(file, kBarcode), acquisition(file, kAcquisition),
        phaseRetrieval(file, kPhaseRetrieval) {}
  // The key of [Acquisition], or the same key of [System] when [Acquisition] leaves it at "0": some
  // programs kept these values with the system.
  std::string AcquisitionOrSystem(const char* key) const {
    // The "0" default makes a missing acquisition key fall back to the system section too.
    const std::string value = acquisition.Text(key, "0");
    return value == "0" ? system.Text(key, "0") : value;
  }
  IniSection system, barcode, acquisition, phaseRetrieval;
};

float ToFloat(const std::string& text) { return TextToFloat(text.c_str()); }
int32_t ToInt(const std::string& text) { return TextToInt(text.c_str()); }
template <size_t N>
void SetFieldIfLong(char (&field)[N], const std::string& text) {
  if (text.size() >= 2) SetField(field, text);
}

void ReadPhaseContrast(const LogValues& log, AcquisitionRecord& r) {
  const std::string mode = log.acquisition.Text("Phase-contrast mode");
  if (EqualsNoCase(mode, "Differential phase contrast"))
    r.phaseContrastKind = 1;
  else if (EqualsNoCase(mode, "Dark-field"))
    r.phaseContrastKind = 2;
  else if (EqualsNoCase(mode, "Absorption"))
    r.phaseContrastKind = 3;
  // A kind already set, including 1 from a "micro-DPC" Mode, stops the multiple phase-shift keys
  // from being read.
  if (r.phaseContrastKind != 0) return;
  if (!EqualsNoCase(log.acquisition.Text("Multiple phase-shift acquisition"), "yes")) return;
  const std::string type = log.acquisition.Text("Multiple phase-shift image type");
  if (EqualsNoCase(type, "DPC"))
    r.phaseContrastKind = 1;
  else if (EqualsNoCase(type, "DCI"))
    r.phaseContrastKind = 2;
  else if (EqualsNoCase(type, "AMP"))
    r.phaseContrastKind = 3;
}

void ReadSystem(const LogValues& log, AcquisitionRecord& r) {
  // Each value has two key spellings; the second is read only when the first is empty.
  std::string serial = log.system.Text("Instrument S/N");
  if (serial.empty()) serial = log.system.Text("Instrument SN");
  SetFieldIfLong(r.serialNumber, serial);
  std::string source = log.system.Text("Tube");
  if (source.empty()) source = log.system.Text("Source Type");
  SetFieldIfLong(r.sourceType, source);
  const std::string target = log.system.Text("Source Target");
  // -1 when the key is missing or shorter than two characters, 1 for "Transmission", 0 for any
  // other text.
  r.sourceTarget = target.size() >= 2 ? (EqualsNoCase(target, "Transmission") ? 1 : 0) : -1;
  std::string camera = log.system.Text("Camera");
  if (camera.empty()) camera = log.system.Text("Camera Type");
  SetFieldIfLong(r.cameraType, camera);

  // With "0" as the default, a missing key and an explicit 0 both leave the zeroed field
  // untouched.
  const std::string cameraPixel = log.system.Text("Camera Pixel Size (um)", "0");
  if (cameraPixel != "0") r.cameraPixelSize = ToFloat(cameraPixel);
  std::string ratio = log.system.Text("CameraXYRatio");
  if (ratio.empty()) ratio = log.system.Text("Camera X/Y Ratio", "0");
  if (ratio != "0") r.cameraXYRatio = ToFloat(ratio);
  const std::string bedX = log.system.Text("Bed shift in X per 1000 lines", "0");
  if (bedX != "0") r.bedShiftX = ToFloat(bedX);
  const std::string bedY = log.system.Text("Bed shift in Y per 1000 lines", "0");
  if (bedY != "0") r.bedShiftY = ToFloat(bedY);
}

// Micro-XRF scans state their primary sources and energy window.
void ReadMicroXrf(const LogValues& log, AcquisitionRecord& r) {
  r.pinholeDiameter = ToFloat(log.acquisition.Text("Pinhole diameter (um)", "0"));
  // Without a positive source count only the pinhole diameter is read. A missing distance key
  // reads as 100000.
  const int32_t sources = log.acquisition.Int("Number of primary sources", 0);
  if (sources <= 0) return;
  r.sourcePosition[0] = ToFloat(log.acquisition.Text("Primary X-ray source position (deg)", "0"));
  r.sourceMeanEnergy[0] = ToFloat(log.acquisition.Text("Primary X-ray source mean energy (KeV)", "0"));
  r.sourceToObject[0] = ToFloat(log.acquisition.Text("Primary X-ray source to object (mm)", "100000"));
  // Only exactly two sources mirror the first one; any other count fills the first entry alone.
  if (sources == 2) {  // the second source mirrors the first
    r.sourcePosition[1] = -r.sourcePosition[0];
    r.sourceMeanEnergy[1] = r.sourceMeanEnergy[0];
    r.sourceToObject[1] = r.sourceToObject[0];
  }
  const std::string range = log.acquisition.Text("Energy Range 1 (keV)");
  float bounds[2] = {};
  // Example: "10 - 20" replaces the mean effective energy set earlier with 15. A range that is not
  // increasing or does not start above 0 leaves it as it was.
  if (!range.empty() && dataset_log::ScanFloats(range, "%f - %f", bounds, 2) == 2 && bounds[0] > 0.0f &&
      bounds[1] > bounds[0])
    r.meanEffectiveEnergy = (bounds[0] + bounds[1]) * 0.5f;
}

void ReadRotation(const LogValues& log, AcquisitionRecord& r) {
  const std::string use360 = log.acquisition.Text("Use 360 Rotation");
  // "yes" or "on" gives 360, "no" or "off" gives 180, anything else 0. A beyond-360 value or a
  // table feed below can still replace it.
  if (ContainsLower(use360, "yes") || ContainsLower(use360, "on"))
    r.rotationRange = 360.0f;
  else if (ContainsLower(use360, "no") || ContainsLower(use360, "off"))
    r.rotationRange = 180.0f;
  else
    r.rotationRange = 0.0f;
  r.rotationStep = ToFloat(log.acquisition.Text("Rotation Step (deg)", "0"));
  r.horizontalShift = static_cast<int16_t>(ToInt(log.acquisition.Text("SSOS Horizontal Shift (pixel)")));
  const std::string beyond = log.acquisition.Text("Beyond 360 Rotation");
  r.beyond360Rotation = 0;
  // Example: "540" is longer than two characters and above 179, so the range becomes 540 and the
  // flag is set.
  if (beyond.size() > 2 && ToFloat(beyond) > 179.0f) {
    r.beyond360Rotation = 1;
    r.rotationRange = ToFloat(beyond);
  }
  // A helical scan (any table feed) is reconstructed from half turns.
  r.linearStep = ToFloat(log.acquisition.Text("Linear Step (mm)", "0")) * 1000.0f;
  // The mm value is scaled to micrometres (0.5 mm gives 500). Only when it is near zero is the
  // table feed, already in micrometres, read instead. Either way a non-zero feed forces a 180
  // degree range.
  if (r.linearStep > 0.001f || r.linearStep < -0.001f) {
    r.rotationRange = 180.0f;
  } else {
    r.linearStep = ToFloat(log.acquisition.Text("Table Feed (micron)", "0"));
    if (r.linearStep > 0.1f || r.linearStep < -0.1f) r.rotationRange = 180.0f;
  }
}

void ReadGeometry(const LogValues& log, AcquisitionRecord& r) {
  r.liftInclinationX = ToFloat(log.acquisition.Text("Lift inclination X(um/mm)", "0"));
  r.liftInclinationY = ToFloat(log.acquisition.Text("Lift inclination Y(um/mm)", "0"));
  // A provisional kind; ReadAcquisition sets it again from the bit depth near its end.
  r.imageKind = 1;
  // Only sinogram-ordered data reads its own format and offset. Otherwise ReadAcquisition has
  // already set the format to "tif".
  if (r.sinogramOrder == 1) {
    const std::string format = log.acquisition.Text("Image Format", "TIFF");
    SetField(r.imageFormat, EqualsNoCase(format, "TIFF") || EqualsNoCase(format, "TIF") ? "tif" : format);
    r.dataOffset = ToInt(log.acquisition.Text("Data offset (bytes)", "0"));
  }
  r.rows = static_cast<int16_t>(ToInt(log.acquisition.Text("Number of Rows", "0")));
  r.columns = static_cast<int16_t>(ToInt(log.acquisition.Text("Number of Columns", "0")));
  r.connectedScans = static_cast<uint8_t>(ToInt(log.acquisition.Text("Number of connected scans", "1")));
  r.linesToReconstruct = static_cast<int16_t>(ToInt(log.acquisition.Text("Number of lines to be reconstructed", "0")));
  // A second spelling of the key is tried when the first gives 0.
  if (r.linesToReconstruct == 0)
    r.linesToReconstruct =
        static_cast<int16_t>(ToInt(log.acquisition.Text("Number of lines to be recinstructed", "0")));
  // A missing key gives 1000.
  r.imageRotation = ToFloat(log.acquisition.Text("Image Rotation", "1000."));
  r.objectToSource = ToFloat(log.AcquisitionOrSystem("Object to Source (mm)"));
  r.cameraToSource = ToFloat(log.acquisition.Text("Camera to Source (mm)", "0"));
  r.imagePixelSize = ToFloat(log.acquisition.Text("Image Pixel Size (um)", "0"));
  const std::string scaled = log.acquisition.Text("Scaled Image Pixel Size (um)", "0");
  if (!scaled.empty()) r.scaledImagePixelSize = ToFloat(scaled);
}

void ReadPixelValueScale(const LogValues& log, AcquisitionRecord& r) {
  const std::string linear = log.acquisition.Text("Linear pixel value", "0");
  if (!linear.empty()) r.linearPixelValues = static_cast<uint8_t>(ToInt(linear));
  if (r.linearPixelValues == 0) {
    // With no linear value stated, micro-XRF and phase kinds 1 and 2 still count as linear (1).
    if (r.microXrfMode || r.phaseContrastKind == 1 || r.phaseContrastKind == 2) r.linearPixelValues = 1;
    return;
  }
  const std::string ratio = log.phaseRetrieval.Text("Delta Beta Ratio", "0");
  // A stated linear value together with a positive delta/beta ratio marks phase-retrieved data:
  // kind 4 and linear value 255.
  if (!ratio.empty() && ToFloat(ratio) > 0.0f) {
    r.phaseContrastKind = 4;
    r.linearPixelValues = 255;
  }
}

void ReadListMode(const LogValues& log, AcquisitionRecord& r) {
  bool useListMode = false;
  const std::string listMode = log.acquisition.Text("List mode");
  // When "List mode" is present, "on" gives one frame unless a non-zero count can be read from it.
  // In that case "Use List mode" is not consulted, so the averaging count below goes to frame
  // averaging.
  if (!listMode.empty()) {
    const bool on = ContainsLower(listMode, "on");
    r.listModeFrames = on ? 1 : 0;
    if (on) {
      const int32_t frames = NumberInParentheses(Trim(listMode));
      if (frames != 0) r.listModeFrames = static_cast<int16_t>(frames);
    }
  } else {
    useListMode = ContainsLower(log.acquisition.Text("Use List mode", "NO"), "yes");
  }
  // Older list-mode logs put the frame count into the averaging key.
  const std::string averaging = log.acquisition.Text("Frame averaging", " ");
  // "off" sets averaging to 1 and ends here unless list mode is used. Otherwise the count read
  // from the averaging text goes to the list-mode frames or to frame averaging.
  const bool off = ContainsLower(averaging, "off");
  if (off) r.frameAveraging = 1;
  if (!useListMode && off) return;
  const int16_t count = static_cast<int16_t>(NumberInParentheses(Trim(averaging)));
  (useListMode ? r.listModeFrames : r.frameAveraging) = count;
}

void ReadStudyTime(const LogValues& log, AcquisitionRecord& r) {
  uint16_t* const parts[] = {&r.studyYear, &r.studyMonth, &r.studyDay, &r.studyHour, &r.studyMinute, &r.studySecond};
  const char* const keys[] = {"Study Year", "Study Month", "Study Day", "Study Hour", "Study Min", "Study Sec"};
  // Each missing study-time key reads as 0.
  for (int i = 0; i < 6; ++i) *parts[i] = static_cast<uint16_t>(ToInt(log.acquisition.Text(keys[i], "0")));
  std::string text = log.acquisition.Text("Study Date and Time");
  // A date text shorter than three characters is rebuilt from the six numeric keys, but only when
  // a year is known.
  if (text.size() < 3 && r.studyYear != 0)
    text = platform::FormatC("%04d%02d%02d %02d:%02d:%02d", r.studyYear, r.studyMonth, r.studyDay, r.studyHour,
                             r.studyMinute, r.studySecond);
  SetField(r.acquisitionTime, text);
}

// The first image's private tags: how far its content was shifted, and whether it belongs to a
// high-aspect-ratio scan. An image without them (or none at all) leaves the three fields 0.
void ReadFirstImageTags(const char* imagePath, AcquisitionRecord& r) {
  if (!imagePath) return;
  const std::string ext = GetFileExt(imagePath);
  // Only tif, iif and dat images are opened. Any other extension, or a tag read that does not
  // return 1, leaves the three fields zeroed.
  if (!EqualsNoCase(ext, "tif") && !EqualsNoCase(ext, "iif") && !EqualsNoCase(ext, "dat")) return;
  TiffPrivateTags scratch;
  int32_t level = 0, extraShift = 0, tagF016 = 0;
  if (UpdateTiffPrivateTags(imagePath, &scratch, nullptr, true, 0, &level, &extraShift, nullptr, &tagF016,
                            nullptr) != 1)
    return;
  r.privateTagLevel = static_cast<uint8_t>(level);
  r.extraShiftPresent = extraShift > 0;
  r.highAspectRatio = tagF016 > 0;
}

// The keys in the order the acquisition programs' own reader takes them; 0 when the scanner label is
// missing.
int ReadAcquisition(const std::string& logPath, AcquisitionRecord& r, std::string& messages) {
  const LogValues log(logPath);
  SetField(r.sourceFileName, GetFileNamePart(logPath));

  const std::string scanner = log.system.Text("Scanner");
  // A label shorter than 11 characters ends the read with 0 and a message. Characters 7 to 10 are
  // read as the model number, e.g. "xxxxxxx1272" gives 1272.
  if (scanner.size() < 11) {
    messages += platform::FormatC("\nInvalid scanner label (10-letters expected): %s", scanner.c_str());
    return 0;
  }
  SetField(r.scannerLabel, scanner);
  r.scannerModel = static_cast<int16_t>(ToInt(scanner.substr(7, 4)));
  // Both flags are cleared before the Mode key can set one of them.
  r.microXrfMode = 0;
  r.phaseContrastKind = 0;

  const std::string barcode = log.barcode.Text("Data");
  if (barcode.size() > 3) SetField(r.barcode, barcode);
  const std::string mode = log.acquisition.Text("Mode");
  if (EqualsNoCase(mode, "micro-XRF"))
    r.microXrfMode = 1;
  else if (EqualsNoCase(mode, "micro-DPC"))
    r.phaseContrastKind = 1;
  // The high-aspect-ratio flag from the image tags is cleared when the log says "NO".
  if (r.highAspectRatio == 1 && EqualsNoCase(log.acquisition.Text("High Aspect Ratio"), "NO"))
    r.highAspectRatio = 0;
  ReadPhaseContrast(log, r);
  const std::string reference = log.acquisition.Text("Reference Intensity");
  if (!reference.empty()) r.referenceIntensity = static_cast<int16_t>(ToInt(reference));

  ReadSystem(log, r);

  if (EqualsNoCase(log.acquisition.Text("Image sorting order"), "SIN")) {
    r.sinogramOrder = 1;
  } else {
    r.sinogramOrder = 0;
    SetField(r.imageFormat, "tif");
  }
  // Voltage and current fall back to the system section when the acquisition section leaves them
  // at 0.
  r.sourceVoltage = ToFloat(log.AcquisitionOrSystem("Source Voltage (kV)"));
  r.sourceCurrent = ToFloat(log.AcquisitionOrSystem("Source Current (uA)"));
  r.meanEffectiveEnergy = ToFloat(log.acquisition.Text("Mean Effective X-ray Energy (KeV)", "0"));
  // A missing energy becomes half the voltage (80 kV gives 40). A micro-XRF energy range read next
  // can replace it.
  if (r.meanEffectiveEnergy < 0.01f) r.meanEffectiveEnergy = r.sourceVoltage * 0.5f;
  if (r.microXrfMode) ReadMicroXrf(log, r);

  // The colour mark defaults to 255 in all three channels unless exactly three integers are read.
  r.colourMark[0] = r.colourMark[1] = r.colourMark[2] = 255;
  const std::string mark = log.acquisition.Text("Color Mark (RGB)");
  int32_t rgb[3] = {};
  if (!mark.empty() && dataset_log::ScanInts(mark, "%d %d %d", rgb, 3) == 3)
    for (int i = 0; i < 3; ++i) r.colourMark[i] = static_cast<uint8_t>(rgb[i]);

  // "Characteristic Lines" is preferred; "Scan description" is read only when it is empty.
  std::string description = log.acquisition.Text("Characteristic Lines");
  if (description.empty()) description = log.acquisition.Text("Scan description");
  if (!description.empty()) SetField(r.scanDescription, description);

  const std::string binning = log.acquisition.Text("Camera binning");
  if (!binning.empty()) {
    // Both factors of "<x>x<y>" land in one number, so the second wins.
    int32_t factors[2] = {};
    const int n = dataset_log::ScanInts(binning, "%dx%d", factors, 2);
    // No number read gives 0, and so does a non-positive factor.
    const int32_t factor = n == 0 ? 0 : factors[n - 1];
    r.cameraBinning = factor > 0 ? static_cast<uint8_t>(factor) : 0;
    r.binningSpare = 0;
  }

  ReadRotation(log, r);
  ReadGeometry(log, r);
  ReadPixelValueScale(log, r);

  const std::string flatField = log.acquisition.Text("Flat Field Correction", "0");
  // "on" is tested first and gives 1; "off" gives -1; anything else 0.
  r.flatFieldCorrection = ContainsLower(flatField, "on") ? 1 : ContainsLower(flatField, "off") ? -1 : 0;
  r.suggestedBeamHardening =
      static_cast<uint8_t>(ToInt(log.acquisition.Text("Suggested beam-hardening correction (%)", "0")));
  r.suggestedHuCalibration = ToInt(log.acquisition.Text("Suggested HU-Calibration", "0"));
  if (r.suggestedHuCalibration == 0)
    r.suggestedHuCalibration = ToInt(log.acquisition.Text("Suggested HU - Calibration", "0"));

  std::string axis = log.acquisition.Text("Optical Axis (line)");
  const int32_t rows = ToInt(log.acquisition.Text("Number of Rows", "0"));
  // A missing axis falls back to the system section and then to half the rows (1000 rows give
  // "500").
  if (axis.empty()) axis = log.system.Text("Optical Axis (line)", platform::FormatC("%d", rows / 2).c_str());
  r.opticalAxis = static_cast<uint16_t>(platform::FloatToInt<int32_t>(ToFloat(axis)));

  std::string direction = log.acquisition.Text("Rotation Direction", "X");
  // A direction starting with X, including the "X" default for a missing key, is replaced by the
  // gantry direction, whose own default is "CC". Any text starting with "CC" gives 1, everything
  // else -1.
  if (direction.starts_with('X')) direction = log.acquisition.Text("Gantry Direction", "CC");
  r.rotationDirection = direction.starts_with("CC") ? 1 : -1;

  ReadListMode(log, r);
  const std::string movement = log.acquisition.Text("Random Movement", " ");
  // Neither "off" nor "on" leaves the -1 that ReadLogAcquisition set.
  if (ContainsLower(movement, "off"))
    r.randomMovement = 0;
  else if (ContainsLower(movement, "on"))
    r.randomMovement = static_cast<int16_t>(NumberInParentheses(movement));
  r.cameraSeparation = static_cast<int16_t>(ToInt(log.acquisition.Text("Multiple cameras separation", "0")));

  std::string motion = log.acquisition.Text("Type of Detector Motion", "0");
  // A motion text shorter than two characters falls back to "Type of Motion".
  if (motion.size() < 2) motion = log.acquisition.Text("Type of Motion", "0");
  SetFieldIfLong(r.detectorMotion, motion);
  SetFieldIfLong(r.scanningTrajectory, log.acquisition.Text("Scanning Trajectory", "0"));
  std::string filter = log.acquisition.Text("Filter");
  if (filter.size() < 2) filter = log.acquisition.Text("Energy Filter");
  SetField(r.filter, filter);

  // A bit depth of exactly "8" gives kind 2; every other value, including a missing key, gives 1.
  // This overrides the kind ReadGeometry set.
  r.imageKind = log.acquisition.Text("Depth (bits)", "0") == "8" ? 2 : 1;
  r.exposure = ToFloat(log.acquisition.Text("Exposure (ms)", "0"));
  ReadStudyTime(log, r);
  SetField(r.scanDuration, log.acquisition.Text("Scan duration"));
  return 1;
}

// ---- writing ----

template <size_t N>
void WriteFieldIfSet(const IniSection& section, const char* key, const char (&field)[N]) {
  if (FieldSet(field)) section.WriteText(key, FieldText(field));
}

// The bit depth written for a kind; 0 means no depth key is written.
int DepthOfKind(uint8_t kind) {
  switch (kind) {
    case 1:
    case 11: return 16;
    case 2:
    case 12: return 8;
    case 14: return 32;
    default: return 0;
  }
}

int WriteAcquisition(const std::string& logPath, const AcquisitionRecord& r, int32_t* err) {
  // The three sections are gathered and go into the log as one replacement: written whole, or the log
  // stays as it was.
  dataset_log::IniEdits edits;
  const IniSection system(logPath, kSystem, 256, &edits), barcode(logPath, kBarcode, 256, &edits),
      acquisition(logPath, kAcquisition, 256, &edits);
  // Each section is deleted before it is written, so any old key that is not written again is
  // dropped from the log.
  system.Delete();
  WriteFieldIfSet(system, "Scanner", r.scannerLabel);
  WriteFieldIfSet(system, "Instrument S/N", r.serialNumber);
  WriteFieldIfSet(system, "Source Type", r.sourceType);
  WriteFieldIfSet(system, "Camera Type", r.cameraType);
  // Pixel size and ratio are written only when positive, so a zeroed field adds no key.
  if (r.cameraPixelSize > 0.0f) system.WriteFloat("Camera Pixel Size (um)", r.cameraPixelSize);
  if (r.cameraXYRatio > 0.0f) system.WriteFloat("Camera X/Y Ratio", r.cameraXYRatio);
  barcode.Delete();
  WriteFieldIfSet(barcode, "Data", r.barcode);

  acquisition.Delete();
  // The conversion keys are written only when both the description and the time are set.
  if (FieldSet(r.conversionDescription) && FieldSet(r.conversionTime)) {
    WriteFieldIfSet(acquisition, "Converted by", r.convertedBy);
    acquisition.WriteText("Conversion time", FieldText(r.conversionTime));
    WriteFieldIfSet(acquisition, "Original configuration file", r.sourceFileName);
    acquisition.WriteText("Conversion description", FieldText(r.conversionDescription));
    WriteFieldIfSet(acquisition, "Acquisition time", r.acquisitionTime);
  }
  acquisition.WriteFloat("Source Voltage (kV)", r.sourceVoltage);
  acquisition.WriteFloat("Source Current (uA)", r.sourceCurrent);
  // Ranges above 350 write "YES": 360 and a beyond-360 range such as 540 do, 180 does not.
  acquisition.WriteText("Use 360 Rotation", r.rotationRange > 350.0f ? "YES" : "NO");
  acquisition.WriteFloat("Rotation Step (deg)", r.rotationStep);
  acquisition.WriteFloat("Object to Source (mm)", r.objectToSource);
  if (r.cameraToSource > 0.0f) acquisition.WriteFloat("Camera to Source (mm)", r.cameraToSource);
  acquisition.WriteInt("Optical Axis (line)", r.opticalAxis);
  if (r.imagePixelSize > 0.0f) acquisition.WriteFloat("Image Pixel Size (um)", r.imagePixelSize);
  // Direction 1 writes "CC" and any other value "CW", matching how reading maps "CC" to 1.
  acquisition.WriteText("Rotation Direction", r.rotationDirection == 1 ? "CC" : "CW");
  WriteFieldIfSet(acquisition, "Type of Detector Motion", r.detectorMotion);
  WriteFieldIfSet(acquisition, "Scanning Trajectory", r.scanningTrajectory);
  // A non-zero feed is written in micrometres as "Table Feed". Reading finds no linear step key
  // and takes it back from there.
  if (r.linearStep > 0.0f || r.linearStep < 0.0f) acquisition.WriteFloat("Table Feed (micron)", r.linearStep);
  WriteFieldIfSet(acquisition, "Filter", r.filter);
  // Kinds 1 and 2 write "TIFF"; other kinds write the stored format text.
  acquisition.WriteText("Image Format",
                        r.imageKind == 1 || r.imageKind == 2 ? std::string("TIFF") : FieldText(r.imageFormat));
  if (const int depth = DepthOfKind(r.imageKind)) acquisition.WriteInt("Depth (bits)", depth);
  if (r.exposure > 0.0f) acquisition.WriteFloat("Exposure (ms)", r.exposure);
  if (r.flatFieldCorrection == 1 || r.flatFieldCorrection == -1)
    acquisition.WriteText("Flat Field Correction", r.flatFieldCorrection == 1 ? "ON" : "OFF");
  // Study time keys are written only with a non-zero year and a positive month.
  if (r.studyYear != 0 && r.studyMonth > 0) {
    acquisition.WriteInt("Study Year", r.studyYear);
    acquisition.WriteInt("Study Month", r.studyMonth);
    acquisition.WriteInt("Study Day", r.studyDay);
    acquisition.WriteInt("Study Hour", r.studyHour);
    acquisition.WriteInt("Study Min", r.studyMinute);
    acquisition.WriteInt("Study Sec", r.studySecond);
  }
  int32_t cause = 0;
  // All three sections reach the file only here; a failed apply puts its cause into `err` and
  // returns 0.
  if (!edits.Apply(logPath, nullptr, &cause)) {
    SetError(err, cause);
    return 0;
  }
  return 1;
}

}  // namespace

int ReadLogAcquisition(const std::string& logPath, AcquisitionRecord* record, std::string& messages, int32_t* err,
                       const char* imagePath) {
  SetError(err, 0);
  messages.clear();
  AcquisitionRecord& r = *record;
  // Every field no reader sets stays 0. The image tags are read next, so they are present even
  // when the log cannot be opened.
  std::memset(&r, 0, sizeof r);
  ReadFirstImageTags(imagePath, r);
  r.randomMovement = -1;
  // A non-zero cause from the open probe ends the read with 0 before any key is read.
  if (const int cause = dataset_log::ProbeOpen(logPath, platform::OpenMode::kRead)) {
    SetError(err, cause);
    messages += "\nFailed to open the log file.";
    return 0;
  }
  return dataset_log::GuardedOperation(
      err, [&] { return ReadAcquisition(logPath, r, messages); },
      [&](int32_t code) {
        // A positive code is reported as a file exception with its number; kErrMemory and other
        // codes get the two plain texts.
        if (code > 0)
          messages += platform::FormatC("\nFile exception caught: %d", code);
        else
          messages += code == kErrMemory ? "\nException caught" : "\nException caught.";
      });
}

int ValidateAcquisition(const AcquisitionRecord& record, std::string& messages) {
  messages.clear();
  int result = 1;
  // A high-aspect-ratio scan is not a rotation scan.
  if (record.highAspectRatio == 0) {
    if (record.rotationRange < 90.0f) {
      messages += platform::FormatC("\nInvalid rotation range(<90): %.1f.", record.rotationRange);
      result = 0;
    }
    if (record.rotationStep < 0.000001f) {
      messages += platform::FormatC("\nInvalid rotation step: %.6f.", record.rotationStep);
      result = 0;
    }
  }
  // A distance within 0.00001 of zero returns 0 at once, after any rotation messages already
  // added.
  if (record.objectToSource > -0.00001f && record.objectToSource < 0.00001f) {
    messages += platform::FormatC("\nInvalid object-to-source distance(should be non-zero): %.6f.",
                                  record.objectToSource);
    return 0;
  }
  return result;
}

int WriteLogAcquisition(const std::string& logPath, const AcquisitionRecord& record, int32_t* err) {
  SetError(err, 0);
  // The log is first probed in append mode, so a file that cannot be opened for writing fails with
  // its cause before anything is edited.
  if (const int cause = dataset_log::ProbeOpen(logPath, platform::OpenMode::kAppend)) {
    SetError(err, cause);
    return 0;
  }
  // `err` reaches both the guard and WriteAcquisition, which sets it itself when applying the
  // edits fails.
  return dataset_log::GuardedOperation(err, [&] { return WriteAcquisition(logPath, record, err); });
}
