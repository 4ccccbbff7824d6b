// VOIs of the datasets that the 3D load reads through the data range or as raw slices: an f4f series and
// Interfile volumes (float, signed 16-bit, unsigned 8-bit) written by numpy, opened for 3D on pages and
// saved with every VOI of a list. Each VOI equals numpy's crop of the volume the document holds; a VOI that
// cannot be saved says why on its line and leaves no folder it made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "progress_script.h"
#include "recording_host.h"
#include "volume_fixtures.h"
#include "document/doc_access.h"
#include "document/doc_sleep.h"
#include "document/pallaskop_doc.h"
#include "float_datasets.h"
#include "platform/paths.h"
#include "test_support.h"
#include "voi_export/save_all_vois.h"

namespace {

// Compares every saved VOI with numpy's crop of the loaded volume: argv folder, the volume's bytes as the
// document held them (6 planes of 40 rows of 48 samples, bottom row first), the sample width, then
// ox oy oz sx sy sz per VOI. Prints "ok" or the first difference.
constexpr const char* kCompareVois = R"(
import sys, glob
import numpy as np, tifffile
from PIL import Image
d, loaded, width = sys.argv[1], sys.argv[2], int(sys.argv[3])
vol = np.fromfile(loaded, "<u2" if width == 2 else "u1").reshape(6, 40, 48)
boxes = [int(a) for a in sys.argv[4:]]
for k in range(len(boxes) // 6):
    ox, oy, oz, sx, sy, sz = boxes[6 * k:6 * k + 6]
    files = sorted(glob.glob('%s/Voi%d/*_Voi%d_[0-9][0-9][0-9][0-9].%s' % (d, k + 1, k + 1, "tif" if width == 2 else "png")))
    out = np.stack([tifffile.imread(f) if width == 2 else np.asarray(Image.open(f)) for f in files])
    crop = vol[oz:oz + sz, oy:oy + sy, ox:ox + sx][:, ::-1, :]  # files start with their top row
    if out.shape != crop.shape or not np.array_equal(out, crop):
        print("VOI", k + 1, out.shape, crop.shape, np.argwhere(out != crop)[:1] if out.shape == crop.shape else "")
        sys.exit()
print("ok")
)";

class SaveFloatVoiTest : public testing::Test {
 protected:
  void SetUp() override {
    PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
    SetDocSleeper([](int) {});
    doc.EditPrefs([&](Preferences& p) {
      p.sTempDir = dir.Path();
      p.bKeepInMemory = false;  // pages: the document holds the 16-bit volume the load made
    });
  }
  void TearDown() override { SetDocSleeper({}); }

  // Writes the dataset `kind` into `folder` and opens it for 3D.
  void Open(const std::string& kind, const testing_support::TempDir& folder) {
    const std::string file = float_datasets::Write(folder, kind);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(doc.OpenDataset(file.c_str(), 1, 0, 4, false, false), kOpenDone);
    ASSERT_EQ(doc.Dataset().ViewingMode, kView3D);
  }
  void SetVois(const std::vector<VoiRecord>& vois) {
    VoiList list;
    VoiListGeometry g;
    const int32_t dims[3] = {48, 40, 6};
    for (int axis = 0; axis < 3; ++axis) g.currentDims[axis] = g.globalDims[axis] = dims[axis], g.downsampling[axis] = 1;
    InitVoiList(list, 64, &g);
    for (size_t k = 0; k < vois.size(); ++k) list.entries[k] = vois[k];
    list.count = int32_t(vois.size());
    doc.SetVoiList(list);
  }
  bool Save() {
    ProgressScript progress;
    return SaveAllVOIs(doc, model, messages, cancelled, false, {});
  }

  testing_support::TempDir dir;
  RecordingHost recorder;
  CPallaskopDoc doc{&recorder};
  MultiVoiModel model;
  std::string messages;
  int32_t cancelled = -1;
};

TEST_F(SaveFloatVoiTest, EveryVoiEqualsTheCropOfTheLoadedVolume) {
  struct Case {
    const char* kind;
    int sampleBytes;  // of the loaded volume and the saved images
  };
  const Case cases[] = {{"f4f", 2}, {"float", 2}, {"int16", 2}, {"uint8", 1}};
  // One VOI inside, one on the far edges of the volume.
  const std::vector<VoiRecord> vois = {{5, 6, 1, 20, 16, 4, 0, 0, "Voi1"}, {28, 24, 0, 20, 16, 6, 0, 0, "Voi2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    testing_support::TempDir data;
    ASSERT_NO_FATAL_FAILURE(Open(c.kind, data));
    ASSERT_EQ(doc.Dataset().bVolumeInRam, 0);
    ASSERT_EQ(doc.Dataset().memMain.BytesPerPixel(), c.sampleBytes);
    SetVois(vois);
    EXPECT_TRUE(Save()) << messages;
    EXPECT_EQ(messages.rfind("In total, 2 VOI's are saved.", 0), 0u) << messages;

    const std::vector<uint8_t> loaded = volume_fixtures::PageBytes(MutableDataset(doc).memMain);
    ASSERT_EQ(loaded.size(), size_t(48 * 40 * 6 * c.sampleBytes));
    testing_support::WriteBytes(dir.File("loaded.bin"), loaded.data(), loaded.size());
    std::vector<std::string> args = {data.Path(), dir.File("loaded.bin"), std::to_string(c.sampleBytes)};
    for (const VoiRecord& v : vois)
      for (const int32_t n : {v.originX, v.originY, v.originZ, v.sizeX, v.sizeY, v.sizeZ})
        args.push_back(std::to_string(n));
    const auto checked = testing_support::RunPython(kCompareVois, args);
    EXPECT_EQ(checked.out, "ok\n") << checked.err;
  }
}

// A VOI whose source file went after the load fails with the reslicer's reason on its line; the folder
// the save made for it goes again, while one that was there before stays.
TEST_F(SaveFloatVoiTest, AFailedVoiSaysWhyAndLeavesNoFolderItMade) {
  testing_support::TempDir data;
  ASSERT_NO_FATAL_FAILURE(Open("f4f", data));
  ASSERT_EQ(platform::MakeFolder(data.File("Voi2"), 0777), 0);
  SetVois({{5, 6, 1, 20, 16, 4, 0, 0, "Voi1"}, {5, 6, 1, 20, 16, 4, 0, 0, "Voi2"}});
  ASSERT_EQ(platform::RemoveFile(data.File("scan_rec0003.f4f")), 0);
  EXPECT_FALSE(Save());
  for (const int k : {1, 2})
    EXPECT_NE(messages.find("Failed to save VOI " + std::to_string(k) + ": Voi" + std::to_string(k) +
                            " . Failed to read data into memory! File not found: " + data.File("scan_rec0003.f4f") +
                            ". \n"),
              std::string::npos)
        << messages;
  EXPECT_FALSE(platform::PathExists(data.File("Voi1")));
  EXPECT_TRUE(platform::IsFolder(data.File("Voi2")));
}

}  // namespace
