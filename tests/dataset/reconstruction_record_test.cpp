/*
 * Tests how the reconstruction part of a scan log is read and written. ReadLogReconstruction fills
 * a ReconstructionRecord from the [Reconstruction] section and the last described [CS image
 * conversion N] section. WriteLogReconstruction writes a record back, and WriteLogConversion adds
 * the next numbered conversion section. Each test writes a CRLF log into a fresh TempDir, runs a
 * reader or writer, then checks record fields, single keys read through the profile engine, raw
 * file bytes, or the view of external tools (diff, Python's configparser). The last test runs all
 * three writers under a file-size limit and checks that a failed write leaves the log untouched.
 */
#include "dataset/reconstruction_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "dataset/acquisition_record.h"
#include "dataset/settings.h"
#include "file_size_limit.h"
#include "formats/io_errors.h"
#include "log_fixtures.h"
#include "platform/file.h"
#include "platform/ini_profile.h"
#include "test_support.h"

using log_fixtures::CrLf;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

namespace {

// A cone-beam reconstruction as the reconstruction program writes it: the misspelt minimum and cutoff
// keys, BMP results with inverted grey values, a round ROI and two conversions of the series.
const std::string kConeBeamLog = CrLf({
    "[System]",
    "Scanner=TARVOLT1172",
    "[Reconstruction]",
    "Reconstruction Program=Pyramo",
    "Program Version=Version: 1.6.9.4",
    "Time and Date=Mar 04, 2015  10:22:31",
    "Use 180+=ON",
    "Starting view of 180+ reconstruction=12",
    "First Section=10",
    "Last Section=110",
    "Section to Section Step=0",
    "Result File Type=BMP",
    "Smoothing=2",
    "Smoothing kernel=2 (Gaussian)",
    "Ring Artifact Correction=7",
    "Threshold for defect pixel mask (%)=5",
    "Postalignment Applied=1",
    "Postalignment=-3.50",
    "Object Bigger than FOV=ON",
    "Reconstruction from ROI=ON_ROUND",
    "ROI Left (pixels)=100",
    "ROI Top (pixels)=20",
    "ROI Right (pixels)=50",
    "ROI Bottom (pixels)=220",
    "ROI reference length=1000",
    "Undersampling factor=2",
    "Draw Scales=OFF",
    "Beam Hardening Correction (%)=40",
    "CS Static Rotation (deg)=12.50",
    "CS Static Rotation Total(deg)=14.25",
    "Mininum for CS to Image Conversion=-0.005",
    "Maximum for CS to Image Conversion=0.045",
    "No MinMax Scaling Factor=1",
    "HU Calibration=ON",
    "HU Rescale Slope=30000",
    "HU Rescale Intercept=-1000",
    "Filter cutoff relative to Nyquisit frequency=80",
    "Filter type=3",
    "Reconstruction algorithm=FDK",
    "[CS image conversion 1]",
    "Converted by=Pallaskop 1.0",
    "Conversion time=Mar 05, 2015",
    "Conversion description=VOI cut",
    "Image scale modified=0",
    "[CS image conversion 2]",
    "Converted by=Pallaskop 1.1",
    "Conversion time=Mar 06, 2015",
    "Conversion description=Rescaled",
    "Image scale modified=1",
    "Image value inversion=1",
    "Minimum for CS to Image Conversion=0.001",
    "Maximum for CS to Image Conversion=0.040",
    "HU calibration modified=1",
    "HU Rescale Slope=25000",
    "HU Rescale Intercept=-990",
    "[CS image conversion 3]",
    "Conversion description=",
    "Converted by=stale",
});

// Returns the full path so tests can hand it straight to a reader; the default name "scan.log" is
// what the reader stores as sourceFileName, without the directory.
std::string WriteLog(const TempDir& dir, const std::string& text, const char* name = "scan.log") {
  const std::string path = dir.File(name);
  WriteText(path, text);
  return path;
}

// err starts at 99 so that the check for 0 proves the reader set it on every path. Tests of logs
// without a usable section pass 0 as the expected result. The record is returned either way, so a
// caller can still inspect fields filled before the reader gave up.
ReconstructionRecord Read(const std::string& path, int expectedResult = 1) {
  ReconstructionRecord r;
  int32_t err = 99;
  EXPECT_EQ(ReadLogReconstruction(path, &r, &err), expectedResult);
  EXPECT_EQ(err, 0);
  return r;
}

// A [Reconstruction] section of the named program with the given extra lines.
std::string Section(const char* program, std::initializer_list<std::string_view> lines) {
  // The program name matters to the reader: "Pyramo" and "Recon3D" accept different result-type
  // names and map grey values differently, as ResultTypeMapping shows.
  std::string text = CrLf({"[Reconstruction]", std::string("Reconstruction Program=") + program});
  return text + CrLf(lines);
}

// Zeroes every byte, so each field a writer test leaves unset is 0 and each string is empty;
// writer tests build their records from this base.
ReconstructionRecord Cleared() {
  ReconstructionRecord r;
  std::memset(&r, 0, sizeof r);
  return r;
}

// Reads one key through the profile engine with "<absent>" as the default, so a missing key can be
// told apart from an empty value.
std::string Key(const std::string& log, const char* section, const char* key) {
  char buffer[256] = {};
  const uint32_t n = ReadIniString(log, section, key, "<absent>", buffer, sizeof buffer);
  // n is the count of characters the engine copied, so the result stops at the value's end rather
  // than at the buffer's 256 bytes.
  return std::string(buffer, n);
}

}  // namespace

TEST(ReconstructionLog, ConeBeamGoldenLog) {
  TempDir dir;
  // The whole-log case: one read must fill the record from the [Reconstruction] keys and then
  // overlay the last described conversion section.
  const ReconstructionRecord r = Read(WriteLog(dir, kConeBeamLog));
  EXPECT_STREQ(r.sourceFileName, "scan.log");
  EXPECT_STREQ(r.reconstructionProgram, "Pyramo");
  EXPECT_STREQ(r.programVersion, "Version: 1.6.9.4");
  EXPECT_STREQ(r.timeAndDate, "Mar 04, 2015  10:22:31");
  EXPECT_EQ(r.use180Plus, 1);
  EXPECT_EQ(r.startView180Plus, 12);
  EXPECT_EQ(r.firstSection, 10);
  EXPECT_EQ(r.lastSection, 110);
  // "Section to Section Step=0" in the log reads as 1, the same rule the writer applies in
  // RoundTrip.
  EXPECT_EQ(r.sectionStep, 1);
  EXPECT_EQ(r.resultFileType, kResultConeBeamBmp);
  EXPECT_EQ(r.smoothing, 2);
  EXPECT_EQ(r.smoothingKernel, 2);
  EXPECT_EQ(r.ringArtifactCorrection, 7);
  EXPECT_EQ(r.defectPixelThreshold, 5);
  // "Postalignment Applied=1" becomes postAlignmentOff 0: the record keeps the negation of the
  // log's flag.
  EXPECT_EQ(r.postAlignmentOff, 0);
  EXPECT_FLOAT_EQ(r.postAlignment, -3.5f);
  EXPECT_EQ(r.objectBiggerThanFov, 1);
  // "ON_ROUND" reads as ROI mode 2; RoundTrip shows mode 1 surviving a write and a read.
  EXPECT_EQ(r.roiMode, 2);
  EXPECT_EQ(r.roiLeft, 100);
  EXPECT_EQ(r.roiTop, 20);
  EXPECT_EQ(r.roiWidth, 50);  // right left of left: the distance
  // The height is Bottom minus Top: 220 - 20 = 200.
  EXPECT_EQ(r.roiHeight, 200);
  EXPECT_EQ(r.roiReferenceLength, 1000);
  EXPECT_EQ(r.undersamplingFactor, 2);
  // The log has no key by this name, so the reader derives this flag from the keys it does hold.
  EXPECT_EQ(r.sizeReduced, 1);
  EXPECT_EQ(r.drawScales, 0);
  EXPECT_EQ(r.beamHardeningCorrection, 40);
  EXPECT_FLOAT_EQ(r.csStaticRotation, 12.5f);
  EXPECT_FLOAT_EQ(r.csStaticRotationTotal, 14.25f);
  // Only the misspelt "Nyquisit" key is present, and its 80 is taken as the cutoff.
  EXPECT_EQ(r.filterCutoff, 80);
  EXPECT_EQ(r.filterType, 3);
  EXPECT_EQ(r.algorithm, kAlgorithmFdk);
  EXPECT_EQ(r.recordRead, 1);
  // The second conversion is the last one with a description; it rescaled and recalibrated.
  EXPECT_STREQ(r.convertedBy, "Pallaskop 1.1");
  EXPECT_STREQ(r.conversionTime, "Mar 06, 2015");
  EXPECT_STREQ(r.conversionDescription, "Rescaled");
  // Conversion 2 sets the inversion to 1; without any conversion, a BMP from this program reads as
  // -1 (first ResultTypeMapping case).
  EXPECT_EQ(r.valueInversion, 1);
  // Because conversion 2 has "Image scale modified=1", its range 0.001..0.040 replaces the
  // section's -0.005..0.045.
  EXPECT_FLOAT_EQ(r.conversionMinimum, 0.001f);
  EXPECT_FLOAT_EQ(r.conversionMaximum, 0.040f);
  // The log says "No MinMax Scaling Factor=1", yet the record holds 0 once a conversion has
  // rescaled the range.
  EXPECT_EQ(r.noMinMaxScaling, 0);
  // "HU calibration modified=1" makes conversion 2's slope and intercept replace the section's
  // 30000 and -1000.
  EXPECT_FLOAT_EQ(r.huSlope, 25000.0f);
  EXPECT_FLOAT_EQ(r.huIntercept, -990.0f);
}

TEST(ReconstructionLog, WithoutUsableSectionReadsAsAbsent) {
  // The three logs are: a section without a program line, an unknown program with no result type,
  // and no [Reconstruction] section at all. Each reads as 0 with err 0; sourceFileName is still
  // set, while recordRead and resultFileType stay 0.
  for (const char* text : {"[Reconstruction]\r\nResult File Type=BMP\r\n",
                           "[Reconstruction]\r\nReconstruction Program=abc\r\n", "[Acquisition]\r\nA=1\r\n"}) {
    SCOPED_TRACE(text);
    TempDir dir;
    const ReconstructionRecord r = Read(WriteLog(dir, text), 0);
    EXPECT_STREQ(r.sourceFileName, "scan.log");
    EXPECT_EQ(r.recordRead, 0);
    EXPECT_EQ(r.resultFileType, 0);
  }
  TempDir dir;
  ReconstructionRecord r;
  // err starts at 0 here, so only a reader that reports the cause passes the kCauseFileNotFound
  // check for a path that does not exist.
  int32_t err = 0;
  EXPECT_EQ(ReadLogReconstruction(dir.File("missing.log"), &r, &err), 0);
  EXPECT_EQ(err, platform::kCauseFileNotFound);
}

// The result type decides the grey-value mapping: inversion, the conversion range kept or replaced,
// and where the HU calibration comes from.
TEST(ReconstructionLog, ResultTypeMapping) {
  // Each case is a program, a result type, and the record expected from one fixed set of keys.
  // Program and type names match without regard to case. An absent type gives the program's
  // default: cone-beam BMP with inversion -1 for Pyramo, plain BMP for Recon3D. For Recon3D the
  // slope comes from "HU Calibration scale" (2.5) rather than "HU Rescale Slope" (30000). TIFF HU
  // keeps only slope 1 and intercept -1000. TIFF 16-bit fixes the range at 0..65.535 and drops HU.
  // A name the program does not use gives kResultNone with all fields 0.
  const struct {
    const char* program;
    const char* type;  // nullptr: key absent
    uint8_t code;
    int8_t inversion;
    float minimum, maximum, slope, intercept;
  } cases[] = {
      {"Pyramo", nullptr, kResultConeBeamBmp, -1, -0.005f, 0.045f, 30000.0f, -1000.0f},
      {"Recon3D", nullptr, kResultBmp, 1, -0.005f, 0.045f, 2.5f, -1000.0f},
      {"pyramo", "TIFF HU", kResultTiffHu, 1, 0.0f, 0.0f, 1.0f, -1000.0f},
      {"pyramo", "tiff 16bit", kResultTiff16, 1, 0.0f, 65.535f, 0.0f, 0.0f},
      {"pyramo", "TIFF NORMALIZED", kResultTiffNormalized, 1, -0.005f, 0.045f, 30000.0f, -1000.0f},
      {"pyramo", "RAW", kResultRaw, 1, 0.0f, 0.0f, 0.0f, 0.0f},
      {"pyramo", "PNG", kResultNone, 0, 0.0f, 0.0f, 0.0f, 0.0f},  // not a name of the cone-beam program
      {"Recon3D", "Tif", kResultTif, 1, -0.005f, 0.045f, 2.5f, -1000.0f},
      {"Recon3D", "PNG", kResultPng, 1, -0.005f, 0.045f, 2.5f, -1000.0f},
      {"Recon3D", "BMP 24-bit", kResultBmp24, 1, 0.0f, 0.0f, 0.0f, 0.0f},
      {"Recon3D", "TIFF HU", kResultNone, 0, 0.0f, 0.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    // Names the case in any failure message, since one loop runs every row.
    SCOPED_TRACE(std::string(c.program) + " / " + (c.type ? c.type : "absent"));
    TempDir dir;
    // Every case carries the same range and HU keys, so the differences in the expected values
    // come only from program and result type.
    std::string text = Section(c.program, {"Mininum for CS to Image Conversion=-0.005",
                                           "Maximum for CS to Image Conversion=0.045", "HU Calibration=ON",
                                           "HU Rescale Slope=30000", "HU Rescale Intercept=-1000",
                                           "HU Calibration scale=2.5"});
    // Appended after the other keys; a null type leaves the key out, which exercises each
    // program's default.
    if (c.type) text += CrLf({std::string("Result File Type=") + c.type});
    const ReconstructionRecord r = Read(WriteLog(dir, text));
    EXPECT_EQ(r.resultFileType, c.code);
    EXPECT_EQ(r.valueInversion, c.inversion);
    EXPECT_FLOAT_EQ(r.conversionMinimum, c.minimum);
    EXPECT_FLOAT_EQ(r.conversionMaximum, c.maximum);
    EXPECT_FLOAT_EQ(r.huSlope, c.slope);
    EXPECT_FLOAT_EQ(r.huIntercept, c.intercept);
  }
}

// The misspelt "Mininum" key beats the correct spelling whenever it is present, even with the
// value 0 (second case). A value of 9998 counts as absent, so -0.25 is used; 9997 is taken as it
// stands.
TEST(ReconstructionLog, MinimumKeySpellings) {
  const struct {
    const char* lines;
    float minimum;
  } cases[] = {
      {"Minimum for CS to Image Conversion=-0.25\r\n", -0.25f},
      {"Mininum for CS to Image Conversion=0\r\nMinimum for CS to Image Conversion=-0.25\r\n", 0.0f},
      {"Mininum for CS to Image Conversion=-0.5\r\nMinimum for CS to Image Conversion=-0.25\r\n", -0.5f},
      // A value near 9999 stands for an absent misspelt key.
      {"Mininum for CS to Image Conversion=9998\r\nMinimum for CS to Image Conversion=-0.25\r\n", -0.25f},
      {"Mininum for CS to Image Conversion=9997\r\nMinimum for CS to Image Conversion=-0.25\r\n", 9997.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    TempDir dir;
    // TIF from Recon3D keeps the logged range (see ResultTypeMapping), so conversionMinimum shows
    // exactly which key the reader chose.
    const std::string text =
        Section("Recon3D", {"Result File Type=TIF", "Maximum for CS to Image Conversion=10000"}) + c.lines;
    EXPECT_FLOAT_EQ(Read(WriteLog(dir, text)).conversionMinimum, c.minimum);
  }
}

// With no key the cutoff is 100. The misspelt key wins when it holds 60. Its 150 is passed over in
// favour of the correct key's 70. A correct key of 120 still yields 100.
TEST(ReconstructionLog, FilterCutoffSpellings) {
  const struct {
    const char* lines;
    int cutoff;
  } cases[] = {
      {"", 100},
      {"Filter cutoff relative to Nyquisit frequency=60\r\nFilter cutoff relative to Nyquist frequency=70\r\n", 60},
      {"Filter cutoff relative to Nyquist frequency=70\r\n", 70},
      {"Filter cutoff relative to Nyquisit frequency=150\r\nFilter cutoff relative to Nyquist frequency=70\r\n", 70},
      {"Filter cutoff relative to Nyquist frequency=120\r\n", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    TempDir dir;
    // Section("Recon3D", {}) gives just the header and program line; each case then appends its
    // own cutoff keys.
    EXPECT_EQ(Read(WriteLog(dir, Section("Recon3D", {}) + c.lines)).filterCutoff, c.cutoff);
  }
}

// "Postalignment Applied=0" zeroes the value and sets the off flag. When a connected
// reconstruction has more than one part, "Postalignment Global" wins and sets the global flag.
// Otherwise "Sub-scan post alignment [0]" wins, without the flag. With neither key, the plain
// value stays. With one part, the global key is ignored.
TEST(ReconstructionLog, PostAlignmentOfConnectedReconstructions) {
  const struct {
    const char* lines;
    float value;
    int global, off;
  } cases[] = {
      {"Postalignment Applied=0\r\nPostalignment=2.5\r\n", 0.0f, 0, 1},
      {"Postalignment=2.5\r\n", 2.5f, 0, 0},
      {"Postalignment=2.5\r\nConnected Reconstruction (parts)=3\r\nPostalignment Global=-1.5\r\n", -1.5f, 1, 0},
      {"Postalignment=2.5\r\nConnected Reconstruction (parts)=3\r\nSub-scan post alignment [0]=4.25\r\n", 4.25f, 0, 0},
      {"Postalignment=2.5\r\nConnected Reconstruction (parts)=3\r\n", 2.5f, 0, 0},
      {"Postalignment=2.5\r\nConnected Reconstruction (parts)=1\r\nPostalignment Global=-1.5\r\n", 2.5f, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    TempDir dir;
    // Each case is a Recon3D section followed by the case's lines.
    const ReconstructionRecord r = Read(WriteLog(dir, Section("Recon3D", {}) + c.lines));
    EXPECT_FLOAT_EQ(r.postAlignment, c.value);
    EXPECT_EQ(r.globalPostAlignment, c.global);
    EXPECT_EQ(r.postAlignmentOff, c.off);
  }
}

// Names match without regard to case, and an unknown name reads as FDK. The reader folds MLTR,
// ISRA and ART with their variants into the OSEM code. SART and SART-TV share the SART code. SIRT
// and the two DART forms keep codes of their own.
TEST(ReconstructionLog, AlgorithmNamesAsRead) {
  const struct {
    const char* name;
    uint8_t code;
  } cases[] = {
      {"FDK", kAlgorithmFdk},        {"unknown", kAlgorithmFdk},        {"osem", kAlgorithmOsem},
      {"MLTR", kAlgorithmOsem},      {"MLTR-RD", kAlgorithmOsem},       {"ISRA", kAlgorithmOsem},
      {"ISRA-RD", kAlgorithmOsem},   {"ART", kAlgorithmOsem},           {"ART-TV", kAlgorithmOsem},
      {"SART", kAlgorithmSart},      {"sart-tv", kAlgorithmSart},       {"SIRT", kAlgorithmSirt},
      {"DART(SART)", kAlgorithmDartSart}, {"DART(SIRT)", kAlgorithmDartSirt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string text = Section("Recon3D", {std::string("Reconstruction algorithm=") + c.name});
    EXPECT_EQ(Read(WriteLog(dir, text)).algorithm, c.code);
  }
}

TEST(ReconstructionLog, OrderedSubsetGoldenLog) {
  TempDir dir;
  // A full OSEM section: the iteration scheme, smoothing between iterations with a negative sigma,
  // and both corrections switched on.
  const std::string text = Section("Recon3D", {
                                                  "Reconstruction algorithm=MLTR",
                                                  "OSEM iteration scheme (NrIter;NrSubset)=10;4 3;2",
                                                  "Gaussian smoothing between iterations=1",
                                                  "Sigma of Gaussian smoothing kernel=-2",
                                                  "Attenuation correction=ON",
                                                  "Attenuation correction level=80",
                                                  "Primary X-ray intensity correction=on",
                                              });
  const ReconstructionRecord r = Read(WriteLog(dir, text));
  EXPECT_EQ(r.algorithm, kAlgorithmOsem);
  // In "10;4 3;2" the first pair gives the main 10 iterations of 4 subsets, and each later pair
  // fills one stage, so stage 0 is 3 iterations of 2 subsets.
  EXPECT_EQ(r.iterations, 10);
  EXPECT_EQ(r.subsets, 4);
  EXPECT_EQ(r.stageIterations[0], 3);
  EXPECT_EQ(r.stageSubsets[0], 2);
  // Only one stage pair follows, so the next stage stays 0.
  EXPECT_EQ(r.stageIterations[1], 0);
  EXPECT_EQ(r.smoothingBetweenIterations, 1);
  EXPECT_EQ(r.smoothingSigmaCode, 26);  // a negative sigma reads as 0.25
  // Both "Attenuation correction=ON" and "Primary X-ray intensity correction=on" are set, giving
  // 3; the lowercase "on" counts as well.
  EXPECT_EQ(r.corrections, 3);
  EXPECT_EQ(r.attenuationCorrectionLevel, 80);

  // Without a scheme: 20 iterations of one subset, sigma 0.25 by default.
  TempDir other;
  const ReconstructionRecord d = Read(WriteLog(other, Section("Recon3D", {"Reconstruction algorithm=OSEM"})));
  EXPECT_EQ(d.iterations, 20);
  EXPECT_EQ(d.subsets, 1);
  EXPECT_EQ(d.smoothingSigmaCode, 26);
  // With no correction keys the corrections field stays 0.
  EXPECT_EQ(d.corrections, 0);
}

TEST(ReconstructionLog, ArtAndDartGoldenLogs) {
  TempDir dir;
  // An ART section with the SART-TV name: the iteration count, Beta, the ordered-views flag and
  // the two ASD-TV values come from the log.
  const ReconstructionRecord art = Read(WriteLog(dir, Section("Recon3D", {
                                                                             "Reconstruction algorithm=SART-TV",
                                                                             "Number of iteration=7",
                                                                             "ART relaxation parameter Beta=0.5",
                                                                             "Use views in an ordered fashion=1",
                                                                             "ASD-TV relaxation parameter Alpha=0.2",
                                                                             "ART-ASD-TV balancing Rmax=0.95",
                                                                         })));
  EXPECT_EQ(art.algorithm, kAlgorithmSart);
  EXPECT_EQ(art.iterations, 7);
  EXPECT_FLOAT_EQ(art.artBeta, 0.5f);
  // The log has no key for the Beta reduction or the ASD iteration count, so 0.995 and 30 are the
  // reader's defaults.
  EXPECT_FLOAT_EQ(art.artBetaReduction, 0.995f);
  EXPECT_EQ(art.viewsInOrderedFashion, 1);
  EXPECT_FLOAT_EQ(art.asdTvAlpha, 0.2f);
  EXPECT_FLOAT_EQ(art.asdTvBalancing, 0.95f);
  EXPECT_EQ(art.asdIterations, 30);

  // A log may count more DART grey levels than a record holds: the count stops at 16.
  std::string levels = "DART grey levels=";
  // Builds "1.5 2.5 ... 20.5 " with a blank after each value, twenty values in all.
  for (int i = 1; i <= 20; ++i) levels += std::to_string(i) + ".5 ";
  TempDir other;
  const ReconstructionRecord dart = Read(WriteLog(other, Section("Recon3D", {
                                                                                "Reconstruction algorithm=DART(SIRT)",
                                                                                "Number of iteration=3",
                                                                                "Number of initial iteration=4",
                                                                                "Number of internal iteration=5",
                                                                                "Percentage of random NB2B pixels=15",
                                                                                "Number of DART grey levels=20",
                                                                                levels,
                                                                            })));
  EXPECT_EQ(dart.algorithm, kAlgorithmDartSirt);
  EXPECT_EQ(dart.iterations, 3);
  // No Beta key appears in this section, so 1.0 is the reader's default for DART.
  EXPECT_FLOAT_EQ(dart.artBeta, 1.0f);
  EXPECT_EQ(dart.dartInitialIterations, 4);
  EXPECT_EQ(dart.dartInternalIterations, 5);
  EXPECT_EQ(dart.dartRandomPixels, 15);
  EXPECT_EQ(dart.dartGreyLevelCount, 16);
  // Level i holds i + 1.5, so the first sixteen values arrive in log order and the last four are
  // dropped.
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(dart.dartGreyLevels[i], i + 1.5f) << i;
}

TEST(ReconstructionLog, RoundTrip) {
  // A full record written by hand from a zeroed base, so every field not set below is 0 and every
  // string is empty.
  ReconstructionRecord w = Cleared();
  std::strcpy(w.reconstructionProgram, "Pyramo");
  std::strcpy(w.programVersion, "2.0");
  std::strcpy(w.timeAndDate, "Jan 02, 2020");
  std::strcpy(w.conversionDescription, "written by the test");
  std::strcpy(w.conversionTime, "now");
  std::strcpy(w.sourceFileName, "source.log");
  w.firstSection = 10;
  w.lastSection = 110;
  w.sectionStep = 5;
  w.resultFileType = kResultTiffNormalized;
  w.roiMode = 1;
  w.roiLeft = 16;
  w.roiTop = 32;
  w.roiWidth = 640;
  w.roiHeight = 480;
  w.roiReferenceLength = 700;
  w.use180Plus = 1;
  w.startView180Plus = 9;
  w.smoothing = 3;
  w.smoothingKernel = 1;
  w.ringArtifactCorrection = 4;
  w.drawScales = 1;
  w.postAlignment = -2.25f;
  w.objectBiggerThanFov = 1;
  w.sizeReduced = 1;
  w.undersamplingFactor = 2;
  w.beamHardeningCorrection = 30;
  w.huSlope = 1234.5f;
  w.huIntercept = -1000.0f;
  w.csStaticRotation = -7.5f;
  w.conversionMinimum = -0.01f;
  w.conversionMaximum = 0.08f;

  TempDir dir;
  const std::string log = dir.File("round.log");
  int32_t err = 99;
  // true clears the section before writing and 0 asks for the full form; the calls further down
  // pass 1 for the short form and false to keep earlier keys.
  ASSERT_EQ(WriteLogReconstruction(log, w, &err, true, 0), 1);
  EXPECT_EQ(err, 0);
  // The count is (last - first) / step + 1 = (110 - 10) / 5 + 1 = 21.
  EXPECT_EQ(Key(log, "Reconstruction", "Sections Count"), "21");
  // The kernel number is written together with its name in parentheses.
  EXPECT_EQ(Key(log, "Reconstruction", "Smoothing kernel"), "1 (Symmetrical boxcar)");
  // Post-alignment and static rotation get two decimals, "-2.25" and "-7.50", while the conversion
  // minimum gets six, "-0.010000".
  EXPECT_EQ(Key(log, "Reconstruction", "Postalignment"), "-2.25");
  EXPECT_EQ(Key(log, "Reconstruction", "CS Static Rotation (deg)"), "-7.50");
  EXPECT_EQ(Key(log, "Reconstruction", "Minimum for CS to Image Conversion"), "-0.010000");

  const ReconstructionRecord r = Read(log);
  EXPECT_STREQ(r.reconstructionProgram, "Pyramo");
  EXPECT_STREQ(r.programVersion, "2.0");
  EXPECT_STREQ(r.timeAndDate, "Jan 02, 2020");
  EXPECT_EQ(r.firstSection, 10);
  EXPECT_EQ(r.lastSection, 110);
  EXPECT_EQ(r.sectionStep, 5);
  EXPECT_EQ(r.resultFileType, kResultTiffNormalized);
  EXPECT_EQ(r.roiMode, 1);
  EXPECT_EQ(r.roiLeft, 16);
  EXPECT_EQ(r.roiTop, 32);
  EXPECT_EQ(r.roiWidth, 640);
  EXPECT_EQ(r.roiHeight, 480);
  EXPECT_EQ(r.roiReferenceLength, 700);
  EXPECT_EQ(r.use180Plus, 1);
  EXPECT_EQ(r.startView180Plus, 9);
  EXPECT_EQ(r.smoothing, 3);
  EXPECT_EQ(r.smoothingKernel, 1);
  EXPECT_EQ(r.ringArtifactCorrection, 4);
  EXPECT_EQ(r.drawScales, 1);
  EXPECT_FLOAT_EQ(r.postAlignment, -2.25f);
  EXPECT_EQ(r.objectBiggerThanFov, 1);
  EXPECT_EQ(r.sizeReduced, 1);
  EXPECT_EQ(r.undersamplingFactor, 2);
  EXPECT_EQ(r.beamHardeningCorrection, 30);
  EXPECT_FLOAT_EQ(r.huSlope, 1234.5f);
  EXPECT_FLOAT_EQ(r.huIntercept, -1000.0f);
  EXPECT_FLOAT_EQ(r.csStaticRotation, -7.5f);
  EXPECT_FLOAT_EQ(r.conversionMinimum, -0.01f);
  EXPECT_FLOAT_EQ(r.conversionMaximum, 0.08f);
  // valueInversion was 0 in the written record but reads back as 1, taken from the TIFF NORMALIZED
  // result type rather than from any key.
  EXPECT_EQ(r.valueInversion, 1);

  // A short form leaves the processing keys out; without clearing, the earlier ones stay.
  ReconstructionRecord s = w;
  s.ringArtifactCorrection = 9;
  ASSERT_EQ(WriteLogReconstruction(log, s, &err, false, 1), 1);
  // false keeps the keys already in the section, so the short form's omitted ring key still shows
  // the earlier 4, not the record's 9.
  EXPECT_EQ(Key(log, "Reconstruction", "Ring Artifact Correction"), "4");
  ASSERT_EQ(WriteLogReconstruction(log, s, &err, true, 1), 1);
  EXPECT_EQ(Key(log, "Reconstruction", "Ring Artifact Correction"), "<absent>");

  // A step of 0 is written as 1, and the sections are counted with it.
  s.sectionStep = 0;
  ASSERT_EQ(WriteLogReconstruction(log, s, &err, true, 1), 1);
  EXPECT_EQ(Key(log, "Reconstruction", "Section to Section Step"), "1");
  // The step written as 1 gives (110 - 10) / 1 + 1 = 101 sections.
  EXPECT_EQ(Key(log, "Reconstruction", "Sections Count"), "101");
}

TEST(ReconstructionLog, WriterAlgorithmFamilies) {
  // Each case gives an algorithm code with an ART kind and a Beta, the name the writer must use
  // for them, and the code that name reads back as. A nonzero Beta turns SIRT into "ART-TV" and
  // SART kind 1 into "SART-TV". ART of kind 1 without Beta is written "SART", and any other kind
  // "ART". The unknown code 77 is written as "FDK". ISRA-RD keeps its name but reads back as OSEM.
  const struct {
    const char* name;
    uint8_t algorithm;
    uint16_t artKind;
    float beta;
    const char* writtenName;
    uint8_t readBack;
  } cases[] = {
      {"OSEM", kAlgorithmOsem, 0, 0.0f, "OSEM", kAlgorithmOsem},
      {"ISRA-RD", kAlgorithmIsraRd, 0, 0.0f, "ISRA-RD", kAlgorithmOsem},
      {"SIRT with beta", kAlgorithmSirt, 0, 1.0f, "ART-TV", kAlgorithmOsem},
      {"SIRT without beta", kAlgorithmSirt, 0, 0.0f, "SIRT", kAlgorithmSirt},
      {"SART kind 1 with beta", kAlgorithmSart, 1, 0.5f, "SART-TV", kAlgorithmSart},
      {"ART kind 1 without beta", kAlgorithmArt, 1, 0.0f, "SART", kAlgorithmSart},
      {"ART other kind", kAlgorithmArt, 5, 0.0f, "ART", kAlgorithmOsem},
      {"DART(SART)", kAlgorithmDartSart, 0, 1.0f, "DART(SART)", kAlgorithmDartSart},
      {"unknown code", 77, 0, 0.0f, "FDK", kAlgorithmFdk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReconstructionRecord w = Cleared();
    std::strcpy(w.reconstructionProgram, "Recon3D");
    w.algorithm = c.algorithm;
    w.artKind = c.artKind;
    w.artBeta = c.beta;
    TempDir dir;
    const std::string log = dir.File("a.log");
    // A null error pointer is accepted; the section is cleared and the full form written.
    ASSERT_EQ(WriteLogReconstruction(log, w, nullptr, true, 0), 1);
    EXPECT_EQ(Key(log, "Reconstruction", "Reconstruction algorithm"), c.writtenName);
    // Read still insists on err 0, so the written name must also read without error.
    EXPECT_EQ(Read(log).algorithm, c.readBack);
    // Only filtered back-projection writes the smoothing and beam-hardening keys.
    EXPECT_EQ(Key(log, "Reconstruction", "Smoothing") == "<absent>", c.algorithm != kAlgorithmFdk);
  }
}

TEST(ReconstructionLog, WriterIterationSchemeAndDartLevels) {
  TempDir dir;
  const std::string log = dir.File("os.log");
  ReconstructionRecord w = Cleared();
  // A zeroed OSEM record with the short form and clearing: the iteration and regularisation keys
  // must still be written.
  w.algorithm = kAlgorithmOsem;
  w.iterations = 10;
  w.subsets = 4;
  w.stageIterations[0] = 3;
  w.stageSubsets[0] = 2;
  w.stageIterations[1] = 5;  // no subsets: not written
  w.smoothingBetweenIterations = 1;
  w.smoothingSigmaCode = 26;
  w.corrections = 3;  // attenuation wins over primary intensity
  w.attenuationCorrectionLevel = 90;
  w.mapRegulationPotential = 1;
  w.mapRegulationParameter = 0.125f;
  ASSERT_EQ(WriteLogReconstruction(log, w, nullptr, true, 1), 1);
  // Each pair follows a blank; the profile engine trims the value when reading, the file keeps it.
  EXPECT_NE(ReadText(log).find("\r\nOS iteration scheme (NrIter;NrSubset)= 10;4 3;2\r\n"), std::string::npos);
  // Sigma code 26 is written as the sigma it stands for, 0.250000, the value
  // OrderedSubsetGoldenLog reads from it.
  EXPECT_EQ(Key(log, "Reconstruction", "Sigma of Gaussian smoothing kernel"), "0.250000");
  EXPECT_EQ(Key(log, "Reconstruction", "Attenuation correction"), "On");
  EXPECT_EQ(Key(log, "Reconstruction", "Attenuation correction level"), "90");
  EXPECT_EQ(Key(log, "Reconstruction", "Primary X-ray intensity correction"), "<absent>");
  // Potential 1 is written by name as "Total variation", and the parameter with six decimals.
  EXPECT_EQ(Key(log, "Reconstruction", "MAP regulation potential"), "Total variation");
  EXPECT_EQ(Key(log, "Reconstruction", "MAP regulation parameter"), "0.125000");

  // A caller's count above the record's 16 levels writes only the levels held.
  ReconstructionRecord d = Cleared();
  d.algorithm = kAlgorithmDartSart;
  d.dartGreyLevelCount = 40;
  for (int i = 0; i < 16; ++i) d.dartGreyLevels[i] = static_cast<float>(i);
  ASSERT_EQ(WriteLogReconstruction(log, d, nullptr, true, 1), 1);
  // The count written is clamped to 16, and the values follow it in "%f" form, each with a blank
  // after it.
  EXPECT_EQ(Key(log, "Reconstruction", "Number of DART grey levels"), "16");
  std::string expected;
  for (int i = 0; i < 16; ++i) expected += std::to_string(i) + ".000000 ";
  EXPECT_NE(ReadText(log).find("DART grey levels=" + expected + "\r\n"), std::string::npos);
}

TEST(ReconstructionLog, WriterFailures) {
  TempDir dir;
  int32_t err = 0;
  // A path inside a folder that does not exist fails with the file-not-found cause.
  EXPECT_EQ(WriteLogReconstruction(dir.File("no/such/folder.log"), Cleared(), &err, true, 0), 0);
  EXPECT_EQ(err, platform::kCauseFileNotFound);
  err = 0;
  // A directory given as the log path fails with some positive cause; the test checks only that
  // err is above 0.
  EXPECT_EQ(WriteLogConversion(dir.Path(), Cleared(), Cleared(), &err), 0);  // a folder
  EXPECT_GT(err, 0);

  // A conversion without description or time is refused.
  const std::string log = dir.File("c.log");
  WriteText(log, kConeBeamLog);
  ReconstructionRecord converted = Cleared();
  std::strcpy(converted.conversionTime, "today");
  // The conversion has a time but an empty description, and the call fails with kErrRunTime.
  EXPECT_EQ(WriteLogConversion(log, Cleared(), converted, &err), 0);
  EXPECT_EQ(err, kErrRunTime);
}

// The conversion writer appends one section and leaves every other byte of the log as it was, so that
// the other tools' sections (and their CRLF layout) survive.
TEST(ReconstructionLog, ConversionAppendKeepsEveryOtherByte) {
  // Conversions 1 and 2 already exist, so the write must add exactly [CS image conversion 3] at
  // the end and change no earlier byte.
  TempDir dir;
  const std::string log = dir.File("conv.log");
  // Without the stale third section: the append then lands at the end of the file.
  const std::string original = kConeBeamLog.substr(0, kConeBeamLog.find("[CS image conversion 3]"));
  WriteText(log, original);

  ReconstructionRecord source;
  ASSERT_EQ(ReadLogReconstruction(log, &source, nullptr), 1);
  ReconstructionRecord converted = source;
  std::strcpy(converted.convertedBy, "Pallaskop 2.0");
  std::strcpy(converted.conversionTime, "Apr 01, 2015");
  std::strcpy(converted.conversionDescription, "Inverted");
  std::strcpy(converted.sourceFileName, "scan.log");
  // Only the inversion differs from the source, and that is enough to write "Image scale
  // modified=1" together with the range.
  converted.valueInversion = -1;
  int32_t err = 99;
  ASSERT_EQ(WriteLogConversion(log, source, converted, &err), 1);
  EXPECT_EQ(err, 0);

  const std::string after = ReadText(log);
  ASSERT_EQ(after.substr(0, original.size()), original);
  // "HU calibration modified=0" because the HU values equal the source's; no slope or intercept is
  // written.
  EXPECT_EQ(after.substr(original.size()), CrLf({
                                                "[CS image conversion 3]",
                                                "Converted by=Pallaskop 2.0",
                                                "Conversion time=Apr 01, 2015",
                                                "Original configuration file=scan.log",
                                                "Conversion description=Inverted",
                                                "Image scale modified=1",
                                                "Image value inversion=-1",
                                                "Minimum for CS to Image Conversion=0.001000",
                                                "Maximum for CS to Image Conversion=0.040000",
                                                "HU calibration modified=0",
                                            }));
  // The diff check runs only where a diff tool is available.
  PK_REQUIRE_TOOL("diff");
  WriteText(dir.File("before.log"), original);
  const testing_support::ToolResult d = testing_support::RunTool({"diff", dir.File("before.log"), log});
  // diff exits with 1 when the files differ, and with 0 only if the append wrote nothing.
  EXPECT_EQ(d.exitCode, 1);
  // Ten lines added after the last one, none changed.
  const size_t lines = static_cast<size_t>(std::count(original.begin(), original.end(), '\n'));
  // With N line ends in the original, diff's first line for ten appended lines is "NaN+1,N+10";
  // for N = 50 that is "50a51,60".
  const std::string added = std::to_string(lines) + "a" + std::to_string(lines + 1) + "," + std::to_string(lines + 10);
  EXPECT_EQ(d.out.substr(0, d.out.find('\n')), added);

  // The new section is the last conversion now.
  const ReconstructionRecord again = Read(log);
  EXPECT_STREQ(again.conversionDescription, "Inverted");
  EXPECT_EQ(again.valueInversion, -1);
}

TEST(ReconstructionLog, ConversionsAreNumberedAndStaleOnesCleared) {
  TempDir dir;
  const std::string log = dir.File("n.log");
  // The only conversion section is a stale number 2 without a description, so the first write must
  // take number 1.
  WriteText(log, Section("Recon3D", {"Result File Type=TIF", "Minimum for CS to Image Conversion=0",
                                     "Maximum for CS to Image Conversion=1"}) +
                     CrLf({"[CS image conversion 2]", "Image scale modified=1"}));
  ReconstructionRecord source;
  ASSERT_EQ(ReadLogReconstruction(log, &source, nullptr), 1);
  ReconstructionRecord converted = source;
  std::strcpy(converted.conversionTime, "t1");
  std::strcpy(converted.conversionDescription, "first");

  ASSERT_EQ(WriteLogConversion(log, source, converted, nullptr), 1);
  EXPECT_EQ(Key(log, "CS image conversion 1", "Conversion description"), "first");
  // converted equals source here, so the scale counts as unchanged and no range keys are written.
  EXPECT_EQ(Key(log, "CS image conversion 1", "Image scale modified"), "0");  // unchanged scale
  EXPECT_EQ(Key(log, "CS image conversion 1", "Minimum for CS to Image Conversion"), "<absent>");
  // The source record's sourceFileName, the bare file name from the reader, becomes "Original
  // configuration file".
  EXPECT_EQ(Key(log, "CS image conversion 1", "Original configuration file"), "n.log");
  EXPECT_EQ(Key(log, "CS image conversion 2", "Image scale modified"), "<absent>");  // stale, deleted

  std::strcpy(converted.conversionDescription, "second");
  converted.huSlope = 2.0f;
  // Conversion 1 now has a description, so this write takes number 2; the slope change is marked
  // and written with six decimals.
  ASSERT_EQ(WriteLogConversion(log, source, converted, nullptr), 1);
  EXPECT_EQ(Key(log, "CS image conversion 2", "Conversion description"), "second");
  EXPECT_EQ(Key(log, "CS image conversion 2", "HU calibration modified"), "1");
  EXPECT_EQ(Key(log, "CS image conversion 2", "HU Rescale Slope"), "2.000000");
  EXPECT_STREQ(Read(log).conversionDescription, "second");
}

// The record goes into the log as one replacement of the file. Its bytes must be those of its keys
// written one by one through the profile engine, over a log whose stale sections lie between others;
// a refused value (a line break) is left out as a write of it alone would be; a refused description
// fails the record and leaves the log as it was.
TEST(ReconstructionLog, ConversionRecordIsItsKeysWrittenOneByOne) {
  // The record is a source read from the log plus a converted copy that changes range, inversion
  // and HU. Since only conversion 1 has a description, the write goes to number 2, and the stale 2
  // and 3 are removed around [Other tool]. A source file name with a line break is left out, and
  // the write still returns 1. A description with one makes the write return 0 with kErrRunTime.
  struct Case {
    const char* what;
    const char* description;
    const char* sourceFile;
    int result;
  };
  const Case cases[] = {
      {"every key", "VOI cut", "scan.log", 1},
      {"a refused source file", "VOI cut", "scan\nlog", 1},
      {"a refused description", "VOI\ncut", "scan.log", 0},
  };
  const std::string original =
      Section("Recon3D", {"Result File Type=TIF", "Minimum for CS to Image Conversion=0",
                          "Maximum for CS to Image Conversion=0.05"}) +
      CrLf({"[CS image conversion 1]", "Conversion description=first", "[CS image conversion 3]",
            "Image scale modified=1", "[Other tool]", "Key=kept", "[CS image conversion 2]", "Converted by=stale"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string log = WriteLog(dir, original, "c.log");
    ReconstructionRecord source;
    ASSERT_EQ(ReadLogReconstruction(log, &source, nullptr), 1);
    ReconstructionRecord converted = source;
    std::strcpy(converted.convertedBy, "Pallaskop 2.0");
    std::strcpy(converted.conversionTime, "Apr 01, 2015");
    std::strcpy(converted.conversionDescription, c.description);
    std::strcpy(converted.sourceFileName, c.sourceFile);
    converted.valueInversion = 1;
    converted.conversionMinimum = 0.001f;
    converted.conversionMaximum = 0.04f;
    converted.huIntercept = -1000.0f;
    converted.huSlope = 2.0f;
    int32_t err = 0;
    EXPECT_EQ(WriteLogConversion(log, source, converted, &err), c.result);
    EXPECT_EQ(err, c.result ? 0 : kErrRunTime);
    if (c.result == 0) {
      // A failed record must leave the log byte for byte as it was before the call.
      EXPECT_EQ(ReadText(log), original);
      continue;
    }

    // The reference copy is built by single profile-engine calls, giving the bytes the one-pass
    // write must match.
    const std::string reference = WriteLog(dir, original, "r.log");
    const char* section = "CS image conversion 2";
    // A null key and value delete the whole section; numbers 2 to 4 cover every stale section this
    // log could hold.
    for (const char* stale : {"CS image conversion 2", "CS image conversion 3", "CS image conversion 4"})
      platform::WriteProfileString(stale, nullptr, nullptr, reference);
    const std::pair<const char*, const char*> keys[] = {
        {"Converted by", "Pallaskop 2.0"},
        {"Conversion time", "Apr 01, 2015"},
        {"Original configuration file", c.sourceFile},
        {"Conversion description", c.description},
        {"Image scale modified", "1"},
        {"Image value inversion", "1"},
        {"Minimum for CS to Image Conversion", "0.001000"},
        {"Maximum for CS to Image Conversion", "0.040000"},
        {"HU calibration modified", "1"},
        {"HU Rescale Intercept", "-1000.000000"},
        {"HU Rescale Slope", "2.000000"},
    };
    // The refused source file goes through the same call here, so the reference leaves it out just
    // as the record write must.
    for (const auto& [key, value] : keys) platform::WriteProfileString(section, key, value, reference);
    EXPECT_EQ(ReadText(log), ReadText(reference));
  }
}

// Every log the writers produce reads in Python's configparser (strict: no repeated section or key,
// CRLF line ends only) with the values written.
TEST(ReconstructionLog, ConfigParserReadsWrittenLogs) {
  // The test runs only where Python's configparser module can be loaded.
  PK_REQUIRE_PYTHON("configparser");
  TempDir dir;
  const std::string log = dir.File("py.log");
  WriteText(log, kConeBeamLog);
  ReconstructionRecord source;
  ASSERT_EQ(ReadLogReconstruction(log, &source, nullptr), 1);
  // The log's [Reconstruction] section becomes DART with two levels; level 0 keeps the value read
  // from the log, which the dump shows as 0.
  source.algorithm = kAlgorithmDartSirt;
  source.dartGreyLevelCount = 2;
  source.dartGreyLevels[1] = 0.5f;
  // false keeps the keys already present, so the log's misspelt "Mininum" key and the [System]
  // section are still there for the parser.
  ASSERT_EQ(WriteLogReconstruction(log, source, nullptr, false, 0), 1);
  ReconstructionRecord converted = source;
  std::strcpy(converted.conversionTime, "t");
  std::strcpy(converted.conversionDescription, "d");
  converted.conversionMaximum = 1.0f;
  // The log holds conversions 1, 2 and a stale 3, so the new conversion takes number 3; a repeated
  // section would make the strict parser fail.
  ASSERT_EQ(WriteLogConversion(log, source, converted, nullptr), 1);

  const testing_support::ToolResult dump = log_fixtures::ConfigParserDump(log);
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  using log_fixtures::DumpValue;
  // configparser lowercases option names by default, so keys are looked up in lower case.
  EXPECT_EQ(DumpValue(dump.out, "Reconstruction", "reconstruction algorithm"), "DART(SIRT)");
  EXPECT_EQ(DumpValue(dump.out, "Reconstruction", "dart grey levels"), "0.000000 0.500000");
  EXPECT_EQ(DumpValue(dump.out, "Reconstruction", "mininum for cs to image conversion"), "-0.005");
  EXPECT_EQ(DumpValue(dump.out, "CS image conversion 3", "maximum for cs to image conversion"), "1.000000");
  EXPECT_EQ(DumpValue(dump.out, "System", "scanner"), "TARVOLT1172");
}

// A record that the disk cannot take whole (a file-size limit below the written log's size, above every
// key but the last few) fails with the disk's cause and leaves the log as it was: no record that reads
// as written with keys missing.
TEST(LogRecords, ARecordTheDiskCannotTakeWholeLeavesTheLogAsItWas) {
  TempDir dir;
  // The log every writer starts from: a [System] section and an unrelated section, which must both
  // come through unchanged.
  const std::string base = "[System]\r\nScanner=TARVOLT1172A\r\n[Other]\r\nkept=1\r\n";
  AcquisitionRecord acquisition;
  std::memset(&acquisition, 0, sizeof acquisition);
  std::strcpy(acquisition.scannerLabel, "TARVOLT1172A");
  std::strcpy(acquisition.conversionDescription, "Retrieved info. No conversion.");
  std::strcpy(acquisition.conversionTime, "Mar 05, 2026  10:11:12");
  // Comma expressions: several fields are set in one statement.
  acquisition.sourceVoltage = 80, acquisition.objectToSource = 100, acquisition.imagePixelSize = 10.5f;
  acquisition.rotationStep = 0.4f, acquisition.exposure = 1200;
  ReconstructionRecord reconstruction = Cleared();
  std::strcpy(reconstruction.conversionDescription, "...COR. VOI(1,2,3). ");
  std::strcpy(reconstruction.conversionTime, "Mar 05, 2026  10:11:12");
  std::strcpy(reconstruction.convertedBy, "Pallaskop (Version: 1.2.3)");
  reconstruction.filterCutoff = 100, reconstruction.conversionMinimum = -0.002f, reconstruction.conversionMaximum = 0.05f;
  ReconstructionRecord converted = reconstruction;
  converted.valueInversion = 1, converted.conversionMinimum = 0.001f, converted.huSlope = 2.5f;
  struct Case {
    const char* name;
    std::function<int(const std::string&, int32_t*)> write;
  };
  // One case per writer; each lambda captures its records by reference and writes them to the
  // given path.
  const Case cases[] = {
      {"acquisition", [&](const std::string& log, int32_t* err) { return WriteLogAcquisition(log, acquisition, err); }},
      {"reconstruction",
       [&](const std::string& log, int32_t* err) { return WriteLogReconstruction(log, reconstruction, err, true, 0); }},
      {"conversion",
       [&](const std::string& log, int32_t* err) { return WriteLogConversion(log, reconstruction, converted, err); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are written fresh in each pass, so one case's output never affects the next.
    const std::string whole = dir.File("whole.log"), log = dir.File("cut.log");
    WriteText(whole, base);
    // A run without a limit measures how large the log becomes once this writer succeeds.
    ASSERT_EQ(c.write(whole, nullptr), 1);
    const size_t size = ReadText(whole).size();
    // More than 100 bytes must be added, so a limit 30 bytes below the full size falls after the
    // base content but before the last keys.
    ASSERT_GT(size, base.size() + 100);
    WriteText(log, base);
    int32_t err = 0;
    int result = 0;
    {
      // The limit is lifted when this block ends, so the reads and checks below run without it.
      const testing_support::FileSizeLimit limit(size - 30);
      result = c.write(log, &err);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, platform::kCauseDiskFull);
    // The cut-off log must hold exactly the starting bytes: nothing half-written remains.
    EXPECT_EQ(ReadText(log), base);
  }
}
