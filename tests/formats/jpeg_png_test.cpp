/*
 * Tests the JPEG and PNG reader and writer by checking their output against Pillow, ImageMagick,
 * djpeg, pngcheck and exiftool. Each picture is made in a temporary folder, either by a Pillow
 * expression or by an ImageMagick command, and is then read through the Read and Header helpers.
 * Those helpers fill every output with a marker value first, so any byte, field or code the reader
 * fails to set shows up in the comparison. Pillow's decoding, turned into this reader's
 * bottom-row-first layouts by PillowRows, is the reference for pixels. exiftool's dump of property
 * 0x9286, parsed by Tag9286, is the reference for the stored calibration.
 */
#include "formats/jpeg_png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sstream>

#include "formats/exif_comment.h"
#include "formats/pixel_buffers.h"
#include "picture_fixtures.h"
#include "test_support.h"

using picture_fixtures::Pattern;
using picture_fixtures::Python;
using picture_fixtures::ReverseRows;
using testing_support::ReadBytes;
using testing_support::RunTool;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

// ok holds the reader's return value, err the code it reports, and pixels the caller's buffer
// after the call.
struct ReadResult {
  int ok = 0;
  int32_t err = 0;
  std::vector<uint8_t> pixels;
};

// The buffer is exactly `bytes` long and prefilled with 0xCD, and err starts at 99, so a short
// write or an unset code differs from any expected result; null origin and size read the whole
// picture.
ReadResult Read(const std::string& path, size_t bytes, int16_t greyMode = 0, const IPoint* origin = nullptr,
                const ISize* size = nullptr, int32_t flags = 0) {
  ReadResult r;
  r.pixels.assign(bytes, 0xCD);
  r.err = 99;
  r.ok = ReadGdiplusImage(path.c_str(), r.pixels.data(), bytes, origin, size, &r.err, greyMode, flags);
  return r;
}

// low, high and pixelsPerMeter in maker are compared after the call, so the struct is prefilled by
// Header rather than left zero.
struct HeaderResult {
  int ok = 0;
  BitmapInfoHeader info;
  MakerBlock maker;
  int32_t hasCalibration = 7;  // untouched unless the picture has property 0x9286
};

// Filling maker with 0x33 makes every field the reader leaves alone visible; the files without a
// calibration still expect -1, -1 and 0, so the reader writes a default block there.
HeaderResult Header(const std::string& path) {
  HeaderResult h;
  std::memset(static_cast<void*>(&h.maker), 0x33, sizeof h.maker);
  h.ok = ReadGdiplusImageHeader(path.c_str(), &h.info, &h.maker, &h.hasCalibration);
  return h;
}

// Writes two lowercase digits per byte, high nibble first, so {0x0A, 0xFF} gives "0aff"; that is
// the form Python's bytes.fromhex takes and the form Tag9286 builds from exiftool's dump.
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

// A Python expression's picture saved by Pillow; `save` holds the keyword arguments of save().
void PillowPicture(const std::string& path, const std::string& image, const std::string& save = "") {
  // The script is "rng = ...", then "im = <image>", then "im.save(path[, save])", with the comma
  // only when `save` is not empty; the fixed seed 8 makes each expression give the same pixels on
  // every run.
  Python("rng = np.random.default_rng(8)\nim = " + image + "\nim.save(sys.argv[1]" + (save.empty() ? "" : ", ") +
             save + ")\n",
         {path});
}

// What our reader must give for a file, by Pillow's decoding: bottom row first, the decoded layouts of
// the table (palette indices, BGR, BGRA with `keepAlpha`, 16-bit grey little-endian, 1-bit as 0/255).
std::vector<uint8_t> PillowRows(const TempDir& dir, const std::string& path, bool keepAlpha = false) {
  // Every call writes the same pillow.raw in the folder, so the bytes are read back before the
  // next call; a[::-1] puts the bottom row first, and argv[3] chooses BGRA or BGR for RGBA
  // pictures.
  const std::string raw = dir.File("pillow.raw");
  Python(R"(
im = Image.open(sys.argv[1])
if im.mode == '1': a = np.asarray(im).astype(np.uint8) * 255
elif im.mode in ('P', 'L'): a = np.asarray(im).astype(np.uint8)
elif im.mode.startswith('I'): a = np.asarray(im).astype('<u2')
elif im.mode == 'RGBA': a = np.asarray(im)[:, :, [2, 1, 0, 3] if sys.argv[3] == '1' else [2, 1, 0]]
else: a = np.asarray(im.convert('RGB'))[:, :, ::-1]
np.ascontiguousarray(a[::-1]).tofile(sys.argv[2])
)",
         {path, raw, keepAlpha ? "1" : "0"});
  return ReadBytes(raw);
}

// The header line "- Tag 0x9286 (20 bytes, string[20]):" yields "string:", the text between ", "
// and "["; each following dump line adds its hex words found between ": " and "[". The result is
// empty when the tag is absent.
std::string Tag9286(const std::string& path) {
  // exiftool -v3 lists each tag as "- Tag 0x9286 (N bytes, type[N]...):" followed by hex dump lines.
  const auto result = RunTool({"exiftool", "-v3", path});
  std::istringstream lines(result.out);
  std::string line, found;
  bool inTag = false;
  while (std::getline(lines, line)) {
    if (line.find("Tag 0x9286") != std::string::npos) {
      const size_t comma = line.find(", ");
      found = line.substr(comma + 2, line.find('[', comma) - comma - 2) + ":";
      inTag = true;
      continue;
    }
    if (!inTag) continue;
    const size_t colon = line.find(": ");
    // The first line without a ": ...[" dump shape ends the tag, so bytes of later tags are never
    // appended.
    if (colon == std::string::npos || line.find('[', colon) == std::string::npos) break;
    std::istringstream bytes(line.substr(colon + 2, line.find('[', colon) - colon - 2));
    std::string b;
    while (bytes >> b) found += b;
  }
  return found;
}

// Copies the block's whole object representation, sizeof block bytes, as the binary form of the
// property is compared byte for byte.
std::vector<uint8_t> BytesOf(const MakerBlock& block) {
  const auto* p = reinterpret_cast<const uint8_t*>(&block);
  return {p, p + sizeof block};
}

// The range runs one past end() to take the terminating zero, so "HU 5 6" becomes 7 bytes, as an
// EXIF ASCII value counts its zero.
std::vector<uint8_t> TextBytes(const std::string& text) { return {text.begin(), text.end() + 1}; }

}  // namespace

// Makes pictures of every layout from both Pillow and ImageMagick, then checks the header's bit
// count and size and compares the decoded rows with Pillow's. An RGBA picture reads as BGR unless
// keepAlpha asks for mode -1, and 16-bit RGB reads at 24 bits.
TEST(ReadGdiplusImage, DecodedLayoutsFollowTheTable) {
  PK_REQUIRE_PYTHON("numpy", "PIL");
  PK_REQUIRE_TOOL("convert");
  TempDir dir;
  const int w = 19, h = 6;
  // Raw sources for ImageMagick: one frame each of 8-bit RGB, 8-bit RGBA and 16-bit RGB.
  const auto raw = [&](const char* name, int bytesPerPixel) {
    const std::string path = dir.File(name);
    const auto bytes = Pattern(size_t(w * h * bytesPerPixel), uint32_t(bytesPerPixel));
    WriteBytes(path, bytes.data(), bytes.size());
    return path;
  };
  const std::string rgb8 = raw("rgb8.raw", 3), rgba8 = raw("rgba8.raw", 4), rgb16 = raw("rgb16.raw", 6);
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const std::string colour = "Image.fromarray(rng.integers(0, 256, (6, 19, 3), dtype=np.uint8))";
  const std::string grey = "Image.fromarray(rng.integers(0, 256, (6, 19), dtype=np.uint8))";
  const struct {
    const char* name;
    std::string pillowImage;         // made by Pillow when not empty
    // The last word is empty or a format prefix such as "PNG8:", so appending the path forces the
    // output format ImageMagick writes.
    std::vector<std::string> magick;  // else by ImageMagick (the file name is appended to the last word)
    int bits;
    bool keepAlpha;
  } files[] = {
      {"grey.jpg", grey, {}, 8, false},
      {"colour.jpg", colour, {}, 24, false},
      {"grey.png", grey, {}, 8, false},
      {"oneBit.png", grey + ".convert('1')", {}, 8, false},
      {"palette.png", colour + ".quantize(100)", {}, 8, false},
      {"rgb.png", colour, {}, 24, false},
      {"rgba.png", "Image.fromarray(rng.integers(0, 256, (6, 19, 4), dtype=np.uint8))", {}, 32, true},
      {"rgba24.png", "Image.fromarray(rng.integers(0, 256, (6, 19, 4), dtype=np.uint8))", {}, 32, false},
      {"grey16.png", "Image.fromarray(rng.integers(0, 65536, (6, 19), dtype=np.uint16))", {}, 16, false},
      {"imGrey.jpg", "", {"convert", "-size", size, "-depth", "8", "rgb:" + rgb8, "-type", "Grayscale", ""}, 8, false},
      {"imColour.jpg", "", {"convert", "-size", size, "-depth", "8", "rgb:" + rgb8, ""}, 24, false},
      {"imGrey.png", "",
       {"convert", "-size", size, "-depth", "8", "rgb:" + rgb8, "-colorspace", "Gray", "-define", "png:color-type=0", ""},
       8, false},
      {"imPalette.png", "", {"convert", "-size", size, "-depth", "8", "rgb:" + rgb8, "-colors", "50", "PNG8:"}, 8, false},
      {"imRgb.png", "", {"convert", "-size", size, "-depth", "8", "rgb:" + rgb8, "PNG24:"}, 24, false},
      {"imRgba.png", "", {"convert", "-size", size, "-depth", "8", "rgba:" + rgba8, "PNG32:"}, 32, true},
      {"imGrey16.png", "",
       {"convert", "-size", size, "-depth", "16", "rgb:" + rgb16, "-colorspace", "Gray", "-define", "png:color-type=0",
        "-define", "png:bit-depth=16", ""},
       16, false},
      {"imRgb16.png", "", {"convert", "-size", size, "-depth", "16", "rgb:" + rgb16, "PNG48:"}, 24, false},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.File(f.name);
    if (!f.pillowImage.empty()) {
      PillowPicture(path, f.pillowImage);
    } else {
      auto argv = f.magick;
      argv.back() += path;
      ASSERT_EQ(RunTool(argv).exitCode, 0);
    }
    const auto header = Header(path);
    ASSERT_EQ(header.ok, 1);
    EXPECT_EQ(header.info.biBitCount, f.bits);
    EXPECT_EQ(header.info.biWidth, w);
    EXPECT_EQ(header.info.biHeight, h);
    // Mode -1 keeps the alpha byte, and mode 0 gives the file's natural layout.
    const int16_t mode = f.keepAlpha ? -1 : 0;
    // The second argument is false because none of these files carries a calibration, so the byte
    // count follows the bit count and mode alone.
    const int32_t pixelBytes = GdiplusOutputPixelBytes(f.bits, false, mode);
    const auto got = Read(path, size_t(w * h * pixelBytes), mode);
    ASSERT_EQ(got.ok, 1) << got.err;
    EXPECT_EQ(got.err, 0);
    // The expected buffer has the same size only when the reader's layout and Pillow's agree, so a
    // wrong pixel size fails here too.
    EXPECT_EQ(got.pixels, PillowRows(dir, path, f.keepAlpha));
  }
}

// Crops index the bottom-row-first buffer of a full read, so y counts from the bottom row; each
// crop is then flipped by FlipImage with the kReadMirror and kReadFlip bits of flags, which runs
// from 0 to 3, and must match a direct read with that origin, size and flags.
TEST(ReadGdiplusImage, CropsTheFlippedPictureThenMirrorsAndFlips) {
  PK_REQUIRE_PYTHON("numpy", "PIL");
  TempDir dir;
  const std::string path = dir.File("crop.png");
  PillowPicture(path, "Image.fromarray(rng.integers(0, 256, (7, 11, 3), dtype=np.uint8))");
  const int w = 11, h = 7, px = 3;
  const auto full = Read(path, size_t(w * h * px));
  ASSERT_EQ(full.ok, 1);
  const struct {
    int x0, y0, cw, ch;
  } crops[] = {{0, 0, w, h}, {2, 1, 4, 3}, {10, 6, 1, 1}, {0, 3, 11, 4}};
  for (int flags = 0; flags < 4; ++flags) {
    for (const auto& c : crops) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << " crop " << c.x0 << "," << c.y0 << " " << c.cw << "x"
                                      << c.ch);
      std::vector<uint8_t> expected;
      // A crop row starts at (y*w + x0)*px, so the crop {2, 1, 4, 3} begins at byte (1*11 + 2)*3 =
      // 39 and takes 4*3 = 12 bytes per row.
      for (int y = c.y0; y < c.y0 + c.ch; ++y)
        expected.insert(expected.end(), full.pixels.begin() + (y * w + c.x0) * px,
                        full.pixels.begin() + (y * w + c.x0 + c.cw) * px);
      // The expected crop is packed with no padding, so its stride is cw*px.
      FlipImage(expected.data(), flags & kReadMirror, flags & kReadFlip, px, c.cw, c.ch, size_t(c.cw * px));
      const IPoint origin{c.x0, c.y0};
      const ISize size{c.cw, c.ch};
      const auto got = Read(path, expected.size(), 0, &origin, &size, flags);
      ASSERT_EQ(got.ok, 1) << got.err;
      EXPECT_EQ(got.pixels, expected);
    }
  }
  // Origin x=1 with width 11 ends at x=12, beyond the 11 columns, and y=-1 lies before the first
  // row; both must give -1.
  const IPoint origin{1, 1}, negative{0, -1};
  const ISize wide{11, 1}, fits{3, 3};
  EXPECT_EQ(Read(path, 1000, 0, &origin, &wide).err, -1);  // outside the picture
  EXPECT_EQ(Read(path, 1000, 0, &negative, &fits).err, -1);
  // A 3x3 crop at 3 bytes per pixel needs 27 bytes, and 26 must give -4; a whole read needs 11*7*3
  // = 231 bytes, and 230 must fail in the same way.
  EXPECT_EQ(Read(path, 3 * 3 * 3 - 1, 0, &origin, &fits).err, -4);  // the caller's buffer is too small
  EXPECT_EQ(Read(path, size_t(w * h * px - 1)).err, -4);
}

// Grey modes 1 to 5 give one byte per pixel and are checked against a numpy computation on the
// same BGR pixels. A calibration block then makes colour files read as the blue byte unless an
// explicit grey mode is asked for.
TEST(ReadGdiplusImage, ColourBecomesGreyByModeOrByCalibration) {
  PK_REQUIRE_PYTHON("numpy", "PIL");
  TempDir dir;
  const int w = 13, h = 5;
  const std::string plain = dir.File("plain.png");
  PillowPicture(plain, "Image.fromarray(rng.integers(0, 256, (5, 13, 3), dtype=np.uint8))");
  const auto bgr = Read(plain, size_t(w * h * 3));
  ASSERT_EQ(bgr.ok, 1);
  std::string ours;
  for (int16_t mode = 1; mode <= 5; ++mode) {
    const auto grey = Read(plain, size_t(w * h), mode);
    ASSERT_EQ(grey.ok, 1) << grey.err;
    ours += picture_fixtures::Joined(grey.pixels);
  }
  EXPECT_EQ(ours, picture_fixtures::GreyModesByNumpy(dir.File("bgr.raw"), bgr.pixels));

  // The same colours with the maker block (in either format) read as 8 bits from the blue byte.
  const std::vector<uint8_t> blue = [&] {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bgr.pixels.size(); i += 3) out.push_back(bgr.pixels[i]);
    return out;
  }();
  // The block gives range -5 to 5 and pixelsPerMeter 0, and is stored as an undefined-type
  // property for all three files.
  const std::string exif = Hex(BuildExifComment({kExifTypeUndefined, BytesOf(MakeMakerBlock(-5, 5, 0))}, true));
  for (const char* name : {"calibrated.png", "calibrated.jpg", "calibratedRgba.png"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    const bool alpha = std::strstr(name, "Rgba") != nullptr;
    // The plain PNG is resaved with the EXIF bytes, as RGBA for the Rgba file; quality=100 keeps
    // the JPEG's losses small.
    Python(std::string("im = Image.open(sys.argv[1])") + (alpha ? ".convert('RGBA')" : "") +
               "\nim.save(sys.argv[2], exif=bytes.fromhex(sys.argv[3]), quality=100)",
           {plain, path, exif});
    const auto header = Header(path);
    EXPECT_EQ(header.hasCalibration, 1);
    EXPECT_EQ(header.maker.low, -5);
    EXPECT_EQ(header.maker.high, 5);
    // With the calibration flag the output is 1 byte per pixel even for 24- and 32-bit files, and
    // the Read buffers below are sized w*h to match.
    EXPECT_EQ(GdiplusOutputPixelBytes(header.info.biBitCount, true, alpha ? -1 : 0), 1);
    const auto got = Read(path, size_t(w * h), alpha ? -1 : 0);
    ASSERT_EQ(got.ok, 1) << got.err;
    // A PNG is lossless, so its blue bytes equal the source's; the JPEG is compared with the blue
    // channel of Pillow's decoding of that file.
    if (std::strstr(name, ".png")) {
      EXPECT_EQ(got.pixels, blue);
    } else {
      std::vector<uint8_t> decoded = PillowRows(dir, path);
      std::vector<uint8_t> decodedBlue;
      for (size_t i = 0; i < decoded.size(); i += 3) decodedBlue.push_back(decoded[i]);
      EXPECT_EQ(got.pixels, decodedBlue);
    }
    // An explicit grey mode of 2 overrides the calibration; only the first PNG pixel is checked,
    // against its source green byte.
    const auto green = Read(path, size_t(w * h), 2);
    ASSERT_EQ(green.ok, 1);
    if (std::strstr(name, ".png")) {
      EXPECT_EQ(green.pixels[0], bgr.pixels[1]);
    }
  }
}

// A calibration is found from either a text value "HU low high [pixelsPerMeter]" or a binary
// block, in both formats. A property that fails to parse sets hasCalibration to 0 and leaves low
// and high at -1. The resolution then falls back to 96 dpi, 96 / 0.0254 = 3779.5, which gives 3780
// pixels per metre.
TEST(ReadGdiplusImageHeader, TakesCalibrationFromEitherFormOfTheProperty) {
  PK_REQUIRE_PYTHON("numpy", "PIL");
  TempDir dir;
  // The text begins with a valid "HU 1 2 3" but exceeds 4096 bytes, and the case expects it to be
  // refused as a whole.
  const std::string longText = "HU 1 2 3" + std::string(4096, ' ') + "x";
  const struct {
    const char* what;
    const char* file;
    CommentProperty comment;
    int32_t hasCalibration, low, high, pixelsPerMeter;
  } cases[] = {
      {"the writer's text", "a.png", {kExifTypeAscii, TextBytes("HU -1000 3000 100000")}, 1, -1000, 3000, 100000},
      {"text in a JPEG", "a.jpg", {kExifTypeAscii, TextBytes("HU -1000 3000 100000")}, 1, -1000, 3000, 100000},
      {"block in a PNG", "b.png", {kExifTypeUndefined, BytesOf(MakeMakerBlock(7, 9, 5000))}, 1, 7, 9, 5000},
      {"word must be upper-case HU", "c.png", {kExifTypeAscii, TextBytes("Hu 1 2")}, 0, -1, -1, 3780},
      {"two numbers: range only", "d.png", {kExifTypeAscii, TextBytes("HU 5 6")}, 1, 5, 6, 3780},
      {"one number is not enough", "e.png", {kExifTypeAscii, TextBytes("HU 5")}, 0, -1, -1, 3780},
      {"white space and a stray letter", "f.png", {kExifTypeAscii, TextBytes(" HU\t1 2 30x")}, 1, 1, 2, 30},
      {"HU glued to a number", "g.png", {kExifTypeAscii, TextBytes("HU1 2 3")}, 0, -1, -1, 3780},
      {"a 4 KB text", "h.png", {kExifTypeAscii, TextBytes(longText)}, 0, -1, -1, 3780},
      {"a 4 KB word", "i.png", {kExifTypeAscii, TextBytes("HU" + std::string(4096, '9'))}, 0, -1, -1, 3780},
      {"block without its tag", "j.png", {kExifTypeUndefined, std::vector<uint8_t>(56, 1)}, 0, -1, -1, 3780},
      {"block of the wrong length", "k.jpg",
       {kExifTypeUndefined, [] {
          // One byte past the block's size, which the case expects to be refused.
          auto b = BytesOf(MakeMakerBlock(1, 2, 3));
          b.push_back(0);
          return b;
        }()},
       0, -1, -1, 3780},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File(c.file);
    const bool jpeg = std::strstr(c.file, ".jpg") != nullptr;
    // A 3x2 grey picture at 96 dpi; the jpeg flag selects the form BuildExifComment uses for that
    // file type.
    PillowPicture(path, "Image.new('L', (3, 2))",
                  "dpi=(96, 96), exif=bytes.fromhex('" + Hex(BuildExifComment(c.comment, jpeg)) + "')");
    const auto h = Header(path);
    ASSERT_EQ(h.ok, 1);
    EXPECT_EQ(h.hasCalibration, c.hasCalibration);
    EXPECT_EQ(h.maker.low, c.low);
    EXPECT_EQ(h.maker.high, c.high);
    EXPECT_EQ(h.info.biXPelsPerMeter, c.pixelsPerMeter);
    EXPECT_EQ(h.info.biYPelsPerMeter, c.pixelsPerMeter);
    EXPECT_EQ(h.info.biSize, 40u);
    EXPECT_EQ(h.info.biPlanes, 1);
    EXPECT_EQ(h.info.biClrUsed, 0u);
  }

  // Without the property hasCalibration keeps its 7, while maker is overwritten with the defaults
  // -1, -1 and 0 and an empty tag.
  for (const char* name : {"none.png", "none.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    PillowPicture(path, "Image.new('L', (3, 2))", "dpi=(96, 96)");
    const auto h = Header(path);
    ASSERT_EQ(h.ok, 1);
    EXPECT_EQ(h.hasCalibration, 7);  // untouched
    EXPECT_EQ(h.maker.low, -1);
    EXPECT_EQ(h.maker.high, -1);
    EXPECT_EQ(h.maker.pixelsPerMeter, 0);
    EXPECT_EQ(h.maker.tag[0], 0);
    EXPECT_EQ(h.info.biXPelsPerMeter, 3780);
  }
  const std::string bare = dir.File("bare.png");
  PillowPicture(bare, "Image.new('L', (3, 2))");
  EXPECT_EQ(Header(bare).info.biXPelsPerMeter, 3780);  // no resolution counts as 96 dots per inch
}

// Indices are written with a grey ramp, ascending or inverted, and a calibration block. A PNG must
// give back the indices unchanged, and its palette must follow the ramp. A JPEG holds one grey
// component of the ramp's values, which djpeg, Pillow and this reader must decode within a grey
// level of each other.
TEST(WriteGdiplusImage, RoundTripsAndIndependentReadersAgree) {
  PK_REQUIRE_PYTHON("numpy", "PIL");
  PK_REQUIRE_TOOL("identify");
  PK_REQUIRE_TOOL("djpeg");
  PK_REQUIRE_TOOL("pngcheck");
  TempDir dir;
  const int w = 37, h = 11;
  // Smooth content with some noise, as a slice is; JPEG keeps it within a few grey levels.
  std::vector<uint8_t> pixels(size_t(w * h));
  const auto noise = Pattern(pixels.size(), 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[size_t(y * w + x)] = uint8_t(20 + 5 * x + 3 * y + noise[size_t(y * w + x)] % 4);
  for (bool ascending : {true, false}) {
    SCOPED_TRACE(ascending ? "ascending" : "inverted");
    const MakerBlock maker = MakeMakerBlock(-1000, 3000, 0);
    const std::string png = dir.File("ours.png"), jpg = dir.File("ours.jpg");
    // The pixel size 10 stores 1e6 / 10 = 100000 pixels per metre, following the rule traced in
    // the exiftool test.
    ASSERT_EQ(WriteGdiplusImage(png.c_str(), 100, ascending, pixels.data(), w, h, 10, 10, &maker, false), 1);
    ASSERT_EQ(WriteGdiplusImage(jpg.c_str(), 100, ascending, pixels.data(), w, h, 10, 10, &maker, false), 1);
    for (const auto& path : {png, jpg})
      EXPECT_EQ(RunTool({"identify", "-format", "%w %h %z", path}).out, "37 11 8");
    EXPECT_EQ(RunTool({"pngcheck", png}).exitCode, 0) << RunTool({"pngcheck", "-v", png}).out;

    // PNG: the indices come back unchanged, and Pillow sees the same indices under the ramp.
    const auto indices = Read(png, pixels.size());
    ASSERT_EQ(indices.ok, 1) << indices.err;
    EXPECT_EQ(indices.pixels, pixels);
    EXPECT_EQ(PillowRows(dir, png), pixels);
    const std::string palette = Python("print(Image.open(sys.argv[1]).getpalette()[3:9])", {png});
    // Palette entries 1 and 2 are the ramp's values for indices 1 and 2: the index itself when
    // ascending and 255 minus it when inverted.
    EXPECT_EQ(palette, ascending ? "[1, 1, 1, 2, 2, 2]\n" : "[254, 254, 254, 253, 253, 253]\n");

    // JPEG: one grey component holding the palette's values; it carries the block, so it reads as 8 bits.
    const auto header = Header(jpg);
    EXPECT_EQ(header.info.biBitCount, 8);
    EXPECT_EQ(header.hasCalibration, 1);
    const auto grey = Read(jpg, pixels.size());
    ASSERT_EQ(grey.ok, 1) << grey.err;
    const std::string pgm = dir.File("djpeg.pgm");
    ASSERT_EQ(RunTool({"djpeg", "-outfile", pgm, jpg}).exitCode, 0);
    const auto djpegFile = ReadBytes(pgm);
    ASSERT_GE(djpegFile.size(), pixels.size());
    // The PGM header's length is not parsed, so its last w*h bytes are the pixels; ReverseRows
    // puts them bottom row first to match the other decodings.
    const std::vector<uint8_t> djpeg(djpegFile.end() - std::ptrdiff_t(pixels.size()), djpegFile.end());
    const auto djpegRows = ReverseRows(djpeg, size_t(w));
    const auto pillow = PillowRows(dir, jpg);
    int worstPillow = 0, worstOurs = 0, worstSource = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
      const int value = ascending ? pixels[i] : 255 - pixels[i];
      worstOurs = std::max(worstOurs, std::abs(grey.pixels[i] - djpegRows[i]));
      worstPillow = std::max(worstPillow, std::abs(pillow[i] - djpegRows[i]));
      worstSource = std::max(worstSource, std::abs(grey.pixels[i] - value));
    }
    // Decoders may differ by one level in rounding, while the source is allowed three levels for
    // JPEG loss at quality 100.
    EXPECT_LE(worstOurs, 1);
    EXPECT_LE(worstPillow, 1);
    EXPECT_LE(worstSource, 3);
  }
}

// The JPEG stores the calibration as a binary block of type undef, and the PNG stores it as the
// text "HU low high pixelsPerMeter". Both carry the resolution derived from the pixel size in
// place of the block's own value.
TEST(WriteGdiplusImage, StoresTheCalibrationWhereExiftoolSeesIt) {
  PK_REQUIRE_TOOL("exiftool");
  TempDir dir;
  const std::vector<uint8_t> pixels(6 * 4, 77);
  const std::string png = dir.File("c.png"), jpg = dir.File("c.jpg");
  const MakerBlock maker = MakeMakerBlock(-1000, 3000, 12345);
  ASSERT_EQ(WriteGdiplusImage(png.c_str(), 100, true, pixels.data(), 6, 4, 9.0f, 9.0f, &maker, false), 1);
  ASSERT_EQ(WriteGdiplusImage(jpg.c_str(), 100, true, pixels.data(), 6, 4, 9.0f, 9.0f, &maker, false), 1);
  // 1e6 / 9 + 0.5 = 111111.6 in either precision: the block and the text both say 111111.
  EXPECT_EQ(Tag9286(jpg), "undef:" + Hex(BytesOf(MakeMakerBlock(-1000, 3000, 111111))));
  EXPECT_EQ(Tag9286(png), "string:" + Hex(TextBytes("HU -1000 3000 111111")));

  // A flat range (5, 5) in the PNG and a null block in the JPEG are both stored as 0 0 with the
  // resolution.
  const MakerBlock flat = MakeMakerBlock(5, 5, 0);
  ASSERT_EQ(WriteGdiplusImage(png.c_str(), 100, true, pixels.data(), 6, 4, 9.0f, 9.0f, &flat, false), 1);
  ASSERT_EQ(WriteGdiplusImage(jpg.c_str(), 100, true, pixels.data(), 6, 4, 9.0f, 9.0f, nullptr, false), 1);
  EXPECT_EQ(Tag9286(png), "string:" + Hex(TextBytes("HU 0 0 111111")));
  EXPECT_EQ(Tag9286(jpg), "undef:" + Hex(BytesOf(MakeMakerBlock(0, 0, 111111))));
}

// The format follows the extension case-insensitively: ".PNG" and ".Png" give PNG, while ".jpeg"
// and ".pn" give JPEG. Rows are taken at a stride of 8 for width 5, so the 0xEE padding must not
// appear in the file.
TEST(WriteGdiplusImage, NamesResolutionsRowsAndArguments) {
  TempDir dir;
  const int w = 5, h = 3;
  std::vector<uint8_t> aligned(size_t(8 * h), 0xEE);  // rows of 5 in a stride of 8
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) aligned[size_t(y * 8 + x)] = uint8_t(10 * y + x);
  const struct {
    const char* name;
    bool png;
  } names[] = {{"SLICE.PNG", true}, {"slice.jpeg", false}, {"x.pn", false}, {"y.Png", true}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    const std::string path = dir.File(n.name);
    ASSERT_EQ(WriteGdiplusImage(path.c_str(), 90, true, aligned.data(), w, h, 0.1f, 0.1f, nullptr, true), 1);
    const auto file = ReadBytes(path);
    ASSERT_GT(file.size(), 20u);
    // Bytes 1 to 3 of a PNG's signature spell "PNG", and a JPEG starts with other bytes.
    EXPECT_EQ(file[1] == 'P' && file[2] == 'N' && file[3] == 'G', n.png);
    const auto got = Read(path, size_t(w * h));
    ASSERT_EQ(got.ok, 1);
    if (n.png) {
      EXPECT_EQ(got.pixels, (std::vector<uint8_t>{0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24}));
    }
  }
  // 0.1 micrometre is 254 000 dots per inch: JFIF keeps 16 bits, PNG the pixels per metre.
  const auto jpeg = ReadBytes(dir.File("x.pn"));
  ASSERT_EQ(std::memcmp(&jpeg[6], "JFIF", 4), 0);
  EXPECT_EQ(jpeg[13], 1);  // dots per inch
  EXPECT_EQ(jpeg[14] << 8 | jpeg[15], 65535);
  EXPECT_EQ(jpeg[16] << 8 | jpeg[17], 65535);
  // 1e6 / 0.1 = 1e7 pixels per metre fits the PNG's 32-bit field unchanged.
  EXPECT_EQ(Header(dir.File("SLICE.PNG")).info.biXPelsPerMeter, 10000000);

  // A pixel size of 0 or below stores 1 pixel per metre, as the BMP writer does.
  const std::string zero = dir.File("zero.png");
  // Both 0 and -2 give 1 pixel per metre, for PNG and for JPEG alike.
  ASSERT_EQ(WriteGdiplusImage(zero.c_str(), 100, true, aligned.data(), w, h, 0.0f, -2.0f, nullptr, true), 1);
  EXPECT_EQ(Header(zero).info.biXPelsPerMeter, 1);
  const std::string zeroJpeg = dir.File("zero.jpg");
  ASSERT_EQ(WriteGdiplusImage(zeroJpeg.c_str(), 100, true, aligned.data(), w, h, 0.0f, 0.0f, nullptr, true), 1);
  EXPECT_EQ(Header(zeroJpeg).info.biXPelsPerMeter, 1);

  // The cases expect a null path, quality 101, width 0 and null pixels to each return 0; err is
  // checked as -1 for the null path and as 2 for a path in a folder that does not exist.
  int32_t err = 0;
  EXPECT_EQ(WriteGdiplusImage(nullptr, 100, true, aligned.data(), w, h, 1, 1, nullptr, true, &err), 0);
  EXPECT_EQ(err, -1);
  EXPECT_EQ(WriteGdiplusImage(zero.c_str(), 101, true, aligned.data(), w, h, 1, 1, nullptr, true), 0);
  EXPECT_EQ(WriteGdiplusImage(zero.c_str(), 100, true, aligned.data(), 0, h, 1, 1, nullptr, true), 0);
  EXPECT_EQ(WriteGdiplusImage(zero.c_str(), 100, true, nullptr, w, h, 1, 1, nullptr, true), 0);
  const std::string nowhere = dir.File("missing/a.png");
  EXPECT_EQ(WriteGdiplusImage(nowhere.c_str(), 100, true, aligned.data(), w, h, 1, 1, nullptr, true, &err), 0);
  EXPECT_EQ(err, 2);
}

// Stray bytes between two segments are a common blemish of files from other writers; the image data is
// whole, so the picture must read as the clean file does instead of being refused as damaged.
TEST(ReadGdiplusImage, StrayBytesBetweenSegmentsReadLikeTheCleanFile) {
  PK_REQUIRE_PYTHON("numpy", "PIL");
  TempDir dir;
  const std::string clean = dir.File("clean.jpg"), stray = dir.File("stray.jpg");
  PillowPicture(clean, "Image.fromarray(rng.integers(0, 256, (32, 48, 3), dtype=np.uint8))", "quality=90");
  auto bytes = ReadBytes(clean);
  const uint8_t dqt[] = {0xFF, 0xDB};
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(dqt), std::end(dqt));
  ASSERT_NE(at, bytes.end());
  bytes.insert(at, {0x00, 0x12, 0x34});
  WriteBytes(stray, bytes.data(), bytes.size());
  const auto want = Read(clean, 32 * 48 * 3), got = Read(stray, 32 * 48 * 3);
  ASSERT_EQ(want.ok, 1);
  EXPECT_EQ(got.ok, 1);
  EXPECT_EQ(got.err, 0);
  EXPECT_EQ(got.pixels, want.pixels);
}

// Each damaged file must make the full read return 0 with the listed code. The header read
// succeeds only when the header itself is whole (headerReads), and then reports 0 while the pixel
// read still fails.
TEST(ReadGdiplusImage, MalformedFilesGiveZeroAndTheirCode) {
  PK_REQUIRE_PYTHON("numpy", "PIL");
  TempDir dir;
  const std::string jpg = dir.File("good.jpg"), png = dir.File("good.png");
  PillowPicture(jpg, "Image.fromarray(rng.integers(0, 256, (64, 64, 3), dtype=np.uint8))", "quality=90");
  PillowPicture(png, "Image.fromarray(rng.integers(0, 256, (64, 64, 3), dtype=np.uint8))");
  const auto jpegBytes = ReadBytes(jpg), pngBytes = ReadBytes(png);
  // Pictures whose headers claim sizes no reader should allocate for, with valid checksums.
  const std::string hugePng = dir.File("huge.png"), hugeJpeg = dir.File("huge.jpg");
  // The PNG has a valid signature and valid CRCs but claims 2^30 x 2^30; the JPEG's SOF0 header,
  // after FF C0, has its length and precision at offsets 2 to 4 and then height and width at 5 to
  // 8, which are set to 65000.
  Python(R"(
import struct, zlib
def chunk(kind, data): return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
ihdr = struct.pack('>IIBBBBB', 0x40000000, 0x40000000, 8, 0, 0, 0, 0)
open(sys.argv[1], 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(b'\0' * 64)) + chunk(b'IEND', b''))
j = bytearray(open(sys.argv[3], 'rb').read())
at = j.find(b'\xff\xc0')
j[at + 5:at + 9] = struct.pack('>HH', 65000, 65000)
open(sys.argv[2], 'wb').write(bytes(j))
)",
         {hugePng, hugeJpeg, jpg});
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir.File(name);
    WriteBytes(path, bytes.data(), bytes.size());
    return path;
  };
  // Keeps only the first `keep` bytes, cutting the file at a chosen point.
  auto cut = [](const std::vector<uint8_t>& bytes, size_t keep) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(keep));
  };
  auto scrambled = [](std::vector<uint8_t> bytes) {  // entropy-coded data replaced by markers
    // 64 bytes from the middle alternate between 0xFF on even offsets and 0xD3 on odd ones.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) bytes[i] = i % 2 ? 0xD3 : 0xFF;
    return bytes;
  };
  const struct {
    const char* what;
    std::string path;
    int32_t err;
    bool headerReads;
  } cases[] = {
      {"missing file", dir.File("none.png"), 2, false},
      {"a folder", dir.Path(), 5, false},
      {"empty file", write("empty.png", {}), -4, false},
      {"text file", write("text.jpg", {'h', 'e', 'l', 'l', 'o'}), -4, false},
      {"TIFF file", write("t.tif", {'I', 'I', 42, 0, 8, 0, 0, 0}), -4, false},
      // Found by fuzzing: a damaged TIFF whose user comment (0x9286) has no bytes at all.
      {"TIFF with an empty user comment",
       write("c.jpg", {0x49, 0x49, 0x2a, 0x00, 0x08, 0x00, 0x00, 0x00, 0x05, 0x00, 0x02, 0x03, 0x03, 0x03, 0x03, 0x04,
                       0x01, 0x03, 0x04, 0x05, 0x05, 0x08, 0x05, 0xda, 0xff, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                       0xd1, 0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x49, 0xae, 0x2a, 0x00, 0x86, 0x92,
                       0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                       0x00, 0x08, 0xff, 0xda, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x69, 0xff, 0xd9, 0x6d, 0x65, 0x6d,
                       0x6f, 0x72, 0x79, 0x6d, 0x65, 0x6d, 0xef, 0x6a, 0x79, 0x86, 0xff, 0xc0, 0x3c, 0x3c, 0x3c, 0x3c}),
       -4, false},
      {"JPEG cut in its header", write("h.jpg", cut(jpegBytes, 100)), -4, false},
      {"JPEG cut in its data", write("d.jpg", cut(jpegBytes, jpegBytes.size() / 2)), -4, true},
      {"JPEG without its end marker", write("e.jpg", cut(jpegBytes, jpegBytes.size() - 2)), -4, true},
      {"JPEG with damaged data", write("s.jpg", scrambled(jpegBytes)), -4, true},
      {"PNG cut in its header", write("h.png", cut(pngBytes, 20)), -4, false},
      {"PNG cut in its data", write("d.png", cut(pngBytes, pngBytes.size() / 2)), -4, true},
      {"PNG without its end chunk", write("e.png", cut(pngBytes, pngBytes.size() - 12)), -4, true},
      {"PNG of 2^30 x 2^30", hugePng, -4, false},
      {"JPEG of 65000 x 65000", hugeJpeg, -4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One 64*64*3 buffer fits the good pictures, so any failure comes from the file and not from
    // the buffer size.
    const auto got = Read(c.path, 64 * 64 * 3);
    EXPECT_EQ(got.ok, 0);
    EXPECT_EQ(got.err, c.err);
    int32_t err = 0;
    BitmapInfoHeader info;
    // Null maker and calibration pointers are passed, so the header read must run without them and
    // still report its code through err.
    EXPECT_EQ(ReadGdiplusImageHeader(c.path.c_str(), &info, nullptr, nullptr, &err), c.headerReads ? 1 : 0);
    EXPECT_EQ(err, c.headerReads ? 0 : c.err);
  }
}
