// Loading a dataset into 3D: storage, pixel sizes, refusals and bins.
#include <gtest/gtest.h>

#include <filesystem>

#include "document_fixture.h"
#include "file_size_limit.h"
#include "formats/bmp.h"
#include "platform/numbers.h"
#include "platform/prompts.h"
#include "volume_fixtures.h"

using namespace volume_fixtures;
using testing_support::TempDir;

namespace {

// Each test gets a fresh document built with no host, plus a temporary directory that the test
// owns.
class Load3DTest : public DocumentTest {
 protected:
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(nullptr);
  TempDir dir;
  void SetUp() override {
    // The paged buffer's temporary file is put in the test's own directory. The full-disk test
    // later points this at a small disk so that the file fails there.
    doc->EditPrefs([&](Preferences& p) { p.sTempDir = dir.Path(); });
  }
  void NoMemory() {
    // Reports 1 GiB of physical memory and 0 bytes available, so any in-memory allocation is
    // refused. The loader then has to ask whether to fall back to disk.
    doc->SetMemoryStatus([] { return platform::PhysicalMemory{1 << 30, 0}; });
  }
};

// Gives each voxel a repeatable 16-bit value from its coordinates. Both the written files and the
// expected bytes can be rebuilt from it.
uint16_t Noise(int x, int y, int z) { return uint16_t((x * 7919 + y * 104729 + z * 1299709) % 65536); }

TEST_F(Load3DTest, SixteenBitSeriesGoToPagesWithAHistogramOrToMemoryThroughTheWindow) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  // Six slices, each 9 wide, 5 high and 2 bytes per pixel, which matches the width, depth and loop
  // bounds checked below.
  const Series series = WriteTiffSeries(dir.Path(), "s", 6, 9, 5, 2, Noise);
  DescribeSeries(*doc, series);
  // Two workers split the slices alternately. The histogram checked below is the one from worker 0
  // only, not from the whole volume.
  doc->SetWorkerCount(2);
  // The return value is the number of slices loaded. Without bKeepInMemory the volume goes to
  // 16-bit pages, not to RAM.
  EXPECT_EQ(doc->LoadDatasetInto3D(), 6);
  EXPECT_EQ(doc->Dataset().bVolumeInRam, 0);
  EXPECT_EQ(doc->Dataset().memMain.BytesPerPixel(), 2);
  EXPECT_EQ(doc->Dataset().b3DLoaded, 1);
  EXPECT_EQ(doc->Dataset().iVolWidth, 9);
  EXPECT_EQ(doc->Dataset().iVoiDepth, 6);
  // Worker 0 read slices 0, 2 and 4: its histogram is numpy's of their high bytes.
  const auto result = testing_support::RunPython(R"(
import glob, sys
import numpy as np
import tifffile
s = [tifffile.imread(f) for f in sorted(glob.glob(sys.argv[1] + "/s*.tif"))][::2]
print(" ".join(str(v) for v in np.bincount(np.concatenate([a.ravel() >> 8 for a in s]), minlength=256)))
)",
                                                 {dir.Path()});
  // The script prints numpy's 256 counts joined by spaces, with print's trailing newline.
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::string ours;
  // Builds the same space-separated text so the two histograms are compared as one string.
  for (int i = 0; i < kHistogramBins; ++i) ours += (i ? " " : "") + std::to_string(doc->Dataset().pHistogram3D[i]);
  EXPECT_EQ(ours + "\n", result.out);

  // Kept in memory: 8 bits through the display window the first load set (the full range: high bytes).
  doc->EditPrefs([&](Preferences& p) { p.bKeepInMemory = 1; });
  // A second load of the same series, now kept in memory. It reuses the display window that the
  // first load left.
  EXPECT_EQ(doc->LoadDatasetInto3D(), 6);
  ASSERT_TRUE(doc->Dataset().bVolumeInRam && doc->Dataset().pVolume);
  // Once the volume is in RAM, no pages stay allocated.
  EXPECT_EQ(doc->Dataset().memMain.PageCount(), 0);
  std::vector<uint8_t> expected;
  for (int z = 0; z < 6; ++z)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x) expected.push_back(uint8_t(Noise(x, y, z) >> 8));
  EXPECT_EQ(VolumeBytes(*doc->Dataset().pVolume), expected);
  // The in-memory volume takes over the dataset's pixel size of 0.01.
  EXPECT_FLOAT_EQ(doc->Dataset().pVolume->m_pixelSize, 0.01f);
}

TEST_F(Load3DTest, WithoutMemoryTheUserChoosesDiskOrStops) {
  // Three 8-bit slices of 4 by 4, so the requested memory is 48 bytes and shows as "0.00 MB".
  const Series series = WriteTiffSeries(dir.Path(), "s", 3, 4, 4, 1, Noise);
  NoMemory();
  DescribeSeries(*doc, series);
  MutableView(*doc).orient.RotateAboutOwnAxis(0.3f, 0);  // tilted: memory is wanted
  // The last line of the question appears because the view is tilted. The later prompt, asked
  // after the rotation was reset, lacks it.
  const std::string question =
      "Failed to allocate   0.00 MB memory.\nDo you want to continue using disk instead as buffer?"
      "\n(Current rotation will be reset.)";
  {
    // The script answers prompts in the order given and records each one asked. The block ends it
    // before the next script starts.
    platform::PromptScript script;
    // OK accepts the disk fallback, so the load goes on into pages.
    script.AnswerMessage(platform::kIdOk);
    EXPECT_EQ(doc->LoadDatasetInto3D(), 3);
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text, question);
    EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
    // A z axis of exactly 1 means the orientation is back to unrotated.
    EXPECT_EQ(doc->View().orient.zAxis.z, 1.0f);  // the rotation was reset
    // The disk fallback keeps one page per slice: three for three slices.
    EXPECT_EQ(doc->Dataset().memMain.PageCount(), 3);
  }
  // With bKeepInMemory set, declining the disk fallback has to end the load.
  doc->EditPrefs([&](Preferences& p) { p.bKeepInMemory = 1; });
  platform::PromptScript script;
  // Cancel answers the disk question. OK then dismisses the error box that follows.
  script.AnswerMessage(platform::kIdCancel).AnswerMessage(platform::kIdOk);
  EXPECT_EQ(doc->LoadDatasetInto3D(), 0);
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[1].message.title, "Error!");
  // The error repeats the question after "failed loading: ", without the rotation line, because
  // the first load already reset the rotation.
  EXPECT_EQ(script.Asked()[1].message.text,
            "failed loading: Failed to allocate   0.00 MB memory.\nDo you want to continue using disk instead as "
            "buffer?");
}

// The message counts one byte per voxel: 12 × 20000 × 20000 = 4,800,000,000 bytes, which is over
// 2^32. Divided by 1,048,576 that gives 4577.64 MB, so the size must not wrap in 32 bits.
TEST_F(Load3DTest, TheMegabytesOfAVolumeAbove4GiB) {
  // Twelve float slices of 20000 x 20000 pixels in sparse files: only their headers are written, and
  // nothing is allocated.
  for (int z = 0; z < 12; ++z) {
    F4fHeader header;
    header.imageCount = 1;
    header.width = header.height = 20000;
    header.bitsPerPixel = 32;
    header.numberFormat = 3;
    header.dataOffset = 256;
    header.pixelSizeX = header.pixelSizeY = 0.01f;
    const std::string file = dir.File(platform::FormatC("f%04d.f4f", z));
    testing_support::WriteBytes(file, &header, sizeof header);
    // The file is stretched to header plus 20000 × 20000 × 4 bytes, computed in uintmax_t, so its
    // length matches a full float slice.
    std::filesystem::resize_file(file, sizeof header + uintmax_t{20000} * 20000 * 4);
  }
  // The last number is 4 bytes per source pixel, while the memory request above counts 1.
  DescribeSeries(*doc, {dir.File("f0000.f4f"), 20000, 20000, 12, 4});
  MutableDataset(*doc).iFileTypeOrig = kFileF4f;
  doc->EditPrefs([&](Preferences& p) { p.bKeepInMemory = 1; });
  NoMemory();
  platform::PromptScript script;
  // As before, Cancel declines the disk, and OK closes the error that ends the load.
  script.AnswerMessage(platform::kIdCancel).AnswerMessage(platform::kIdOk);
  EXPECT_EQ(doc->LoadDatasetInto3D(), 0);
  ASSERT_EQ(script.Asked().size(), 2u);
  // Only the first prompt's text is pinned here, since it carries the megabyte figure.
  EXPECT_EQ(script.Asked()[0].message.text,
            "Failed to allocate 4577.64 MB memory.\nDo you want to continue using disk instead as buffer?");
}

TEST_F(Load3DTest, AFullDiskFailsThePagedFileCleanly) {
  // A 1 MB disk. Where it cannot be mounted, the test is skipped with the reason.
  testing_support::SmallDisk disk("1m");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  // Two 1024 × 1024 slices of 2 bytes need 2 × 1024 × 1024 × 2 = 4,194,304 bytes. That is the
  // "4.00 MB" in the advice below.
  const Series series = WriteTiffSeries(dir.Path(), "s", 2, 1024, 1024, 2, Noise);
  DescribeSeries(*doc, series);
  // The temporary file now has to be created on the small disk.
  doc->EditPrefs([&](Preferences& p) { p.sTempDir = disk.Path(); });
  platform::PromptScript script;
  // With bKeepInMemory unset, paging is the default path, so no disk question comes first. The one
  // prompt is the error.
  script.AnswerMessage(platform::kIdOk);
  EXPECT_EQ(doc->LoadDatasetInto3D(), 0);
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text,
            "failed loading: Failed to allocate temporary file. Try to get at least   4.00 MB free space or reduce "
            "data size");
  // After the failure, no pages remain from the partial file.
  EXPECT_EQ(doc->Dataset().memMain.PageCount(), 0);
}

// Under a file-size limit (ulimit -f) on a disk with room, the paged file fails with the system's reason:
// no free space would mend it, so the advice to free some is not given.
TEST_F(Load3DTest, AFileSizeLimitFailsThePagedFileWithItsReason) {
  const Series series = WriteTiffSeries(dir.Path(), "s", 2, 1024, 1024, 2, Noise);
  DescribeSeries(*doc, series);
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  {
    // The 65,536-byte limit holds only inside this block. It is lifted before the prompt and pages
    // are checked.
    const testing_support::FileSizeLimit limit(64 << 10);
    EXPECT_EQ(doc->LoadDatasetInto3D(), 0);
  }
  ASSERT_EQ(script.Asked().size(), 1u);
  // The 4.00 MB comes from the same 2 × 1024 × 1024 × 2 bytes as the full-disk case. The system's
  // reason replaces the advice to free space.
  EXPECT_EQ(script.Asked()[0].message.text,
            "failed loading: Failed to allocate temporary file of 4.00 MB.\nPossible reason: File too large.");
  EXPECT_EQ(doc->Dataset().memMain.PageCount(), 0);
}

TEST_F(Load3DTest, RefusedFormatsEndInOneErrorBox) {
  // 16 × 4 pixels of 2 bytes, for the 16-bit BMP that the BMP reader refuses.
  std::vector<uint8_t> pixels(16 * 4 * 2, 9);
  // The last argument, 2, gives the 16 bits per pixel named in the expected error.
  ASSERT_EQ(WriteBmp(dir.File("b0000.bmp").c_str(), pixels.data(), 16, 4, 10, 10, 0, nullptr, nullptr, nullptr, 2), 1);
  // The TIFF series is reused below under file types that do not match it.
  WriteTiffSeries(dir.Path(), "t", 2, 4, 4, 2, Noise);
  struct Case {
    const char* file;
    int32_t fileType;
    std::string text;
  };
  // Each case names a file and the type it is claimed to be. The TIFF is refused by the JPEG and
  // BMP checks in turn, and as raw data it gets the list of accepted types.
  const Case cases[] = {
      {"b0000.bmp", kFileBmp, "failed loading: Invalid BMP (16-bit) format. Only 1-, 8-, 24-bit are allowed."},
      {"t0000.tif", kFileJpg, "failed loading: Invalid JPEG file (not a 8/24/32-bit JPEG)!"},
      {"t0000.tif", kFileBmp, "failed loading: Invalid BMP data (not a 8-bit/24-bit BMP)!"},
      {"t0000.tif", kFileRaw, "failed loading: Invalid data type! Only *.bmp, *.tif, *.dcm, *.jpg and *png are accepted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + std::to_string(c.fileType));
    // Each case rebuilds the series description, so the previous case's file type and refusal do
    // not carry over.
    DescribeSeries(*doc, {dir.File(c.file), 4, 4, 2, 2});
    MutableDataset(*doc).iFileTypeOrig = c.fileType;
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    EXPECT_EQ(doc->LoadDatasetInto3D(), 0);
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.title, "Error!");
    // Only the leading part of each message is compared. Anything after the quoted text is not
    // pinned.
    EXPECT_EQ(script.Asked()[0].message.text.substr(0, c.text.size()), c.text);
  }
}

// An 8-bit BMP series whose files state an X resolution (10 um) and no Y resolution.
Series XOnlyBmpSeries(const TempDir& dir) {
  std::vector<uint8_t> pixels(8 * 2, 50);
  for (int z = 0; z < 3; ++z) {
    const std::string file = dir.File("x000" + std::to_string(z) + ".bmp");
    // 8 × 2 pixels of one byte, written three times as x0000 to x0002.
    EXPECT_EQ(WriteBmp(file.c_str(), pixels.data(), 8, 2, 10, 10, 256, nullptr, nullptr, nullptr, 1), 1);
    auto bytes = testing_support::ReadBytes(file);
    // The 14-byte file header plus offset 28 in the info header puts the Y resolution field at
    // byte 42. Zeroing it leaves the Y size unknown.
    std::fill_n(bytes.begin() + 14 + 28, 4, 0);  // biYPelsPerMeter
    testing_support::WriteBytes(file, bytes.data(), bytes.size());
  }
  // The series is described as 8 wide, 2 high, 3 slices, 1 byte per pixel.
  return {dir.File("x0000.bmp"), 8, 2, 3, 1};
}

TEST_F(Load3DTest, UnknownPixelSizesAreAskedForAndParsedSafely) {
  const Series series = XOnlyBmpSeries(dir);
  struct Answer {
    int button;
    std::vector<std::string> values;
    float x, y;
  };
  // Cancel keeps 10 for X and 1 for Y. "2,5" reads as 2, since parsing stops at the comma. Text,
  // negatives, NaN, infinity, zero and out-of-range values all fall back to 1.
  const Answer answers[] = {
      {platform::kIdCancel, {}, 10.0f, 1.0f},  // the size the file gave stays
      {platform::kIdOk, {"2,5", "7.5"}, 2.0f, 7.5f},
      {platform::kIdOk, {"abc", "-5"}, 1.0f, 1.0f},
      {platform::kIdOk, {"nan", "inf"}, 1.0f, 1.0f},
      {platform::kIdOk, {"0", "1e999"}, 1.0f, 1.0f},
  };
  // Each answer starts from a fresh description, so the sizes from the previous answer are not
  // reused.
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.values.empty() ? "cancel" : a.values[0] + " " + a.values[1]);
    DescribeSeries(*doc, series);
    MutableDataset(*doc).iFileTypeOrig = kFileBmp;
    platform::PromptScript script;
    script.AnswerValues(a.button, a.values);
    EXPECT_EQ(doc->LoadDatasetInto3D(), 3);
    ASSERT_EQ(script.Asked().size(), 1u);
    const auto& asked = script.Asked()[0].values;
    // The labels show the current sizes: 10 µm from the file for X, and 1 µm in place of the
    // zeroed Y.
    EXPECT_EQ(asked.message, "The pixel-sizes are unknown. Please fill in accordingly ");
    EXPECT_EQ(asked.label[0], "X pixel-size in micron (10.000): ");
    EXPECT_EQ(asked.label[1], "Y pixel-size in micron (1.000): ");
    // For the "2,5" and "7.5" answer, X is 2 and Y is 7.5, so Z becomes the smaller, 2.
    EXPECT_FLOAT_EQ(doc->Dataset().fPixelSizeX, a.x);
    EXPECT_FLOAT_EQ(doc->Dataset().fPixelSizeY, a.y);
    EXPECT_FLOAT_EQ(doc->Dataset().fPixelSizeZ, std::min(a.x, a.y));  // step 1
  }
}

TEST_F(Load3DTest, OnlyBinsLoadedInFullStaySelectable) {
  // Bin 0 has four slices, bin 1 only two.
  WriteTiffSeries(dir.Path(), "s~0000~", 4, 4, 2, 1, [](int, int, int z) { return uint16_t(z + 1); });
  // Bin 1 gets values z + 11 so that its slices differ from bin 0's values of z + 1.
  WriteTiffSeries(dir.Path(), "s~0001~", 2, 4, 2, 1, [](int, int, int z) { return uint16_t(z + 11); });
  // The dataset is described by bin 0's first file, with four slices of 4 × 2.
  DescribeSeries(*doc, {dir.File("s~0000~0000.tif"), 4, 2, 4, 1});
  // Both the current and total bin counts start at two, matching the original info.
  MutableDataset(*doc).nBins = MutableDataset(*doc).nBinsTotal = 2;
  MutableDataset(*doc).dsInfoOrig.nBins = 2;
  MutableDataset(*doc).binPresent[0] = 1;
  MutableDataset(*doc).binPresent[1] = 2;
  // The view starts on bin 1, the one that is not loaded in full.
  MutableView(*doc).iCurFrame = 1;
  platform::PromptScript script;
  // The scripted answer dismisses the prompt the load raises about bin 1.
  script.AnswerMessage(platform::kIdOk);  // the reader's warning about bin 1
  EXPECT_EQ(doc->LoadDatasetInto3D(), 4);
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.title, "Warning!");
  // After the load, only bin 0 stays selectable. The frame moves back to it, and its four slices
  // count as loaded.
  EXPECT_EQ(doc->Dataset().nBins, 1);
  EXPECT_EQ(doc->View().iCurFrame, 0);
  EXPECT_EQ(doc->Dataset().iSlicesLoaded, 4);
}

TEST_F(Load3DTest, DicomSeriesLoadWithPackedRowsAndFramesAverageInZ) {
  PK_REQUIRE_PYTHON("numpy", "pydicom");
  const auto result = testing_support::RunPython(R"(
import sys
import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
folder = sys.argv[1]
rng = np.random.default_rng(5)
def save(name, frames):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = "1.2.3.19." + name
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.Rows, ds.Columns = frames.shape[-2:]
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated = ds.BitsStored = 8
    ds.HighBit, ds.PixelRepresentation = 7, 0
    if frames.ndim == 3:
        ds.NumberOfFrames = frames.shape[0]
    ds.PixelData = frames.tobytes()
    ds["PixelData"].VR = "OB"
    ds.save_as(folder + "/" + name, write_like_original=False)
    return pydicom.dcmread(folder + "/" + name).pixel_array
out = b""
wide = [save("w%04d.dcm" % z, rng.integers(0, 256, (3, 510), dtype=np.uint8)) for z in range(2)]
out += np.stack(wide)[:, ::-1].tobytes()
frames = save("m0000.dcm", rng.integers(0, 256, (4, 3, 6), dtype=np.uint8)).astype(np.int64)
out += ((frames[0::2] + frames[1::2]) // 2)[:, ::-1].astype(np.uint8).tobytes()
sys.stdout.buffer.write(out)
)",
                                                 {dir.Path()});
  // The script writes the expected bytes: the two wide slices, then the averaged frames. Each has
  // rows in reverse order.
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<uint8_t> expected(result.out.begin(), result.out.end());
  // The two 510 × 3 slices of one byte make 3060 bytes. The remaining 36 are the two averaged 6 ×
  // 3 frames.
  const size_t wideBytes = 2 * 3 * 510;

  DescribeSeries(*doc, {dir.File("w0000.dcm"), 510, 3, 2, 1});
  MutableDataset(*doc).iFileTypeOrig = kFileDcm;
  doc->SetWorkerCount(2);
  // With 510 columns, the pages must hold rows of exactly 510 bytes for the compare to match
  // Python's unpadded output.
  EXPECT_EQ(doc->LoadDatasetInto3D(), 2);
  EXPECT_EQ(PageBytes(MutableDataset(*doc).memMain),
            std::vector<uint8_t>(expected.begin(), expected.begin() + wideBytes));

  // One file of four frames, averaged by twos in Z.
  DescribeSeries(*doc, {dir.File("m0000.dcm"), 6, 3, 4, 1});
  MutableDataset(*doc).iFileTypeOrig = kFileDcm;
  // All four frames are in one file, so the frame count and the sequence total both say four.
  MutableDataset(*doc).dsInfoOrig.nFrames = 4;
  MutableDataset(*doc).dsInfoOrig.iTotalSeq = 4;
  // 100,000 pixels per metre is 10 µm per pixel in both X and Y.
  MutableDataset(*doc).imgInfo.biXPelsPerMeter = MutableDataset(*doc).imgInfo.biYPelsPerMeter = 100000;
  // A Z factor of 2 merges frames 0 and 1, then 2 and 3. Python floors each pair's mean, for
  // example (7 + 10) // 2 = 8.
  MutableDataset(*doc).iResizeZ = 2;
  MutableDataset(*doc).iDownsampleMethod = 1;
  // Four frames halved in Z leave two slices.
  EXPECT_EQ(doc->LoadDatasetInto3D(), 2);
  EXPECT_EQ(PageBytes(MutableDataset(*doc).memMain),
            std::vector<uint8_t>(expected.begin() + wideBytes, expected.end()));
}

TEST_F(Load3DTest, ColourSeriesKeepTheirWidthAndTakeEveryZthSlice) {
  PK_REQUIRE_PYTHON("numpy", "PIL");
  // Python keeps every second slice, reverses rows, and reverses the three channel bytes of each
  // pixel to give the expected layout.
  const auto result = testing_support::RunPython(R"(
import sys
import numpy as np
from PIL import Image
rng = np.random.default_rng(41)
slices = [rng.integers(0, 256, (3, 5, 3), dtype=np.uint8) for z in range(4)]
for z, s in enumerate(slices):
    Image.fromarray(s).save(sys.argv[1] + "/c%04d.png" % z)
sys.stdout.buffer.write(np.stack(slices[::2])[:, ::-1, :, ::-1].tobytes())
)",
                                                 {dir.Path()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  DescribeSeries(*doc, {dir.File("c0000.png"), 5, 3, 4, 1});
  MutableDataset(*doc).iFileTypeOrig = kFilePng;
  // With colour-to-gray off, the volume keeps three channels.
  MutableDataset(*doc).iRgbToGray = 0;
  doc->EditPrefs([&](Preferences& p) { p.bKeepInMemory = 1; });
  // A factor of 2 is asked in all three axes. The width stays 5 and only Z drops slices, keeping
  // slices 0 and 2 of 4.
  MutableDataset(*doc).iResizeX = MutableDataset(*doc).iResizeY = MutableDataset(*doc).iResizeZ = 2;
  doc->SetWorkerCount(2);
  EXPECT_EQ(doc->LoadDatasetInto3D(), 2);
  ASSERT_TRUE(doc->Dataset().pVolume);
  EXPECT_EQ(doc->Dataset().pVolume->m_channels, 3);
  EXPECT_EQ(doc->Dataset().pVolume->m_width, 5);
  EXPECT_EQ(doc->Dataset().bRgbVolume, 1);
  // Slices are taken rather than averaged, as the [::2] selection in the script shows.
  EXPECT_EQ(VolumeBytes(*doc->Dataset().pVolume), std::vector<uint8_t>(result.out.begin(), result.out.end()));
}

TEST_F(Load3DTest, LoadBinNeedsTheVoiMode) {
  // In 3D viewing mode with 3D loaded, LoadBin must refuse to load.
  MutableDataset(*doc).ViewingMode = kView3D;
  MutableDataset(*doc).b3DLoaded = 1;
  EXPECT_EQ(doc->LoadBin(0), 0);
  // The refusal leaves the second page buffer empty.
  EXPECT_EQ(doc->Dataset().memSecond.PageCount(), 0);
}

}  // namespace
