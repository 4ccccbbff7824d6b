// The loaded volume's views written as series, read back by independent readers.
#include <gtest/gtest.h>

#include <string>

#include "document_fixture.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "voi_export/exports.h"
#include "volume_fixtures.h"

using namespace volume_fixtures;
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
      platform::PromptScript script;
      EXPECT_EQ(SaveVolumeOrthogonal(*doc, c.o, dir.File(stem), c.format, -1, -1, 1, false, &first, 0), 1) << stem;
      EXPECT_TRUE(script.Asked().empty()) << script.Asked()[0].message.text;
      EXPECT_TRUE(platform::IsFile(first)) << first;
      EXPECT_TRUE(platform::IsFile(dir.File(stem + ".log"))) << stem;
      args.push_back(stem + "," + c.ori + "," + kImageFileExtensions[c.format]);
    }
    const auto r = testing_support::RunPython(kReadBack, args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "ok\n");
  }
}
