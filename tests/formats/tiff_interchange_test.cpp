// TIFF files of other writers (tifffile, Pillow, libtiff's tiffcp) in every storage the readers meet:
// whatever the compression or tiling, and whichever reader decodes the pixels, the same image gives
// the same pixels, pixel sizes and densities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "formats/display_bitmap.h"
#include "formats/io_errors.h"
#include "formats/pixel_buffers.h"
#include "formats/tiff.h"
#include "picture_fixtures.h"
#include "test_support.h"

using picture_fixtures::Python;
using picture_fixtures::ReverseRows;
using testing_support::ReadBytes;
using testing_support::RunTool;
using testing_support::TempDir;

namespace {

constexpr int kWidth = 37, kHeight = 23;  // tiles of 16 leave partial tiles on both axes

struct Resolution {
  const char* name;
  float size;  // micrometres, -1 unknown
  int32_t pels;
};

// The one rule: the unit's micrometres over the resolution, and the pixels per metre of that size.
const Resolution kResolutions[] = {
    {"none", -1, 0},
    {"unitless", 1, 1000000},                 // 1/1 without a unit: micrometres per pixel
    {"inch72", 25400.0f / 72.0f, 2835},       // 72 x 39.37 = 2834.6
    {"cm100", 100, 10000},
};

const char* const kStorages[] = {"tifffile", "tifffile_zlib", "tifffile_tiled", "tiffcp_zip", "tiffcp_lzw",
                                 "tiffcp_tiled"};

// Writes <dtype>_<resolution>_<storage>.tif for every combination, and <dtype>.raw with the samples,
// top row first. Files without resolution tags come from Pillow (tifffile always writes them); tiffcp
// copies each uncompressed file into the other storages.
void WriteFixtures(const TempDir& dir) {
  Python(R"(
import subprocess, tifffile
d = sys.argv[1] + '/'
rng = np.random.default_rng(16)
images = {'u8': rng.integers(0, 256, (23, 37), dtype=np.uint8),
          'f32': rng.uniform(-10, 300, (23, 37)).astype(np.float32)}
resolutions = {'unitless': dict(resolution=(1, 1), resolutionunit='NONE'),
               'inch72': dict(resolution=(72, 72), resolutionunit='INCH'),
               'cm100': dict(resolution=(100, 100), resolutionunit='CENTIMETER')}
for dtype, a in images.items():
    a.tofile(d + dtype + '.raw')
    for res in ['none'] + list(resolutions):
        base = d + '%s_%s_' % (dtype, res)
        if res == 'none':
            Image.fromarray(a).save(base + 'tifffile.tif')  # Pillow: no resolution tags
        else:
            kw = resolutions[res]
            tifffile.imwrite(base + 'tifffile.tif', a, photometric='minisblack', **kw)
            tifffile.imwrite(base + 'tifffile_zlib.tif', a, photometric='minisblack', compression='zlib', **kw)
            tifffile.imwrite(base + 'tifffile_tiled.tif', a, photometric='minisblack', tile=(16, 16), **kw)
        copies = (('zip', ['-c', 'zip']), ('lzw', ['-c', 'lzw']), ('tiled', ['-t', '-w', '16', '-l', '16']))
        for storage, args in copies:
            subprocess.run(['tiffcp'] + args + [base + 'tifffile.tif', base + 'tiffcp_' + storage + '.tif'], check=True)
)",
         {dir.Path()});
}

std::string NameOf(const char* dtype, const char* resolution, const char* storage) {
  return std::string(dtype) + "_" + resolution + "_" + storage + ".tif";
}

}  // namespace

TEST(TiffInterchange, EveryWriterAndStorageGivesTheSamePixelsSizesAndDensities) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
  PK_REQUIRE_TOOL("tiffcp");
  TempDir dir;
  WriteFixtures(dir);
  for (const char* dtype : {"u8", "f32"}) {
    const int bpp = dtype[0] == 'u' ? 1 : 4;
    const std::vector<uint8_t> expected = ReverseRows(ReadBytes(dir.File(std::string(dtype) + ".raw")),
                                                      size_t(kWidth * bpp));
    for (const Resolution& res : kResolutions) {
      for (const char* storage : kStorages) {
        if (std::strcmp(res.name, "none") == 0 && std::strncmp(storage, "tifffile_", 9) == 0) continue;
        const std::string name = NameOf(dtype, res.name, storage);
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);

        float sizeX = 0, sizeY = 0;
        uint32_t width = 0;
        int32_t height = 0, err = 99;
        BitmapInfoHeader header;
        ASSERT_EQ(ReadTiffHeader(path.c_str(), &width, &height, &sizeX, &sizeY, &header, nullptr, nullptr, &err), 1)
            << IoErrorText(err);
        EXPECT_EQ(width, uint32_t(kWidth));
        EXPECT_EQ(height, kHeight);
        EXPECT_EQ(header.biBitCount, 8 * bpp);
        EXPECT_EQ(sizeX, res.size);
        EXPECT_EQ(sizeY, res.size);
        EXPECT_EQ(header.biXPelsPerMeter, res.pels);
        EXPECT_EQ(header.biYPelsPerMeter, res.pels);

        std::vector<uint8_t> pixels(expected.size(), 0xCD);
        ASSERT_EQ(ReadTiff(path.c_str(), pixels.data(), bpp, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr, &err),
                  1)
            << IoErrorText(err);
        EXPECT_EQ(pixels, expected);

        CDib dib;
        ASSERT_EQ(dib.Load(path.c_str(), kDibTiff, 0, nullptr, nullptr), 1);
        ASSERT_NE(dib.Header(), nullptr);
        EXPECT_EQ(dib.Header()->biXPelsPerMeter, res.pels);
        EXPECT_EQ(dib.Header()->biYPelsPerMeter, res.pels);
        // The bitmap shows bytes as they are and floats rounded into 0..255.
        const size_t stride = dib.GetRowBytes();
        for (size_t y = 0; y < size_t(kHeight); ++y)
          for (size_t x = 0; x < size_t(kWidth); ++x) {
            const size_t i = y * kWidth + x;
            uint8_t shown = expected[i];
            if (bpp == 4) {
              float v;
              std::memcpy(&v, &expected[4 * i], 4);
              shown = v >= 255.5f ? 255 : v <= 0 ? 0 : uint8_t(v + 0.5f);
            }
            ASSERT_EQ(dib.Pixels()[y * stride + x], shown) << x << ", " << y;
          }
      }
    }
  }
}

// Compressed and tiled float files follow the rules of plain ones: mirrored on request, refused in the
// forms a plain float file is refused in.
TEST(TiffInterchange, CompressedFloatFollowsThePlainFloatRules) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
  PK_REQUIRE_TOOL("tiffcp");
  TempDir dir;
  WriteFixtures(dir);
  const std::string plain = dir.File(NameOf("f32", "cm100", "tifffile"));
  for (const char* storage : {"tifffile_zlib", "tiffcp_lzw", "tiffcp_tiled"}) {
    SCOPED_TRACE(storage);
    const std::string path = dir.File(NameOf("f32", "cm100", storage));
    for (int32_t flags : {kReadMirror, kReadFlip, kReadMirror | kReadFlip}) {
      std::vector<float> a(kWidth * kHeight), b(kWidth * kHeight);
      ASSERT_EQ(ReadTiff(plain.c_str(), reinterpret_cast<uint8_t*>(a.data()), 4, kWidth, kHeight, nullptr, nullptr,
                         nullptr, nullptr, nullptr, flags),
                1);
      ASSERT_EQ(ReadTiff(path.c_str(), reinterpret_cast<uint8_t*>(b.data()), 4, kWidth, kHeight, nullptr, nullptr,
                         nullptr, nullptr, nullptr, flags),
                1);
      EXPECT_EQ(a, b) << "flags " << flags;
    }
    float low = 0, high = 0;
    ASSERT_EQ(ReadFloatTiffScaled(path.c_str(), nullptr, 1, kWidth, kHeight, &low, &high, 1, nullptr, 0), 1);
    EXPECT_LT(low, 0.0f);
    EXPECT_GT(high, 255.0f);
    // A window, or a wider caller's row than the file's, stays as for plain files.
    std::vector<float> wide((kWidth + 3) * kHeight, -1);
    ASSERT_EQ(ReadTiff(path.c_str(), reinterpret_cast<uint8_t*>(wide.data()), 4, kWidth + 3, kHeight, nullptr,
                       nullptr, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(wide[kWidth], 0.0f);  // beyond the file's row: zero
    const IPoint origin{1, 1};
    const ISize size{4, 4};
    int32_t err = 0;
    EXPECT_EQ(ReadTiff(path.c_str(), reinterpret_cast<uint8_t*>(wide.data()), 4, kWidth, kHeight, nullptr, &origin,
                       &size, nullptr, &err),
              0);
    EXPECT_EQ(err, kErrInvalidFileType);
  }
}
