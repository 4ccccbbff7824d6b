#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "formats/bmp.h"
#include "formats/colour_map.h"
#include "formats/display_bitmap.h"
#include "formats/exif_comment.h"
#include "formats/io_errors.h"
#include "picture_fixtures.h"
#include "tiff_fixtures.h"
#include "test_support.h"

using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

// One load of the manifest that display_bitmap_fixtures.py writes.
struct LoadCase {
  std::string name, file;
  int32_t type = 0, greyMode = 0, index = 0, bits = 0, width = 0, height = 0, colours = 0, ppmX = 0, ppmY = 0;
  std::string table, top, bottom;
};

std::string MakerExif() {
  const MakerBlock block = MakeMakerBlock(-100, 900, 0);
  const auto* p = reinterpret_cast<const uint8_t*>(&block);
  const std::vector<uint8_t> exif =
      BuildExifComment({kExifTypeUndefined, std::vector<uint8_t>(p, p + sizeof block)}, true);
  std::string hex;
  for (uint8_t b : exif) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  return hex;
}

// The fixtures, made once per test program; empty when a tool is missing (the reason in `why`).
const std::string& Fixtures(std::string* why) {
  static TempDir folder;
  static std::string reason;
  static const bool made = [] {
    if (!testing_support::PythonHasModules({"numpy", "PIL", "pydicom"})) {
      reason = "python3-numpy, python3-pil or python3-pydicom missing";
      return false;
    }
    if (!testing_support::ToolAvailable("convert")) {
      reason = "ImageMagick missing";
      return false;
    }
    const char* source = std::getenv("PALLASKOP_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/tests/formats/display_bitmap_fixtures.py";
    const auto result = testing_support::RunTool({testing_support::kPython, script, folder.Path(), MakerExif()});
    if (result.exitCode != 0) reason = "display_bitmap_fixtures.py failed: " + result.err;
    return result.exitCode == 0;
  }();
  static const std::string path = made ? folder.Path() : std::string();
  *why = reason;
  return path;
}

std::vector<LoadCase> Manifest(const std::string& folder) {
  std::vector<LoadCase> cases;
  std::ifstream in(folder + "/cases.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    LoadCase c;
    words >> c.name >> c.file >> c.type >> c.greyMode >> c.index >> c.bits >> c.width >> c.height >> c.colours >>
        c.ppmX >> c.ppmY >> c.table >> c.top >> c.bottom;
    cases.push_back(c);
  }
  return cases;
}

// The table the loaders leave for data turned into grey: type 0 over the window 0..255.
std::vector<RgbQuad> GreyTable() {
  ColorMapParameters p;
  p.count = 256;
  p.c1 = DefaultContrastLow(256);
  p.c2 = DefaultContrastHigh(256);
  std::vector<RgbQuad> table(256);
  FillColorMap(p, table.data());
  return table;
}

std::vector<RgbQuad> ExpectedTable(const std::string& folder, const LoadCase& c) {
  if (c.table == "grey") return GreyTable();
  std::vector<RgbQuad> table(size_t(c.colours));
  if (c.table == "ramp") {
    for (size_t i = 0; i < table.size(); ++i) table[i] = RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  } else if (c.table == "file") {
    const std::vector<uint8_t> bytes = ReadBytes(folder + "/" + c.name + ".table");
    std::memcpy(table.data(), bytes.data(), std::min(bytes.size(), 4 * table.size()));
  }
  return table;
}

std::string WindowText(const float* value) {
  if (value == nullptr) return "-";
  std::ostringstream out;
  out << *value;
  return out.str();
}

}  // namespace

TEST(DibFileTypeOf, LastThreeCharactersWithoutCase) {
  const struct {
    const char* name;
    DibFileType type;
  } cases[] = {{"slice0001.bmp", kDibBmp},  {"a.TIF", kDibTiff},       {"image0001.tiff", kDibTiff},
               {"x.Jpg", kDibJpeg},         {"image0001.jpeg", kDibByExtension}, {"x.png", kDibPng},
               {"vol.F4F", kDibF4f},        {"ct.dcm", kDibDicom},     {"image0001.raw", kDibByExtension},
               {"tif", kDibTiff},           {"if", kDibByExtension},   {"", kDibByExtension}};
  for (const auto& c : cases) EXPECT_EQ(DibFileTypeOf(c.name), c.type) << c.name;
}

TEST(CDibLoad, EveryFormatGivesThePixelsOfTheLoadingRules) {
  std::string why;
  const std::string& folder = Fixtures(&why);
  if (folder.empty()) GTEST_SKIP() << why;
  const std::vector<LoadCase> cases = Manifest(folder);
  ASSERT_FALSE(cases.empty());
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    CDib dib;
    dib.SetGreyMode(int16_t(c.greyMode));
    float top = -7, bottom = -7;
    const bool window = c.top != "-";
    ASSERT_EQ(dib.Load((folder + "/" + c.file).c_str(), c.type, c.index, window ? &top : nullptr,
                       window ? &bottom : nullptr),
              1);
    const BitmapInfoHeader* h = dib.Header();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->biBitCount, c.bits);
    EXPECT_EQ(h->biWidth, c.width);
    EXPECT_EQ(h->biHeight, c.height);
    EXPECT_EQ(h->biXPelsPerMeter, c.ppmX);
    EXPECT_EQ(h->biYPelsPerMeter, c.ppmY);
    EXPECT_EQ(dib.GetPaletteSize(), c.colours);
    EXPECT_EQ(int32_t(h->biClrUsed), c.colours);

    const std::vector<uint8_t> expected = ReadBytes(folder + "/" + c.name + ".pixels");
    ASSERT_EQ(dib.GetImageBytes(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(dib.Pixels(), dib.Pixels() + dib.GetImageBytes()), expected);

    if (c.colours) {
      const std::vector<RgbQuad> table = ExpectedTable(folder, c);
      EXPECT_EQ(std::vector<RgbQuad>(dib.ColorTable(), dib.ColorTable() + c.colours), table);
      ASSERT_NE(dib.SavedColors(), nullptr);
      EXPECT_EQ(std::vector<RgbQuad>(dib.SavedColors(), dib.SavedColors() + c.colours), table);
      EXPECT_EQ(dib.ContrastLow(), DefaultContrastLow(c.colours));
      EXPECT_EQ(dib.ContrastHigh(), DefaultContrastHigh(c.colours));
    }
    // Data turned into grey counts as saved colours; files with their own colours keep the type.
    EXPECT_EQ(dib.ColorMapType(), c.table == "grey" || (c.colours == 0 && c.type != 1 && c.type != 6) ? -2 : 0);
    if (window) {
      EXPECT_EQ(WindowText(&top), c.top);
      EXPECT_EQ(WindowText(&bottom), c.bottom);
    }
  }
}

TEST(CDibLoad, FailuresLeaveTheBitmapAsTheFormatSays) {
  std::string why;
  const std::string& folder = Fixtures(&why);
  if (folder.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const auto loaded = [] {
    CDib dib;
    dib.Create(ISize{3, 3}, 8, kColorMapGrey, 0, 255, -1, -1, -1, 0, nullptr);
    return dib;
  };
  // A picture whose header the codec cannot read, or a DICOM file that cannot be parsed: as it was.
  WriteBytes(dir.File("junk.png"), "not a picture", 13);
  WriteBytes(dir.File("junk.dcm"), "not dicom", 9);
  for (const char* name : {"junk.png", "junk.dcm"}) {
    CDib dib = loaded();
    EXPECT_EQ(dib.Load(dir.File(name).c_str(), kDibByExtension, 0, nullptr, nullptr), 0) << name;
    EXPECT_EQ(dib.GetDimensions().cx, 3) << name;
  }
  // A picture cut short after its header: empty.
  std::vector<uint8_t> png = ReadBytes(folder + "/rgb.png");
  png.resize(png.size() - 20);
  WriteBytes(dir.File("cut.png"), png.data(), png.size());
  CDib cut = loaded();
  EXPECT_EQ(cut.Load(dir.File("cut.png").c_str(), kDibPng, 0, nullptr, nullptr), 0);
  EXPECT_EQ(cut.Header(), nullptr);
  // A BMP that cannot be read at all: empty.
  WriteBytes(dir.File("junk.bmp"), "BM", 2);
  CDib bmp = loaded();
  EXPECT_EQ(bmp.Load(dir.File("junk.bmp").c_str(), kDibBmp, 0, nullptr, nullptr), 0);
  EXPECT_EQ(bmp.Header(), nullptr);
  // A DICOM frame that does not exist: the new header stays, its pixels mean nothing.
  CDib frame = loaded();
  EXPECT_EQ(frame.Load((folder + "/grey8.dcm").c_str(), kDibDicom, 5, nullptr, nullptr), 0);
  EXPECT_EQ(frame.GetDimensions().cx, 5);
  // Names whose extension is no loader's.
  CDib other = loaded();
  EXPECT_EQ(other.Load((folder + "/rgb.png").c_str(), 9, 0, nullptr, nullptr), 0);
  WriteBytes(dir.File("image0001.jpeg"), png.data(), png.size());
  EXPECT_EQ(other.Load(dir.File("image0001.jpeg").c_str(), kDibByExtension, 0, nullptr, nullptr), 0);
  EXPECT_EQ(other.Load(nullptr, kDibPng, 0, nullptr, nullptr), 0);
  EXPECT_EQ(other.GetDimensions().cx, 3);
}

TEST(CDibLoad, TiffHeaderThatCannotBeReadLeavesTheBitmapAsItWas) {
  TempDir dir;
  WriteBytes(dir.File("junk.tif"), "II*\0junk", 8);
  CDib dib;
  dib.Create(ISize{3, 3}, 8, kColorMapGrey, 0, 255, -1, -1, -1, 0, nullptr);
  dib.Pixels()[4] = 99;
  for (const char* name : {"junk.tif", "missing.tif"}) {
    EXPECT_EQ(dib.Load(dir.File(name).c_str(), kDibByExtension, 0, nullptr, nullptr), 0) << name;
    ASSERT_NE(dib.Header(), nullptr) << name;
    EXPECT_EQ(dib.Pixels()[4], 99) << name;
  }
}

// A header that states a slice of 7.7e25 x 1 pixels in a file of a few hundred bytes costs no room: in
// a process that may map only a little more than it has, the load still ends with the reader's -4, not
// with a failed allocation of the 2 GiB the clamped width would take.
TEST(LoadF4f, AShortFileIsRefusedBeforeRoomIsMadeForItsSlice) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve address space of their own";
#else
  TempDir dir;
  std::vector<float> header(64, 0.0f);
  header[2] = 1, header[3] = 7.7e25f, header[4] = 1, header[5] = 8, header[7] = 256;
  std::vector<uint8_t> bytes(300, 0);
  std::memcpy(bytes.data(), header.data(), 256);
  const std::string path = dir.File("wide.f4f");
  WriteBytes(path, bytes.data(), bytes.size());
  const bool refused = testing_support::RunInChildProcesses(1, [&](int) {
    if (!testing_support::LimitAddressSpaceGrowth(size_t{512} << 20)) return false;
    std::string said;
    CDib dib;
    dib.SetMessageSink([&](const std::string& text) { said = text; });
    return dib.Load(path.c_str(), kDibF4f, 0, nullptr, nullptr) == 0 &&
           said == "Failed to read file " + path + ": " + IoErrorText(-4) + " ";
  });
  EXPECT_TRUE(refused);
#endif
}

// True when loading `path` in a child process fails without the child's address space growing by more
// than 16 MB at any time.
bool FailsWithoutReservingRoom(const std::string& path, int32_t type) {
  return testing_support::RunInChildProcesses(1, [&](int) {
    const int64_t before = testing_support::PeakAddressSpaceKib();
    CDib dib;
    const int loaded = dib.Load(path.c_str(), type, 0, nullptr, nullptr);
    return loaded == 0 && before > 0 && testing_support::PeakAddressSpaceKib() - before < 16 * 1024;
  });
}

// A TIFF of kDeclaringTiffBytes bytes declaring width x height samples of `bits` in one strip of 70
// bytes from `stripOffset` on, uncompressed unless `compression` says otherwise.
constexpr uint32_t kDeclaringTiffBytes = 8 + 70 + 2 + 9 * 12 + 4;
std::vector<uint8_t> DeclaringTiff(uint32_t width, uint32_t height, uint32_t bits, uint32_t stripOffset,
                                   uint32_t compression = 1) {
  const uint32_t stripBytes = compression == 1 ? width * height * bits / 8 : 70;
  std::vector<uint8_t> file = tiff_fixtures::HandTiff(
      {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, bits}, {259, 3, 1, compression}, {262, 3, 1, 1},
       {273, 4, 1, stripOffset}, {277, 3, 1, 1}, {278, 4, 1, height}, {279, 4, 1, stripBytes}},
      std::vector<uint8_t>(70, 7));
  EXPECT_EQ(file.size(), kDeclaringTiffBytes);
  return file;
}

// A header that declares more pixels than the file holds is refused; pixels that end exactly with the
// file still load.
TEST(LoadTiff, PixelsTheFileCannotHoldAreRefused) {
  TempDir dir;
  const uint32_t end = kDeclaringTiffBytes;
  const struct {
    uint32_t width, height, bits, stripOffset;
    int loaded;
  } cases[] = {
      {7, 5, 16, 8, 1},           {7, 5, 16, end - 70, 1},    {7, 5, 16, end - 69, 0},
      {7, 5, 8, end - 35, 1},     {7, 5, 8, end - 34, 0},     {8000, 8000, 16, 8, 0},
      {UINT32_MAX, UINT32_MAX, 32, 8, 0},  // past 64 bits; the header refuses it as well
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " x " << c.bits << " at " << c.stripOffset);
    const std::vector<uint8_t> file = DeclaringTiff(c.width, c.height, c.bits, c.stripOffset);
    const std::string path = dir.File("declared.tif");
    WriteBytes(path, file.data(), file.size());
    int32_t err = 0;
    EXPECT_EQ(TiffPixelsInFile(path.c_str(), &err), c.loaded);
    EXPECT_EQ(err, c.loaded ? 0 : -4);
    CDib dib;
    EXPECT_EQ(dib.Load(path.c_str(), kDibTiff, 0, nullptr, nullptr), c.loaded);
    EXPECT_EQ(dib.Header() != nullptr, c.loaded == 1);
  }
  // No rows declared (in two strips): nothing to make room for, and the load fails in its own way.
  const std::vector<uint8_t> empty = tiff_fixtures::HandTiff(
      {{256, 4, 1, 7}, {257, 4, 1, 0}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1}, {273, 4, 2, 8}, {278, 4, 1, 1}},
      std::vector<uint8_t>(16, 0));
  const std::string path = dir.File("empty.tif");
  WriteBytes(path, empty.data(), empty.size());
  EXPECT_EQ(TiffPixelsInFile(path.c_str()), 1);
  CDib dib;
  EXPECT_EQ(dib.Load(path.c_str(), kDibTiff, 0, nullptr, nullptr), 0);
}

// 70 bytes under `compression` declaring 10000 x 10000 pixels (100 MB and more), in the depth the
// scheme takes: 1 bit for CCITT, 8 for JPEG, else 16.
std::vector<uint8_t> DeclaringCompressedTiff(uint32_t compression) {
  const uint32_t bits = compression == 4 ? 1 : compression == 7 ? 8 : 16;
  return DeclaringTiff(10000, 10000, bits, 8, compression);
}

// Compressed strips must be able to decode to what the header declares: 70 bytes declaring 10000 x 10000
// pixels are refused under every scheme, those with a bound per stored byte (LZW, Deflate, PackBits,
// CCITT) by that bound, JPEG by decoding; Pillow's files at the best ratio each scheme reaches still load.
TEST(LoadTiff, CompressedStripsThatCannotHoldTheImageAreRefused) {
  TempDir dir;
  const std::string path = dir.File("declared.tif");
  for (const uint32_t compression : {5u, 8u, 32946u, 32773u, 7u, 4u}) {
    SCOPED_TRACE(::testing::Message() << "compression " << compression);
    const std::vector<uint8_t> file = DeclaringCompressedTiff(compression);
    WriteBytes(path, file.data(), file.size());
    int32_t err = 0;
    EXPECT_EQ(TiffPixelsInFile(path.c_str(), &err), 0);
    EXPECT_EQ(err, -4);
    CDib dib;
    EXPECT_EQ(dib.Load(path.c_str(), kDibTiff, 0, nullptr, nullptr), 0);
  }
  PK_REQUIRE_PYTHON("numpy", "PIL");
  const std::string kept = picture_fixtures::Python(R"(
import os
flat = np.zeros((2000, 3000), np.uint8)
grey = (np.arange(2000 * 3000) % 251).astype(np.uint8).reshape(2000, 3000)
for name, image, compression in (('lzw', flat, 'tiff_lzw'), ('deflate', flat, 'tiff_adobe_deflate'),
                                 ('packbits', flat, 'packbits'), ('g4', flat.astype(bool), 'group4'),
                                 ('jpeg', grey, 'jpeg'), ('lzw-grey', grey, 'tiff_lzw')):
    path = os.path.join(sys.argv[1], name + '.tif')
    Image.fromarray(image).save(path, compression=compression)
    print(name, os.path.getsize(path))
)",
                                                    {dir.Path()});
  std::istringstream files(kept);
  for (std::string name; files >> name;) {
    int64_t bytes = 0;
    files >> bytes;
    SCOPED_TRACE(name + ", " + std::to_string(bytes) + " bytes");
    const std::string written = dir.File(name + ".tif");
    int32_t err = 0;
    EXPECT_EQ(TiffPixelsInFile(written.c_str(), &err), 1);
    EXPECT_EQ(err, 0);
    CDib dib;
    EXPECT_EQ(dib.Load(written.c_str(), kDibTiff, 0, nullptr, nullptr), 1);
  }
}

// ... and before any room is made for them: the load of a few hundred bytes declaring 16-bit 8000 x 8000
// (64 MB of bitmap, 128 MB of samples), or 10000 x 10000 compressed, reserves nothing.
TEST(LoadTiff, PixelsTheFileCannotHoldCostNoMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers keep memory of their own";
#else
  TempDir dir;
  for (const uint32_t compression : {1u, 8u, 7u}) {
    const std::vector<uint8_t> file =
        compression == 1 ? DeclaringTiff(8000, 8000, 16, 8) : DeclaringCompressedTiff(compression);
    const std::string path = dir.File("huge.tif");
    WriteBytes(path, file.data(), file.size());
    EXPECT_TRUE(FailsWithoutReservingRoom(path, kDibTiff)) << "compression " << compression;
  }
#endif
}

// A BMP declaring 3 x 50,331,650 pixels of 32 bits (600 MB) in 80 bytes, as a fuzzer found it: refused,
// before any room is made; a file holding its rows exactly still loads.
TEST(LoadBmp, PixelsTheFileCannotHoldAreRefusedBeforeRoomIsMadeForThem) {
  TempDir dir;
  const auto write = [&](int32_t width, int32_t height, size_t dataBytes) {
    BitmapInfoHeader info{};
    info.biSize = sizeof info, info.biWidth = width, info.biHeight = height, info.biPlanes = 1, info.biBitCount = 32;
    std::vector<uint8_t> file(14 + sizeof info + dataBytes, 7);
    const uint32_t size = uint32_t(file.size()), offBits = 14 + sizeof info;
    file[0] = 'B', file[1] = 'M';
    std::memcpy(&file[2], &size, 4);
    std::memset(&file[6], 0, 4);
    std::memcpy(&file[10], &offBits, 4);
    std::memcpy(&file[14], &info, sizeof info);
    WriteBytes(dir.File("declared.bmp"), file.data(), file.size());
    return dir.File("declared.bmp");
  };
  const struct {
    int32_t width, height;
    size_t dataBytes;
    int loaded;
  } cases[] = {{3, 2, 24, 1}, {3, 2, 23, 0}, {3, 50331650, 26, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", " << c.dataBytes);
    const std::string path = write(c.width, c.height, c.dataBytes);
    int32_t err = 0;
    EXPECT_EQ(BmpPixelsInFile(path.c_str(), &err), c.loaded);
    EXPECT_EQ(err, c.loaded ? 0 : -4);
    CDib dib;
    EXPECT_EQ(dib.Load(path.c_str(), kDibBmp, 0, nullptr, nullptr), c.loaded);
  }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_TRUE(FailsWithoutReservingRoom(write(3, 50331650, 26), kDibBmp));
#endif
}

TEST(LoadF4f, MessagesReachTheSinkWithTheirTexts) {
  TempDir dir;
  // An f4f header: 64 floats, of which the count, size, bits, number format and data offset matter here.
  const auto write = [&](const std::string& name, float bits, float format, size_t dataBytes, float width = 4,
                         float height = 2) {
    std::vector<float> header(64, 0.0f);
    header[2] = 1, header[3] = width, header[4] = height, header[5] = bits, header[6] = format, header[7] = 256;
    std::vector<uint8_t> bytes(256 + dataBytes, 0);
    std::memcpy(bytes.data(), header.data(), 256);
    WriteBytes(dir.File(name), bytes.data(), bytes.size());
    return dir.File(name);
  };
  const std::string missing = dir.File("missing.f4f");
  const std::string twelve = write("twelve.f4f", 12, 0, 64);
  const std::string shortFloat = write("short.f4f", 32, 3, 64);
  const std::string cut = write("cut.f4f", 16, 0, 10);
  WriteBytes(dir.File("stub.f4f"), "abc", 3);
  const struct {
    std::string file;
    int32_t slice;
    std::string message;
  } cases[] = {
      {missing, 0, "Failed reading file header from " + missing + ": " + IoErrorText(2) + " "},
      {dir.File("stub.f4f"), 0, "Failed reading file header from " + dir.File("stub.f4f") + ": " + IoErrorText(-4) + " "},
      {twelve, 0, "Invalid file " + twelve + ": BitsPerPixel=12, PixelType=0 "},
      {shortFloat, 0, "Invalid file " + shortFloat + ": BitsPerPixel=32, PixelType=3 "},
      {cut, 0, "Failed to read file " + cut + ": " + IoErrorText(-4) + " "},
      {write("one.f4f", 8, 0, 8), 1, "Failed to read file " + dir.File("one.f4f") + ": " + IoErrorText(-4) + " "},
      // Sizes the file cannot hold are found before any room is made for them (a slice of 7.7e25 x 1
      // pixels would be clamped to 2 GiB, one of 70000 x 70000 to more than 4 GiB).
      {write("wide.f4f", 8, 0, 44, 7.7e25f, 1), 0,
       "Failed to read file " + dir.File("wide.f4f") + ": " + IoErrorText(-4) + " "},
      {write("huge.f4f", 8, 0, 8, 70000, 70000), 0,
       "Failed to read file " + dir.File("huge.f4f") + ": " + IoErrorText(-4) + " "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> said;
    CDib dib;
    dib.Create(ISize{3, 3}, 8, kColorMapGrey, 0, 255, -1, -1, -1, 0, nullptr);
    dib.SetMessageSink([&](const std::string& text) { said.push_back(text); });
    EXPECT_EQ(dib.Load(c.file.c_str(), kDibF4f, c.slice, nullptr, nullptr), 0) << c.file;
    EXPECT_EQ(said, std::vector<std::string>{c.message});
    EXPECT_EQ(dib.Header(), nullptr) << c.file;  // every f4f failure leaves the bitmap empty
  }
}

TEST(ReadImageHeader, EachLoaderTypeReadsItsHeader) {
  std::string why;
  const std::string& folder = Fixtures(&why);
  if (folder.empty()) GTEST_SKIP() << why;
  const struct {
    const char* file;
    int32_t type, result, width, height, bits;
  } cases[] = {
      {"p8.bmp", kDibBmp, 1, 7, 3, 8},
      {"grey.jpg", kDibJpeg, 1, 6, 3, 8},
      {"rgb.png", kDibPng, 1, 5, 3, 24},  // PNG reads like JPEG
      {"maker.jpg", kDibPng, 1, 5, 3, 8},  // calibrated colour loads as 8-bit grey
      {"d16.tif", kDibTiff, 1, 5, 3, 16},
      {"u16.f4f", kDibF4f, 1, 5, 2, 16},
      {"deep16.dcm", kDibDicom, 3, 5, 2, 16},  // DICOM gives the number of frames
      {"rgb.png", kDibByExtension, 0, 0, 0, 0},
      {"rgb.png", kDibByExtensionToo, 0, 0, 0, 0},
      {"rgb.png", kDibTiff, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " as " + std::to_string(c.type));
    BitmapInfoHeader header;
    EXPECT_EQ(ReadImageHeader((folder + "/" + c.file).c_str(), &header, c.type), c.result);
    if (c.result <= 0) continue;
    EXPECT_EQ(header.biWidth, c.width);
    EXPECT_EQ(header.biHeight, c.height);
    EXPECT_EQ(header.biBitCount, c.bits);
  }
  BitmapInfoHeader header;
  EXPECT_EQ(ReadImageHeader(nullptr, &header, kDibBmp), 0);
  EXPECT_EQ(ReadImageHeader((folder + "/p8.bmp").c_str(), nullptr, kDibBmp), 0);
}
