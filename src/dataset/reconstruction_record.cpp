/*
 * Reads the [Reconstruction] section of a dataset log, and the last of its numbered "CS image
 * conversion" sections, into a ReconstructionRecord, and writes a record back as that section or
 * as a new conversion section. Reading takes the main section's keys first, corrects the
 * conversion range by result file type, lets the last conversion section replace the scale and HU
 * calibration, and then reads the keys of whichever algorithm family was named. The writers first
 * probe the log for append, then gather the keys as IniEdits and apply them as one replacement.
 * The public mapping functions turn a record's conversion range and HU calibration into linear
 * sample-to-value mappings and rescale them to a grey window.
 */
#include "dataset/reconstruction_record.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dataset/file_names.h"
#include "dataset/log_access.h"
#include "dataset/version.h"
#include "platform/file.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"

using dataset_log::ContainsLower;
using dataset_log::FieldSet;
using dataset_log::FieldText;
using dataset_log::IniSection;
using dataset_log::SetField;
using platform::EqualsNoCase;

namespace {

// The main section's name, used by the reader and by the record writer alike.
constexpr const char* kReconstruction = "Reconstruction";

// Conversion sections are numbered from 1; for example 2 gives "CS image conversion 2".
std::string ConversionSection(int number) { return platform::FormatC("CS image conversion %d", number); }

// The reconstruction program's tools read texts through a buffer of 255 characters.
IniSection Section(const std::string& file, std::string name) {
  return IniSection(file, std::move(name), 255);
}

// The number of the last conversion section with a description (0 when there is none), or with
// `firstFree` the number of the first section without one.
int ScanConversions(const std::string& file, bool firstFree) {
  // Counts up from section 1 while the description holds more than two characters, so the first
  // gap ends the count: with descriptions in sections 1 and 2 only, n stops at 3, giving 2, or 3
  // with firstFree.
  int n = 1;
  while (Section(file, ConversionSection(n)).Text("Conversion description", "").size() > 2) ++n;
  return firstFree ? n : n - 1;
}

// Result file types by the lower-cased value of "Result File Type"; the cone-beam program has names of
// its own. The last column is the text the writer writes.
struct ResultTypeName {
  ResultFileType code;
  const char* coneBeamName;
  const char* otherName;
  const char* written;
};
// Each row is looked up in the column of the program's family: "bmp" reads as kResultConeBeamBmp
// for the cone-beam program and as kResultBmp otherwise, and a row whose column is null cannot be
// read by that family. Writing searches by code, and both BMP codes write "BMP".
constexpr ResultTypeName kResultTypes[] = {
    {kResultRaw, "raw", nullptr, "RAW"},
    {kResultTxt, "txt", nullptr, "TXT"},
    {kResultTiff16, "tiff 16bit", nullptr, "TIFF 16BIT"},
    {kResultTiffNormalized, "tiff normalized", nullptr, "TIFF NORMALIZED"},
    {kResultTiffHu, "tiff hu", nullptr, "TIFF HU"},
    {kResultConeBeamBmp, "bmp", nullptr, "BMP"},
    {kResultBmp, nullptr, "bmp", "BMP"},
    {kResultTif, nullptr, "tif", "TIF"},
    {kResultJpg, nullptr, "jpg", "JPG"},
    {kResultF4f, nullptr, "f4f", "F4F"},
    {kResultPng, nullptr, "png", "PNG"},
    {kResultBmp24, nullptr, "bmp 24-bit", "BMP 24-bit"},
};

// `lower` must already be lower-cased; the first matching row wins, and an unknown or empty name
// gives kResultNone.
uint8_t ResultTypeFromText(const std::string& lower, bool coneBeam) {
  for (const ResultTypeName& t : kResultTypes) {
    const char* name = coneBeam ? t.coneBeamName : t.otherName;
    if (name && lower == name) return t.code;
  }
  return kResultNone;
}

// Null for a code found in no row, such as kResultNone; the record writer then leaves "Result File
// Type" out.
const char* ResultTypeText(uint8_t code) {
  for (const ResultTypeName& t : kResultTypes)
    if (t.code == code) return t.written;
  return nullptr;
}

struct AlgorithmName {
  uint8_t code;
  const char* name;
};
// What the reader makes of the names; ART, ART-TV and ISRA-RD are read with the ordered-subset keys.
constexpr AlgorithmName kAlgorithmsRead[] = {
    {kAlgorithmOsem, "OSEM"},       {kAlgorithmMltr, "MLTR"},           {kAlgorithmMltrRd, "MLTR-RD"},
    {kAlgorithmIsra, "ISRA"},       {kAlgorithmArt, "ISRA-RD"},         {kAlgorithmArt, "ART"},
    {kAlgorithmArt, "ART-TV"},      {kAlgorithmSart, "SART"},           {kAlgorithmSart, "SART-TV"},
    {kAlgorithmSirt, "SIRT"},       {kAlgorithmDartSart, "DART(SART)"}, {kAlgorithmDartSirt, "DART(SIRT)"},
};
// The writer's table names each code once, ISRA-RD under its own code; a code in neither table is
// written as FDK by AlgorithmText.
constexpr AlgorithmName kAlgorithmsWritten[] = {
    {kAlgorithmOsem, "OSEM"},       {kAlgorithmArt, "ART"},         {kAlgorithmMltr, "MLTR"},
    {kAlgorithmSart, "SART"},       {kAlgorithmMltrRd, "MLTR-RD"},  {kAlgorithmSirt, "SIRT"},
    {kAlgorithmIsra, "ISRA"},       {kAlgorithmDartSart, "DART(SART)"}, {kAlgorithmIsraRd, "ISRA-RD"},
    {kAlgorithmDartSirt, "DART(SIRT)"},
};

// Case is ignored; any name not in the table, including "FDK" and an empty text, reads as FDK.
uint8_t AlgorithmFromText(const std::string& text) {
  for (const AlgorithmName& a : kAlgorithmsRead)
    if (EqualsNoCase(text, a.name)) return a.code;
  return kAlgorithmFdk;
}

const char* AlgorithmText(uint8_t code) {
  for (const AlgorithmName& a : kAlgorithmsWritten)
    if (a.code == code) return a.name;
  return "FDK";
}

// The families choose which key writer WriteReconstructionKeys calls; a code in none of them
// writes no family keys.
bool IsOrderedSubsetFamily(uint8_t a) {
  return a == kAlgorithmOsem || a == kAlgorithmMltr || a == kAlgorithmMltrRd || a == kAlgorithmIsra ||
         a == kAlgorithmIsraRd;
}
bool IsArtFamily(uint8_t a) { return a == kAlgorithmArt || a == kAlgorithmSart || a == kAlgorithmSirt; }
bool IsDartFamily(uint8_t a) { return a == kAlgorithmDartSart || a == kAlgorithmDartSirt; }

// A log may state more grey levels than the record holds.
int32_t DartLevelsHeld(int32_t count) { return std::min(count, int32_t{kDartGreyLevelCapacity}); }

// The conversion range and scaling flag of [Reconstruction] or of a conversion section. The minimum's
// key was long written misspelt; a value near its default 9999 means it is absent.
void ReadConversionRange(const IniSection& s, ReconstructionRecord& r) {
  r.conversionMinimum = s.Float("Mininum for CS to Image Conversion", 9999.0f);
  if (platform::FloatToInt<int32_t>(r.conversionMinimum - 9999.0f + 0.5f) == 0)
    r.conversionMinimum = s.Float("Minimum for CS to Image Conversion", 0.0f);
  r.conversionMaximum = s.Float("Maximum for CS to Image Conversion", 0.0f);
  // The range and this flag are all overwritten, so reading a conversion section replaces all
  // three values taken from [Reconstruction], with an absent flag reading as 0.
  r.noMinMaxScaling = static_cast<uint8_t>(s.Int("No MinMax Scaling Factor", 0));
}

void ReadPostAlignment(const IniSection& s, ReconstructionRecord& r) {
  // Alignment is read only when it was applied, and an absent "Postalignment Applied" counts as
  // applied; with it off, postAlignment keeps the zero the caller cleared it to.
  if (s.Int("Postalignment Applied", 1) == 0) {
    r.postAlignmentOff = 1;
    return;
  }
  r.postAlignment = s.Float("Postalignment", 0.0f);
  r.globalPostAlignment = 0;
  // For a connected reconstruction of two or more parts, the global value, when stated, replaces
  // the plain one and sets the flag; else the first sub-scan's value does when stated; else the
  // plain value stays.
  if (s.Int("Connected Reconstruction (parts)", 0) > 1) {
    // 10000 stands for "not stated".
    const float global = s.Float("Postalignment Global", 10000.0f);
    if (global < 9999.9f) {
      r.globalPostAlignment = 1;
      r.postAlignment = global;
    } else {
      const float first = s.Float("Sub-scan post alignment [0]", 10000.0f);
      if (first < 9999.9f) r.postAlignment = first;
    }
  }
}

void ReadRoi(const IniSection& s, ReconstructionRecord& r) {
  const std::string roi = s.Text("Reconstruction from ROI", "OFF");
  // Anything other than exactly ON_ROUND or ON means no ROI, and the ROI fields then stay as they
  // were.
  r.roiMode = roi == "ON_ROUND" ? 2 : roi == "ON" ? 1 : 0;
  if (r.roiMode == 0) return;
  r.roiLeft = static_cast<uint16_t>(s.Int("ROI Left (pixels)", 0));
  r.roiTop = static_cast<uint16_t>(s.Int("ROI Top (pixels)", 0));
  // Width and height are distances from the right and bottom edges that ignore their order: left
  // 100 and right 612 give a width of 512, and the writer states the edges again as left plus
  // width.
  r.roiWidth = static_cast<uint16_t>(std::abs(int64_t{s.Int("ROI Right (pixels)", 0)} - r.roiLeft));
  r.roiHeight = static_cast<uint16_t>(std::abs(int64_t{s.Int("ROI Bottom (pixels)", 0)} - r.roiTop));
  r.roiReferenceLength = static_cast<uint16_t>(s.Int("ROI reference length", 0));
}

// Attenuation and HU come from the grey values only for result types that keep a known scale.
void ApplyConversionRangeByType(ReconstructionRecord& r) {
  // TIFF 16-bit has the fixed range 0 to 65.535; the scaled picture types keep the log's range;
  // RAW, TXT, TIFF HU, 24-bit BMP and an unknown type get an empty range, which the conversion
  // override and AttenuationOfSamples then refuse.
  switch (r.resultFileType) {
    case kResultTiff16:
      r.conversionMinimum = 0.0f;
      r.conversionMaximum = 65.535f;
      break;
    case kResultTiffNormalized:
    case kResultConeBeamBmp:
    case kResultBmp:
    case kResultTif:
    case kResultJpg:
    case kResultF4f:
    case kResultPng:
      break;
    default:
      r.conversionMinimum = 0.0f;
      r.conversionMaximum = 0.0f;
  }
}

void ReadHuCalibration(const IniSection& s, ReconstructionRecord& r) {
  // Only the exact text ON turns calibration on; otherwise the HU fields keep the zero they were
  // cleared to.
  if (s.Text("HU Calibration", "OFF") != "ON") return;
  switch (r.resultFileType) {
    case kResultTiffNormalized:
    case kResultConeBeamBmp:
      r.huSlope = s.Float("HU Rescale Slope", 0.0f);
      r.huIntercept = s.Float("HU Rescale Intercept", 0.0f);
      break;
    case kResultTiffHu:
      r.huSlope = 1.0f;
      r.huIntercept = -1000.0f;
      break;
    case kResultBmp:
    case kResultTif:
    case kResultJpg:
    case kResultF4f:
    case kResultPng:
      // These types state a single scale: above 0.1 it is the slope with intercept -1000, while
      // 0.1 or less leaves no calibration.
      r.huSlope = s.Float("HU Calibration scale", 0.0f);
      r.huIntercept = r.huSlope > 0.1f ? -1000.0f : 0.0f;
      if (r.huSlope <= 0.1f) r.huSlope = 0.0f;
      break;
    default:
      r.huSlope = 0.0f;
      r.huIntercept = 0.0f;
  }
}

void ReadOrderedSubsetKeys(const IniSection& s, ReconstructionRecord& r) {
  // Every algorithm sent here is recorded as OSEM, and 20 iterations of 1 subset stand when no
  // scheme is stated or fewer than two numbers scan.
  r.algorithm = kAlgorithmOsem;
  r.iterations = 20;
  r.subsets = 1;
  std::string scheme = s.Text("OS iteration scheme (NrIter;NrSubset)", "");
  if (scheme.empty()) scheme = s.Text("OSEM iteration scheme (NrIter;NrSubset)", "");
  if (!scheme.empty()) {
    int32_t pairs[8] = {};
    // The scheme holds up to four pairs, such as " 10;4 5;2": the first pair gives the main
    // iteration and subset counts, each later pair fills one stage, and the stages stop at the
    // first pair not fully scanned.
    const int n = dataset_log::ScanInts(scheme, "%d;%d %d;%d %d;%d %d;%d", pairs, 8);
    if (n >= 2) {
      r.iterations = static_cast<uint16_t>(pairs[0]);
      r.subsets = static_cast<uint16_t>(pairs[1]);
    }
    for (int stage = 0; stage < 3; ++stage) {
      if (n < 4 + 2 * stage) break;
      r.stageIterations[stage] = static_cast<uint8_t>(pairs[2 + 2 * stage]);
      r.stageSubsets[stage] = static_cast<uint8_t>(pairs[3 + 2 * stage]);
    }
  }
  r.smoothingBetweenIterations = static_cast<uint8_t>(s.Int("Gaussian smoothing between iterations", 1));
  if (r.smoothingBetweenIterations != 0) {
    float sigma = s.Float("Sigma of Gaussian smoothing kernel", 0.25f);
    if (sigma < 0.0f) sigma = 0.25f;
    // The sigma is stored as hundredths plus one, so 0.25 becomes 26; a negative sigma falls back
    // to 0.25, and the writer subtracts the one again.
    r.smoothingSigmaCode = platform::RoundToInt<uint16_t>(sigma * 100.0f + 1.0f);
  }
  r.corrections = 0;
  // Attenuation correction is bit 1 of corrections and primary intensity correction bit 2; both
  // texts match in any case.
  if (EqualsNoCase(s.Text("Attenuation correction", ""), "on")) {
    r.corrections |= 1;
    r.attenuationCorrectionLevel = static_cast<uint8_t>(s.Int("Attenuation correction level", 100));
  }
  if (EqualsNoCase(s.Text("Primary X-ray intensity correction", ""), "On")) r.corrections |= 2;
}

void ReadArtKeys(const IniSection& s, ReconstructionRecord& r) {
  // SART and SIRT share these keys; the ASD-TV values are read whether or not a total-variation
  // name was given.
  r.iterations = static_cast<uint16_t>(s.Int("Number of iteration", 0));
  r.artBeta = s.Float("ART relaxation parameter Beta", 1.0f);
  r.artBetaReduction = s.Float("ART relaxation parameter Beta reduction", 0.995f);
  r.viewsInOrderedFashion = static_cast<uint8_t>(s.Int("Use views in an ordered fashion", 0));
  r.asdTvAlpha = s.Float("ASD-TV relaxation parameter Alpha", 0.0f);
  r.asdTvAlphaReduction = s.Float("ASD-TV relaxation parameter Alpha reduction", 0.0f);
  r.asdTvDataTolerance = s.Float("ART-ASD-TV data tolerance Sigma", 0.0f);
  r.asdTvBalancing = s.Float("ART-ASD-TV balancing Rmax", 0.0f);
  r.asdIterations = s.Int("Max ASD IterNr", 30);
}

void ReadDartKeys(const IniSection& s, ReconstructionRecord& r) {
  r.iterations = static_cast<uint16_t>(s.Int("Number of iteration", 0));
  r.artBeta = s.Float("ART relaxation parameter Beta", 1.0f);
  r.viewsInOrderedFashion = static_cast<uint8_t>(s.Int("Use views in an ordered fashion", 0));
  // DART keeps the ART iteration, relaxation and ordering keys and adds its own; the level count
  // is capped to the record's capacity, and the level text scans into at most that many slots.
  r.dartInitialIterations = s.Int("Number of initial iteration", 0);
  r.dartInternalIterations = s.Int("Number of internal iteration", 0);
  r.dartRandomPixels = s.Int("Percentage of random NB2B pixels", 0);
  r.dartGreyLevelCount = DartLevelsHeld(s.Int("Number of DART grey levels", 0));
  const std::string levels = s.Text("DART grey levels", "");
  if (!levels.empty())
    dataset_log::ScanFloats(levels, "%f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f", r.dartGreyLevels,
                            kDartGreyLevelCapacity);
}

int ReadReconstruction(const std::string& logPath, ReconstructionRecord& r) {
  // The source name is set before the program check, so even a refused log leaves it in the
  // record.
  SetField(r.sourceFileName, GetFileNamePart(logPath));
  // The last conversion section is found first, because its keys may replace the scale and HU
  // calibration read from [Reconstruction] below.
  const int lastConversion = ScanConversions(logPath, false);
  const IniSection s = Section(logPath, kReconstruction);

  const std::string program = s.Text("Reconstruction Program", "");
  // A log whose program name is absent or shorter than four characters holds no reconstruction
  // record.
  if (program.size() < 4) return 0;
  SetField(r.reconstructionProgram, program);
  // The program decides which column of the result type table applies.
  const bool coneBeam = EqualsNoCase(program, kConeBeamProgram);

  SetField(r.programVersion, s.Text("Program Version", ""));
  const std::string use180 = s.Text("Use 180+", "");
  // "Use 180+" is matched by what its value contains rather than exactly, and only then is the
  // starting view read.
  if (ContainsLower(use180, "on") || ContainsLower(use180, "1") || ContainsLower(use180, "yes")) {
    r.use180Plus = 1;
    r.startView180Plus = static_cast<uint8_t>(s.Int("Starting view of 180+ reconstruction", 0));
  }
  r.firstSection = static_cast<uint16_t>(s.Int("First Section", 0));
  r.lastSection = static_cast<uint16_t>(s.Int("Last Section", 0));
  r.sectionStep = static_cast<uint16_t>(s.Int("Section to Section Step", 1));
  // A stated step of 0 is taken as 1, as the writer also does when it computes the section count.
  if (r.sectionStep == 0) r.sectionStep = 1;
  // An absent type reads as BMP, which is the cone-beam BMP for the cone-beam program;
  // valueInversion becomes -1 for that type and 1 for any other known one, and stays 0 for an
  // unknown type.
  r.resultFileType = ResultTypeFromText(dataset_log::Lower(s.Text("Result File Type", "BMP")), coneBeam);
  if (r.resultFileType != kResultNone) r.valueInversion = r.resultFileType == kResultConeBeamBmp ? -1 : 1;

  r.smoothing = static_cast<uint8_t>(s.Int("Smoothing", 0));
  if (r.smoothing != 0) {
    const std::string kernel = s.Text("Smoothing kernel", "");
    // The kernel text is its number followed by its name, as in "2 (Gaussian)": the part before "
    // (" gives 2, and a text without that mark leaves the kernel at 0.
    const size_t mark = kernel.find(" (");
    if (kernel.size() > 1 && mark != std::string::npos && mark > 0)
      r.smoothingKernel = static_cast<uint8_t>(TextToInt(kernel.substr(0, mark).c_str()));
  }
  r.ringArtifactCorrection = static_cast<uint8_t>(s.Int("Ring Artifact Correction", 0));
  r.defectPixelThreshold = static_cast<uint8_t>(s.Int("Threshold for defect pixel mask (%)", 0));
  ReadPostAlignment(s, r);
  r.objectBiggerThanFov = s.Text("Object Bigger than FOV", "OFF") == "ON";
  ReadRoi(s, r);
  r.undersamplingFactor = static_cast<uint8_t>(s.Int("Undersampling factor", 1));
  // A factor above 1 implies reduced size; otherwise the 1Kx1K flag decides and the factor is set
  // to 1, so a stated 0 also becomes 1.
  if (r.undersamplingFactor > 1) {
    r.sizeReduced = 1;
  } else {
    r.sizeReduced = s.Text("Size Compression to 1Kx1K", "OFF") == "ON";
    r.undersamplingFactor = 1;
  }
  r.drawScales = s.Text("Draw Scales", "OFF") == "ON";
  r.beamHardeningCorrection = static_cast<uint8_t>(s.Int("Beam Hardening Correction (%)", 0));
  r.csStaticRotation = s.Float("CS Static Rotation (deg)", 0.0f);
  r.csStaticRotationTotal = s.Float("CS Static Rotation Total(deg)", 0.0f);
  ReadConversionRange(s, r);
  // The conversion override below needs a range left standing by this correction, so types whose
  // range was discarded never take one from a conversion section; for the others a section's range
  // replaces even the fixed TIFF 16-bit range.
  ApplyConversionRangeByType(r);

  const IniSection conversion = Section(logPath, ConversionSection(lastConversion));
  // The last section replaces the scale only when it marks it modified; an inversion of 0 there
  // clears the range instead.
  if (lastConversion > 0 && r.conversionMaximum - r.conversionMinimum > 0.001f &&
      conversion.Int("Image scale modified", 0) == 1) {
    r.valueInversion = static_cast<int8_t>(conversion.Int("Image value inversion", 0));
    if (r.valueInversion == 0) {
      r.conversionMinimum = 0.0f;
      r.conversionMaximum = 0.0f;
    } else {
      ReadConversionRange(conversion, r);
    }
  }
  // HU calibration is read after the range; a conversion section marking it modified replaces
  // slope and intercept further down.
  ReadHuCalibration(s, r);

  // The conversion texts are cleared whatever the record held, then filled from the last section,
  // with Unknown for any missing key.
  std::memset(r.convertedBy, 0, sizeof r.convertedBy);
  std::memset(r.conversionTime, 0, sizeof r.conversionTime);
  std::memset(r.conversionDescription, 0, sizeof r.conversionDescription);
  if (lastConversion > 0) {
    SetField(r.convertedBy, conversion.Text("Converted by", "Unknown"));
    SetField(r.conversionTime, conversion.Text("Conversion time", "Unknown"));
    SetField(r.conversionDescription, conversion.Text("Conversion description", "Unknown"));
    if (conversion.Int("HU calibration modified", 0) == 1) {
      r.huSlope = conversion.Float("HU Rescale Slope", 0.0f);
      r.huIntercept = conversion.Float("HU Rescale Intercept", 0.0f);
    }
  }
  SetField(r.timeAndDate, s.Text("Time and Date", "Unknown"));

  // The misspelt key came first; 101 marks a key that is absent.
  uint8_t cutoff = static_cast<uint8_t>(s.Int("Filter cutoff relative to Nyquisit frequency", 101));
  // The value is cut to 8 bits before the test, so both this check and the cap to 100 work on that
  // byte.
  if (cutoff > 100) cutoff = static_cast<uint8_t>(s.Int("Filter cutoff relative to Nyquist frequency", 101));
  r.filterCutoff = cutoff > 100 ? 100 : cutoff;
  r.filterType = static_cast<uint8_t>(s.Int("Filter type", 0));
  // FDK is set first and recordRead marks success; the dispatch below may still change the
  // algorithm.
  r.algorithm = kAlgorithmFdk;
  r.recordRead = 1;

  // SART-TV reads as SART and, like SIRT, keeps its code and takes the ART keys; DART names take
  // the DART keys; FDK and unknown names read no family keys.
  const uint8_t algorithm = AlgorithmFromText(s.Text("Reconstruction algorithm", "FDK"));
  if (algorithm == kAlgorithmOsem || algorithm == kAlgorithmArt || algorithm == kAlgorithmMltr ||
      algorithm == kAlgorithmMltrRd || algorithm == kAlgorithmIsra) {
    ReadOrderedSubsetKeys(s, r);
  } else if (algorithm == kAlgorithmSart || algorithm == kAlgorithmSirt) {
    r.algorithm = algorithm;
    ReadArtKeys(s, r);
  } else if (IsDartFamily(algorithm)) {
    r.algorithm = algorithm;
    ReadDartKeys(s, r);
  }
  return 1;
}

// ---- writing ----

bool WriteOnOff(const IniSection& w, const char* key, bool on) { return w.WriteText(key, on ? "ON" : "OFF"); }

void WriteOrderedSubsetKeys(const IniSection& w, const ReconstructionRecord& r) {
  // Each pair is written after a space, as in " 20;1 5;2", and a stage only when both its counts
  // are non-zero, which the reader's pair scan takes back in order.
  std::string scheme = platform::FormatC(" %d;%d", r.iterations, r.subsets);
  for (int stage = 0; stage < 3; ++stage)
    if (r.stageIterations[stage] != 0 && r.stageSubsets[stage] != 0)
      scheme += platform::FormatC(" %d;%d", r.stageIterations[stage], r.stageSubsets[stage]);
  w.WriteText("OS iteration scheme (NrIter;NrSubset)", scheme);
  w.WriteInt("Gaussian smoothing between iterations", r.smoothingBetweenIterations);
  // Sigma is written only for a smoothing flag from 1 to 99, as the stored code minus one in
  // hundredths: 26 gives 0.25.
  if (r.smoothingBetweenIterations >= 1 && r.smoothingBetweenIterations <= 99)
    w.WriteFloat("Sigma of Gaussian smoothing kernel", static_cast<float>((r.smoothingSigmaCode - 1) * 0.01));
  if (r.corrections & 1) {
    w.WriteText("Attenuation correction", "On");
    w.WriteInt("Attenuation correction level", r.attenuationCorrectionLevel);
  } else if (r.corrections & 2) {
    w.WriteText("Primary X-ray intensity correction", "On");
  }
  // Only potential 1 has a text; any other value writes no MAP keys.
  if (r.mapRegulationPotential == 1) {
    w.WriteText("MAP regulation potential", "Total variation");
    w.WriteFloat("MAP regulation parameter", r.mapRegulationParameter);
  }
}

void WriteDartKeys(const IniSection& w, const ReconstructionRecord& r) {
  w.WriteInt("Number of iteration", r.iterations);
  w.WriteFloat("ART relaxation parameter Beta", r.artBeta);
  w.WriteInt("Use views in an ordered fashion", r.viewsInOrderedFashion);
  w.WriteInt("Number of initial iteration", r.dartInitialIterations);
  w.WriteInt("Number of internal iteration", r.dartInternalIterations);
  w.WriteInt("Percentage of random NB2B pixels", r.dartRandomPixels);
  // The reader's cap keeps the loop within the record's levels; each level is written with six
  // decimals and a trailing space.
  const int32_t count = DartLevelsHeld(r.dartGreyLevelCount);
  w.WriteInt("Number of DART grey levels", count);
  std::string levels;
  for (int32_t i = 0; i < count; ++i) levels += platform::FormatC("%.6f ", r.dartGreyLevels[i]);
  w.WriteText("DART grey levels", levels);
}

void WriteArtKeys(const IniSection& w, const ReconstructionRecord& r) {
  w.WriteInt("Number of iteration", r.iterations);
  w.WriteFloat("ART relaxation parameter Beta", r.artBeta);
  w.WriteFloat("ART relaxation parameter Beta reduction", r.artBetaReduction);
  w.WriteInt("Use views in an ordered fashion", r.viewsInOrderedFashion);
  // The total-variation variants are told apart by a relaxation parameter, not by the code.
  const bool totalVariation = r.artBeta > 0.0001f;
  const char* name = nullptr;
  // artKind 0 names the ART form and 1 the SART form; any other kind writes no name here and
  // leaves the one WriteReconstructionKeys wrote first, while SIRT without total variation is
  // named from its code.
  if (totalVariation)
    name = r.artKind == 0 ? "ART-TV" : r.artKind == 1 ? "SART-TV" : nullptr;
  else if (r.algorithm == kAlgorithmSirt)
    name = "SIRT";
  else
    name = r.artKind == 0 ? "ART" : r.artKind == 1 ? "SART" : nullptr;
  if (name) w.WriteText("Reconstruction algorithm", name);
  // The ASD-TV keys are written only with total variation; the reader accepts them absent and
  // falls back to its defaults.
  if (totalVariation) {
    w.WriteFloat("ASD-TV relaxation parameter Alpha", r.asdTvAlpha);
    w.WriteFloat("ASD-TV relaxation parameter Alpha reduction", r.asdTvAlphaReduction);
    w.WriteFloat("ART-ASD-TV data tolerance Sigma", r.asdTvDataTolerance);
    w.WriteFloat("ART-ASD-TV balancing Rmax", r.asdTvBalancing);
    w.WriteInt("Max ASD IterNr", r.asdIterations);
  }
}

// The name follows the kernel number in "Smoothing kernel"; an unlisted number writes the number
// with its trailing space alone.
const char* SmoothingKernelName(uint8_t kernel) {
  switch (kernel) {
    case 0: return "(Asymmetrical boxcar)";
    case 1: return "(Symmetrical boxcar)";
    case 2: return "(Gaussian)";
    default: return "";
  }
}

void WriteProcessingKeys(const IniSection& w, const ReconstructionRecord& r) {
  w.WriteInt("Ring Artifact Correction", r.ringArtifactCorrection);
  WriteOnOff(w, "Draw Scales", r.drawScales != 0);
  // "Postalignment Applied" is the inverse of postAlignmentOff, as the reader takes it; the value
  // is written with two decimals.
  w.WriteInt("Postalignment Applied", r.postAlignmentOff == 0 ? 1 : 0);
  if (r.postAlignmentOff == 0) w.WriteFormatted("Postalignment", "%4.2f", r.postAlignment);
  WriteOnOff(w, "Object Bigger than FOV", r.objectBiggerThanFov != 0);
  // A record that is not size-reduced writes factor 1, matching the reader forcing 1 in that case.
  w.WriteInt("Undersampling factor", r.sizeReduced ? r.undersamplingFactor : 1);
  if (r.algorithm == kAlgorithmFdk) w.WriteInt("Beam Hardening Correction (%)", r.beamHardeningCorrection);
  // A slope within 0.001 of zero counts as no calibration: HU Calibration then reads OFF and slope
  // and intercept are left out.
  const bool hu = r.huSlope > 0.001f || r.huSlope < -0.001f;
  WriteOnOff(w, "HU Calibration", hu);
  if (hu) {
    w.WriteFloat("HU Rescale Intercept", r.huIntercept);
    w.WriteFloat("HU Rescale Slope", r.huSlope);
  }
}

// The keys of the record in the writer's order.
void WriteReconstructionKeys(const IniSection& w, const ReconstructionRecord& r, bool clearSection, int shortForm) {
  // With clearSection the old section is removed first, so keys the record does not write cannot
  // survive from an earlier write.
  if (clearSection) w.Delete();
  w.WriteText("Reconstruction algorithm", AlgorithmText(r.algorithm));
  // The conversion keys are written only when both description and time are set; the source name
  // then appears as the original configuration file.
  if (FieldSet(r.conversionDescription) && FieldSet(r.conversionTime)) {
    if (FieldSet(r.convertedBy)) w.WriteText("Converted by", FieldText(r.convertedBy));
    w.WriteText("Conversion time", FieldText(r.conversionTime));
    if (FieldSet(r.sourceFileName)) w.WriteText("Original configuration file", FieldText(r.sourceFileName));
    w.WriteText("Conversion description", FieldText(r.conversionDescription));
  }
  if (FieldSet(r.reconstructionProgram)) w.WriteText("Reconstruction Program", FieldText(r.reconstructionProgram));
  if (FieldSet(r.programVersion)) w.WriteText("Program Version", FieldText(r.programVersion));
  if (FieldSet(r.timeAndDate)) w.WriteText("Time and Date", FieldText(r.timeAndDate));
  if (r.lastSection > 0) {
    const int step = r.sectionStep == 0 ? 1 : r.sectionStep;
    w.WriteInt("First Section", r.firstSection);
    w.WriteInt("Last Section", r.lastSection);
    w.WriteInt("Section to Section Step", step);
    // Sections Count is derived: first 10, last 500 and step 2 give 490 / 2 + 1 = 246 sections.
    w.WriteInt("Sections Count", (r.lastSection - r.firstSection) / step + 1);
  }
  // A type without a written name leaves the key out, and the reader then takes BMP.
  if (const char* type = ResultTypeText(r.resultFileType)) w.WriteText("Result File Type", type);
  w.WriteText("Reconstruction from ROI", r.roiMode == 0 ? "OFF" : r.roiMode == 2 ? "ON_ROUND" : "ON");
  if (r.roiWidth != 0) w.WriteInt("Result Image Width (pixels)", r.roiWidth);
  if (r.roiHeight != 0) w.WriteInt("Result Image Height (pixels)", r.roiHeight);
  if (r.roiMode != 0) {
    w.WriteInt("ROI Top (pixels)", r.roiTop);
    w.WriteInt("ROI Bottom (pixels)", r.roiTop + r.roiHeight);
    w.WriteInt("ROI Left (pixels)", r.roiLeft);
    w.WriteInt("ROI Right (pixels)", r.roiLeft + r.roiWidth);
    w.WriteInt("ROI reference length", r.roiReferenceLength);
  }
  WriteOnOff(w, "Use 180+", r.use180Plus != 0);
  if (r.use180Plus) w.WriteInt("Starting view of 180+ reconstruction", r.startView180Plus);

  // The family keys follow the common ones; FDK writes its smoothing keys instead.
  if (IsOrderedSubsetFamily(r.algorithm))
    WriteOrderedSubsetKeys(w, r);
  else if (IsDartFamily(r.algorithm))
    WriteDartKeys(w, r);
  else if (IsArtFamily(r.algorithm))
    WriteArtKeys(w, r);
  if (r.algorithm == kAlgorithmFdk) {
    w.WriteInt("Smoothing", r.smoothing);
    if (r.smoothing > 0)
      w.WriteText("Smoothing kernel",
                  platform::FormatC("%d ", r.smoothingKernel) + SmoothingKernelName(r.smoothingKernel));
  }
  // A non-zero shortForm leaves out the ring, scale, alignment, FOV, undersampling, beam hardening
  // and HU keys.
  if (!shortForm) WriteProcessingKeys(w, r);
  w.WriteFormatted("CS Static Rotation (deg)", "%3.2f", r.csStaticRotation);
  // The range is written only when it spans more than 0.001, the same test the reader applies
  // before a conversion override.
  if (r.conversionMaximum - r.conversionMinimum > 0.001f) {
    w.WriteFormatted("Minimum for CS to Image Conversion", "%2.6f", r.conversionMinimum);
    w.WriteFormatted("Maximum for CS to Image Conversion", "%2.6f", r.conversionMaximum);
  }
}

int WriteReconstruction(const std::string& logPath, const ReconstructionRecord& r, int32_t* err, bool clearSection,
                        int shortForm) {
  // The keys are gathered and go into the log as one replacement: the section is written whole or the
  // log stays as it was.
  dataset_log::IniEdits edits;
  int32_t cause = 0;
  // The section object only gathers edits; nothing reaches the file until Apply, and a failed
  // Apply reports its cause through err.
  WriteReconstructionKeys(IniSection(logPath, kReconstruction, 255, &edits), r, clearSection, shortForm);
  if (!edits.Apply(logPath, nullptr, &cause)) {
    SetError(err, cause);
    return 0;
  }
  return 1;
}

// The record goes into the log as one replacement of the file (the log is rewritten once, not once per
// key); the bytes are those of writing the keys one by one, and a log that cannot take them all stays
// as it was.
int WriteConversion(const std::string& logPath, const ReconstructionRecord& source,
                    const ReconstructionRecord& converted, int32_t* err) {
  // The new section takes the first number without a description, which follows the last
  // conversion section when the numbering has no gap.
  const int number = ScanConversions(logPath, true);
  dataset_log::IniEdits edits;
  // Clears the free section and the next two, so that stale values of an earlier run cannot mix in.
  for (int n = number; n < number + 3; ++n) edits.DeleteSection(ConversionSection(n));
  // Without a description and time no section is written, yet the deletions above are still
  // applied and the call fails with kErrRunTime.
  if (!FieldSet(converted.conversionDescription) || !FieldSet(converted.conversionTime)) {
    edits.Apply(logPath);
    SetError(err, kErrRunTime);
    return 0;
  }
  const std::string w = ConversionSection(number);
  if (FieldSet(converted.convertedBy)) edits.Text(w, "Converted by", FieldText(converted.convertedBy));
  edits.Text(w, "Conversion time", FieldText(converted.conversionTime));
  if (FieldSet(converted.sourceFileName))
    edits.Text(w, "Original configuration file", FieldText(converted.sourceFileName));
  constexpr const char* kDescription = "Conversion description";
  edits.Text(w, kDescription, FieldText(converted.conversionDescription));
  // The reader takes the scale from the last section alone: after a section that modified it, an
  // unchanged scale is stated again, or the new dataset would fall back to [Reconstruction]'s.
  const bool earlierModified =
      number > 1 && Section(logPath, ConversionSection(number - 1)).Int("Image scale modified", 0) == 1;
  // The scale counts as modified when the range, inversion or scaling flag differ from the
  // source's, or when the previous section modified it.
  const bool scaleModified = earlierModified || converted.conversionMinimum != source.conversionMinimum ||
                             converted.conversionMaximum != source.conversionMaximum ||
                             converted.valueInversion != source.valueInversion ||
                             converted.noMinMaxScaling != source.noMinMaxScaling;
  edits.Int(w, "Image scale modified", scaleModified ? 1 : 0);
  if (scaleModified) {
    edits.Int(w, "Image value inversion", converted.valueInversion);
    // The range is stated only for an inversion of 1 or -1; an inversion of 0 tells the reader to
    // clear the range.
    if (converted.valueInversion == 1 || converted.valueInversion == -1) {
      edits.Formatted(w, "Minimum for CS to Image Conversion", "%2.6f", converted.conversionMinimum);
      edits.Formatted(w, "Maximum for CS to Image Conversion", "%2.6f", converted.conversionMaximum);
      // The reader takes the flag from this section too, absent as 0: a range already in 1/mm (or one
      // of a source whose range is) would be scaled by 2 pi once more without it.
      if (converted.noMinMaxScaling) edits.Int(w, "No MinMax Scaling Factor", converted.noMinMaxScaling);
    }
  }
  // Floats are compared exactly: any change of slope or intercept restates both.
  const bool huModified =
      converted.huIntercept != source.huIntercept || converted.huSlope != source.huSlope;
  edits.Int(w, "HU calibration modified", huModified ? 1 : 0);
  if (huModified) {
    edits.Float(w, "HU Rescale Intercept", converted.huIntercept);
    edits.Float(w, "HU Rescale Slope", converted.huSlope);
  }
  // The record goes in whole or not at all; one whose description is refused is no record.
  int32_t cause = 0;
  if (!edits.Apply(logPath, kDescription, &cause)) {
    SetError(err, cause);
    return 0;
  }
  return 1;
}

// The writers prove first that the log can be written (creating it when missing).
bool ProbeWritable(const std::string& logPath, int32_t* err) {
  // Opening for append creates a missing log; the cause, 0 on success, goes into err either way.
  const int cause = dataset_log::ProbeOpen(logPath, platform::OpenMode::kAppend);
  SetError(err, cause);
  return cause == 0;
}

}  // namespace

std::optional<UnitMapping> AttenuationOfSamples(const ReconstructionRecord& record, double fullScale) {
  const int32_t sign = record.valueInversion;
  const double low = record.conversionMinimum, high = record.conversionMaximum;
  // No mapping without an inversion of 1 or -1, a range wider than 1e-4 and a positive full scale;
  // the negated tests also refuse NaN values.
  if ((sign != 1 && sign != -1) || !(high - low > 1e-4) || !(fullScale > 0)) return std::nullopt;
  const double factor = record.noMinMaxScaling ? 1.0 : 6.283185;
  // Sample 0 maps to the low end and the full scale to the high end, or the reverse when inverted,
  // times 2 pi unless noMinMaxScaling is set: low 0, high 0.1 and full scale 255 give a slope of
  // about 0.002464 and 0.6283 at 255.
  return UnitMapping{(high - low) * sign / fullScale * factor, (sign == 1 ? low : high) * factor};
}

std::optional<UnitMapping> HounsfieldOfSamples(const ReconstructionRecord& record) {
  // A slope within 1e-4 of zero, or NaN, counts as no calibration.
  if (!(std::fabs(record.huSlope) > 1e-4)) return std::nullopt;
  return UnitMapping{record.huSlope, record.huIntercept};
}

std::optional<WindowedConversion> AttenuationRangeOfWindow(const ReconstructionRecord& source, double fullScale,
                                                           double low, double high) {
  const std::optional<UnitMapping> m = AttenuationOfSamples(source, fullScale);
  if (!m) return std::nullopt;
  // The ends are ordered after mapping, so an inverted mapping still gives a minimum below the
  // maximum.
  const double a = (*m)(low), b = (*m)(high);
  // The range is stored in floats: ends beyond them (a damaged source range) give none.
  if (!(std::fabs(a) <= FLT_MAX && std::fabs(b) <= FLT_MAX)) return std::nullopt;
  return WindowedConversion{float(std::min(a, b)), float(std::max(a, b))};
}

std::optional<UnitMapping> HounsfieldOfWindow(const ReconstructionRecord& source, double low, double high,
                                              double outMax) {
  const std::optional<UnitMapping> m = HounsfieldOfSamples(source);
  if (!m || !(outMax > 0)) return std::nullopt;
  // The new mapping spreads the window's HU over output 0 to outMax: slope 1, intercept -1000 and
  // a window of 1000 to 3000 with outMax 255 give a slope of 2000 / 255, about 7.84, and intercept
  // 0.
  return UnitMapping{((*m)(high) - (*m)(low)) / outMax, (*m)(low)};
}

// Null for a code that has no written name.
const char* ResultFileTypeText(uint8_t code) { return ResultTypeText(code); }

int ReadLogReconstruction(const std::string& logPath, ReconstructionRecord* record, int32_t* err) {
  SetError(err, 0);
  // The record is zeroed before the log is probed, so a missing or refused log leaves an empty
  // record, and the reader relies on this zero for every field it does not set.
  std::memset(record, 0, sizeof *record);
  if (const int cause = dataset_log::ProbeOpen(logPath, platform::OpenMode::kRead)) {
    SetError(err, cause);
    return 0;
  }
  return dataset_log::GuardedOperation(err, [&] { return ReadReconstruction(logPath, *record); });
}

int WriteLogReconstruction(const std::string& logPath, const ReconstructionRecord& record, int32_t* err,
                           bool clearSection, int shortForm) {
  SetError(err, 0);
  // The probe runs before any edit is gathered, so an unwritable log is reported without being
  // touched.
  if (!ProbeWritable(logPath, err)) return 0;
  return dataset_log::GuardedOperation(
      err, [&] { return WriteReconstruction(logPath, record, err, clearSection, shortForm); });
}

int WriteLogConversion(const std::string& logPath, const ReconstructionRecord& source,
                       const ReconstructionRecord& converted, int32_t* err) {
  SetError(err, 0);
  if (!ProbeWritable(logPath, err)) return 0;
  return dataset_log::GuardedOperation(err, [&] { return WriteConversion(logPath, source, converted, err); });
}
