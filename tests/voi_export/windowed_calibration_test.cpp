// Windowed saves of calibrated data, reopened through the program's own open: the saved samples at the
// ends of the window convert, through the new dataset's own log, to the values the source's samples at
// those ends have by the source's log (numpy over the source's conversion record). The sources are an
// inverted 8-bit BMP series of the cone-beam program written by Pillow, and a 16-bit TIFF series
// written by tifffile that a conversion section of its log declares inverted; each goes through
// Save-VOI, "Save Transaxial Images As a Dataset" in 3D and in 2D, and the export of a turned volume.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "document/doc_access.h"
#include "document/doc_sleep.h"
#include "document/pallaskop_doc.h"
#include "formats/output_formats.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "recording_host.h"
#include "test_support.h"
#include "voi_export/model/save_voi_options.h"
#include "voi_export/save_commands.h"
#include "voi_export/save_voi_command.h"

namespace {

using testing_support::TempDir;

// Writes a source series of 48 x 40 x 6 with its log into argv[1]: "bmp8" the cone-beam program's BMP
// results (grey values fall with attenuation by the result type), "tif16" a 16-bit series whose last
// conversion section turns its values round.
constexpr const char* kWriteSource = R"(
import sys
import numpy as np
d, kind = sys.argv[1], sys.argv[2]
z, y, x = np.mgrid[0:6, 0:40, 0:48]
system = "[System]\r\nScanner=TARVOLT1172A\r\nImage Pixel Size (um)=10.000000\r\n"
if kind == "bmp8":
    from PIL import Image
    v = ((x * 5 + y * 3 + z * 11) % 256).astype(np.uint8)
    for i in range(6):
        Image.fromarray(v[i], "L").save('%s/inv_rec%04d.bmp' % (d, i))
    log = system + ("[Reconstruction]\r\nReconstruction Program=pyramo\r\nResult File Type=BMP\r\n"
                    "Minimum for CS to Image Conversion=0.000000\r\nMaximum for CS to Image Conversion=0.050000\r\n")
else:
    import tifffile
    v = (x * 1000 + y * 400 + z * 100).astype(np.uint16)
    for i in range(6):
        tifffile.imwrite('%s/inv_rec%04d.tif' % (d, i), v[i], resolution=(1000.0, 1000.0), resolutionunit='CENTIMETER')
    log = system + ("[Reconstruction]\r\nReconstruction Program=TarRecon\r\nResult File Type=TIF\r\n"
                    "Minimum for CS to Image Conversion=-0.005000\r\nMaximum for CS to Image Conversion=0.060000\r\n"
                    "[CS image conversion 1]\r\nConverted by=Another tool\r\nConversion time=Jan 01, 2026  10:00:00\r\n"
                    "Conversion description=...Inverted. \r\nImage scale modified=1\r\nImage value inversion=-1\r\n"
                    "Minimum for CS to Image Conversion=0.001000\r\nMaximum for CS to Image Conversion=0.040000\r\n"
                    "HU calibration modified=0\r\n")
open(d + '/inv_rec.log', 'w', newline='').write(log)
)";

// The attenuation (1/mm) of two source samples by the source's log, read as the log's own rules say:
// argv the log, the samples' full scale, the two samples. [Reconstruction]'s range, its result type's
// inversion (the cone-beam program's BMP is inverted), then the last conversion section's range,
// inversion and scaling flag when it modified the scale; times 2 pi unless the flag says not.
constexpr const char* kSourceValues = R"(
import sys, configparser
import numpy as np
path, full, lo, hi = sys.argv[1], np.float64(sys.argv[2]), np.float64(sys.argv[3]), np.float64(sys.argv[4])
log = configparser.ConfigParser(strict=False, interpolation=None)
log.optionxform = str
log.read(path, encoding='latin-1')
rec = log['Reconstruction']
cone_beam = rec['Reconstruction Program'].lower() == 'pyramo'
inversion = -1 if cone_beam and rec.get('Result File Type', 'BMP').lower() == 'bmp' else 1
low, high = float(rec['Minimum for CS to Image Conversion']), float(rec['Maximum for CS to Image Conversion'])
flag = int(rec.get('No MinMax Scaling Factor', '0'))
n = 1
while log.has_section('CS image conversion %d' % n) and len(log['CS image conversion %d' % n]['Conversion description']) > 2:
    n += 1
if n > 1 and log['CS image conversion %d' % (n - 1)].get('Image scale modified') == '1':
    last = log['CS image conversion %d' % (n - 1)]
    inversion = int(last['Image value inversion'])
    low, high = float(last['Minimum for CS to Image Conversion']), float(last['Maximum for CS to Image Conversion'])
    flag = int(last.get('No MinMax Scaling Factor', '0'))
factor = 1.0 if flag else 6.283185
samples = np.array([lo, hi])
values = factor * (low + samples * (high - low) / full if inversion == 1 else high - samples * (high - low) / full)
print(repr(float(values[0])), repr(float(values[1])))
)";

class FrameOfSaves : public SaveCommandFrame {
 public:
  explicit FrameOfSaves(CPallaskopDoc* doc) : doc_(doc) {}
  CPallaskopDoc* Document() override { return doc_; }
  void SettleAnimation() override {}

 private:
  CPallaskopDoc* doc_;
};

// The Save-VOI command's host: the whole volume as the VOI, the dialog answered with the output type.
class VoiHost : public SaveVoiCommandHost {
 public:
  int32_t outputType = kFileBmp;
  bool AnimationRunning() override { return false; }
  void StopAnimation() override {}
  void StopAnimationBeforeOpen() override {}
  bool HasView() override { return true; }
  bool VoiBoxes(IRect& t, int32_t& th, IRect& c, int32_t& ch) override {
    t = {4, 4, 44, 36}, th = 40, c = {4, 1, 44, 5}, ch = 6;
    return true;
  }
  void ApplyDisplaySettings() override {}
  void SetVoiRects(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  bool IsMultiVoiPaneVisible() override { return false; }
  void HideMultiVoiPane() override {}
  bool RunOptionsDialog(voi::SaveVoiOptions& options, voi::SaveVoiOkHost&) override {
    options.Open();
    options.outputType = outputType;
    outputName = options.outputName;
    return true;
  }
  void ReloadFor3D() override {}
  void RedrawFrame() override {}
  QWidget* Owner() override { return nullptr; }
  std::string outputName;
};

enum class Save { kVoi, kSeries3D, kSeries2D, kTurned };

struct Case {
  const char* name;
  const char* source;  // "bmp8" or "tif16"
  Save save;
  int32_t format;       // the output's type
  bool windowed;        // the window's ends become the output's 0 and full scale; else they keep their samples
};

class WindowedCalibrationTest : public testing::Test {
 protected:
  void SetUp() override {
    PK_REQUIRE_PYTHON("numpy", "PIL", "tifffile");
    SetDocSleeper([](int) {});
  }
  void TearDown() override { SetDocSleeper({}); }

  // Opens the source `kind` of `folder` with the window of the issue set first, so that a volume moved
  // into memory takes it: 50..200 of the 8-bit data's bytes, 10000..40000 of the 16-bit samples.
  static void OpenSource(CPallaskopDoc& doc, const TempDir& folder, const std::string& kind, Save save) {
    const auto made = testing_support::RunPython(kWriteSource, {folder.Path(), kind});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const bool sixteen = kind == "tif16";
    doc.EditPrefs([&](Preferences& p) {
      p.sTempDir = folder.Path();
      p.bKeepInMemory = save == Save::kTurned;
    });
    auto& v = MutableView(doc);
    v.fWindowLow = sixteen ? 10000 : 0, v.fWindowHigh = sixteen ? 40000 : 255;
    const std::string file = folder.File(std::string("inv_rec0000.") + (sixteen ? "tif" : "bmp"));
    ASSERT_EQ(doc.OpenDataset(file.c_str(), save == Save::kSeries2D ? -1 : 1, 0, 4, true, false), kOpenDone)
        << doc.OpenFailureText();
    v.fWindowLow = sixteen ? 10000 : 0, v.fWindowHigh = sixteen ? 40000 : 255;
    v.iColorLow = sixteen ? 0 : 50, v.iColorHigh = sixteen ? 255 : 200, v.iColorType = 0, v.iGamma = 50;
    if (save == Save::kTurned) {
      ASSERT_TRUE(doc.Dataset().pVolume);
      MutableDataset(doc).pVolume->m_pixelSize = 0.01f;
      v.orient.RotateAboutOwnAxis(0.3f, 0);
    }
    doc.SetRoiState(1);
  }

  // Runs the save; the first file written, or "".
  static std::string RunSave(CPallaskopDoc& doc, const TempDir& folder, const Case& c) {
    const OutputFormat* row = OutputFormatOf(c.format);
    if (!row) return {};
    if (c.save == Save::kVoi) {
      VoiHost host;
      host.outputType = c.format;
      SaveVoiWithDialog(doc, host, 0, folder.File("voi_"));
      const std::string folderOfVoi = platform::FolderOf(host.outputName);
      const auto files = platform::FindFiles(folderOfVoi, platform::NameOf(host.outputName) + "????." + row->extension);
      return files.empty() ? std::string() : folderOfVoi + "/" + files.front().name;
    }
    // "_rec": a TIFF series numbered from 0 is taken for projections otherwise, which have no units.
    const std::string stem = folder.File("out_rec");
    FrameOfSaves frame(&doc);
    platform::PromptScript script;
    if (c.save == Save::kTurned) script.AnswerMessage(platform::kIdYes).AnswerMessage(platform::kIdOk);
    script.AnswerFile({stem + "." + row->extension});
    // The note that the window maps 16-bit data.
    if (doc.Dataset().imgInfo.biBitCount == 16 && c.save != Save::kTurned) script.AnswerMessage(platform::kIdOk);
    if (c.save == Save::kTurned) script.AnswerMessage(platform::kIdOk);  // "Saved in"
    OnSaveDataset(frame, kSaveTransaxial);
    std::string asked;
    for (const auto& a : script.Asked()) asked += a.message.text + "\n";
    EXPECT_EQ(script.PendingAnswers(), 0u) << asked;
    const auto files = platform::FindFiles(folder.Path(), "out_rec????." + std::string(row->extension));
    return files.empty() ? std::string() : folder.File(files.front().name);
  }
};

}  // namespace

TEST_F(WindowedCalibrationTest, SavedWindowEndsConvertBackToTheSourcesValues) {
  const Case cases[] = {
      {"VOI of 8-bit as BMP", "bmp8", Save::kVoi, kFileBmp, true},
      {"VOI of 8-bit as PNG", "bmp8", Save::kVoi, kFilePng, true},
      {"VOI of 16-bit as PNG", "tif16", Save::kVoi, kFilePng, true},
      {"VOI of 16-bit as TIFF", "tif16", Save::kVoi, kFileTif, false},
      {"3D series of 8-bit as BMP", "bmp8", Save::kSeries3D, kFileBmp, true},
      {"3D series of 8-bit as PNG", "bmp8", Save::kSeries3D, kFilePng, true},
      {"3D series of 16-bit as TIFF", "tif16", Save::kSeries3D, kFileTif, true},
      {"3D series of 16-bit as BMP", "tif16", Save::kSeries3D, kFileBmp, true},
      {"2D series of 8-bit as BMP", "bmp8", Save::kSeries2D, kFileBmp, true},
      {"2D series of 16-bit as TIFF", "tif16", Save::kSeries2D, kFileTif, true},
      {"2D series of 16-bit as PNG", "tif16", Save::kSeries2D, kFilePng, true},
      {"turned 8-bit as BMP", "bmp8", Save::kTurned, kFileBmp, true},
      {"turned 16-bit as PNG", "tif16", Save::kTurned, kFilePng, true},
  };
  const auto check = [](const Case& c) {
    TempDir folder;
    const bool sixteen = std::string(c.source) == "tif16";
    std::string saved;
    {
      RecordingHost recorder;
      recorder.PaneOf(DocPane::k2D).keepsSource8 = true;  // as the view's panes do
      CPallaskopDoc doc{&recorder};
      ASSERT_NO_FATAL_FAILURE(OpenSource(doc, folder, c.source, c.save));
      saved = RunSave(doc, folder, c);
    }
    ASSERT_FALSE(saved.empty()) << "nothing saved";

    // The source's values at the window's ends.
    const double low = sixteen ? 10000 : 50, high = sixteen ? 40000 : 200, sourceFull = sixteen ? 65535 : 255;
    const auto want = testing_support::RunPython(
        kSourceValues, {folder.File("inv_rec.log"), std::to_string(sourceFull), std::to_string(low), std::to_string(high)});
    ASSERT_EQ(want.exitCode, 0) << want.err;
    double wantLow = 0, wantHigh = 0;
    std::istringstream(want.out) >> wantLow >> wantHigh;

    // The saved dataset as the program opens it, in 2D: its samples convert by its own log.
    RecordingHost recorder;
    CPallaskopDoc reopened{&recorder};
    reopened.EditPrefs([&](Preferences& p) { p.sTempDir = folder.Path(); });
    ASSERT_EQ(reopened.OpenDataset(saved.c_str(), -1, 0, 4, false, false), kOpenDone) << reopened.OpenFailureText();
    const double full = reopened.Dataset().imgInfo.biBitCount == 16 ? 65535 : 255;
    float slope = 0, offset = 0;
    const std::string log = testing_support::ReadText(saved.substr(0, saved.size() - 8) + ".log");
    ASSERT_TRUE(reopened.GetAttenuationMapping(&slope, &offset, true, nullptr, nullptr))
        << "the saved dataset is not offered in 1/mm; its log:\n" << log;
    const double atLow = c.windowed ? 0 : low, atHigh = c.windowed ? full : high;
    const double step = std::fabs(wantHigh - wantLow) / (c.windowed ? full : high - low);
    EXPECT_NEAR(slope * atLow + offset, wantLow, step) << log;
    EXPECT_NEAR(slope * atHigh + offset, wantHigh, step) << log;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}
