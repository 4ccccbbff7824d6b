/*
 * Checks CMyMemDC, an off-screen painting object built inside a widget's paint handler from the
 * window's painter, together with MakeDib24Header and ContrastColor. PaintedWidget calls a
 * test-supplied lambda inside paintEvent. Each case triggers painting with widget.grab() and
 * inspects what the lambda captured or what reached the window. The cases cover the origin taken
 * from the painter's translation, CopyToDib's bottom-up 24-bit rows, the object made without a
 * target, BMP files that ImageMagick and Pillow read back, overwriting an existing file, and
 * failing on a missing folder.
 */
#include "ui/mem_dc.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <functional>
#include <string>

#include "test_support.h"
#include "ui/bitmap_file.h"
#include "ui/contrast_color.h"

namespace {

using platform::MakeColorRef;
using testing_support::TempDir;

// A widget that paints through CMyMemDC and lets the test act on the picture inside the paint handler.
class PaintedWidget : public QWidget {
 public:
  // Called with the off-screen object while paintEvent is still running, so it can draw into it
  // and read it.
  std::function<void(CMyMemDC&)> draw;
  QPoint targetOffset;  // a translation set on the target before the off-screen object is made

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The translation is set before CMyMemDC is constructed, so the object sees it as its origin.
    painter.translate(targetOffset);
    CMyMemDC dc(&painter, this);
    if (draw) draw(dc);
  }
};

// A small picture with a distinct colour in every pixel.
QColor PixelColour(int x, int y) { return QColor(10 + 40 * x, 20 + 50 * y, 200 - 30 * x - 20 * y); }

// One 1 x 1 fill per pixel gives each pixel exactly PixelColour(x, y).
void DrawPattern(QPainter* painter, int width, int height) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) painter->fillRect(x, y, 1, 1, PixelColour(x, y));
}

TEST(MemDC, PaintingReachesTheWindowAtTheTargetsOrigin) {
  PaintedWidget widget;
  widget.resize(6, 4);
  widget.targetOffset = QPoint(2, 1);
  widget.draw = [](CMyMemDC& dc) {
    ASSERT_TRUE(dc.bOffscreen);
    // The origin is the negative of the painter's (2, 1) translation.
    EXPECT_EQ(dc.xOrigin, -2);
    EXPECT_EQ(dc.yOrigin, -1);
    // The area is the widget's full 6 x 4 client size.
    EXPECT_EQ(dc.cxArea, 6);
    EXPECT_EQ(dc.cyArea, 4);
    dc->fillRect(0, 0, 1, 1, Qt::red);  // logical (0, 0) is window pixel (2, 1)
  };
  // grab() runs paintEvent and returns what the window shows.
  const QImage shown = widget.grab().toImage();
  EXPECT_EQ(shown.pixelColor(2, 1), QColor(Qt::red));
  // Window (0, 0) lies outside the one red pixel at (2, 1).
  EXPECT_NE(shown.pixelColor(0, 0), QColor(Qt::red));
}

TEST(MemDC, CopyToDibGivesBottomUp24BitRowsPaddedToFourBytes) {
  PaintedWidget widget;
  widget.resize(3, 2);
  std::unique_ptr<uint8_t[]> bits;
  BitmapInfoHeader header;
  widget.draw = [&](CMyMemDC& dc) {
    DrawPattern(dc.Painter(), 3, 2);
    // Taken inside the handler, while the drawing is still held off-screen. The buffer is owned by
    // the returned pointer.
    bits = dc.CopyToDib(&header);
  };
  widget.grab();
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(header.biBitCount, 24);
  EXPECT_EQ(header.biWidth, 3);
  EXPECT_EQ(header.biHeight, 2) << "positive: bottom-up";
  // Each row is 3 pixels of 3 bytes, that is 9 bytes, rounded up to the next multiple of 4, 12.
  EXPECT_EQ(header.biSizeImage, 2u * 12u) << "3 pixels of 3 bytes padded to 12";
  EXPECT_EQ(header.biClrUsed, 0u);
  for (int row = 0; row < 2; ++row) {
    // Memory row 0 is the bottom picture row, hence PixelColour(x, 1 - row).
    const uint8_t* p = bits.get() + row * 12;
    for (int x = 0; x < 3; ++x) {
      const QColor c = PixelColour(x, 1 - row);
      // Each pixel is stored blue, green, red.
      EXPECT_EQ(p[3 * x], c.blue());
      EXPECT_EQ(p[3 * x + 1], c.green());
      EXPECT_EQ(p[3 * x + 2], c.red());
    }
    EXPECT_EQ(p[9] | p[10] | p[11], 0) << "padding is zero";
  }
}

TEST(MemDC, WithoutATargetNothingIsOffScreen) {
  CMyMemDC dc(nullptr, nullptr);
  EXPECT_EQ(dc.Painter(), nullptr);
  EXPECT_FALSE(dc.bOffscreen);
  EXPECT_EQ(dc.CopyToDib(nullptr), nullptr);
  TempDir dir;
  // With no painter there is nothing to save, and no file may appear.
  EXPECT_FALSE(dc.SaveBitmapFile(dir.File("none.bmp")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.bmp")));
}

// Saves a width x height pattern through the paint handler; returns what SaveBitmapFile said.
bool SavePattern(const std::string& path, int width, int height) {
  PaintedWidget widget;
  widget.resize(width, height);
  bool saved = false;
  widget.draw = [&](CMyMemDC& dc) {
    DrawPattern(dc.Painter(), width, height);
    // The save has to happen inside the handler, while the off-screen picture exists.
    saved = dc.SaveBitmapFile(path);
  };
  widget.grab();
  return saved;
}

TEST(MemDC, SavedFileIsAValid24BitBmpThatIndependentReadersAgreeOn) {
  TempDir dir;
  const std::string path = dir.File("pane.bmp");
  ASSERT_TRUE(SavePattern(path, 5, 3));

  const std::vector<uint8_t> bytes = testing_support::ReadBytes(path);
  // The file is 54 header bytes plus 3 rows of 5 x 3 = 15 bytes padded to 16.
  ASSERT_EQ(bytes.size(), 54u + 3u * 16u);
  BitmapInfoHeader info;
  // The info header starts right after the 14-byte file header.
  std::memcpy(&info, bytes.data() + 14, sizeof info);
  uint16_t type = 0;
  uint32_t size = 0, offBits = 0;
  // The file header fields sit at offsets 0, 2 and 10. Reading them with memcpy avoids unaligned
  // reads.
  std::memcpy(&type, bytes.data(), 2);
  std::memcpy(&size, bytes.data() + 2, 4);
  std::memcpy(&offBits, bytes.data() + 10, 4);
  EXPECT_EQ(type, 0x4D42);
  // The size field has to equal the whole file length.
  EXPECT_EQ(size, bytes.size());
  // The pixel data follows the headers directly, with no colour table in between.
  EXPECT_EQ(offBits, 54u);
  EXPECT_EQ(info.biBitCount, 24);
  EXPECT_EQ(info.biHeight, 3);
  EXPECT_EQ(info.biClrUsed, 0u);
  EXPECT_EQ(info.biClrImportant, 0u);
  EXPECT_EQ(info.biSizeImage, 48u);

  // Built top-down and row-major as "r,g,b;", the order Pillow's getpixel loop prints.
  std::string expected;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const QColor c = PixelColour(x, y);
      expected += std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + ";";
    }

  // A missing ImageMagick fails the case instead of skipping it.
  if (testing_support::ToolAvailable("identify")) {
    const auto identified = testing_support::RunTool({"identify", "-format", "%m %w %h %z", path});
    ASSERT_EQ(identified.exitCode, 0) << identified.err;
    // The format is BMP3, 5 by 3 pixels, at 8 bits per channel.
    EXPECT_EQ(identified.out, "BMP3 5 3 8");
    EXPECT_EQ(identified.err, "") << "identify complains about the file";
    const auto pixels = testing_support::RunTool({"convert", path, "-depth", "8", "txt:-"});
    ASSERT_EQ(pixels.exitCode, 0) << pixels.err;
    // The txt output names pixels by top-down coordinates, so 4,2 is the bottom-right pixel.
    EXPECT_NE(pixels.out.find("4,2: (" + std::to_string(PixelColour(4, 2).red()) + ","), std::string::npos)
        << pixels.out;
  } else {
    ADD_FAILURE() << "ImageMagick identify is not installed";
  }

  PK_REQUIRE_PYTHON("PIL");
  const auto read = testing_support::RunPython(
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1])\n"
      "assert im.format == 'BMP', im.format\n"
      "assert im.mode == 'RGB', im.mode\n"
      "w, h = im.size\n"
      "print(''.join('%d,%d,%d;' % im.getpixel((x, y)) for y in range(h) for x in range(w)))\n",
      {path});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  // print appends a newline.
  EXPECT_EQ(read.out, expected + "\n");
}

TEST(MemDC, OverwritingALargerFileLeavesNoTailAndKeepsItsMode) {
  TempDir dir;
  const std::string path = dir.File("capture.bmp");
  // A 7 x 6 picture gives a file larger than the later 2 x 2 one.
  ASSERT_TRUE(SavePattern(path, 7, 6));
  const size_t large = testing_support::ReadBytes(path).size();
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(SavePattern(path, 2, 2));
  const std::vector<uint8_t> bytes = testing_support::ReadBytes(path);
  EXPECT_LT(bytes.size(), large);
  // 2 pixels of 3 bytes pad to 8 bytes per row, and there are 2 rows.
  EXPECT_EQ(bytes.size(), 54u + 2u * 8u);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // The directory should hold the saved file and nothing else.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1)
      << "no temporary file is left behind";
}

TEST(MemDC, SavingIntoAMissingFolderFailsAndWritesNothing) {
  TempDir dir;
  EXPECT_FALSE(SavePattern(dir.File("missing/pane.bmp"), 4, 4));
  // Saving must not create the missing folder.
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(MemDC, TheHeaderRefusesSizesNoBitmapCanHold) {
  BitmapInfoHeader header;
  EXPECT_FALSE(MakeDib24Header(0, 5, header));
  EXPECT_FALSE(MakeDib24Header(5, -1, header));
  // Rows of 210000 bytes times 70000 rows is about 14.7e9 bytes, beyond a 32-bit biSizeImage.
  EXPECT_FALSE(MakeDib24Header(70000, 70000, header)) << "more than 4 GB of pixels";
  ASSERT_TRUE(MakeDib24Header(1, 1, header));
  // One 3-byte pixel pads to a 4-byte row.
  EXPECT_EQ(header.biSizeImage, 4u);
}

TEST(ContrastColor, GreyOnlyAndInverseColours) {
  struct Case {
    platform::ColorRef color;
    bool greyOnly;
    platform::ColorRef expected;
  };
  // The grey-only rows show that a channel sum below 385 counts as dark and gets light text.
  // Otherwise each channel is inverted, except when every channel of the inverse is within 20 of
  // the original, which gives 0xFFFFFF. For (119, 136, 118) the inverse (136, 119, 137) differs by
  // 17, 17 and 19.
  const Case cases[] = {
      {MakeColorRef(0, 0, 0), true, MakeColorRef(230, 230, 230)},
      {MakeColorRef(255, 255, 255), true, MakeColorRef(20, 20, 20)},
      {MakeColorRef(128, 128, 128), true, MakeColorRef(230, 230, 230)},  // 384 < 385: dark, light text
      {MakeColorRef(128, 128, 129), true, MakeColorRef(20, 20, 20)},  // 385
      {MakeColorRef(128, 128, 128), false, 0xFFFFFF},               // middle grey would invert to itself
      {MakeColorRef(0, 0, 0), false, 0xFFFFFF},                     // its inverse, white
      {MakeColorRef(255, 0, 0), false, MakeColorRef(0, 255, 255)},
      {MakeColorRef(118, 128, 200), false, MakeColorRef(137, 127, 55)},  // blue too far apart
      {MakeColorRef(119, 136, 118), false, 0xFFFFFF},                    // every channel within 20
  };
  for (const Case& c : cases)
    EXPECT_EQ(ContrastColor(c.color, c.greyOnly), c.expected) << std::hex << c.color << " grey " << c.greyOnly;
  // The static member on CMyMemDC answers this case the same way as the free function.
  EXPECT_EQ(CMyMemDC::ContrastColor(0, true), MakeColorRef(230, 230, 230));
}

}  // namespace
