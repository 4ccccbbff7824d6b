// Interfile volumes opened as a user opens them: a volume of one image (viewed in 2D), and volumes
// whose images lie in data files of their own ("Multiple data file=yes"), whose value range, 2D images
// and 3D pages come each from its own file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "document_fixture.h"
#include "formats/io_errors.h"
#include "platform/numbers.h"
#include "platform/prompts.h"
#include "volume_fixtures.h"

using namespace volume_fixtures;
using testing_support::TempDir;

namespace {

// argv: folder, "float" or "uint16", images, "one" (one data file) or "each" (a data file per image),
// width, height. Writes the volume and prints its header. With two more arguments (the data range low
// and high) prints instead the 16-bit samples every image must read as, image after image, rows as the
// files store them: floats through the range, 16-bit values as they are.
constexpr const char* kVolume = R"(
import sys
import numpy as np
d, kind, D, files, W, H = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5]), int(sys.argv[6])
z, y, x = np.mgrid[0:D, 0:H, 0:W]
if kind == "float":
    v = np.random.default_rng(D).uniform(-0.005, 0.06, (D, H, W)).astype("<f4")
    v[D // 2, 0, 0] = 7.5  # an image the range scan does not read (unless it is image 0 or 8)
    if D > 8:
        v[8, H - 1, W - 1] = -2.25  # image 8: read by the scan, in its own file
else:
    v = ((x * 5000 + y * 300 + z * 7 + 11) % 65536).astype("<u2")
if len(sys.argv) > 7:
    lo, hi = np.float32(sys.argv[7]), np.float32(sys.argv[8])
    if kind == "float":
        with np.errstate(invalid="ignore"):
            m = np.floor(((v - lo) * (np.float32(65535) / (hi - lo))).astype(np.float32))
        v = np.where(v < lo, 0, np.where(v > hi, 65535, np.minimum(m, 65535))).astype("<u2")
    sys.stdout.buffer.write(v.tobytes())
    sys.exit()
if files == "one":
    v.tofile(d + "/vol.img")
else:
    for i in range(D):
        v[i].tofile(d + "/vol%04d.img" % i)
form, size = ("short float", 4) if kind == "float" else ("unsigned integer", 2)
open(d + "/vol.hdr", "w").write("\r\n".join([
    "[Data header]", "!Format Label=TarVolt Interfile",
    "!name of data file=" + ("vol.img" if files == "one" else "vol0000.img"),
    "Multiple data file=" + ("no" if files == "one" else "yes"), "Starting data file sequence=0",
    "Data file sequence step=1", "!data offset in bytes=0", "!number format=" + form,
    "!number of bytes per pixel=%d" % size, "!total number of images=%d" % D, "!matrix size [1]=%d" % W,
    "!matrix size [2]=%d" % H, "slice thickness (pixels)=1", "scaling factor (mm/pixel) [1]=0.010000",
    "scaling factor (mm/pixel) [2]=0.010000", "!type of data=Tomographic", "process status=Reconstructed"]) + "\r\n")
print(d + "/vol.hdr")
)";

struct Volume {
  const char* kind;  // "float" or "uint16"
  int images;
  const char* files;  // "one" or "each"
  int width, height;
  std::string Name() const {
    return platform::FormatC("%s, %d image(s) %dx%d, %s data file(s)", kind, images, width, height, files);
  }
  std::vector<std::string> Args(const std::string& folder) const {
    return {folder, kind, std::to_string(images), files, std::to_string(width), std::to_string(height)};
  }
};

class RawVolumeOpen : public DocumentTest {
 protected:
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(&host);
  TempDir temp;
  void SetUp() override {
    doc->EditPrefs([&](Preferences& p) {
      p.sTempDir = temp.Path();
      p.bShowRefShadow = 0;
      p.bCheckIntegrity = 1;  // as the program's preferences start: every image is checked before a 3D load
    });
  }
  std::string Write(const Volume& v, const TempDir& folder) {
    const auto made = testing_support::RunPython(kVolume, v.Args(folder.Path()));
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return made.out.substr(0, made.out.find('\n'));
  }
  // The 16-bit samples of every image by numpy, through the document's data range.
  std::string Expected(const Volume& v, const TempDir& folder) {
    const auto f = [](float x) { return platform::FormatC("%.9g", double(x)); };
    std::vector<std::string> args = v.Args(folder.Path());
    args.push_back(f(doc->Dataset().fDataMin));
    args.push_back(f(doc->Dataset().fDataMax));
    const auto expected = testing_support::RunPython(kVolume, args);
    EXPECT_EQ(expected.exitCode, 0) << expected.err;
    return expected.out;
  }
  std::string Shown2D() const {
    const CImg16& source = host.PaneOf(DocPane::k2D).source16;
    std::string samples;
    for (int32_t y = 0; y < source.m_height; ++y)
      samples.append(reinterpret_cast<const char*>(source.Row(y)), size_t(source.m_width) * 2);
    return samples;
  }
};

// A volume of one image is viewed in 2D, whatever the open asks for, and its image is read: as stored
// (16 bits) or through its range (floats).
TEST_F(RawVolumeOpen, AVolumeOfOneImageOpensIn2D) {
  PK_REQUIRE_PYTHON("numpy");
  for (const Volume v : {Volume{"float", 1, "one", 1, 1}, Volume{"float", 1, "one", 97, 83},
                         Volume{"uint16", 1, "one", 1, 1}, Volume{"uint16", 1, "one", 97, 83}}) {
    for (const int32_t mode3D : {0, 1}) {
      SCOPED_TRACE(v.Name() + (mode3D ? ", opened for 3D" : ""));
      TempDir folder;
      const std::string header = Write(v, folder);
      platform::PromptScript script;  // any box fails the test
      ASSERT_EQ(doc->OpenDataset(header.c_str(), mode3D, 0, 4, false, true), kOpenDone);
      EXPECT_EQ(doc->Dataset().ViewingMode, kView2D);
      EXPECT_EQ(doc->Dataset().iWidth2D, v.width);
      EXPECT_EQ(doc->Dataset().iHeight2D, v.height);
      EXPECT_EQ(Shown2D(), Expected(v, folder));
      doc->CloseDataset(1, 1, 0);
    }
  }
}

// Images in data files of their own: the range scan reads every 8th image from its own file (images 0
// and 8 of 20: the extreme of image 10 does not count), each 2D image and each page of the 3D load come
// from the image's file.
TEST_F(RawVolumeOpen, ImagesInDataFilesOfTheirOwnAreReadEachFromItsFile) {
  PK_REQUIRE_PYTHON("numpy");
  for (const Volume v : {Volume{"float", 3, "each", 9, 7}, Volume{"float", 20, "each", 9, 7},
                         Volume{"uint16", 3, "each", 9, 7}, Volume{"uint16", 20, "each", 9, 7}}) {
    SCOPED_TRACE(v.Name());
    TempDir folder;
    const std::string header = Write(v, folder);
    platform::PromptScript script;
    ASSERT_EQ(doc->OpenDataset(header.c_str(), -1, 0, 4, false, true), kOpenDone);
    ASSERT_EQ(doc->Dataset().ViewingMode, kView2D);
    if (std::strcmp(v.kind, "float") == 0) {
      // The scanned images' range, with the margins: 5 % below, 20 % above.
      const auto oracle = testing_support::RunPython(R"(
import sys
import numpy as np
d, n = sys.argv[1], int(sys.argv[2])
v = np.stack([np.fromfile(d + "/vol%04d.img" % i, "<f4") for i in range(0, n, 8)])
lo, hi = v.min(), v.max()
step = np.float32(0.05) * (hi - lo)
print("%.9g %.9g" % (lo - step, hi + np.float32(4) * step))
)",
                                                     {folder.Path(), std::to_string(v.images)});
      ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
      EXPECT_EQ(platform::FormatC("%.9g %.9g\n", double(doc->Dataset().fDataMin), double(doc->Dataset().fDataMax)),
                oracle.out);
    }
    const std::string expected = Expected(v, folder);
    const size_t imageBytes = size_t(v.width) * v.height * 2;
    ASSERT_EQ(expected.size(), imageBytes * size_t(v.images));
    EXPECT_EQ(Shown2D(), expected.substr(0, imageBytes));
    std::string messages;
    ASSERT_EQ(doc->LoadSliceImage(v.images - 1, messages, 0, 0, -1, 0), 1) << messages;
    EXPECT_EQ(Shown2D(), expected.substr(imageBytes * size_t(v.images - 1)));

    ASSERT_EQ(doc->OpenDataset(header.c_str(), 1, 1, 4, true, true), kOpenDone);
    ASSERT_EQ(doc->Dataset().ViewingMode, kView3D);
    ASSERT_EQ(doc->Dataset().iSlicesLoaded, v.images);
    const std::vector<uint8_t> pages = PageBytes(MutableDataset(*doc).memMain);
    EXPECT_EQ(std::string(pages.begin(), pages.end()), expected);
    doc->CloseDataset(1, 1, 0);
  }
}

// Data files numbered past what a file name can carry (0 to 2^31 - 1) are refused, in 2D and for 3D,
// with what the header numbers; a numbering that stays within opens the files there are and names the
// first one missing (the range scan reads images 0 and 8). Run in the sanitizer tree too: every number is
// computed wide, none wraps.
TEST_F(RawVolumeOpen, DataFilesNumberedBeyond32BitsAreRefusedWithWhatTheHeaderNumbers) {
  PK_REQUIRE_PYTHON("numpy");
  TempDir folder;
  const std::string header = Write(Volume{"float", 9, "each", 9, 7}, folder);
  const std::string written = testing_support::ReadText(header);
  const std::string refused = "\nFailed to read file header from " + header + " \nPossible reason: " +
                              IoErrorText(kErrInvalidFile);
  const struct {
    const char* start;
    const char* step;
    std::string told;
  } cases[] = {
      {"0", "300000000",
       "\nThe header numbers its 9 data files from 0 in steps of 300000000, up to 2400000000: beyond the file "
       "numbers 0 to 2147483647. " + refused},
      {"2147483640", "1",
       "\nThe header numbers its 9 data files from 2147483640 in steps of 1, up to 2147483648: beyond the file "
       "numbers 0 to 2147483647. " + refused},
      {"0", "268435455",
       "\nFailed to read data: " + folder.File("vol2147483640.img") + "\nPossible reason: " + IoErrorText(2)},
  };
  for (const auto& c : cases) {
    std::string text = written;
    for (const auto& [key, value] : {std::pair{"Starting data file sequence=", c.start},
                                     std::pair{"Data file sequence step=", c.step}}) {
      const size_t at = text.find(key) + std::strlen(key);
      text.replace(at, text.find('\r', at) - at, value);
    }
    testing_support::WriteText(header, text);
    for (const int32_t mode3D : {-1, 1}) {
      SCOPED_TRACE(std::string(c.start) + " by " + c.step + (mode3D == 1 ? ", for 3D" : ", in 2D"));
      platform::PromptScript script;
      script.AnswerMessage(platform::kIdOk);
      EXPECT_EQ(doc->OpenDataset(header.c_str(), mode3D, 0, 4, false, true), kOpenFailedShown);
      ASSERT_EQ(script.Asked().size(), 1u);
      EXPECT_EQ(script.Asked()[0].message.text, c.told);
      EXPECT_EQ(doc->Dataset().ViewingMode, kViewNone);
    }
  }
}

// A data file that is missing is named itself, not the header beside it that was read.
TEST_F(RawVolumeOpen, AMissingDataFileIsNamedInPlaceOfItsHeader) {
  PK_REQUIRE_PYTHON("numpy");
  const struct {
    Volume volume;
    const char* removed;
  } cases[] = {{Volume{"uint16", 3, "one", 6, 4}, "vol.img"}, {Volume{"float", 3, "each", 6, 4}, "vol0000.img"}};
  for (const auto& c : cases) {
    TempDir folder;
    const std::string header = Write(c.volume, folder);
    ASSERT_EQ(std::remove(folder.File(c.removed).c_str()), 0);
    for (const int32_t mode3D : {-1, 1}) {
      SCOPED_TRACE(c.volume.Name() + (mode3D == 1 ? ", for 3D" : ", in 2D"));
      platform::PromptScript script;
      script.AnswerMessage(platform::kIdOk);
      EXPECT_EQ(doc->OpenDataset(header.c_str(), mode3D, 0, 4, false, true), kOpenFailedShown);
      ASSERT_EQ(script.Asked().size(), 1u);
      EXPECT_EQ(script.Asked()[0].message.text,
                "\nFailed to read data: " + folder.File(c.removed) + "\nPossible reason: " + IoErrorText(2));
    }
  }
}

}  // namespace
