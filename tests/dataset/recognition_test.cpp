/*
 * Checks IdentifyDataset, which takes one file path, finds the dataset around it and returns its
 * type code, sequence range, bin count and exact message text, and can also fill an acquisition
 * and a reconstruction record. ImageBytes writes each image kind once with the program's own TIFF
 * and BMP writers and caches the bytes. DatasetFolder copies them into numbered series and adds
 * logs and empty companions. Identify wraps the call with the defaults in Options. TypeMatrix
 * walks the type codes one folder each; later tests cover changed case, how records are handed on,
 * ranges taken from a header, Interfile volumes, read failures and JPEGs.
 */
#include "dataset/recognition.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../formats/dicom_test_support.h"
#include "dataset/interfile.h"
#include "formats/bmp.h"
#include "formats/io_errors.h"
#include "formats/jpeg_png.h"
#include "formats/tiff.h"
#include "log_fixtures.h"
#include "series_folder.h"
#include "platform/file.h"
#include "test_support.h"

using testing_support::TempDir;

namespace {

// The images a dataset folder is made of, each written once by the program's own writers.
enum class Image { kGreyTif, kMarkedTif, kTallTif, kFloatTif, kGreyBmp, kColourBmp, kCalibratedBmp };

// The first call for a kind writes the image into a scratch folder and keeps its bytes; later
// calls return a copy from the map without writing again.
std::vector<uint8_t> ImageBytes(Image kind) {
  static std::map<Image, std::vector<uint8_t>> written;
  if (auto it = written.find(kind); it != written.end()) return it->second;
  TempDir scratch;
  // Only the three BMP kinds get a .bmp name; every other kind is written as a TIFF.
  const std::string path = scratch.File(kind == Image::kGreyBmp || kind == Image::kColourBmp ||
                                                kind == Image::kCalibratedBmp
                                            ? "image.bmp"
                                            : "image.tif");
  // 48 bytes cover a 4 x 3 image of up to 4 bytes per pixel, the widest kind (kFloatTif).
  const std::vector<uint8_t> pixels(4 * 3 * 4, 60);
  int32_t err = 0;
  int ok = 0;
  const uint16_t projectionMarker = 1;
  const float tagF016 = 2.0f;  // the first image of a high-aspect-ratio scan carries it
  // A grey range of -1000 to 3000; CrossSectionRecords expects it back as an HU slope of 4000 /
  // 255 and an intercept of -1000.
  MakerBlock calibration = MakeMakerBlock(-1000, 3000, 0);
  switch (kind) {
    case Image::kGreyTif:
      ok = WriteTiff(path.c_str(), pixels.data(), 1, 4, 3, 10, 10, 0, nullptr, nullptr, nullptr, &err);
      break;
    case Image::kMarkedTif:
      // The grey TIFF again, with a pointer to the projection marker as the extra argument.
      ok = WriteTiff(path.c_str(), pixels.data(), 1, 4, 3, 10, 10, 0, nullptr, nullptr, nullptr, &err,
                     &projectionMarker);
      break;
    case Image::kTallTif:
      // The tag value goes in the last argument; the arguments between are the writer's defaults,
      // passed so that the call reaches it.
      ok = WriteTiff(path.c_str(), pixels.data(), 1, 4, 3, 10, 10, 0, nullptr, nullptr, nullptr, &err, nullptr,
                     false, 0, 0, nullptr, &tagF016);
      break;
    case Image::kFloatTif:
      // Same call as kGreyTif but with 4 in place of 1, giving the 32-bit images of the "32-bit
      // TIFF images" case.
      ok = WriteTiff(path.c_str(), pixels.data(), 4, 4, 3, 10, 10, 0, nullptr, nullptr, nullptr, &err);
      break;
    case Image::kGreyBmp:
      ok = WriteBmp(path.c_str(), pixels.data(), 4, 3, 10, 10, 256, nullptr, nullptr, &err, 1);
      break;
    case Image::kColourBmp:
      // Differs from the grey BMP by passing 0 where it passes 256 and 3 where it passes 1.
      ok = WriteBmp(path.c_str(), pixels.data(), 4, 3, 10, 10, 0, nullptr, nullptr, &err, 3);
      break;
    case Image::kCalibratedBmp:
      // The grey BMP with the maker block, so the image carries the calibration.
      ok = WriteBmp(path.c_str(), pixels.data(), 4, 3, 10, 10, 256, nullptr, &calibration, &err, 1);
      break;
  }
  EXPECT_EQ(ok, 1) << "writer code " << err;
  // Stores the bytes read back from disk and returns them in the same step.
  return written[kind] = testing_support::ReadBytes(path);
}

// SeriesFolder's own Add overloads would be hidden by the new Add below; the using declaration
// keeps them callable.
class DatasetFolder : public series_folder::SeriesFolder {
 public:
  using SeriesFolder::Add;
  void Add(const std::string& name, Image kind) { Add(name, ImageBytes(kind)); }
  void Series(const char* format, int first, int last, Image kind) {
    // Every series these tests make steps its numbers by 1.
    SeriesFolder::Series(format, first, last, 1, ImageBytes(kind));
  }
  void Text(const std::string& name, std::initializer_list<std::string_view> lines) {
    log_fixtures::WriteLines(Path(name), lines);
  }
  // A zero-byte file, for companions that only need to exist, such as the .enc files.
  void Empty(const std::string& name) { Add(name, std::string_view()); }
};

// A scanner log that passes validation, with the rotation step in degrees.
void ProjectionLog(DatasetFolder& f, const std::string& name, const char* step,
                   std::initializer_list<std::string_view> moreAcquisitionKeys = {}) {
  // A log without a rotation step or an object-to-source distance is rejected (the "an invalid
  // log" case), so both are always written.
  std::vector<std::string> lines = {"[System]", "Scanner=TARVOLT1172A", "[Acquisition]", "Use 360 Rotation=NO",
                                    std::string("Rotation Step (deg)=") + step, "Object to Source (mm)=120.5"};
  // Extra keys follow the last line, so they fall in the [Acquisition] section.
  for (std::string_view key : moreAcquisitionKeys) lines.emplace_back(key);
  testing_support::WriteText(f.Path(name), log_fixtures::CrLf(lines));
}

void ReconstructionLog(DatasetFolder& f, const std::string& name, const char* program) {
  f.Text(name, {"[Reconstruction]", std::string("Reconstruction Program=") + program, "Result File Type=BMP"});
}

struct Recognised {
  // -1 is never a result IdentifyDataset gives in these tests, so a call that did not set it
  // shows.
  int32_t result = -1;
  DatasetInfo info;
  std::string messages;
  AcquisitionRecord acquisition{};
  ReconstructionRecord reconstruction{};
};

// Defaults: classification on, coverage check on, 4 digits, no header supplied by the caller.
struct Options {
  int32_t classify = 1;
  bool acquisition = false;
  bool reconstruction = false;
  uint8_t checkCoverage = 1;
  int8_t digits = 4;
  const InterfileInfo* interfile = nullptr;
};

Recognised Identify(const std::string& path, const Options& o = {}) {
  Recognised r;
  // IdentifyDataset must replace this text; successful cases expect "" back, not "stale".
  r.messages = "stale";
  // A record pointer is null unless the test asks for it, so the case without a record requested
  // is covered too.
  r.result = IdentifyDataset(path, &r.info, r.messages, o.classify, o.acquisition ? &r.acquisition : nullptr,
                             o.reconstruction ? &r.reconstruction : nullptr, o.interfile, o.digits, o.checkCoverage);
  return r;
}

// When there is no usable configuration, kNoConfiguration follows kNoLog in the messages.
constexpr const char* kNoLog = "\nFailed to open the log file.";
constexpr const char* kNoConfiguration = "\nEither no log file or the log file is invalid.\n";

}  // namespace

// One folder per type code that recognition assigns: the type, the range and the exact message lines.
TEST(Recognition, TypeMatrix) {
  // Same order as the checks below: type, first number, step, total, found, lowest, highest, bins.
  struct Expected {
    int32_t type, first, step, total, found, min, max, bins;
  };
  struct Case {
    const char* what;
    std::function<void(DatasetFolder&)> make;
    const char* file;
    Options options;
    Expected expected;
    std::string messages;
  };
  // Read the expected values in that order: {10, 0, 1, 400, 400, 0, 399, 1} is type 10, numbers 0
  // to 399 in steps of 1, 400 expected and found, one bin.
  const Case cases[] = {
      {"grey series, not classified", [](DatasetFolder& f) { f.Series("rec%04d.bmp", 0, 19, Image::kGreyBmp); },
       "rec0005.bmp", {.classify = 0}, {0, 0, 1, 20, 20, 0, 19, 0}, ""},
      {"single image", [](DatasetFolder& f) { f.Add("single0007.tif", Image::kGreyTif); }, "single0007.tif",
       {.classify = 0}, {5, 7, 1, 1, 1, 7, 7, 0}, ""},
      {"projection images with a log",
       [](DatasetFolder& f) {
         // 400 images at 0.9 degrees cover 360 degrees, so no coverage message is expected.
         f.Series("proj%04d.tif", 0, 399, Image::kGreyTif);
         ProjectionLog(f, "proj.log", "0.9");
       },
       "proj0010.tif", {}, {10, 0, 1, 400, 400, 0, 399, 1}, ""},
      {"projection images marked by their tag, numbered from 5",
       [](DatasetFolder& f) {
         // The log's base name has no number; the series begins at 5, so the first and lowest
         // numbers are 5 and 10 images are found.
         f.Series("mark%04d.tif", 5, 14, Image::kMarkedTif);
         ProjectionLog(f, "mark.log", "18");
       },
       "mark0005.tif", {}, {10, 5, 1, 10, 10, 5, 14, 1}, ""},
      {"projection images with an .enc companion",
       [](DatasetFolder& f) {
         // An .enc companion instead of a log gives type 11, with only the message that the log
         // could not be opened.
         f.Series("enc%04d.tif", 0, 9, Image::kGreyTif);
         f.Empty("enc.enc");
       },
       "enc0003.tif", {}, {11, 0, 1, 10, 10, 0, 9, 1}, kNoLog},
      {"part of an oversize scan",
       [](DatasetFolder& f) {
         // The "~01" segment belongs to the log name too, and the type becomes 12.
         f.Series("big~01%04d.tif", 0, 9, Image::kGreyTif);
         ProjectionLog(f, "big~01.log", "18");
       },
       "big~010000.tif", {}, {12, 0, 1, 10, 10, 0, 9, 1}, ""},
      {"list mode: the log has no bin segment",
       [](DatasetFolder& f) {
         // Ten bins of 20 images each, named lm~<bin>~<number>; the range is that of one bin,
         // nBins is 10.
         for (int bin = 0; bin < 10; ++bin)
           f.Series(("lm~" + DatasetFolder::Name("%04d", bin) + "~%04d.tif").c_str(), 0, 19, Image::kGreyTif);
         ProjectionLog(f, "lm.log", "9");
       },
       "lm~0003~0012.tif", {}, {13, 0, 1, 20, 20, 0, 19, 10}, ""},
      {"a sub-scan: the log has no sub-scan segment",
       [](DatasetFolder& f) {
         // The log is named without the "~01" segment, and the type becomes 15.
         f.Series("sub~01~%04d.tif", 0, 9, Image::kGreyTif);
         ProjectionLog(f, "sub.log", "18");
       },
       "sub~01~0004.tif", {}, {15, 0, 1, 10, 10, 0, 9, 1}, ""},
      {"no configuration", [](DatasetFolder& f) { f.Series("none%04d.tif", 0, 9, Image::kGreyTif); }, "none0000.tif",
       {}, {17, 0, 1, 10, 10, 0, 9, 1}, std::string(kNoLog) + kNoConfiguration},
      {"an .enc companion beside an incomplete series",
       [](DatasetFolder& f) {
         // One image outside 0..9 gives 11 found and a highest number of 20; the .enc name in
         // capitals is still found, but with the series incomplete the type is 17.
         f.Series("enc%04d.tif", 0, 9, Image::kGreyTif);
         f.Add("enc0020.tif", Image::kGreyTif);
         f.Empty("ENC.enc");
       },
       "enc0003.tif", {}, {17, 0, 1, 10, 11, 0, 20, 1},
       std::string(kNoLog) + "\nEncrypted file found. But it is not a complete projection dataset.\n"},
      {"an invalid log",
       [](DatasetFolder& f) {
         // The log lacks both the step and the distance; each is named in its own message, in that
         // order, read as 0.
         f.Series("bad%04d.tif", 0, 9, Image::kGreyTif);
         f.Text("bad.log", {"[System]", "Scanner=TARVOLT1172A", "[Acquisition]", "Use 360 Rotation=NO"});
       },
       "bad0000.tif", {}, {17, 0, 1, 10, 10, 0, 9, 1},
       std::string("\nInvalid rotation step: 0.000000.\nInvalid object-to-source distance(should be non-zero): "
                   "0.000000.") +
           kNoConfiguration},
      {"too small angular coverage",
       [](DatasetFolder& f) {
         // 150 x 0.9 = 135 degrees is reported as too little coverage, giving type 18 and the
         // product in the message.
         f.Series("proj%04d.tif", 0, 149, Image::kGreyTif);
         ProjectionLog(f, "proj.log", "0.9");
       },
       "proj0000.tif", {}, {18, 0, 1, 150, 150, 0, 149, 1},
       "Incomplete: too small angular coverage. 150 x 0.900000 = 135.000deg. \n"},
      {"cross-section images", [](DatasetFolder& f) { f.Series("rec%04d.bmp", 0, 99, Image::kGreyBmp); },
       "rec0000.bmp", {}, {20, 0, 1, 100, 100, 0, 99, 1}, ""},
      {"cross-section images with a gate tag",
       [](DatasetFolder& f) { f.Series("rat~#0310~%04d.bmp", 0, 9, Image::kGreyBmp); }, "rat~#0310~0002.bmp", {},
       {21, 0, 1, 10, 10, 0, 9, 10}, ""},
      {"cross-section images with a file outside the block",
       [](DatasetFolder& f) {
         // The block stays [0, 100); the extra file raises the count found to 101 and the highest
         // to 150, and the first number after the block, 100, is named as missing.
         f.Series("rec%04d.bmp", 0, 99, Image::kGreyBmp);
         f.Add("rec0150.bmp", Image::kGreyBmp);
       },
       "rec0000.bmp", {}, {22, 0, 1, 100, 101, 0, 150, 1},
       "Might be corrupted: more files found outside of the continous block: [0, 100), step 1 \n"
       "Missing: <dir>/rec0100.bmp \n"},
      {"a single image whose name holds no number, beside a series: nothing is missing",
       [](DatasetFolder& f) {
         // A name with no number gives an empty block [0, 0): a total of 0 and a count found of
         // -1, with no "Missing" line.
         f.Series("rec%04d.bmp", 0, 9, Image::kGreyBmp);
         f.Add("snapshot.bmp", Image::kGreyBmp);
       },
       "snapshot.bmp", {}, {22, 0, 1, 0, -1, 0, 0, 1},
       "Might be corrupted: more files found outside of the continous block: [0, 0), step 1 \n"},
      {"a single cross-section without a record",
       [](DatasetFolder& f) { f.Add("image_rec0000.tif", Image::kGreyTif); }, "image_rec0000.tif",
       {.reconstruction = true}, {23, 0, 1, 1, 1, 0, 0, 1}, ""},
      {"a corrupted cross-section series without a record",
       [](DatasetFolder& f) {
         // With a reconstruction record asked for and none found, the corrupted series of type 22
         // becomes 24.
         f.Series("rec%04d.bmp", 0, 99, Image::kGreyBmp);
         f.Add("rec0150.bmp", Image::kGreyBmp);
       },
       "rec0000.bmp", {.reconstruction = true}, {24, 0, 1, 100, 101, 0, 150, 1},
       "Might be corrupted: more files found outside of the continous block: [0, 100), step 1 \n"
       "Missing: <dir>/rec0100.bmp \n"},
      {"colour images skip classification", [](DatasetFolder& f) { f.Series("col%04d.bmp", 0, 4, Image::kColourBmp); },
       "col0001.bmp", {}, {41, 0, 1, 5, 5, 0, 4, 0}, ""},
      {"a single colour image", [](DatasetFolder& f) { f.Add("col0001.bmp", Image::kColourBmp); }, "col0001.bmp", {},
       {41, 1, 1, 1, 1, 1, 1, 0}, ""},
      {"32-bit TIFF images", [](DatasetFolder& f) { f.Series("flt%04d.tif", 0, 2, Image::kFloatTif); },
       "flt0000.tif", {}, {42, 0, 1, 3, 3, 0, 2, 0}, ""},
  };
  // Each case builds its own folder, so files of one case never reach another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DatasetFolder folder;
    c.make(folder);
    const Recognised r = Identify(folder.Path(c.file), c.options);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.info.iDatasetType, c.expected.type);
    EXPECT_EQ(r.info.iFirstSeq, c.expected.first);
    EXPECT_EQ(r.info.iSeqStep, c.expected.step);
    EXPECT_EQ(r.info.iTotalSeq, c.expected.total);
    EXPECT_EQ(r.info.iFoundSeq, c.expected.found);
    EXPECT_EQ(r.info.iMinSeq, c.expected.min);
    EXPECT_EQ(r.info.iMaxSeq, c.expected.max);
    EXPECT_EQ(r.info.nBins, c.expected.bins);
    // Plain image series have no frames and no spacing ratio; only a header gives these (see
    // RangeFromTheHeader).
    EXPECT_EQ(r.info.nFrames, 0);
    EXPECT_EQ(r.info.fSpacingRatio, 0.0f);
    std::string expected = c.messages;  // "<dir>/" stands for the folder
    // Only the first "<dir>/" is replaced, and no expected message holds it twice.
    if (const size_t at = expected.find("<dir>/"); at != std::string::npos) expected.replace(at, 6, folder.Path(""));
    EXPECT_EQ(r.messages, expected);
  }
}

// A copy from Windows changes case: the series, its log and its records are found all the same.
TEST(Recognition, MixedCaseCopy) {
  DatasetFolder folder;
  folder.Series("SCAN%04d.TIF", 0, 199, Image::kGreyTif);
  // The log's name is in lower case while the series is in capitals.
  ProjectionLog(folder, "scan.log", "0.9");
  const Recognised r = Identify(folder.Path("SCAN0001.TIF"), {.acquisition = true});
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.info.iDatasetType, kDatasetShadow);
  EXPECT_EQ(r.info.iTotalSeq, 200);
  EXPECT_EQ(r.messages, "");
  // The record keeps the log's name as it is on disk.
  EXPECT_STREQ(r.acquisition.sourceFileName, "scan.log");
  EXPECT_FLOAT_EQ(r.acquisition.rotationStep, 0.9f);
}

TEST(Recognition, ProjectionRecords) {
  // The caller's record is the log's; a step-and-shoot rotation past 360 degrees covers what was taken.
  DatasetFolder folder;
  folder.Series("over%04d.tif", 0, 19, Image::kGreyTif);
  // 20 images at 20 degrees, step and shoot, with 450 degrees recorded beyond 360.
  ProjectionLog(folder, "over.log", "20", {"Beyond 360 Rotation=450.0", "Type of Detector Motion=step and shoot"});
  Recognised r = Identify(folder.Path("over0000.tif"), {.acquisition = true});
  EXPECT_EQ(r.info.iDatasetType, kDatasetShadow);
  EXPECT_STREQ(r.acquisition.scannerLabel, "TARVOLT1172A");
  EXPECT_FLOAT_EQ(r.acquisition.rotationRange, 400.0f);  // 20 images x 20 degrees

  // An old configuration file comes before the log.
  DatasetFolder old;
  // No log here; the series is found through old_par.txt in the oldest layout, with the range,
  // step and distance at that layout's columns.
  old.Series("old%04d.tif", 0, 199, Image::kGreyTif);
  std::vector<std::string> lines;
  for (int i = 1; i <= 22; ++i) lines.push_back("line " + std::to_string(i));
  lines[2] = log_fixtures::AtColumn("range", 17, "180.0");
  lines[3] = log_fixtures::AtColumn("step", 17, "0.9");
  lines[6] = log_fixtures::AtColumn("distance", 24, "121.5");
  testing_support::WriteText(old.Path("old_par.txt"), log_fixtures::CrLf(lines));
  // 200 x 0.9 = 180 degrees, and no coverage message is expected.
  r = Identify(old.Path("old0000.tif"), {.acquisition = true});
  EXPECT_EQ(r.info.iDatasetType, kDatasetShadow);
  EXPECT_STREQ(r.acquisition.sourceFileName, "old_par.txt");
  EXPECT_EQ(r.messages, "");

  // The coverage check is off when asked, and a high-aspect-ratio scan (no rotation step) has none; the
  // image count it would need is never computed from a step of zero.
  r = Identify(folder.Path("over0000.tif"), {.checkCoverage = 0});
  EXPECT_EQ(r.info.iDatasetType, kDatasetShadow);
  DatasetFolder tall;
  tall.Series("tall%04d.tif", 0, 9, Image::kTallTif);
  // A rotation step of 0 with the tagged images passes as a high-aspect-ratio scan: no
  // invalid-step message.
  ProjectionLog(tall, "tall.log", "0");
  r = Identify(tall.Path("tall0000.tif"), {.acquisition = true});
  EXPECT_EQ(r.info.iDatasetType, kDatasetShadow);
  EXPECT_EQ(r.acquisition.highAspectRatio, 1);
  EXPECT_EQ(r.messages, "");
}

TEST(Recognition, CrossSectionRecords) {
  // A "_cs" TIFF copy reads the record of the cone-beam program from the log of the series it came from.
  DatasetFolder folder;
  // The log bone.log is found from images named bone_cs, with "_cs" left out of its name.
  folder.Series("bone_cs%04d.tif", 0, 99, Image::kGreyTif);
  folder.Text("bone.log", {"[System]", "Scanner=TARVOLT1172A", "[Acquisition]", "Rotation Step (deg)=0.4",
                           "[Reconstruction]", "Reconstruction Program=pyramo"});
  Recognised r = Identify(folder.Path("bone_cs0000.tif"), {.acquisition = true, .reconstruction = true});
  EXPECT_EQ(r.info.iDatasetType, kDatasetCrossSection);
  EXPECT_STREQ(r.reconstruction.reconstructionProgram, "pyramo");
  EXPECT_FLOAT_EQ(r.acquisition.rotationStep, 0.4f);
  EXPECT_EQ(r.messages, "");
  // Another program's log does not count for the copy, and its record is not handed on.
  folder.Text("bone.log", {"[Reconstruction]", "Reconstruction Program=Other"});
  r = Identify(folder.Path("bone_cs0000.tif"), {.acquisition = true, .reconstruction = true});
  EXPECT_EQ(r.info.iDatasetType, kDatasetCrossSectionNoRecord);
  EXPECT_STREQ(r.reconstruction.reconstructionProgram, "");
  EXPECT_STREQ(r.acquisition.scannerLabel, "");

  // The grey range of calibrated images is their HU calibration.
  DatasetFolder calibrated;
  calibrated.Series("cal%04d.bmp", 0, 4, Image::kCalibratedBmp);
  // A log name in capitals is found for a series in lower case.
  ReconstructionLog(calibrated, "CAL.LOG", "pyramo");
  r = Identify(calibrated.Path("cal0002.bmp"), {.reconstruction = true});
  EXPECT_EQ(r.info.iDatasetType, kDatasetCrossSection);
  // 4000 / 255 is the maker block's range of -1000 to 3000 spread over 255 grey levels.
  EXPECT_FLOAT_EQ(r.reconstruction.huSlope, 4000.0f / 255.0f);
  EXPECT_FLOAT_EQ(r.reconstruction.huIntercept, -1000.0f);
}

// A header that names the images of its block (multi-frame DICOM, Interfile) has all of them: such a
// cross-section dataset is neither "possibly corrupted" nor, without a record, typed 24.
TEST(Recognition, RangeFromTheHeader) {
  PK_REQUIRE_DICOM_FIXTURES(dicomFolder);
  const std::string frames = dicomFolder + "/frames3.dcm";
  // Three frames in one file: numbers 0 to 2, all found, with the frame count and a spacing ratio
  // of 1 from the header.
  Recognised r = Identify(frames);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.info.iDatasetType, kDatasetCrossSection);
  EXPECT_EQ(r.info.iTotalSeq, 3);
  EXPECT_EQ(r.info.iFoundSeq, 3);
  EXPECT_EQ(r.info.iMaxSeq, 2);
  EXPECT_EQ(r.info.nFrames, 3);
  EXPECT_EQ(r.info.fSpacingRatio, 1.0f);
  EXPECT_EQ(r.messages, "");
  // Asking for a reconstruction record without one gives the no-record type, not 24.
  r = Identify(frames, {.reconstruction = true});
  EXPECT_EQ(r.info.iDatasetType, kDatasetCrossSectionNoRecord);
  // Without classification the header's dataset is unclassified and has no bins.
  r = Identify(frames, {.classify = 0});
  EXPECT_EQ(r.info.iDatasetType, kDatasetUnclassified);
  EXPECT_EQ(r.info.nBins, 0);
}

TEST(Recognition, InterfileVolumes) {
  DatasetFolder folder;
  InterfileInfo info;
  std::strcpy(info.dataFileName, "vol0000.raw");
  info.multipleFiles = 1;
  info.bytesPerPixel = 2;
  info.totalImages = 5;
  info.matrixSize[0] = 4;
  info.matrixSize[1] = 3;
  info.scalingFactor[0] = info.scalingFactor[1] = 0.01f;
  info.sequenceStep = 1;
  // 4 x 3 pixels at 2 bytes each: 24 bytes for one slice.
  const std::vector<uint8_t> slice(4 * 3 * 2, 7);
  int32_t err = 0;
  // The header describes five files of one slice each, numbered from vol0000.raw.
  ASSERT_EQ(WriteInterfileHeader(folder.Path("vol.hdr").c_str(), slice.data(), &info, false, &err, 0), 1) << err;

  // The .hdr alone gives a cross-section dataset of 5 images numbered 0 to 4.
  Recognised r = Identify(folder.Path("vol.hdr"));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.info.iDatasetType, kDatasetCrossSection);
  EXPECT_EQ(r.info.iTotalSeq, 5);
  EXPECT_EQ(r.info.iMaxSeq, 4);
  EXPECT_EQ(r.messages, "");

  // A header the caller read takes the place of the file's own, for any extension.
  info.processStatus = 1;  // acquired
  info.startingSequence = 10;
  info.sequenceStep = 0;   // recorded as 0: the step is 1, the highest number as recorded
  // A .raw path with the caller's header: numbers start at 10, and the highest is 10 as well.
  r = Identify(folder.Path("vol0000.raw"), {.classify = 0, .interfile = &info});
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.info.iDatasetType, kDatasetShadow);
  EXPECT_EQ(r.info.iFirstSeq, 10);
  EXPECT_EQ(r.info.iSeqStep, 1);
  EXPECT_EQ(r.info.iMaxSeq, 10);
  // A single file makes one raw volume with no series: the total is 0.
  info.multipleFiles = 0;
  r = Identify(folder.Path("vol0000.raw"), {.interfile = &info});
  EXPECT_EQ(r.info.iDatasetType, kDatasetCrossSection);  // a single raw volume
  EXPECT_EQ(r.info.iTotalSeq, 0);

  // Pixels per metre follow the rule of the f4f header: no division by a zero factor.
  info.scalingFactor[0] = 0.0f;
  info.scalingFactor[1] = 0.02f;
  const BitmapInfoHeader h = InterfileBitmapHeader(info);
  // 1000000 for the zero factor, with no division by it; 50000 = 1000 / 0.02 for the other axis.
  EXPECT_EQ(h.biXPelsPerMeter, 1000000);
  EXPECT_EQ(h.biYPelsPerMeter, 50000);
  EXPECT_EQ(h.biWidth, 4);
  EXPECT_EQ(h.biHeight, 3);
  // 16 bits from 2 bytes per pixel.
  EXPECT_EQ(h.biBitCount, 16);
}

TEST(Recognition, FailuresAndTheirMessages) {
  DatasetFolder folder;
  // Missing file: no message.
  Recognised r = Identify(folder.Path("gone0001.tif"));
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.messages, "");
  // Even on failure the step is set to 1.
  EXPECT_EQ(r.info.iSeqStep, 1);

  folder.Empty("x0001.raw");
  // An empty .raw with no header supplied is refused by its extension, with the extension in the
  // message.
  r = Identify(folder.Path("x0001.raw"));
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.messages, "\nInvalid file extension: raw. ");

  // A header that cannot be read names the reader's own reason, never "no error".
  const struct {
    const char* name;
    const char* bytes;
    int32_t code;
  } broken[] = {
      {"bad0001.tif", "II*\0garbage", kErrInvalidFile},
      {"bad0001.bmp", "BMgarbage", kErrInvalidFile},
      {"bad0001.png", "not a png at all", kErrInvalidFile},
      {"bad0001.jpg", "\xFF\xD8\xFF garbage", kErrInvalidFile},
      {"bad0001.dcm", "not dicom", kErrInvalidFileType},
      {"bad0001.f4f", "short", kErrInvalidFile},
      {"bad0001.hdr", "[Data header]\r\n!Format Label=other\r\n", kErrInvalidFile},
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.name);
    testing_support::WriteText(folder.Path(b.name), b.bytes);
    r = Identify(folder.Path(b.name));
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.messages, "\nFailed to read file header in " + folder.Path(b.name) + ". \nPossible reason: " +
                              IoErrorText(b.code) + " ");
    // A failed header read leaves the type and total at 0.
    EXPECT_EQ(r.info.iDatasetType, 0);
    EXPECT_EQ(r.info.iTotalSeq, 0);
  }
  // A folder under an image's name cannot be opened as a file: every reader says so, the picture
  // codec's too.
  for (const char* name : {"dir0001.png", "dir0001.jpg", "dir0001.tif", "dir0001.dcm"}) {
    SCOPED_TRACE(name);
    // A folder created under each image name; the message adds that it is a folder, not a regular
    // file.
    ASSERT_EQ(::mkdir(folder.Path(name).c_str(), 0755), 0);
    r = Identify(folder.Path(name));
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.messages, "\nFailed to read file header in " + folder.Path(name) + ". \nPossible reason: " +
                              IoErrorText(platform::kCauseAccessDenied) + " (a folder, not a regular file) ");
  }
}

// A 24-bit JPEG without a grey range is a grey image when its series has a log; else a colour image.
TEST(Recognition, ColourJpegBesideALog) {
  PK_REQUIRE_PYTHON("PIL");
  DatasetFolder folder;
  // Five 5 x 4 RGB JPEGs, written by Pillow into the test folder.
  const auto made = testing_support::RunPython(R"(
import sys
from PIL import Image
for n in range(5):
    Image.new('RGB', (5, 4), (40, 200, 90)).save(sys.argv[1] + '/pic%04d.jpg' % n, quality=90)
)",
                                               {folder.Path("")});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  Recognised r = Identify(folder.Path("pic0001.jpg"));
  // With no log, the series counts as colour.
  EXPECT_EQ(r.info.iDatasetType, kDatasetColour);
  ReconstructionLog(folder, "pic.log", "pyramo");
  r = Identify(folder.Path("pic0001.jpg"), {.reconstruction = true});
  // Once a log with a reconstruction program is there, the same JPEGs count as cross-sections: all
  // 5 are found and the program is handed on.
  EXPECT_EQ(r.info.iDatasetType, kDatasetCrossSection);
  EXPECT_EQ(r.info.iTotalSeq, 5);
  EXPECT_STREQ(r.reconstruction.reconstructionProgram, "pyramo");
}
