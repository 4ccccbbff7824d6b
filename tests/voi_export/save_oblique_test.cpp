// Oblique cuts of a volume buffer written as series.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "document_fixture.h"
#include "imaging/oblique_slice.h"
#include "formats/bmp.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "voi_export/exports.h"
#include "volume_fixtures.h"

using testing_support::TempDir;

namespace {

constexpr int kW = 24, kH = 20, kD = 16;

class SaveObliqueTest : public DocumentTest {
 protected:
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(nullptr);
  TempDir dir;
  VolumeBuffer volume, rgb;
  void SetUp() override {
    MutableDataset(*doc).sFileName = dir.File("src0000.tif");
    testing_support::WriteText(dir.File("src0000.tif"), "source");
    MutableDataset(*doc).nSeqDigits = 4;
  }
  // A smooth 8-bit volume (1 or 3 channels), isotropic voxels of 10 um.
  void MakeVolume(uint8_t channels) { Fill(channels == 3 ? rgb : volume, channels); }
  void Fill(VolumeBuffer& volume, uint8_t channels) {
    ASSERT_TRUE(volume.AllocateVolume(kD, kW, kH, 1, 0, 0, 0, kW, kH, kD, channels));
    volume.m_pixelSize = 0.01f;
    for (int z = 0; z < kD; ++z)
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          for (int c = 0; c < channels; ++c)
            volume.Row<uint8_t>(y, z)[x * channels + c] = uint8_t(x * 4 + y * 3 + z * 2 + c * 40);
  }
  ObliqueExport Request(SaveOrientation o, int32_t format, const std::string& stem) {
    ObliqueExport r;
    r.boxSize = Vector3(kW, kH, kD);
    r.stem = dir.File(stem);
    r.format = format;
    r.volume8 = &volume;
    r.orientation = o;
    return r;
  }
};

}  // namespace

// A tilted cut, written as png, against scipy's trilinear sampling of the same planes inside the volume;
// its outermost voxel layer shows the voxels as they are, as the panes' cut does.
TEST_F(SaveObliqueTest, TiltedSlicesMatchScipyWithinOneGreyLevel) {
  PK_REQUIRE_PYTHON("numpy", "scipy", "PIL");
  MakeVolume(1);
  ObliqueExport r = Request(kSaveTransaxial, kFilePng, "tilt");
  r.frame.RotateAboutOwnAxis(float(12 * kFramePi / 180), 0);
  r.frame.RotateAboutOwnAxis(float(20 * kFramePi / 180), 2);
  std::string messages;
  ASSERT_EQ(SaveDatasetFromVolume(*doc, messages, r), 1) << messages;
  // Pixel (i, j) of slice t shows the plane point p(t) + i u + j v (the box corner turned about the centre).
  const Vector3 c(volume.m_centreX, volume.m_centreY, volume.m_centreZ);
  std::vector<std::string> args{dir.Path(), std::to_string(kW), std::to_string(kH), std::to_string(kD)};
  for (const Vector3& a : {r.frame.xAxis, r.frame.yAxis, r.frame.zAxis, c})
    for (const float f : {a.x, a.y, a.z}) args.push_back(platform::FormatC("%.9g", double(f)));
  const auto out = testing_support::RunPython(R"(
import sys, numpy as np
from scipy.ndimage import map_coordinates
from PIL import Image
folder = sys.argv[1]
w, h, d = (int(v) for v in sys.argv[2:5])
u, v, n, c = (np.array([float(x) for x in sys.argv[5 + 3 * k: 8 + 3 * k]]) for k in range(4))
z, y, x = np.meshgrid(np.arange(d), np.arange(h), np.arange(w), indexing='ij')
vol = x * 4 + y * 3 + z * 2
width = w
worst, compared, layers = 0, 0, 0
for t in range(d):
    p = (np.array([0, 0, t]) - c) @ np.vstack([u, v, n]) + c
    jj, ii = np.meshgrid(np.arange(h), np.arange(width), indexing='ij')
    pts = p[:, None, None] + ii[None] * u[:, None, None] + jj[None] * v[:, None, None]
    want = map_coordinates(vol.astype(np.float64), [pts[2], pts[1], pts[0]], order=1, mode='constant', cval=0.0)
    got = np.flipud(np.asarray(Image.open('%s/tilt%04d.png' % (folder, t)))).astype(np.float64)
    assert got.shape == want.shape, (got.shape, want.shape)
    # Whole parts towards zero: inside the closed index ranges the outermost layer (an index on the first
    # or last voxel, which takes in positions down to -1) is the voxel as it is; between them, trilinear.
    xi, yi, zi = (np.trunc(pts[k]).astype(np.int64) for k in range(3))
    reached = (xi >= 0) & (xi <= w - 1) & (yi >= 0) & (yi <= h - 1) & (zi >= 0) & (zi <= d - 1)
    inner = (xi > 0) & (xi < w - 1) & (yi > 0) & (yi < h - 1) & (zi > 0) & (zi < d - 1)
    layer = reached & ~inner
    voxel = vol[np.clip(zi, 0, d - 1), np.clip(yi, 0, h - 1), np.clip(xi, 0, w - 1)]
    assert (got[layer] == voxel[layer]).all(), ('layer', t)
    assert (got[~reached] == 0).all(), ('outside', t)
    compared += inner.sum()
    layers += layer.sum()
    worst = max(worst, (np.abs(got - want) * inner).max())
assert compared > w * h * d // 4 and layers > 0, (compared, layers)
print(worst)
)",
                                              args);
  ASSERT_EQ(out.exitCode, 0) << out.err;
  EXPECT_LE(std::stod(out.out), 1.0) << out.out << out.err;
}

TEST_F(SaveObliqueTest, RefusalsNumberingAndColour) {
  MakeVolume(1);
  std::string messages;
  // 8-bit data only as bmp, jpg or png; 16-bit only as tif.
  EXPECT_EQ(SaveDatasetFromVolume(*doc, messages, Request(kSaveTransaxial, kFileTif, "a")), 0);
  EXPECT_EQ(messages, "Only JPG, PNG and BMP are allowed for BYTE data.");
  ObliqueExport words = Request(kSaveTransaxial, kFilePng, "a");
  words.volume16 = &volume, words.volume8 = nullptr;
  EXPECT_EQ(SaveDatasetFromVolume(*doc, messages, words), 0);
  EXPECT_EQ(messages, "Only TIF format is allowed for WORD data.");
  volume.m_pixelSize = 0;
  EXPECT_EQ(SaveDatasetFromVolume(*doc, messages, Request(kSaveTransaxial, kFilePng, "a")), 0);
  EXPECT_EQ(messages, "Pixel size is unknown! ");
  volume.m_pixelSize = 0.01f;
  // The source's own prefix is refused before anything is written.
  EXPECT_EQ(SaveDatasetFromVolume(*doc, messages, Request(kSaveTransaxial, kFilePng, "src")), 0);
  EXPECT_EQ(messages, kOutputHitsSourceText);
  EXPECT_FALSE(platform::PathExists(dir.File("a0000.png")));

  // Coronal files run from the far end: 20 rows give files 19 .. 0; images are as wide as the box.
  ObliqueExport cor = Request(kSaveCoronal, kFileBmp, "cor");
  cor.boxSize = Vector3(21, kH, kD);
  int32_t firstIndex = -1, lastIndex = -1;
  cor.firstIndexOut = &firstIndex;
  cor.lastIndexOut = &lastIndex;
  ASSERT_EQ(SaveDatasetFromVolume(*doc, messages, cor), 1) << messages;
  EXPECT_EQ(firstIndex, 0);
  EXPECT_EQ(lastIndex, 0);
  EXPECT_TRUE(platform::IsFile(dir.File("cor0019.bmp")));
  EXPECT_FALSE(platform::IsFile(dir.File("cor0020.bmp")));
  BitmapInfoHeader header{};
  ColourTable colours{};
  int32_t err = 0;
  ASSERT_EQ(ReadBmpHeader(dir.File("cor0000.bmp").c_str(), &header, nullptr, &colours, &err), 1);
  EXPECT_EQ(header.biWidth, 21);
  EXPECT_EQ(header.biHeight, kD);

  // An RGB volume keeps its width (not three times it).
  MakeVolume(3);
  ObliqueExport colour = Request(kSaveTransaxial, kFileBmp, "rgb");
  colour.volume8 = &rgb;
  ASSERT_EQ(SaveDatasetFromVolume(*doc, messages, colour), 1) << messages;
  ASSERT_EQ(ReadBmpHeader(dir.File("rgb0000.bmp").c_str(), &header, nullptr, &colours, &err), 1);
  EXPECT_EQ(header.biWidth, kW);
  EXPECT_EQ(header.biBitCount, 24);
}

// Slices twice as thick as the pixels: two images per slice, numbered from origin Z x 2 + first index;
// a window low < high maps the bytes, 0 and 0 leave them as they are.
TEST_F(SaveObliqueTest, ThickSlicesAndTheWindow) {
  MakeVolume(1);
  volume.m_ratioZX = 2;
  ObliqueExport thick = Request(kSaveTransaxial, kFileBmp, "z");
  thick.boxOrigin = Vector3(0, 0, 3);
  thick.boxSize = Vector3(kW, kH, 4);
  thick.firstIndex = 10;
  int32_t first = -1, last = -1;
  thick.firstIndexOut = &first;
  thick.lastIndexOut = &last;
  std::string messages;
  ASSERT_EQ(SaveDatasetFromVolume(*doc, messages, thick), 1) << messages;
  EXPECT_EQ(first, 16);
  EXPECT_EQ(last, 23);
  EXPECT_FALSE(platform::IsFile(dir.File("z0015.bmp")));
  EXPECT_TRUE(platform::IsFile(dir.File("z0023.bmp")));
  EXPECT_FALSE(platform::IsFile(dir.File("z0024.bmp")));

  volume.m_ratioZX = 1;
  std::vector<uint8_t> pixels[2];
  for (int k = 0; k < 2; ++k) {
    ObliqueExport r = Request(kSaveTransaxial, kFileBmp, k ? "w" : "u");
    r.boxSize = Vector3(kW, kH, 1);
    r.windowLow = k ? 20 : 0;
    r.windowHigh = k ? 120 : 0;
    ASSERT_EQ(SaveDatasetFromVolume(*doc, messages, r), 1) << messages;
    pixels[k].resize(size_t(kW) * kH);
    int32_t err = 0;
    ASSERT_EQ(ReadBmp(dir.File(k ? "w0000.bmp" : "u0000.bmp").c_str(), pixels[k].data(), pixels[k].size(), nullptr,
                      nullptr, nullptr, false, &err, 0, 0), 1);
  }
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int v = x * 4 + y * 3;
      const int mapped = v <= 20 ? 0 : v >= 120 ? 255 : int(float(v - 20) * 255.0f / 100.0f + 0.5f);
      ASSERT_EQ(pixels[0][size_t(y) * kW + x], v) << x << " " << y;
      ASSERT_EQ(pixels[1][size_t(y) * kW + x], mapped) << x << " " << y;
    }
}

// On four writer threads the files are those of one: the same bytes and indices, and a file that cannot
// be written ends the series there, keeping the images before it and none after.
TEST_F(SaveObliqueTest, WriterThreadsWriteTheFilesOfOneWriter) {
  MakeVolume(1);
  std::vector<std::vector<uint8_t>> series[2];
  for (int k = 0; k < 2; ++k) {
    const uint8_t workers = k ? 4 : 1;
    doc->SetWorkerCount(workers);
    const std::string stem = std::string("t") + char('0' + workers) + "_";
    ObliqueExport r = Request(kSaveCoronal, kFileBmp, stem);
    r.frame.RotateAboutOwnAxis(float(15 * kFramePi / 180), 1);
    int32_t first = -1, last = -1;
    std::string firstFile;
    r.firstIndexOut = &first;
    r.lastIndexOut = &last;
    r.firstFile = &firstFile;
    std::string messages;
    ASSERT_EQ(SaveDatasetFromVolume(*doc, messages, r), 1) << messages;
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(firstFile, dir.File(stem + "0019.bmp"));
    for (int i = 0; i < kH; ++i)
      series[k].push_back(testing_support::ReadBytes(dir.File(stem + FormatSequenceIndex(i, 4, 0) + ".bmp")));

    // Image 7 cannot be written (a folder has its name).
    const std::string broken = std::string("b") + char('0' + workers) + "_";
    ASSERT_TRUE(platform::MakeFolder(dir.File(broken + "0007.bmp"), 0777) == 0);
    ObliqueExport b = Request(kSaveTransaxial, kFileBmp, broken);
    b.lastIndexOut = &last;
    EXPECT_EQ(SaveDatasetFromVolume(*doc, messages, b), 0);
    EXPECT_EQ(messages, "Failed writing to " + dir.File(broken + "0007.bmp") + " \nPossible reason: Is a directory. ");
    EXPECT_EQ(last, 6);
    for (int i = 0; i < kD; ++i)
      if (i != 7)
        EXPECT_EQ(platform::IsFile(dir.File(broken + FormatSequenceIndex(i, 4, 0) + ".bmp")), i < 7)
            << workers << " " << i;
  }
  EXPECT_TRUE(series[0] == series[1]);
}
