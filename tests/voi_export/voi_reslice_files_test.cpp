// The reslicing engine end to end on a tifffile series, read back by independent tools: unturned TRA,
// COR and SAG equal numpy crops byte for byte, a 2 x 2 x 2 resize equals numpy's block means, forced runs
// write the same files as one run, the log reads with configparser, the files with tiffinfo and the
// program's own recognition (also of a Pillow series without a log), a full disk keeps what was written, and an
// output over the source is refused with the source unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "dataset/recognition.h"
#include "dataset/sequence_scan.h"
#include "formats/tiff.h"
#include "navigation_read_back.h"
#include "opened_series.h"
#include "platform/numbers.h"
#include "platform/prompts.h"
#include "voi_export/voi_reslice.h"

namespace {

namespace fs = std::filesystem;

// Compares the output series with numpy: argv source folder, output stem, orientation, origin x y z,
// size x y z, resize factor. Prints "ok" or the first difference.
constexpr const char* kCompareScript = R"(
import sys, glob, re
import numpy as np, tifffile
folder, stem, orient = sys.argv[1], sys.argv[2], int(sys.argv[3])
ox, oy, oz, sx, sy, sz, r = (int(v) for v in sys.argv[4:11])
src = np.stack([tifffile.imread('%s/scan_rec%04d.tif' % (folder, i)) for i in range(30)]).astype(np.int64)
H = src.shape[1]
vol = src[:, ::-1, :]                      # rows as the program counts them: bottom row first
voi = vol[oz:oz + sz, oy:oy + sy, ox:ox + sx]
if r > 1:
    d, h, w = (s // r for s in voi.shape)
    voi = voi[:d * r, :h * r, :w * r].reshape(d, r, h, r, w, r).sum(axis=(1, 3, 5))
    voi = (voi + (r ** 3) // 2) // (r ** 3)   # the mean rounded half up
files = sorted(glob.glob(stem + '[0-9]' * 4 + '.tif'), key=lambda f: int(f[-8:-4]))
numbers = [int(f[-8:-4]) for f in files]
imgs = [tifffile.imread(f).astype(np.int64) for f in files]
if orient == 0:
    expect = [voi[i, ::-1, :] for i in range(voi.shape[0])]
elif orient == 1:
    expect = [voi[::-1, i, :] for i in range(voi.shape[1])][::-1]   # numbered from the far end
else:
    expect = [voi[::-1, :, i] for i in range(voi.shape[2])]
if len(imgs) != len(expect):
    print('count', len(imgs), len(expect), numbers[:3]); sys.exit()
for n, (a, b) in enumerate(zip(imgs, expect)):
    if a.shape != b.shape:
        print('shape', n, a.shape, b.shape); sys.exit()
    if not np.array_equal(a, b):
        print('values', n, numbers[n], np.argwhere(a != b)[0], a[tuple(np.argwhere(a != b)[0])], b[tuple(np.argwhere(a != b)[0])]); sys.exit()
print('ok', numbers[0], numbers[-1])
)";

class VoiResliceFilesTest : public OpenedSeriesTest {
 protected:
  // A reconstructed series has its log: the new series copies it and is recognised as reconstructed.
  void SetUp() override {
    testing_support::WriteText(dir.File("scan_rec.log"),
                               "[System]\r\nScanner=Tarvolt\r\n[Reconstruction]\r\nReconstruction Program=Tarvolt "
                               "Recon\r\nResult File Type=TIF\r\nPixel Size (um)=10.0\r\n");
    OpenedSeriesTest::SetUp();
  }
  VoiResliceJob Job(uint8_t orientation, const std::string& name) {
    VoiResliceJob job;
    job.source = dir.File("scan_rec0000.tif");
    job.outputName = out.File(name);
    job.outputType = 1;
    job.size = Vector3(32, 60, 24);
    job.origin = Vector3(8, 10, 2);
    job.orientation = orientation;
    job.low = 0, job.high = 65535;
    job.cancelled = &cancelled;
    job.firstIndexOut = &firstIndex;
    job.lastFileOut = &lastFile;
    return job;
  }
  std::string Compare(const VoiResliceJob& job, int resize) {
    const auto result = testing_support::RunPython(
        kCompareScript,
        {dir.Path(), job.outputName, std::to_string(job.orientation), std::to_string(int(job.origin.x)),
         std::to_string(int(job.origin.y)), std::to_string(int(job.origin.z)), std::to_string(int(job.size.x)),
         std::to_string(int(job.size.y)), std::to_string(int(job.size.z)), std::to_string(resize)});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
  }
  testing_support::TempDir out;
  int32_t cancelled = -1, firstIndex = -1;
  std::string lastFile;
};

TEST_F(VoiResliceFilesTest, UnturnedViewsEqualNumpyCrops) {
  for (uint8_t orientation : {0, 1, 2}) {
    const VoiResliceJob job = Job(orientation, std::string("o") + char('0' + orientation) + "_");
    ASSERT_EQ(ResliceAndSaveVoi(doc, job), 1) << int(orientation);
    EXPECT_EQ(Compare(job, 1).substr(0, 2), "ok") << int(orientation) << ": " << Compare(job, 1);
    EXPECT_TRUE(fs::exists(lastFile)) << lastFile;
  }
}

// Images are as wide as the VOI, whatever the width: no column beyond the crop is added.
TEST_F(VoiResliceFilesTest, EveryWidthIsSavedAsItsCrop) {
  for (int width = 29; width <= 33; ++width)
    for (uint8_t orientation : {0, 1, 2}) {
      VoiResliceJob job = Job(orientation, platform::FormatC("w%d_%d_", width, orientation));
      job.size = Vector3(float(width), float(width), 6);  // SAG images are as wide as the VOI is high
      ASSERT_EQ(ResliceAndSaveVoi(doc, job), 1) << width << " " << int(orientation);
      EXPECT_EQ(Compare(job, 1).substr(0, 2), "ok") << width << " " << int(orientation) << ": " << Compare(job, 1);
    }
}

TEST_F(VoiResliceFilesTest, ResizedByTwoEqualsBlockMeans) {
  VoiResliceJob job = Job(0, "half_");
  job.resize = Vector3(2, 2, 2);
  ASSERT_EQ(ResliceAndSaveVoi(doc, job), 1);
  EXPECT_EQ(Compare(job, 2).substr(0, 2), "ok") << Compare(job, 2);
}

// Turned by (30, 20, 10) degrees: the frame is scipy's intrinsic z-x-z rotation, and the images agree
// with scipy.ndimage.affine_transform(order=1) of the same VOI within one grey level off a 2-voxel border.
TEST_F(VoiResliceFilesTest, TurnedVoiAgreesWithScipy) {
  PK_REQUIRE_PYTHON("numpy", "scipy", "tifffile");
  VoiResliceJob job = Job(0, "turned_");
  job.frame.SetEulerAngles(30, 20, 10);
  job.size = Vector3(16, 16, 8);
  job.origin = Vector3(24, 32, 11);
  ASSERT_EQ(ResliceAndSaveVoi(doc, job), 1);
  std::vector<std::string> args{dir.Path(), job.outputName};
  for (const Vector3& a : {job.frame.xAxis, job.frame.yAxis, job.frame.zAxis})
    for (float v : {a.x, a.y, a.z}) args.push_back(platform::FormatC("%.9g", double(v)));
  const auto result = testing_support::RunPython(R"(
import sys, glob
import numpy as np, tifffile
from scipy.ndimage import affine_transform
from scipy.spatial.transform import Rotation
folder, stem = sys.argv[1], sys.argv[2]
axes = np.array([float(v) for v in sys.argv[3:12]]).reshape(3, 3)   # rows: the frame's x, y, z axes
R = axes.T                                                           # columns map frame to world
ref = Rotation.from_euler('ZXZ', [30, 20, 10], degrees=True).as_matrix()
if np.abs(R - ref).max() > 1e-5:
    print('frame', R.tolist(), ref.tolist()); sys.exit()
src = np.stack([tifffile.imread('%s/scan_rec%04d.tif' % (folder, i)) for i in range(30)]).astype(np.float64)
vol = src[:, ::-1, :]                                  # [z, buffer row, x]
c = np.array([32.0, 40.0, 15.0])                       # x, y, z: the series' centre
o0 = np.array([24.0, 32.0, 11.0])
P = np.eye(3)[::-1]                                    # x, y, z <-> z, y, x
M = P @ R @ P
off = P @ c + M @ (P @ o0 - P @ c)
expect = affine_transform(vol, M, offset=off, output_shape=(8, 16, 16), order=1)
files = sorted(glob.glob(stem + '[0-9]' * 4 + '.tif'), key=lambda f: int(f[-8:-4]))
got = np.stack([tifffile.imread(f)[::-1, :] for f in files]).astype(np.float64)
if got.shape != expect.shape:
    print('shape', got.shape, expect.shape); sys.exit()
d = np.abs(got - expect)[2:-2, 2:-2, 2:-2]
print('ok' if d.max() <= 1.0 else 'differs', d.max(), int(files[0][-8:-4]))
)",
                                                 args);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out.substr(0, 2), "ok") << result.out;
}

TEST_F(VoiResliceFilesTest, ForcedRunsWriteTheFilesOfOneRun) {
  VoiResliceJob one = Job(1, "one_");
  ASSERT_EQ(ResliceAndSaveVoi(doc, one), 1);
  const uint64_t voiBytes = 32ull * 60 * 24 * 2;
  doc.SetMemoryStatus([&] { return platform::PhysicalMemory{0, uint64_t(double(voiBytes) / 5 * 1.05 / 0.8)}; });
  VoiResliceJob five = Job(1, "five_");
  ASSERT_EQ(ResliceAndSaveVoi(doc, five), 1);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(out.Path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("one_", 0) != 0 || entry.path().extension() != ".tif") continue;
    ++files;
    EXPECT_EQ(testing_support::ReadBytes(entry.path().string()), testing_support::ReadBytes(out.File("five_" + name.substr(4))))
        << name;
  }
  EXPECT_EQ(files, 61);  // 60 images and the navigation image
}

// Unturned transaxial 16-bit saves read each image from its source file as they write it, without
// filling the slab. Their files must be those of the save from the loaded slab (the default writer
// given as the job's own loads it), in one run and in five, where the writer has to fall back to
// loading (a VOI half a pixel off the grid) and where the files are not read straight (a VOI reaching
// past the images' right edge).
TEST_F(VoiResliceFilesTest, StreamedImagesAreThoseOfTheLoadedSlab) {
  struct Case {
    const char* stem;
    Vector3 origin;
    int runs;
  };
  const uint64_t voiBytes = 32ull * 60 * 24 * 2;
  for (const Case& c : {Case{"one", Vector3(8, 10, 2), 1}, Case{"five", Vector3(8, 10, 2), 5},
                        Case{"half", Vector3(8.5f, 10, 2), 1}, Case{"edge", Vector3(40, 10, 2), 1}}) {
    SCOPED_TRACE(c.stem);
    doc.SetMemoryStatus([&] {
      return platform::PhysicalMemory{0, c.runs == 1 ? 8'000'000'000ull : uint64_t(double(voiBytes) / 5 * 1.05 / 0.8)};
    });
    VoiResliceJob streamed = Job(0, std::string(c.stem) + "_s_");
    streamed.origin = c.origin;
    VoiResliceJob loaded = Job(0, std::string(c.stem) + "_l_");
    loaded.origin = c.origin;
    loaded.writer = DefaultSlabWriter();
    ASSERT_EQ(ResliceAndSaveVoi(doc, streamed), 1);
    ASSERT_EQ(ResliceAndSaveVoi(doc, loaded), 1);
    const std::string prefix = std::string(c.stem) + "_s_";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(out.Path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) != 0 || entry.path().extension() != ".tif") continue;
      ++files;
      EXPECT_EQ(testing_support::ReadBytes(entry.path().string()),
                testing_support::ReadBytes(out.File(std::string(c.stem) + "_l_" + name.substr(prefix.size()))))
          << name;
    }
    EXPECT_EQ(files, 25);  // 24 images and the navigation image
  }
}

// A source file that cannot be read while the images stream fails the job as a failed load does, and
// no image of the run is kept. A save over an earlier series of the same names reads before it writes,
// so the same failure leaves that series as it was.
TEST_F(VoiResliceFilesTest, AnUnreadableSourceFileKeepsNoStreamedImage) {
  ASSERT_EQ(ResliceAndSaveVoi(doc, Job(0, "old_")), 1);
  std::map<std::string, std::vector<uint8_t>> earlier;
  for (const auto& entry : fs::directory_iterator(out.Path()))
    earlier[entry.path().string()] = testing_support::ReadBytes(entry.path().string());
  ASSERT_GT(earlier.size(), 20u);

  const std::vector<uint16_t> small(16 * 16, 7);
  int32_t err = 0;
  ASSERT_TRUE(WriteTiff(dir.File("scan_rec0011.tif").c_str(), reinterpret_cast<const uint8_t*>(small.data()), 2, 16,
                        16, 10.0f, 10.0f, 0, nullptr, nullptr, nullptr, &err));
  for (const char* stem : {"bad_", "old_"}) {
    SCOPED_TRACE(stem);
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk);
    EXPECT_EQ(ResliceAndSaveVoi(doc, Job(0, stem)), 0);
    ASSERT_EQ(script.Asked().size(), 2u);  // the error and the debug line
    const std::string& text = script.Asked()[0].message.text;
    EXPECT_NE(text.find("\nFailed to read data into memory!"), std::string::npos) << text;
    EXPECT_EQ(text.find("Failed to save"), std::string::npos) << text;
    EXPECT_EQ(cancelled, 0);
  }
  std::map<std::string, std::vector<uint8_t>> after;
  for (const auto& entry : fs::directory_iterator(out.Path()))
    after[entry.path().string()] = testing_support::ReadBytes(entry.path().string());
  EXPECT_TRUE(after == earlier) << after.size() << " files against " << earlier.size() << " before";
}

// The navigation image is projected from the images as the runs write them: it must be the one read
// back from the files, in every orientation, over several runs, in 8 bits, and also when older files of
// the prefix (a deeper VOI saved before) belong to the series on disk.
TEST_F(VoiResliceFilesTest, NavigationImageEqualsTheOneReadFromTheFiles) {
  struct Case {
    const char* stem;
    uint8_t orientation;
    int32_t outputType;
    int runs;
    bool olderDeeper;
  };
  const uint64_t voiBytes = 32ull * 60 * 24 * 2;
  for (const Case& c : {Case{"tra_", 0, 1, 1, false}, Case{"cor_", 1, 1, 1, false}, Case{"sag_", 2, 1, 1, false},
                        Case{"cor5_", 1, 1, 5, false}, Case{"tra5_", 0, 3, 5, false}, Case{"sag8_", 2, 3, 1, false},
                        Case{"old_", 0, 1, 1, true}}) {
    SCOPED_TRACE(c.stem);
    const std::string ext = c.outputType == 1 ? "tif" : "png";
    if (c.olderDeeper) {
      ASSERT_EQ(ResliceAndSaveVoi(doc, Job(c.orientation, c.stem)), 1);
    }
    doc.SetMemoryStatus([&] {
      return platform::PhysicalMemory{0, c.runs == 1 ? 8'000'000'000ull : uint64_t(double(voiBytes) / 5 * 1.05 / 0.8)};
    });
    VoiResliceJob job = Job(c.orientation, c.stem);
    job.outputType = c.outputType;
    if (c.olderDeeper) job.size.z = 12;
    {
      ProgressScript progress;
      ASSERT_EQ(ResliceAndSaveVoi(doc, job), 1);
      EXPECT_EQ(SeriesWasReadBack(progress), c.olderDeeper);
    }
    EXPECT_TRUE(NavigationImageIsReadBack(doc, out.File(std::string(c.stem) + "_spr." + ext), lastFile));
  }
}

TEST_F(VoiResliceFilesTest, LogResolutionAndRecognitionOfTheNewSeries) {
  PK_REQUIRE_TOOL("tiffinfo");
  VoiResliceJob job = Job(1, "cor_");
  job.resize = Vector3(2, 2, 2);
  ASSERT_EQ(ResliceAndSaveVoi(doc, job), 1);
  const auto log = testing_support::RunPython(R"(
import sys, configparser
c = configparser.ConfigParser(strict=False, interpolation=None)
c.optionxform = str
c.read(sys.argv[1])
for s in c.sections():
    for k in ('Conversion description', 'Filename Prefix', 'Filename Index Length'):
        if k in c[s]:
            print('%s=%s' % (k, c[s][k]))
)",
                                              {job.outputName + ".log"});
  ASSERT_EQ(log.exitCode, 0) << log.err;
  EXPECT_NE(log.out.find("Conversion description=...COR. VOI(32,60,24) @ (8,10,2). Resized(2x2x2):3D mean."),
            std::string::npos)
      << log.out;
  EXPECT_NE(log.out.find("Filename Prefix=cor_\n"), std::string::npos) << log.out;
  EXPECT_NE(log.out.find("Filename Index Length=4\n"), std::string::npos) << log.out;
  const auto info = testing_support::RunTool({"tiffinfo", lastFile});
  EXPECT_NE(info.out.find("Resolution: 1270, 1270 pixels/inch"), std::string::npos) << info.out;  // 20 um

  DatasetInfo found;
  ReconstructionRecord record{};  // asked for: a series without one would be type 23
  std::string messages;
  ASSERT_EQ(IdentifyDataset(lastFile, &found, messages, 1, nullptr, &record, nullptr, 4, 0), 1) << messages;
  EXPECT_EQ(found.iDatasetType, 20);
  EXPECT_EQ(found.iTotalSeq, 30);  // T = 60 / 2
  EXPECT_EQ(found.iFirstSeq, firstIndex);
  int8_t digits = 0;
  GetFilePrefix(lastFile, 4, &digits);
  EXPECT_EQ(digits, 4);
}

// A disk that fills up during the save: the job fails with its reason, the images already written stay
// and no log or navigation image is written.
TEST_F(VoiResliceFilesTest, AFullDiskFailsKeepingTheImagesWritten) {
  testing_support::SmallDisk disk("40k");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  VoiResliceJob job = Job(0, "x");
  job.outputName = disk.Path() + "/full_";
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk);
  EXPECT_EQ(ResliceAndSaveVoi(doc, job), 0);
  ASSERT_GE(script.Asked().size(), 1u);
  EXPECT_NE(script.Asked()[0].message.text.find("\nFailed to save into " + job.outputName + " !"), std::string::npos)
      << script.Asked()[0].message.text;
  EXPECT_EQ(cancelled, 0);
  // The images kept are the series' first ones without a gap. How many fit depends on which writer
  // reached the full disk first (images are written on several threads), so the count is not fixed: it
  // can even be none, when a later image took the last free blocks before the first one was written.
  std::vector<int> kept;
  for (const auto& entry : fs::directory_iterator(disk.Path())) {
    EXPECT_EQ(entry.path().extension(), ".tif") << entry.path();
    const std::string stem = entry.path().stem().string();
    ASSERT_EQ(stem.rfind("full_", 0), 0u) << entry.path();
    EXPECT_GT(fs::file_size(entry.path()), 32u * 60u * 2u) << entry.path() << " is cut short";
    kept.push_back(std::stoi(stem.substr(5)));
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_LT(kept.size(), 24u);
  // TRA images are numbered from the VOI's first slice.
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], int(job.origin.z) + int(i)) << "a gap in the images kept";
}

TEST_F(VoiResliceFilesTest, OutputOverItsSourceIsRefusedAndTheSourceUnchanged) {
  const auto before = testing_support::ReadBytes(dir.File("scan_rec0005.tif"));
  const auto logBefore = testing_support::ReadBytes(dir.File("scan_rec.log"));
  VoiResliceJob job = Job(0, "x");
  job.outputName = dir.File("scan_rec");
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  EXPECT_EQ(ResliceAndSaveVoi(doc, job), 0);
  EXPECT_NE(script.Asked().at(0).message.text.find("The open dataset uses this prefix"), std::string::npos);
  EXPECT_EQ(testing_support::ReadBytes(dir.File("scan_rec0005.tif")), before);
  EXPECT_EQ(testing_support::ReadBytes(dir.File("scan_rec.log")), logBefore);
}

// A windowed VOI of 16-bit images saved as 8-bit PNG while the document keeps its 8-bit copy in memory:
// the conversion range and the HU calibration the new log gives its grey values are those of the source
// voxels they came from (numpy over the PNGs Pillow reads and the log configparser reads).
TEST_F(VoiResliceFilesTest, WindowedEightBitSaveCalibratesItsGreyValuesAsTheSource) {
  PK_REQUIRE_PYTHON("numpy", "PIL", "configparser");
  testing_support::WriteText(dir.File("scan_rec.log"),
                             "[System]\r\nScanner=Tarvolt\r\n[Reconstruction]\r\nReconstruction Program=Tarvolt "
                             "Recon\r\nResult File Type=TIF\r\nPixel Size (um)=10.0\r\n"
                             "Minimum for CS to Image Conversion=-0.005\r\nMaximum for CS to Image Conversion=0.060\r\n"
                             "HU Calibration=ON\r\nHU Calibration scale=0.5\r\n");
  doc.EditPrefs([](Preferences& p) { p.bKeepInMemory = 1; });
  ASSERT_EQ(doc.OpenDataset(dir.File("scan_rec0000.tif").c_str(), 1, 0, 4, false, false), kOpenDone);
  ASSERT_EQ(doc.Dataset().ViewingMode, kView3D);
  ASSERT_TRUE(doc.Dataset().bVolumeInRam && doc.Dataset().pVolume);
  ASSERT_NEAR(doc.Dataset().recRecord.conversionMaximum, 0.06f, 1e-6f);
  VoiResliceJob job = Job(0, "win_");
  job.outputType = 3;
  job.low = 10000, job.high = 30000;
  ASSERT_EQ(ResliceAndSaveVoi(doc, job), 1);
  const auto checked = testing_support::RunPython(R"(
import sys, glob, math, configparser
import numpy as np
import tifffile
from PIL import Image
folder, stem = sys.argv[1], sys.argv[2]
src = np.stack([tifffile.imread('%s/scan_rec%04d.tif' % (folder, i)) for i in range(30)]).astype(np.float64)
voi = src[:, ::-1, :][2:26, 10:70, 8:40]        # origin (8, 10, 2), size (32, 60, 24), bottom row first
want = np.stack([voi[i, ::-1, :] for i in range(24)])
files = sorted(glob.glob(stem + '[0-9]' * 4 + '.png'))
got = np.stack([np.array(Image.open(f)) for f in files]).astype(np.float64)
assert got.shape == want.shape, (got.shape, want.shape)
c = configparser.ConfigParser(strict=False, interpolation=None)
c.optionxform = str
c.read(stem + '.log')
conv = [c[s] for s in c.sections() if c[s].get('Conversion description', '').startswith('...VOI(')]
assert len(conv) == 1, c.sections()
r0, r1 = float(conv[0]['Minimum for CS to Image Conversion']), float(conv[0]['Maximum for CS to Image Conversion'])
a, b = float(conv[0]['HU Rescale Slope']), float(conv[0]['HU Rescale Intercept'])
inside = (got > 0) & (got < 255)                 # grey values the window did not clip
assert inside.sum() > 1000, inside.sum()
cs_written = r0 + got * (r1 - r0) / 255
cs_source = 2 * math.pi * (-0.005 + want * 0.065 / 65535)
hu_written = a * got + b
hu_source = 0.5 * want - 1000
step_cs, step_hu = (r1 - r0) / 255, 0.5 * 20000 / 255
e_cs = np.abs(cs_written - cs_source)[inside].max() / step_cs
e_hu = np.abs(hu_written - hu_source)[inside].max() / step_hu
print('%.3f %.3f %.6f %.6f' % (e_cs, e_hu, r0, r1))
)",
                                                  {dir.Path(), job.outputName});
  ASSERT_EQ(checked.exitCode, 0) << checked.err;
  double errorRange = 99, errorHu = 99, r0 = 0, r1 = 0;
  std::istringstream(checked.out) >> errorRange >> errorHu >> r0 >> r1;
  // Within one grey step (the rounding of the 8-bit values).
  EXPECT_LE(errorRange, 1.0) << checked.out;
  EXPECT_LE(errorHu, 1.0) << checked.out;
  EXPECT_NEAR(r0, 0.030903, 1e-5) << checked.out;
  EXPECT_NEAR(r1, 0.155541, 1e-5) << checked.out;
}

// A dataset another tool wrote, opened for 3D by a document of its own (temporary files in its folder).
struct WrittenElsewhere {
  explicit WrittenElsewhere(const testing_support::TempDir& dir) {
    SetDocSleeper([](int) {});
    doc.EditPrefs([&](Preferences& p) { p.sTempDir = dir.Path(); });
  }
  ~WrittenElsewhere() { SetDocSleeper({}); }
  int32_t Open(const std::string& file) { return doc.OpenDataset(file.c_str(), 1, 0, 4, false, false); }
  RecordingHost recorder;
  CPallaskopDoc doc{&recorder};
};

// An 8-bit series written by Pillow without a log, saved unturned as PNG with the full window: the same
// bytes as the numpy crop (no rescaling of 8-bit data), recognised as a series without a record.
TEST(VoiResliceFiles, PillowSeriesSavedAsPngEqualsTheCrop) {
  PK_REQUIRE_PYTHON("numpy", "PIL");
  testing_support::TempDir dir;
  const auto made = testing_support::RunPython(R"(
import sys
import numpy as np
from PIL import Image
z, y, x = np.mgrid[0:12, 0:36, 0:40]
v = ((x * 5 + y * 3 + z * 11) % 251).astype(np.uint8)
for i in range(12):
    Image.fromarray(v[i], 'L').save('%s/pil_rec%04d.png' % (sys.argv[1], i), dpi=(2540, 2540))
)",
                                               {dir.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  WrittenElsewhere opened(dir);
  CPallaskopDoc& doc = opened.doc;
  ASSERT_EQ(opened.Open(dir.File("pil_rec0000.png")), kOpenDone);
  VoiResliceJob job;
  job.source = dir.File("pil_rec0000.png");
  job.outputName = dir.File("out_Tra");
  job.outputType = 3;
  job.size = Vector3(20, 16, 6);
  job.origin = Vector3(7, 9, 3);
  job.low = 0, job.high = 255;
  int32_t firstIndex = -1;
  std::string lastFile;
  job.firstIndexOut = &firstIndex;
  job.lastFileOut = &lastFile;
  platform::PromptScript script;  // a source without a log: the new log's warning
  script.AnswerMessage(platform::kIdOk);
  ASSERT_EQ(ResliceAndSaveVoi(doc, job), 1);
  // Without the source's log the new series is cross-section images without a reconstruction record.
  DatasetInfo found;
  ReconstructionRecord record{};
  std::string messages;
  ASSERT_EQ(IdentifyDataset(lastFile, &found, messages, 1, nullptr, &record, nullptr, 4, 0), 1) << messages;
  EXPECT_EQ(found.iDatasetType, 23);
  EXPECT_EQ(found.iTotalSeq, 6);
  EXPECT_EQ(found.iFirstSeq, firstIndex);
  const auto compared = testing_support::RunPython(R"(
import sys, glob
import numpy as np
from PIL import Image
d = sys.argv[1]
src = np.stack([np.array(Image.open('%s/pil_rec%04d.png' % (d, i))) for i in range(12)])
vol = src[:, ::-1, :]
voi = vol[3:9, 9:25, 7:27]
files = sorted(glob.glob(d + '/out_Tra[0-9][0-9][0-9][0-9].png'))
got = [np.array(Image.open(f)) for f in files]
ok = len(got) == 6 and all(np.array_equal(g, voi[i, ::-1, :]) for i, g in enumerate(got))
print('ok' if ok else 'differs', [f[-8:-4] for f in files])
)",
                                                   {dir.Path()});
  ASSERT_EQ(compared.exitCode, 0) << compared.err;
  EXPECT_EQ(compared.out.substr(0, 2), "ok") << compared.out;
}

// One multi-frame DICOM file of signed 16-bit frames (pydicom): a VOI is cut from the frames it covers,
// equal to numpy's crop of the stored values as the reader delivers them (v + 32767, -32768 at 0), in 16
// bits and windowed to 8 bits.
TEST(VoiResliceFiles, AMultiFrameDicomVoiIsCutFromItsFrames) {
  PK_REQUIRE_PYTHON("numpy", "pydicom", "tifffile", "PIL");
  testing_support::TempDir dir;
  const auto made = testing_support::RunPython(R"(
import sys, numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
z, y, x = np.mgrid[0:12, 0:36, 0:40]
v = (x * 40 - y * 30 + z * 50 - 600).astype(np.int16)
meta = FileMetaDataset()
meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
meta.MediaStorageSOPInstanceUID = "1.2.3.70.2"
meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds = Dataset()
ds.file_meta = meta
ds.SOPClassUID, ds.SOPInstanceUID, ds.Modality = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID, "CT"
ds.Rows, ds.Columns, ds.NumberOfFrames = 36, 40, 12
ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
ds.BitsAllocated = ds.BitsStored = 16
ds.HighBit, ds.PixelRepresentation = 15, 1
ds.PixelSpacing = [0.02, 0.02]
ds.PixelData = v.tobytes()
ds.is_little_endian, ds.is_implicit_VR = True, False
ds.save_as(sys.argv[1] + "/frames.dcm", write_like_original=False)
)",
                                               {dir.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  WrittenElsewhere opened(dir);
  CPallaskopDoc& doc = opened.doc;
  const std::string source = dir.File("frames.dcm");
  ASSERT_EQ(opened.Open(source), kOpenDone);
  ASSERT_EQ(doc.Dataset().ViewingMode, kView3D);
  ASSERT_EQ(doc.Dataset().iSlicesLoaded, 12);
  for (const auto& [type, name] : {std::pair{1, "wide_Tra"}, std::pair{3, "narrow_Tra"}}) {
    SCOPED_TRACE(name);
    VoiResliceJob job;
    job.source = source;
    job.outputName = dir.File(name);
    job.outputType = type;
    job.size = Vector3(20, 16, 6);
    job.origin = Vector3(7, 9, 3);
    job.low = type == 1 ? 0 : 32000, job.high = type == 1 ? 65535 : 34000;
    std::string messages;
    job.messagesOut = &messages;
    job.showMessages = false;
    ASSERT_EQ(ResliceAndSaveVoi(doc, job), 1) << messages;
  }
  const auto compared = testing_support::RunPython(R"(
import sys, glob
import numpy as np, pydicom, tifffile
from PIL import Image
d = sys.argv[1]
stored = np.maximum(pydicom.dcmread(d + '/frames.dcm').pixel_array.astype(np.int64) + 32767, 0)
voi = stored[:, ::-1, :][3:9, 9:25, 7:27]
want = [voi[i, ::-1, :] for i in range(6)]
wide = [tifffile.imread(f).astype(np.int64) for f in sorted(glob.glob(d + '/wide_Tra[0-9]*.tif'))]
narrow = [np.array(Image.open(f)).astype(np.int64) for f in sorted(glob.glob(d + '/narrow_Tra[0-9]*.png'))]
mapped = [np.clip(np.floor((w - 32000) * 255.0 / 2000 + 0.5), 0, 255) for w in want]
ok_wide = len(wide) == 6 and all(np.array_equal(a, b) for a, b in zip(wide, want))
ok_narrow = len(narrow) == 6 and all(np.abs(a - b).max() <= 1 for a, b in zip(narrow, mapped))
print('ok' if ok_wide and ok_narrow else 'differs %d %d %s %s' % (len(wide), len(narrow), ok_wide, ok_narrow))
)",
                                                   {dir.Path()});
  ASSERT_EQ(compared.exitCode, 0) << compared.err;
  EXPECT_EQ(compared.out, "ok\n");
}

}  // namespace
