// The overlay composition through the program's document and its reader on files written by tifffile
// and Pillow: the bitmap files it writes, read back by Pillow and ImageMagick, equal numpy's composition
// of the same files; slices beyond the secondary series show the primary alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "dataset/file_names.h"
#include "dataset/recognition.h"
#include "overlay_setup_text.h"
#include "registration/overlay_document.h"
#include "test_support.h"

namespace {

using testing_support::RunPython;
using testing_support::RunTool;
using testing_support::TempDir;
using testing_support::WriteText;

// argv: folder, width, height. Ten slices: a 16-bit primary prim_0000.tif .. (tifffile, 5 micrometre
// pixels) and three 8-bit secondaries scan_g<i>_0000.bmp .. (Pillow), smooth patterns with zeros.
constexpr const char* kWriteFixture = R"(
import sys
import numpy as np, tifffile
from PIL import Image
folder, W, H = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(5)
y, x = np.mgrid[0:H, 0:W]
for t in range(10):
    p = (np.sin(x / 7.0 + t) * np.cos(y / 5.0) * 30000 + 32000).astype(np.uint16)
    tifffile.imwrite('%s/prim_%04d.tif' % (folder, t), p, resolution=(2000.0, 2000.0), resolutionunit='CENTIMETER')
    for i in range(3):
        s = rng.integers(0, 256, (H, W)).astype(np.uint8)
        s[(x + y + t + i) % 5 == 0] = 0
        Image.fromarray(s, 'L').save('%s/scan_g%d_%04d.bmp' % (folder, i + 1, t))
)";

// argv: folder of the fixture and of the composed files fused_0000.bmp .., the set-up file, the colours.
// Prints per slice: "<slice> <differing bytes> <PIL mode> <width> <height> <ppm x>".
constexpr const char* kCheck = R"(
import struct
from PIL import Image
import tifffile
folder, setup_file, colours = sys.argv[1], sys.argv[2], [int(c) for c in sys.argv[3].split()]
o = dict(line.split() for line in open(setup_file))
# The document's reader delivers rows bottom-up, as the bitmap files store them.
def frame(i, number):
    return np.flipud(np.asarray(Image.open('%s/scan_g%d_%04d.bmp' % (folder, i + 1, number))))
for t in range(10):
    primary = np.flipud(tifffile.imread('%s/prim_%04d.tif' % (folder, t)))
    want, _ = compose_slice(o, t, primary, frame, colours)
    name = '%s/fused_%04d.bmp' % (folder, t)
    image = Image.open(name)
    ours = np.flipud(np.asarray(image.convert('RGB')))[..., ::-1]  # back to buffer order, blue first
    ppm = struct.unpack('<i', open(name, 'rb').read()[38:42])[0]
    print(t, int(np.count_nonzero(ours != want)), image.mode, image.size[0], image.size[1], ppm)
)";

OverlaySetup FileSetup(uint16_t width, uint16_t height) {
  OverlaySetup o{};
  o.NrSecondary = 3, o.PrimaryBytes = 2, o.SecondaryBytes = 1;
  o.PrimaryWidth = o.SecondaryWidth = width;
  o.PrimaryHeight = o.SecondaryHeight = height;
  o.SecondaryFirst = 0, o.SecondaryCount = 10;
  o.Weight[0] = 2, o.Weight[1] = 4, o.Weight[2] = 5, o.Weight[3] = 3;
  o.RangeLow[0] = 4000, o.RangeHigh[0] = 60000;
  o.PrimaryCentreX = o.SecondaryCentreX = width / 2.0f;
  o.PrimaryCentreY = o.SecondaryCentreY = height / 2.0f;
  o.PixelSizeX = o.PixelSizeY = o.PixelSizeZ = 5.0f;
  o.ZoomX = o.ZoomY = o.ZoomZ = 1.0f;
  o.Rotation = 7.0f, o.ShiftX = 1.5f, o.ShiftY = -2.25f;
  o.ShiftZ = 1.6f;  // primary 0 and 1 lie before the secondaries; the others blend two slices
  return o;
}

// The document in overlay mode over the fixture, as the dialog's preview leaves it.
void EnterOverlay(CPallaskopDoc& doc, const TempDir& dir, const OverlaySetup& setup, const uint32_t (&colours)[3]) {
  InstallOverlayServices(doc);
  const std::string primary = dir.File("prim_0000.tif");
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) files.push_back(dir.File("scan_g" + std::to_string(i + 1) + "_0000.bmp"));
  DatasetInfo primaryInfo, secondaryInfo;
  std::string messages;
  ASSERT_TRUE(IdentifyDataset(primary, &primaryInfo, messages, 0, nullptr, nullptr, nullptr, 4, 0)) << messages;
  ASSERT_TRUE(IdentifyDataset(files[0], &secondaryInfo, messages, 0, nullptr, nullptr, nullptr, 4, 0)) << messages;
  ASSERT_TRUE(doc.EnterOverlay(setup, files, {}, {colours[0], colours[1], colours[2]}, primary, primaryInfo,
                               secondaryInfo));
}

TEST(OverlayDocument, ComposedBitmapFilesEqualNumpyAtEvenAndOddWidths) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
  for (uint16_t width : {uint16_t(100), uint16_t(101)}) {
    SCOPED_TRACE(width);
    TempDir dir;
    const uint16_t height = 37;
    const auto made = RunPython(kWriteFixture, {dir.Path(), std::to_string(width), std::to_string(height)});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const OverlaySetup setup = FileSetup(width, height);
    const uint32_t colours[3] = {0x003CC8DC, 0x000AC814, 0x001414F0};
    CPallaskopDoc doc(nullptr);
    EnterOverlay(doc, dir, setup, colours);

    std::string messages;
    ASSERT_EQ(doc.Services().overlay->ComposeOverlayImages(doc, messages, setup, 0, 10, dir.File("fused_0000.bmp"),
                                                           nullptr, 0, nullptr),
              1)
        << messages;

    WriteText(dir.File("setup.txt"), OverlaySetupText(setup));
    const auto check = RunPython(OverlayReference() + kCheck,
                                 {dir.Path(), dir.File("setup.txt"), std::to_string(colours[0]) + " " +
                                                                         std::to_string(colours[1]) + " " +
                                                                         std::to_string(colours[2])});
    ASSERT_EQ(check.exitCode, 0) << check.err;
    std::istringstream lines(check.out);
    int slices = 0, t = 0, differing = 0, w = 0, h = 0, ppm = 0;
    std::string mode;
    while (lines >> t >> differing >> mode >> w >> h >> ppm) {
      ++slices;
      EXPECT_EQ(differing, 0) << "slice " << t;
      EXPECT_EQ(mode, "RGB") << t;
      EXPECT_EQ(w, width);
      EXPECT_EQ(h, height);
      EXPECT_EQ(ppm, 200000) << "5 micrometres";
    }
    EXPECT_EQ(slices, 10) << check.out;

    if (testing_support::ToolAvailable("identify")) {
      const auto identified = RunTool({"identify", "-format", "%w %h %z %[channels]\n", dir.File("fused_0007.bmp")});
      ASSERT_EQ(identified.exitCode, 0) << identified.err;
      EXPECT_EQ(identified.out.substr(0, identified.out.find(' ', identified.out.find(' ') + 1)),
                std::to_string(width) + " " + std::to_string(height));
      EXPECT_NE(identified.out.find(" 8 "), std::string::npos) << identified.out;
    }
  }
}

}  // namespace
