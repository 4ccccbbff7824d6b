// A volume loaded for 3D holds the same voxels on disk pages as in memory, for every kind of source the
// 3D load accepts: the pages hold the samples (float and raw data mapped into 16 bits through the data
// range), the memory volume those samples through the display window, as numpy computes both.
#include <gtest/gtest.h>

#include "document_fixture.h"
#include "platform/numbers.h"
#include "platform/prompts.h"
#include "volume_fixtures.h"

using namespace volume_fixtures;
using testing_support::TempDir;

namespace {

// Writes dataset `kind` of 6 images of 9 x 7 into argv[1] (series numbered 23, 25, ...) and prints the
// file to open. With five more arguments (data range low and high, display window low and high, "pages" or
// "memory") prints instead the bytes the pages or the memory volume must hold, rows bottom first: raw
// volumes store their rows so, picture files are turned over.
constexpr const char* kDataset = R"(
import os, sys
import numpy as np
d, kind = sys.argv[1], sys.argv[2]
W, H, D = 9, 7, 6
z, y, x = np.mgrid[0:D, 0:H, 0:W]
rng = np.random.default_rng(23)
floats = kind in ("f4f", "float_tiff", "long_float", "short_float")
if floats:
    v = rng.uniform(-0.005, 0.06, (D, H, W)).astype(np.float32)
    v[2, 3, 4] = np.nan
elif kind == "int16":
    v = (x * 600 - y * 700 + z * 1000 - 900).astype(np.int16)
elif kind in ("uint16", "tif16", "dcm16"):
    v = (x * 5000 + y * 300 + z * 7 + 11).astype(np.uint16)
else:
    v = ((x * 23 + y * 17 + z * 11) % 256).astype(np.uint8)
raw = kind in ("f4f", "long_float", "short_float", "int16", "uint16", "uint8")

if len(sys.argv) > 3:
    lo, hi, wlo, whi = (np.float32(a) for a in sys.argv[3:7])
    pages = v if raw else v[:, ::-1, :]
    if floats or kind == "int16":
        f = pages.astype(np.float32)
        factor = np.float32(65535) / (hi - lo)
        with np.errstate(invalid="ignore"):
            m = np.floor(((f - lo) * factor).astype(np.float32))
            m = np.where(f < lo, 0, np.where(f > hi, 65535, np.minimum(m, 65535)))
        pages = np.nan_to_num(m).astype("<u2")
    if sys.argv[7] == "memory" and pages.dtype != np.uint8:
        if not whi > wlo or (wlo == 0 and whi == 65535):
            pages = (pages >> 8).astype(np.uint8)
        else:
            p = pages.astype(np.float32)
            t = np.floor(((p - wlo) * np.float32(255) / (whi - wlo)).astype(np.float32))
            pages = np.where(p <= wlo, 0, np.where(p >= whi, 255, t)).astype(np.uint8)
    sys.stdout.buffer.write(np.ascontiguousarray(pages).astype(pages.dtype.newbyteorder("<")).tobytes())
    sys.exit()

def series(ext, write):
    for i in range(D):
        write("%s/scan_rec%04d.%s" % (d, 23 + 2 * i, ext), v[i])
    print("%s/scan_rec0023.%s" % (d, ext))

if kind == "f4f":
    header = np.zeros(64, "<f4")
    header[2:10] = [1, W, H, 32, 2, 256, 0.01, 0.01]
    header[13:15] = [np.nanmin(v), np.nanmax(v)]
    series("f4f", lambda name, s: open(name, "wb").write(header.tobytes() + s.astype("<f4").tobytes()))
elif raw:
    form, size = {"long_float": ("long float", 4), "short_float": ("short float", 4), "int16": ("signed integer", 2),
                  "uint16": ("unsigned integer", 2), "uint8": ("unsigned integer", 1)}[kind]
    v.astype(v.dtype.newbyteorder("<")).tofile(d + "/vol.img")
    open(d + "/vol.hdr", "w").write("\r\n".join([
        "[Data header]", "!Format Label=TarVolt Interfile", "!name of data file=vol.img", "Multiple data file=no",
        "!data offset in bytes=0", "!number format=" + form, "!number of bytes per pixel=%d" % size,
        "!total number of images=%d" % D, "!matrix size [1]=%d" % W, "!matrix size [2]=%d" % H,
        "slice thickness (pixels)=1", "scaling factor (mm/pixel) [1]=0.010000",
        "scaling factor (mm/pixel) [2]=0.010000", "!type of data=Tomographic", "process status=Reconstructed"]) + "\r\n")
    print(d + "/vol.hdr")
elif kind in ("float_tiff", "tif8", "tif16"):
    import tifffile
    series("tif", lambda name, s: tifffile.imwrite(name, s, resolution=(1000, 1000), resolutionunit="CENTIMETER"))
elif kind in ("bmp8", "png8"):
    from PIL import Image
    series(kind[:3], lambda name, s: Image.fromarray(s, "L").save(name, dpi=(2540, 2540)))
elif kind == "dcm16":
    import pydicom
    from pydicom.dataset import FileDataset, FileMetaDataset
    from pydicom.uid import ExplicitVRLittleEndian, generate_uid
    def dicom(name, s):
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
        meta.MediaStorageSOPInstanceUID = generate_uid()
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds = FileDataset(name, {}, file_meta=meta, preamble=b"\0" * 128)
        ds.SOPClassUID, ds.SOPInstanceUID, ds.Modality = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID, "CT"
        ds.Rows, ds.Columns = s.shape
        ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
        ds.PixelSpacing = [0.01, 0.01]
        ds.PixelData = s.astype("<u2").tobytes()
        ds.save_as(name, write_like_original=False)
    series("dcm", dicom)
)";

class DiskVolumeTest : public DocumentTest {
 protected:
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(&host);
  TempDir dir;
  void SetUp() override {
    doc->EditPrefs([&](Preferences& p) {
      p.sTempDir = dir.Path();
      p.bShowRefShadow = 0;
    });
  }
  // Opens `file` in 2D, then loads it for 3D viewing as "Load For 3D Viewing" does, on pages or in memory.
  void Open(const std::string& file, bool inMemory) {
    doc->EditPrefs([&](Preferences& p) { p.bKeepInMemory = inMemory ? 1 : 0; });
    platform::PromptScript script;
    ASSERT_EQ(doc->OpenDataset(file.c_str(), -1, 0, 4, false, false), kOpenDone);
    ASSERT_EQ(doc->OpenDataset(file.c_str(), 1, 1, 4, true, false), kOpenDone);
    ASSERT_EQ(doc->Dataset().ViewingMode, kView3D);
    ASSERT_EQ(doc->Dataset().iSlicesLoaded, 6);
    ASSERT_EQ(bool(doc->Dataset().bVolumeInRam), inMemory);
  }
  // What numpy says the pages or the memory volume of `kind` hold, by the document's range and window.
  std::string Expected(const std::string& data, const std::string& kind, const char* storage) {
    const auto f = [](float v) { return platform::FormatC("%.9g", double(v)); };
    const auto result = testing_support::RunPython(
        kDataset, {data, kind, f(doc->Dataset().fDataMin), f(doc->Dataset().fDataMax), f(doc->View().fWindowLow),
                   f(doc->View().fWindowHigh), storage});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
  }
};

std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST_F(DiskVolumeTest, PagesAndMemoryHoldTheSameVoxelsForEverySource) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL", "pydicom");
  const struct {
    const char* kind;
    int pageBytes;
  } cases[] = {{"f4f", 2},    {"float_tiff", 2}, {"long_float", 2}, {"short_float", 2}, {"int16", 2},
               {"uint16", 2}, {"uint8", 1},      {"tif8", 1},       {"tif16", 2},       {"bmp8", 1},
               {"png8", 1},   {"dcm16", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TempDir data;
    const auto made = testing_support::RunPython(kDataset, {data.Path(), c.kind});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string file = made.out.substr(0, made.out.find('\n'));

    Open(file, false);
    ASSERT_EQ(doc->Dataset().memMain.BytesPerPixel(), c.pageBytes);
    const std::string pages = Text(PageBytes(MutableDataset(*doc).memMain));
    EXPECT_EQ(pages, Expected(data.Path(), c.kind, "pages"));

    Open(file, true);
    EXPECT_EQ(Text(VolumeBytes(*doc->Dataset().pVolume)), Expected(data.Path(), c.kind, "memory"));
    doc->CloseDataset(1, 1, 0);
  }
}

}  // namespace
