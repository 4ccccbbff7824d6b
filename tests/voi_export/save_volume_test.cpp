// The loaded volume's views written as series, read back by independent readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "document_fixture.h"
#include "navigation_read_back.h"
#include "dataset/file_names.h"
#include "dataset/recognition.h"
#include "formats/tiff.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "progress_script.h"
#include "voi_export/exports.h"
#include "volume_fixtures.h"

using namespace volume_fixtures;
using platform::PromptScript;
using testing_support::TempDir;

namespace {

// Every sample tells where it is: x, y and z can be read back from any exported image.
uint16_t Coordinates(int x, int y, int z) { return uint16_t(x * 1031 + y * 257 + z * 4099); }

constexpr int kW = 12, kH = 9, kD = 7;

class SaveVolumeTest : public DocumentTest {
 protected:
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(nullptr);
  TempDir dir;
  void SetUp() override {
    doc->EditPrefs([&](Preferences& p) { p.sTempDir = dir.Path(); });
    testing_support::WriteText(dir.File("s.log"), "[System]\r\nScanner=TARVOLT1172\r\n");
  }
  // The series loaded as 16-bit pages, or kept in memory as 8 bits through the full window.
  void Load(bool inMemory) {
    const Series series = WriteTiffSeries(dir.Path(), "s", kD, kW, kH, 2, Coordinates);
    DescribeSeries(*doc, series);
    doc->EditPrefs([&](Preferences& p) { p.bKeepInMemory = inMemory ? 1 : 0; });
    ASSERT_EQ(doc->LoadDatasetInto3D(), kD);
    MutableDataset(*doc).ViewingMode = kView3D;
    MutableDataset(*doc).fPixelSizeX = MutableDataset(*doc).fPixelSizeY = MutableDataset(*doc).fPixelSizeZ = 10.0f;
    auto& v = MutableView(*doc);
    // The full window, in the units of the data held: 8-bit in memory, 16-bit in pages.
    v.fWindowLow = 0, v.fWindowHigh = inMemory ? 255.0f : 65535.0f, v.iColorLow = 0, v.iColorHigh = 255, v.iColorType = 0, v.iGamma = 50;
  }
};

// numpy's mapping of the coordinate volume, compared with every file of each export.
constexpr const char* kReadBack = R"(
import sys, glob, numpy as np, tifffile
from PIL import Image
folder, bits, w, h, d = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
z, y, x = np.meshgrid(np.arange(d), np.arange(h), np.arange(w), indexing='ij')
vol = ((x * 1031 + y * 257 + z * 4099) % 65536).astype(np.int64)
if bits == 8:  # the 8-bit volume in memory, as the load made it
    vol = np.fromfile(folder + '/volume8.raw', dtype=np.uint8).reshape(d, h, w).astype(np.int64)
top = 65535 if bits == 16 else 255
for case in sys.argv[6:]:
    stem, ori, ext = case.split(',')
    files = sorted(glob.glob(folder + '/' + stem + '[0-9][0-9][0-9][0-9].' + ext))
    count = {'tra': d, 'cor': h, 'sag': w}[ori]
    assert len(files) == count, (case, len(files))
    for k in range(count):
        img = vol[k] if ori == 'tra' else vol[:, k, :] if ori == 'cor' else vol[:, :, k]
        index = h - k - 1 if ori == 'cor' else k
        out_max = 65535 if ext == 'tif' else 255
        if out_max == top:
            want = img
        else:
            lin = img.astype(np.float32) * np.float32(out_max) / np.float32(top)
            want = np.where(img >= top, out_max, np.trunc(lin)).astype(np.int64)
        want = np.flipud(want)
        name = '%s/%s%04d.%s' % (folder, stem, index, ext)
        if ext == 'tif':
            got = tifffile.imread(name)
        else:  # a bmp's pixels are its colour indices; the palette only shows them
            im = Image.open(name)
            got = np.asarray(im if im.mode in ('P', 'L') else im.convert('L'))
        got = got.astype(np.int64)
        assert got.shape == want.shape, (name, got.shape, want.shape)
        err = np.abs(got - want).max()
        assert err <= (3 if ext == 'jpg' else 0), (name, err)
print('ok')
)";

}  // namespace

TEST_F(SaveVolumeTest, PagedAndInMemoryViewsReadBackAsNumpyMapsThem) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "paged");
    Load(inMemory);
    if (inMemory) {
      const auto bytes = VolumeBytes(*doc->Dataset().pVolume);
      testing_support::WriteBytes(dir.File("volume8.raw"), bytes.data(), bytes.size());
    }
    std::vector<std::string> args{dir.Path(), inMemory ? "8" : "16", std::to_string(kW), std::to_string(kH),
                                  std::to_string(kD)};
    const struct {
      SaveOrientation o;
      int32_t format;
      const char* ori;
    } cases[] = {{kSaveTransaxial, kFileTif, "tra"}, {kSaveCoronal, kFileTif, "cor"}, {kSaveSagittal, kFileTif, "sag"},
                 {kSaveTransaxial, kFilePng, "tra"}, {kSaveCoronal, kFileBmp, "cor"}, {kSaveSagittal, kFilePng, "sag"},
                 {kSaveTransaxial, kFileJpg, "tra"}};
    for (const auto& c : cases) {
      const std::string stem = std::string(inMemory ? "m_" : "p_") + c.ori + "_" + kImageFileExtensions[c.format] + "_";
      std::string first;
      PromptScript script;
      EXPECT_EQ(SaveVolumeOrthogonal(*doc, c.o, dir.File(stem), c.format, -1, -1, 1, false, &first, 0), 1) << stem;
      EXPECT_TRUE(script.Asked().empty()) << script.Asked()[0].message.text;
      EXPECT_TRUE(platform::IsFile(first)) << first;
      EXPECT_TRUE(platform::IsFile(dir.File(stem + ".log"))) << stem;
      // Recognition sees a whole series of the source's kind: count, first number and step.
      DatasetInfo info{};
      AcquisitionRecord acquisition{};
      ReconstructionRecord reconstruction{};
      std::string reasons;
      ASSERT_NE(IdentifyDataset(first, &info, reasons, 1, &acquisition, &reconstruction, nullptr, 4, 1), 0) << reasons;
      const int32_t count = c.o == kSaveTransaxial ? kD : c.o == kSaveCoronal ? kH : kW;
      EXPECT_EQ(info.iTotalSeq, count) << stem;
      EXPECT_EQ(info.iFirstSeq, 0) << stem;
      EXPECT_EQ(info.iSeqStep, 1) << stem;
      args.push_back(stem + "," + c.ori + "," + kImageFileExtensions[c.format]);
    }
    const auto r = testing_support::RunPython(kReadBack, args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "ok\n");
  }
  // libtiff's and ImageMagick's view of the files: 10 um pixels, the image sizes and sample depths.
  if (testing_support::ToolAvailable("tiffinfo")) {
    const auto info = testing_support::RunTool({"tiffinfo", dir.File("p_sag_tif_0000.tif")});
    EXPECT_NE(info.out.find("Resolution: 2540, 2540 pixels/inch"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Bits/Sample: 16"), std::string::npos) << info.out;
  }
  if (testing_support::ToolAvailable("identify")) {
    const struct {
      const char* file;
      const char* expected;
    } files[] = {{"p_tra_tif_0000.tif", "12 9 16"}, {"p_cor_bmp_0000.bmp", "12 7 8"},
                 {"p_sag_png_0000.png", "9 7 8"}, {"m_tra_jpg_0000.jpg", "12 9 8"}};
    for (const auto& f : files)
      EXPECT_EQ(testing_support::RunTool({"identify", "-format", "%w %h %z", dir.File(f.file)}).out, f.expected)
          << f.file;
  }
}

// Up to five images are written without a progress window; a log warning answered with Cancel writes no
// image and keeps nothing.
TEST_F(SaveVolumeTest, ProgressOnlyForMoreThanFiveImagesAndCancelAtTheLogWarning) {
  Load(false);
  for (const auto& [o, count] : {std::pair{kSaveTransaxial, kD}, std::pair{kSaveCoronal, kH}}) {
    ProgressScript progress;
    PromptScript script;
    ASSERT_EQ(SaveVolumeOrthogonal(*doc, o, dir.File("n" + std::to_string(int(o))), kFileTif, -1, -1, 1, false,
                                   nullptr, 0),
              1);
    int saving = 0;
    for (const auto& w : progress.Windows())
      if (!w.texts.empty() && w.texts[0].rfind("Saving ", 0) == 0) ++saving;
    EXPECT_EQ(saving, count > 5 ? 1 : 0) << count;
  }
  {
    ProgressScript progress;
    PromptScript script;
    // Four coronal images of a four-row volume: no progress window.
    MutableDataset(*doc).memMain.CloseMapping();
    const Series small = WriteTiffSeries(dir.Path(), "f", 3, 5, 4, 2, Coordinates);
    DescribeSeries(*doc, small);
    ASSERT_EQ(doc->LoadDatasetInto3D(), 3);
    MutableDataset(*doc).fPixelSizeX = MutableDataset(*doc).fPixelSizeY = MutableDataset(*doc).fPixelSizeZ = 10.0f;
    // No source log: the warning comes first; Cancel ends the export before any image, and nothing of
    // it is kept.
    script.AnswerMessage(platform::kIdCancel);
    EXPECT_EQ(SaveVolumeOrthogonal(*doc, kSaveCoronal, dir.File("c"), kFileTif, -1, -1, 1, false, nullptr, 0), 0);
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.title, "Warning!");
    EXPECT_EQ(script.Asked()[0].message.text.rfind("Failed to save a log file or it may be saved incomplete: \n", 0), 0u);
    EXPECT_FALSE(platform::IsFile(dir.File("c.log")));
    EXPECT_FALSE(platform::IsFile(dir.File("c0000.tif")));
    script.AnswerMessage(platform::kIdOk);
    EXPECT_EQ(SaveVolumeOrthogonal(*doc, kSaveCoronal, dir.File("c"), kFileTif, -1, -1, 1, false, nullptr, 0), 1);
    EXPECT_TRUE(platform::IsFile(dir.File("c0003.tif")));
    for (const auto& w : progress.Windows())
      EXPECT_TRUE(w.texts.empty() || w.texts[0].rfind("Saving ", 0) != 0) << w.texts[0];
  }
}

// The navigation image of an export is projected from the images as they are written; it is the same
// file, byte for byte, as the one made by reading the new series back, also where squaring, mapping and
// coronal numbering change the images; an older image of the series' name is not part of it.
TEST_F(SaveVolumeTest, TheNavigationImageIsTheOneReadBackFromTheFiles) {
  const struct {
    bool inMemory;
    SaveOrientation o;
    int32_t format;
    float pixelZ;
    const char* stem;
  } cases[] = {{false, kSaveTransaxial, kFileTif, 10, "pt"},  {false, kSaveCoronal, kFileTif, 15, "pc"},
               {false, kSaveSagittal, kFilePng, 10, "ps"},    {false, kSaveCoronal, kFileBmp, 10, "pb"},
               {true, kSaveTransaxial, kFileTif, 10, "mt"},   {true, kSaveCoronal, kFilePng, 10, "mc"}};
  for (const bool inMemory : {false, true}) {
    Load(inMemory);
    for (const auto& c : cases) {
      if (c.inMemory != inMemory) continue;
      SCOPED_TRACE(c.stem);
      MutableDataset(*doc).fPixelSizeZ = c.pixelZ;
      const std::string ext = kImageFileExtensions[c.format];
      const std::string spr = dir.File(std::string(c.stem) + "_spr." + ext);
      PromptScript script;
      ProgressScript progress;
      ASSERT_EQ(SaveVolumeOrthogonal(*doc, c.o, dir.File(c.stem), c.format, -1, -1, 1, false, nullptr, 0), 1);
      // Only a bmp's images, whose samples read back through their palette, are read again.
      EXPECT_EQ(SeriesWasReadBack(progress), c.format == kFileBmp);
      EXPECT_TRUE(NavigationImageIsReadBack(*doc, spr, dir.File(std::string(c.stem) + "0000." + ext)));
    }
  }
  // An older image one past the new series is one of an earlier series of that name: it goes, and the
  // navigation image holds the new series' rows only.
  Load(false);
  const std::vector<uint16_t> older(size_t(kW) * kH, 1000);
  ASSERT_NE(WriteTiff(dir.File("old0007.tif").c_str(), reinterpret_cast<const uint8_t*>(older.data()), 2, kW, kH,
                      10.0f, 10.0f, 0, nullptr, nullptr, nullptr, nullptr),
            0);
  PromptScript script;
  ProgressScript progress;
  ASSERT_EQ(SaveVolumeOrthogonal(*doc, kSaveTransaxial, dir.File("old"), kFileTif, -1, -1, 1, false, nullptr, 0), 1);
  EXPECT_FALSE(platform::PathExists(dir.File("old0007.tif")));
  BitmapInfoHeader header{};
  std::string messages;
  ASSERT_TRUE(doc->ReadImageFileInfo(dir.File("old_spr.tif"), messages, &header, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, 4, 0));
  EXPECT_EQ(std::abs(header.biHeight), kD);
  EXPECT_TRUE(NavigationImageIsReadBack(*doc, dir.File("old_spr.tif"), dir.File("old0000.tif")));
}

// The files of the series "x" in `folder` by name, with their sizes and hashes.
std::map<std::string, std::string> SeriesX(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.front() != 'x' || !entry.is_regular_file()) continue;
    const std::string bytes = testing_support::ReadText(entry.path().string());
    files[name] = std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

// An export over an earlier series of its name (9 coronal images, its log and navigation image) by one
// of 7 transaxial images: stopped part-way it leaves the earlier series as it was; run to its end it
// leaves exactly its own files, none of the earlier images.
TEST_F(SaveVolumeTest, AnExportOverAnEarlierSeriesReplacesItWholeOrNotAtAll) {
  Load(false);
  {
    PromptScript script;
    ProgressScript progress;
    ASSERT_EQ(SaveVolumeOrthogonal(*doc, kSaveCoronal, dir.File("x"), kFileTif, -1, -1, 1, false, nullptr, 0), 1);
  }
  const auto earlier = SeriesX(dir.Path());
  ASSERT_EQ(earlier.size(), size_t(kH) + 2);
  {
    PromptScript script;
    ProgressScript stop(3);
    EXPECT_EQ(SaveVolumeOrthogonal(*doc, kSaveTransaxial, dir.File("x"), kFileTif, -1, -1, 1, false, nullptr, 0), 0);
  }
  EXPECT_EQ(SeriesX(dir.Path()), earlier);
  {
    PromptScript script;
    ProgressScript progress;
    std::string first;
    ASSERT_EQ(SaveVolumeOrthogonal(*doc, kSaveTransaxial, dir.File("x"), kFileTif, -1, -1, 1, false, &first, 0), 1);
    EXPECT_EQ(first, dir.File("x0000.tif"));
  }
  std::vector<std::string> names;
  for (const auto& [name, digest] : SeriesX(dir.Path())) names.push_back(name);
  std::vector<std::string> expected = {"x.log", "x_spr.tif"};
  for (int k = 0; k < kD; ++k) expected.push_back("x" + FormatSequenceIndex(k, 4, 0) + ".tif");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_NE(entry.path().filename().string().rfind(".export-saving-", 0), 0u) << entry.path();
}

// Colour data are not exported from the volume views: result 0, no image, no log, no question.
TEST_F(SaveVolumeTest, ColourDataWriteNothing) {
  Load(false);
  MutableDataset(*doc).bRgbVolume = 1;
  PromptScript script;
  for (const int32_t format : {kFileTif, kFileBmp})
    EXPECT_EQ(SaveVolumeOrthogonal(*doc, kSaveTransaxial, dir.File("rgb"), format, -1, -1, 1, false, nullptr, 0), 0);
  EXPECT_TRUE(script.Asked().empty());
  EXPECT_TRUE(platform::FindFiles(dir.Path(), "rgb*").empty());
}
