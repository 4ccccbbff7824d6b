// Raw-volume headers that claim more than their files hold, opened as a user opens them: each open fails
// with the reader's error and never makes room for what the header claims.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "document_fixture.h"
#include "formats/io_errors.h"
#include "platform/prompts.h"
#include "pydicom_fixture.h"

namespace {

using testing_support::TempDir;

// f4f files written with numpy: a 256-byte header (image count, width, height, 32 bits, short float,
// data at byte 256, pixel size, stored range: 0..0 unless given) and the values after it; a float
// Interfile header over a data file of 4 bytes, and 8- and 16-bit ones of 3 images over 2.5 of them.
constexpr const char* kCraft = R"(
import sys
import numpy as np
folder = sys.argv[1]

def f4f(name, count, width, height, values=(), stored=(0, 0)):
    header = np.zeros(64, '<f4')
    header[2:8] = count, width, height, 32, 3, 256
    header[8:10] = 0.01
    header[13:15] = stored
    with open(folder + '/' + name, 'wb') as f:
        f.write(header.tobytes() + np.asarray(values, '<f4').tobytes())

ramp = np.arange(24) / 8.0
f4f('huge0023.f4f', 1, 65536, 32768)
f4f('ranged0023.f4f', 1, 16384, 8192, ramp, (0, 10))
f4f('past0023.f4f', 1, 2.0**40, 2.0**40)
f4f('wrap0023.f4f', 1, 603 * 2.0**31, 14245331)  # 2^31 (1 + 2^33): 2^31 once wrapped at 64 bits
f4f('inf0023.f4f', np.inf, 6, 4, ramp)
f4f('nan0023.f4f', np.nan, 6, 4, ramp)
f4f('neg0023.f4f', -3, 6, 4, ramp)
f4f('more0023.f4f', 3, 6, 4, ramp)
f4f('tail0023.f4f', 1, 6, 4, ramp)
f4f('tail0025.f4f', 1, 65536, 32768, ramp)
f4f('good0023.f4f', 1, 6, 4, ramp)
f4f('half0023.f4f', 1, 6, 4, ramp[:12])
for name, form, size in (('short8', 'unsigned integer', 1), ('short16', 'unsigned integer', 2)):
    with open('%s/%s.hdr' % (folder, name), 'w') as f:
        f.write('[Data header]\n!Format Label=TarVolt Interfile\n!name of data file=%s.raw\n'
                'Multiple data file=no\n!data offset in bytes=0\n!number format=%s\n'
                '!number of bytes per pixel=%d\n!total number of images=3\n!matrix size [1]=6\n'
                '!matrix size [2]=4\nscaling factor (mm/pixel) [1]=0.01\n' % (name, form, size))
    np.zeros(60 * size, np.uint8).tofile('%s/%s.raw' % (folder, name))  # 2.5 of the 3 images
with open(folder + '/big.hdr', 'w') as f:
    f.write('[Data header]\n!Format Label=TarVolt Interfile\n!name of data file=big.raw\n'
            'Multiple data file=no\n!data offset in bytes=0\n!number format=short float\n'
            '!number of bytes per pixel=4\n!total number of images=1\n!matrix size [1]=65536\n'
            '!matrix size [2]=32768\nscaling factor (mm/pixel) [1]=0.01\n')
np.zeros(1, '<f4').tofile(folder + '/big.raw')
)";

// What a user was told by one open.
struct Outcome {
  int32_t result = -1;
  int64_t grownKib = -1;  // how far the address space grew during the open
  std::string text;       // the boxes' texts, one after the other
};

class ClaimedSizes : public DocumentTest {
 protected:
  // Opens `file` as File-Open does (in 2D, 3D or as the preferences choose), in a child process whose address space may grow by 256 MB at most
  // (the sanitizers reserve address space of their own: there the open runs without the limit).
  Outcome OpenInChild(const std::string& file, int32_t mode3D = 0) {
    const std::string report = dir.File("outcome.txt");
    const bool ran = testing_support::RunInChildProcesses(1, [&](int) {
      const int64_t before = testing_support::PeakAddressSpaceKib();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
      if (!testing_support::LimitAddressSpaceGrowth(size_t{256} << 20)) return false;
#endif
      std::string told;
      platform::UnattendedPrompts prompts([&](const platform::PromptRecord& p, int) { told += p.message.text; });
      CPallaskopDoc doc(&host);
      const int32_t result = doc.OpenDataset(file.c_str(), mode3D, 0, 4, false, true);
      std::ofstream(report) << result << ' ' << testing_support::PeakAddressSpaceKib() - before << '\n' << told;
      return true;
    });
    Outcome outcome;
    if (!ran) return outcome;
    std::ifstream in(report);
    in >> outcome.result >> outcome.grownKib;
    in.ignore(1);
    std::ostringstream text;
    text << in.rdbuf();
    outcome.text = text.str();
    return outcome;
  }
  TempDir dir;
};

TEST_F(ClaimedSizes, HeadersClaimingMoreThanTheirFilesFailTheOpenWithTheReadersError) {
  PK_REQUIRE_PYTHON("numpy");
  const auto made = testing_support::RunPython(kCraft, {dir.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string reason = std::string("\nPossible reason: ") + IoErrorText(kErrInvalidFile);
  const auto headerFailure = [&](const char* name) {
    return "\nFailed to read file header from " + dir.File(name) + " " + reason;
  };
  const auto dataFailure = [&](const char* name) { return "\nFailed to read data: " + dir.File(name) + reason; };
  const auto shortData = [&](const char* name, const char* held, const char* claimed) {
    return "\nThe data in " + dir.File(name) + " are short: " + held + " bytes where the header claims " + claimed +
           ". ";
  };
  const struct {
    const char* what;
    const char* file;
    int32_t result;
    std::string told;
  } cases[] = {
      {"a 256-byte f4f claiming one 65536 x 32768 slice", "huge0023.f4f", kOpenFailedShown,
       headerFailure("huge0023.f4f")},
      // Its stored range spares the data the range scan: only the header check at open stands between
      // the claim and a 2D pane of 16384 x 8192 samples (256 MiB).
      {"an f4f with a stored range claiming one 16384 x 8192 slice", "ranged0023.f4f", kOpenFailedShown,
       shortData("ranged0023.f4f", "96", "536870912")},
      {"width x height beyond 64 bits", "past0023.f4f", kOpenFailedShown, headerFailure("past0023.f4f")},
      {"width x height wrapping to 2^31", "wrap0023.f4f", kOpenFailedShown, headerFailure("wrap0023.f4f")},
      {"an image count of +inf", "inf0023.f4f", kOpenFailedShown, dataFailure("inf0023.f4f")},
      {"an image count that is no number", "nan0023.f4f", kOpenFailedShown, dataFailure("nan0023.f4f")},
      {"a negative image count", "neg0023.f4f", kOpenFailedShown, dataFailure("neg0023.f4f")},
      {"more images than the file holds", "more0023.f4f", kOpenFailedShown, dataFailure("more0023.f4f")},
      {"a last image claiming a huge slice", "tail0023.f4f", kOpenFailedShown, dataFailure("tail0025.f4f")},
      {"a float Interfile header over a 4-byte file", "big.hdr", kOpenFailedShown, headerFailure("big.hdr")},
      {"a sound f4f header over half a slice", "half0023.f4f", kOpenFailedShown,
       shortData("half0023.f4f", "48", "96")},
      {"an 8-bit Interfile volume over 2.5 of its 3 images", "short8.hdr", kOpenFailedShown,
       shortData("short8.raw", "60", "72")},
      {"a 16-bit Interfile volume over 2.5 of its 3 images", "short16.hdr", kOpenFailedShown,
       shortData("short16.raw", "120", "144")},
      {"an image its file holds", "good0023.f4f", kOpenDone, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = OpenInChild(dir.File(c.file));
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.text, c.told);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_GE(outcome.grownKib, 0);
    EXPECT_LT(outcome.grownKib, 64 * 1024);
#endif
  }
}

// DICOM series whose first file (130 x 118, one frame) claims more frames than its pixel data hold, as
// pydicom writes them: the open refuses the count before anything is sized by it, in 2D and in 3D, with
// the bytes the frames would take. RLE data claiming frames beyond their fragments are refused too, and
// so are RLE frames larger than an item of them can decode to (64 bytes for every one of the item's),
// whatever frame that item belongs to.
TEST_F(ClaimedSizes, ADicomCountOfFramesItsDataDoNotHoldFailsTheOpen) {
  PK_REQUIRE_PYTHON("numpy", "pydicom");
  const auto made = testing_support::RunPython(std::string(kPydicomGrey8) + R"(
import sys
import numpy as np
from pydicom.encaps import encapsulate, generate_pixel_data_frame
from pydicom.uid import RLELossless
frame = (np.arange(118 * 130) % 251).astype(np.uint8).reshape(118, 130)
saved = []
def save(name, frames=None, rle=False, items=None, shape=None):
    saved.append(name)
    ds = grey8('1.2.3.%d' % len(saved), *frame.shape)
    meta = ds.file_meta
    if rle and frames and items:  # every frame written, then one of them replaced
        ds.NumberOfFrames = frames
        ds.compress(RLELossless, np.stack([frame] * frames))
    elif rle:
        ds.compress(RLELossless, frame)
    else:
        ds.PixelData = frame.tobytes()
    if frames:
        ds.NumberOfFrames = frames
    if items:  # the items in place of those written: a fragment of them by index, or bytes
        fragments = list(generate_pixel_data_frame(ds.PixelData, frames or 1)) if rle else []
        meta.TransferSyntaxUID = RLELossless
        ds.PixelData = encapsulate([fragments[i] if isinstance(i, int) else i for i in items])
        ds['PixelData'].VR, ds['PixelData'].is_undefined_length = 'OB', True
    if shape:
        ds.Rows, ds.Columns, ds.SamplesPerPixel = shape
        ds.PhotometricInterpretation, ds.PlanarConfiguration = 'RGB', 0
    ds.save_as(sys.argv[1] + '/' + name, write_like_original=False)
for i in range(3):
    save('million%04d.dcm' % i, 1000000 if i == 0 else None)
    save('hundred%04d.dcm' % i, 100000 if i == 0 else None)
save('rle0000.dcm', 3, rle=True)
save('rlewhole0000.dcm', rle=True)
save('rlehuge0000.dcm', items=[bytes(range(16))], shape=(35973, 32375, 3))  # 3.49 GB of RGB
save('rletiny0000.dcm', 2, rle=True, items=[0, bytes(range(16))])  # the second frame's item
save('one0000.dcm', 1)
)",
                                               {dir.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const auto shortData = [&](const char* name, const char* claimed) {
    return "\nThe data in " + dir.File(name) + " are short: 15340 bytes where the header claims " + claimed + ". ";
  };
  const auto badHeader = [&](const char* name) {
    return "\nFailed to read file header in " + dir.File(name) + ". \nPossible reason: " +
           IoErrorText(kErrInvalidFile) + " ";
  };
  const struct {
    const char* what;
    const char* file;
    int32_t result;
    std::string told;
  } cases[] = {
      {"a million frames claimed", "million0000.dcm", kOpenFailedShown, shortData("million0000.dcm", "15340000000")},
      {"a hundred thousand frames claimed", "hundred0000.dcm", kOpenFailedShown,
       shortData("hundred0000.dcm", "1534000000")},
      {"RLE data of one fragment claiming three frames", "rle0000.dcm", kOpenFailedShown, badHeader("rle0000.dcm")},
      {"an RLE item of 16 bytes for a frame of 32375 x 35973 x RGB", "rlehuge0000.dcm", kOpenFailedShown,
       badHeader("rlehuge0000.dcm")},
      {"an RLE item of 16 bytes for the second of two frames of 130 x 118", "rletiny0000.dcm", kOpenFailedShown,
       badHeader("rletiny0000.dcm")},
      {"an RLE frame its item holds", "rlewhole0000.dcm", kOpenDone, ""},
      {"the one frame it holds", "one0000.dcm", kOpenDone, ""},
  };
  for (const auto& c : cases) {
    for (const int32_t mode3D : {-1, 1}) {
      SCOPED_TRACE(std::string(c.what) + (mode3D == 1 ? ", for 3D" : ", in 2D"));
      const Outcome outcome = OpenInChild(dir.File(c.file), mode3D);
      EXPECT_EQ(outcome.result, c.result);
      EXPECT_EQ(outcome.text, c.told);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
      EXPECT_GE(outcome.grownKib, 0);
      EXPECT_LT(outcome.grownKib, 64 * 1024);
#endif
    }
  }
}

}  // namespace
