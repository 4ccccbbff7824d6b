// VOIs of the datasets that the 3D load reads through the data range or as raw slices: an f4f series and
// Interfile volumes (float, signed 16-bit, unsigned 8-bit) written by numpy, opened for 3D on pages and
// saved with every VOI of a list. Each VOI equals numpy's crop of the volume the document holds; a VOI that
// cannot be saved says why on its line and leaves no folder it made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "progress_script.h"
#include "recording_host.h"
#include "volume_fixtures.h"
#include "document/doc_access.h"
#include "document/doc_sleep.h"
#include "document/pallaskop_doc.h"
#include "dataset/reconstruction_record.h"
#include "float_datasets.h"
#include "formats/output_formats.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "test_support.h"
#include "voi_export/model/voi_list_file.h"
#include "voi_export/save_all_vois.h"
#include "voi_export/voi_reslice.h"

namespace {

// Compares every saved VOI with numpy's crop of the loaded volume: argv folder, the volume's bytes as the
// document held them (6 planes of 40 rows of 48 samples, bottom row first), the sample width, then
// ox oy oz sx sy sz per VOI. Prints "ok" or the first difference.
constexpr const char* kCompareVois = R"(
import sys, glob
import numpy as np, tifffile
from PIL import Image
d, loaded, width = sys.argv[1], sys.argv[2], int(sys.argv[3])
vol = np.fromfile(loaded, "<u2" if width == 2 else "u1").reshape(6, 40, 48)
boxes = [int(a) for a in sys.argv[4:]]
for k in range(len(boxes) // 6):
    ox, oy, oz, sx, sy, sz = boxes[6 * k:6 * k + 6]
    files = sorted(glob.glob('%s/Voi%d/*_Voi%d_[0-9][0-9][0-9][0-9].%s' % (d, k + 1, k + 1, "tif" if width == 2 else "png")))
    out = np.stack([tifffile.imread(f) if width == 2 else np.asarray(Image.open(f)) for f in files])
    crop = vol[oz:oz + sz, oy:oy + sy, ox:ox + sx][:, ::-1, :]  # files start with their top row
    if out.shape != crop.shape or not np.array_equal(out, crop):
        print("VOI", k + 1, out.shape, crop.shape, np.argwhere(out != crop)[:1] if out.shape == crop.shape else "")
        sys.exit()
print("ok")
)";

// Writes an f4f series of attenuation values (-0.005 .. 0.06 per mm) of 48 x 40 x 6, numbered from 23,
// with its log: argv folder, prefix.
constexpr const char* kWriteAttenuationSeries = R"(
import sys
import numpy as np
d, prefix = sys.argv[1], sys.argv[2]
z, y, x = np.mgrid[0:6, 0:40, 0:48]
v = (-0.005 + 0.065 * ((x * 7 + y * 13 + z * 29) % 97) / 96.0).astype("<f4")
header = np.zeros(64, "<f4")
header[2:10] = [1, 48, 40, 32, 3, 256, 0.01, 0.01]
header[13:15] = [v.min(), v.max()]
for i in range(6):
    with open('%s/%s%04d.f4f' % (d, prefix, 23 + i), 'wb') as f:
        f.write(header.tobytes() + v[i].tobytes())
open('%s/%s.log' % (d, prefix), 'w').write(
    "[System]\r\nScanner=TARVOLT1172A\r\n[Reconstruction]\r\nReconstruction Program=TarRecon\r\n"
    "Result File Type=F4F\r\nMinimum for CS to Image Conversion=-0.005000\r\n"
    "Maximum for CS to Image Conversion=0.060000\r\nPixel Size (um)=10.000000\r\n")
)";

// Converts a saved VOI back through its log and compares it with the f4f values at every voxel: argv
// source folder, VOI folder, extension (tif or png), ox oy oz sx sy sz. The log is read as the program
// reads it: [Reconstruction]'s range, or the last conversion's when it modified the scale. Prints the
// result file type and "ok", or how far off the values are in steps of the files' full scale.
constexpr const char* kConvertBack = R"(
import sys, glob, configparser
import numpy as np, tifffile
from PIL import Image
d, out, ext = sys.argv[1], sys.argv[2], sys.argv[3]
ox, oy, oz, sx, sy, sz = [int(a) for a in sys.argv[4:10]]
vol = np.stack([np.fromfile(f, "<f4", offset=256).reshape(40, 48) for f in sorted(glob.glob(d + '/*.f4f'))])
files = sorted(glob.glob('%s/*[0-9][0-9][0-9][0-9].%s' % (out, ext)))
grey = np.stack([tifffile.imread(f) if ext == "tif" else np.asarray(Image.open(f)) for f in files])
top = 65535.0 if grey.dtype == np.uint16 else 255.0
log = configparser.ConfigParser(strict=False, interpolation=None, allow_no_value=True)
log.optionxform = str
log.read(glob.glob(out + '/*.log'), encoding='latin-1')
rec = log['Reconstruction']
low = float(rec.get('Mininum for CS to Image Conversion', rec.get('Minimum for CS to Image Conversion')))
high = float(rec['Maximum for CS to Image Conversion'])
conversion = lambda n: 'CS image conversion %d' % n
n = 1
while log.has_section(conversion(n)) and len(log[conversion(n)]['Conversion description']) > 2:
    n += 1
last = log[conversion(n - 1)]
if last.get('Image scale modified') == '1':
    low, high = float(last['Minimum for CS to Image Conversion']), float(last['Maximum for CS to Image Conversion'])
step = (high - low) / top
crop = vol[oz:oz + sz, oy:oy + sy, ox:ox + sx][:, ::-1, :].astype(np.float64)
inside = (crop >= low) & (crop <= high)  # a window leaves the values beyond it at its ends
back = low + grey.astype(np.float64) * step
off = np.abs(back - crop)[inside].max() / step if grey.shape == crop.shape else -1
print(rec['Result File Type'], "ok" if 0 <= off <= 1 else "%s off %.2f steps" % (grey.shape, off))
)";

class SaveFloatVoiTest : public testing::Test {
 protected:
  void SetUp() override {
    PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
    SetDocSleeper([](int) {});
    doc.EditPrefs([&](Preferences& p) {
      p.sTempDir = dir.Path();
      p.bKeepInMemory = false;  // pages: the document holds the 16-bit volume the load made
    });
  }
  void TearDown() override { SetDocSleeper({}); }

  // Writes the dataset `kind` into `folder` and opens it for 3D.
  void Open(const std::string& kind, const testing_support::TempDir& folder) {
    const std::string file = float_datasets::Write(folder, kind);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(doc.OpenDataset(file.c_str(), 1, 0, 4, false, false), kOpenDone);
    ASSERT_EQ(doc.Dataset().ViewingMode, kView3D);
  }
  void SetVois(const std::vector<VoiRecord>& vois) {
    VoiList list;
    VoiListGeometry g;
    const int32_t dims[3] = {48, 40, 6};
    for (int axis = 0; axis < 3; ++axis) g.currentDims[axis] = g.globalDims[axis] = dims[axis], g.downsampling[axis] = 1;
    InitVoiList(list, 64, &g);
    for (size_t k = 0; k < vois.size(); ++k) list.entries[k] = vois[k];
    list.count = int32_t(vois.size());
    doc.SetVoiList(list);
  }
  bool Save() {
    ProgressScript progress;
    return SaveAllVOIs(doc, model, messages, cancelled, false, {});
  }

  testing_support::TempDir dir;
  RecordingHost recorder;
  CPallaskopDoc doc{&recorder};
  MultiVoiModel model;
  std::string messages;
  int32_t cancelled = -1;
};

TEST_F(SaveFloatVoiTest, EveryVoiEqualsTheCropOfTheLoadedVolume) {
  struct Case {
    const char* kind;
    int sampleBytes;  // of the loaded volume and the saved images
  };
  const Case cases[] = {{"f4f", 2}, {"float", 2}, {"int16", 2}, {"uint8", 1}};
  // One VOI inside, one on the far edges of the volume.
  const std::vector<VoiRecord> vois = {{5, 6, 1, 20, 16, 4, 0, 0, "Voi1"}, {28, 24, 0, 20, 16, 6, 0, 0, "Voi2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    testing_support::TempDir data;
    ASSERT_NO_FATAL_FAILURE(Open(c.kind, data));
    ASSERT_EQ(doc.Dataset().bVolumeInRam, 0);
    ASSERT_EQ(doc.Dataset().memMain.BytesPerPixel(), c.sampleBytes);
    SetVois(vois);
    EXPECT_TRUE(Save()) << messages;
    EXPECT_EQ(messages.rfind("In total, 2 VOI's are saved.", 0), 0u) << messages;

    const std::vector<uint8_t> loaded = volume_fixtures::PageBytes(MutableDataset(doc).memMain);
    ASSERT_EQ(loaded.size(), size_t(48 * 40 * 6 * c.sampleBytes));
    testing_support::WriteBytes(dir.File("loaded.bin"), loaded.data(), loaded.size());
    std::vector<std::string> args = {data.Path(), dir.File("loaded.bin"), std::to_string(c.sampleBytes)};
    for (const VoiRecord& v : vois)
      for (const int32_t n : {v.originX, v.originY, v.originZ, v.sizeX, v.sizeY, v.sizeZ})
        args.push_back(std::to_string(n));
    const auto checked = testing_support::RunPython(kCompareVois, args);
    EXPECT_EQ(checked.out, "ok\n") << checked.err;
  }
}

// A VOI whose source file went after the load fails with the reslicer's reason on its line; the folder
// the save made for it goes again, while one that was there before stays.
TEST_F(SaveFloatVoiTest, AFailedVoiSaysWhyAndLeavesNoFolderItMade) {
  testing_support::TempDir data;
  ASSERT_NO_FATAL_FAILURE(Open("f4f", data));
  ASSERT_EQ(platform::MakeFolder(data.File("Voi2"), 0777), 0);
  SetVois({{5, 6, 1, 20, 16, 4, 0, 0, "Voi1"}, {5, 6, 1, 20, 16, 4, 0, 0, "Voi2"}});
  ASSERT_EQ(platform::RemoveFile(data.File("scan_rec0003.f4f")), 0);
  EXPECT_FALSE(Save());
  for (const int k : {1, 2})
    EXPECT_NE(messages.find("Failed to save VOI " + std::to_string(k) + ": Voi" + std::to_string(k) +
                            " . Failed to read data into memory! File not found: " + data.File("scan_rec0003.f4f") +
                            ". \n"),
              std::string::npos)
        << messages;
  EXPECT_FALSE(platform::PathExists(data.File("Voi1")));
  EXPECT_TRUE(platform::IsFolder(data.File("Voi2")));
}

// What the program's own log reader makes of a saved VOI's log.
ReconstructionRecord ReadBack(const std::string& log) {
  ReconstructionRecord record{};
  int32_t err = 0;
  EXPECT_EQ(ReadLogReconstruction(log, &record, &err), 1) << log << " " << err;
  return record;
}

// A log of the conversion range -0.005 .. 0.06 (which is not the data range) under the reconstruction
// program `program`, whose misspelt minimum key stands twice.
std::string SourceLog(const std::string& program, const std::string& resultType) {
  return "[System]\r\nScanner=TARVOLT1172A\r\n[Reconstruction]\r\nReconstruction Program=" + program +
         "\r\nResult File Type=" + resultType +
         "\r\nMininum for CS to Image Conversion=-0.005000\r\nMininum for CS to Image Conversion=-0.004000\r\n"
         "Maximum for CS to Image Conversion=0.060000\r\nPixel Size (um)=10.000000\r\n";
}

// Every source whose samples the load maps through the data range (signed 8- and 16-bit, unsigned 32-bit
// and float raw volumes, an f4f series) saves VOIs whose log, read by the program's reader, turns every
// saved sample back into the source value within one step of the files' full scale. Signed bytes keep
// every distinct value distinct and come back within half a unit.
TEST_F(SaveFloatVoiTest, EverySavedSampleConvertsBackThroughTheLogToItsSourceValue) {
  const struct {
    const char* kind;
    const char* dtype;  // of the stored values, for numpy
    const char* ext;    // of the saved images
    bool eachValue;     // every distinct value its own sample, back within half a unit
  } cases[] = {{"int8", "i1", "png", true}, {"int16", "<i2", "tif", false}, {"uint32", "<u4", "tif", false},
               {"float", "<f4", "tif", false}, {"f4f", "<f4", "tif", false}};
  const VoiRecord voi{5, 6, 1, 20, 16, 4, 0, 0, "Voi1"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    testing_support::TempDir data;
    const std::string file = float_datasets::Write(data, c.kind);
    ASSERT_FALSE(file.empty());
    const bool series = std::string(c.kind) == "f4f";
    testing_support::WriteText(data.File(series ? "scan_rec.log" : "vol.log"), SourceLog("TarRecon", "F4F"));
    ASSERT_EQ(doc.OpenDataset(file.c_str(), 1, 0, 4, false, false), kOpenDone);
    ASSERT_TRUE(doc.Dataset().MapsThroughDataRange());
    SetVois({voi});
    ASSERT_TRUE(Save()) << messages;
    std::string stem;  // the VOI's series, named after the source's prefix
    for (const auto& entry : std::filesystem::directory_iterator(data.File("Voi1")))
      if (entry.path().extension() == ".log") stem = entry.path().string().substr(0, entry.path().string().size() - 4);
    ASSERT_FALSE(stem.empty());
    const ReconstructionRecord read = ReadBack(stem + ".log");
    EXPECT_EQ(read.valueInversion, 1);
    const auto checked = testing_support::RunPython(R"(
import sys, glob
import numpy as np, tifffile
from PIL import Image
d, stem, dtype, ext, low, high, each = sys.argv[1:8]
low, high = float(low), float(high)
files = sorted(glob.glob(d + '/scan_rec[0-9][0-9][0-9][0-9].f4f'))
if files:
    vol = np.stack([np.fromfile(f, dtype, offset=256).reshape(40, 48) for f in files])
else:
    vol = np.fromfile(d + '/vol.img', dtype).reshape(6, 40, 48)
saved = sorted(glob.glob(stem + '[0-9][0-9][0-9][0-9].' + ext))
grey = np.stack([tifffile.imread(f) if ext == "tif" else np.asarray(Image.open(f)) for f in saved])
top = 65535.0 if grey.dtype == np.uint16 else 255.0
step = (high - low) / top
crop = vol[1:5, 6:22, 5:25][:, ::-1, :].astype(np.float64)  # the files start with their top row
off = np.abs(low + grey.astype(np.float64) * step - crop).max() / step if grey.shape == crop.shape else -1
if each == "1" and grey.shape == crop.shape:
    units = np.abs(low + grey.astype(np.float64) * step - crop).max()
    distinct = len(np.unique(crop))
    # Each distinct value its own sample, and no sample shared by two values.
    pairs = len(np.unique(np.stack([grey.ravel().astype(np.int64), crop.ravel().astype(np.int64)]), axis=1).T)
    if units > 0.5 or len(np.unique(grey)) != distinct or pairs != distinct:
        print("%d values as %d samples, back within %.3f units" % (distinct, len(np.unique(grey)), units))
        sys.exit()
print("ok" if 0 <= off <= 1 else "%s off %.2f steps" % (grey.shape, off))
)",
                                                    {data.Path(), stem, c.dtype, c.ext,
                                                     platform::FormatC("%.9g", double(read.conversionMinimum)),
                                                     platform::FormatC("%.9g", double(read.conversionMaximum)),
                                                     c.eachValue ? "1" : "0"});
    EXPECT_EQ(checked.out, "ok\n") << checked.err;
  }
}

class SaveFloatVoiLogTest : public SaveFloatVoiTest {
 protected:
  // Writes the attenuation series named `prefix` into `data` and opens it for 3D.
  void OpenSeries(const testing_support::TempDir& data, const std::string& prefix = "scan_rec") {
    const auto made = testing_support::RunPython(kWriteAttenuationSeries, {data.Path(), prefix});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_EQ(doc.OpenDataset(data.File(prefix + "0023.f4f").c_str(), 1, 0, 4, false, false), kOpenDone);
    ASSERT_EQ(doc.Dataset().ViewingMode, kView3D);
  }
};

// A VOI of float data is saved as 16-bit TIFF over the data range (wider than the log's range); its log
// names TIF files and turns every sample back into the f4f value within one step. The engine's 8-bit
// output through a window (the Save-VOI command's PNG) does the same within one step of 8 bits.
TEST_F(SaveFloatVoiLogTest, TheLogOfAFloatVoiConvertsItsSamplesBackToTheSourceValues) {
  testing_support::TempDir data;
  ASSERT_NO_FATAL_FAILURE(OpenSeries(data));
  const VoiRecord voi{5, 6, 1, 20, 16, 4, 0, 0, "Voi1"};
  SetVois({voi});
  ASSERT_TRUE(Save()) << messages;
  const std::vector<std::string> box = {"5", "6", "1", "20", "16", "4"};
  std::vector<std::string> args = {data.Path(), data.File("Voi1"), "tif"};
  args.insert(args.end(), box.begin(), box.end());
  auto checked = testing_support::RunPython(kConvertBack, args);
  EXPECT_EQ(checked.out, "TIF ok\n") << checked.err;

  ASSERT_EQ(platform::MakeFolder(data.File("png"), 0777), 0);
  VoiResliceJob job;
  job.source = doc.Dataset().sFileName;
  job.outputName = data.File("png/part_");
  job.outputType = 3;
  job.size = {20.0f, 16.0f, 4.0f};
  job.origin = {5.0f, 6.0f, 1.0f};
  job.low = 9000;
  job.high = 50000;
  job.showMessages = false;
  std::string jobMessages;
  job.messagesOut = &jobMessages;
  ProgressScript progress;
  ASSERT_EQ(ResliceAndSaveVoi(doc, job), 1) << jobMessages;
  args = {data.Path(), data.File("png"), "png"};
  args.insert(args.end(), box.begin(), box.end());
  checked = testing_support::RunPython(kConvertBack, args);
  EXPECT_EQ(checked.out, "PNG ok\n") << checked.err;
}

// A save that cannot write says why after its line: a sub-folder in a folder without write permission
// (as another user than root, whom permission bits do not stop) and an image name beyond the 255 bytes
// a name may have (a source prefix of 244 characters).
TEST_F(SaveFloatVoiLogTest, FailureLinesNameTheSystemsReason) {
  testing_support::TempDir data;
  ASSERT_NO_FATAL_FAILURE(OpenSeries(data));
  SetVois({{5, 6, 1, 20, 16, 4, 0, 0, "Voi1"}});
  ASSERT_EQ(::chmod(data.Path().c_str(), 0555), 0);
  const std::string refused = "Failed to create sub-folder: " + data.File("Voi1") +
                              " . Possible reason: Permission denied. \n";
  EXPECT_TRUE(testing_support::RunInChildProcesses(1, [&](int) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return false;
    const bool saved = Save();
    if (messages.find(refused) == std::string::npos) std::fprintf(stderr, "%s\n", messages.c_str());
    return !saved && messages.find(refused) != std::string::npos;
  }));
  ASSERT_EQ(::chmod(data.Path().c_str(), 0755), 0);

  testing_support::TempDir longData;
  const std::string prefix(244, 'p');
  ASSERT_NO_FATAL_FAILURE(OpenSeries(longData, prefix));
  SetVois({{5, 6, 1, 20, 16, 4, 0, 0, "Voi1"}});
  EXPECT_FALSE(Save());
  const std::string image = longData.File("Voi1/" + prefix + "_Voi1_0024.tif");
  EXPECT_NE(messages.find("Failed to save VOI 1: Voi1 . Failed writing to " + image +
                          " Possible reason: File name too long. "),
            std::string::npos)
      << messages;
}

// A list written on Windows labels a VOI in its code page: the VOI's folder and files are named in UTF-8,
// while the label keeps its bytes in the list the document holds and writes.
TEST_F(SaveFloatVoiLogTest, NamesFromALabelThatIsNotUtf8AreUtf8) {
  testing_support::TempDir data;
  ASSERT_NO_FATAL_FAILURE(OpenSeries(data));
  const std::string label = "Gr\xF6\xDF" "enma\xDF" "st\xE4" "be";
  const std::string list = "[Image Dimension For VOI]\r\nGlobal Image Width=48\r\nGlobal Image Height=40\r\n"
                           "Global Image Slices=6\r\n[VOI List]\r\nROI 0 Dimension=0 20 16 4 5 6 1\r\n"
                           "ROI 0 Name=" + label + "\r\nNumber of VOI=1\r\n";
  testing_support::WriteText(data.File("scan_rec_VOIList.vlf"), list);
  VoiList read;
  std::string stem, listMessages;
  ASSERT_EQ(ReadVoiListFile(listMessages, data.File("scan_rec_VOIList.vlf"), read, stem, nullptr), 1) << listMessages;
  doc.SetVoiList(read);
  ASSERT_TRUE(Save()) << messages;

  const std::string name = "Gr\xC3\xB6\xC3\x9F" "enma\xC3\x9F" "st\xC3\xA4" "be";
  EXPECT_TRUE(platform::IsFile(data.File(name + "/scan_rec_" + name + "_0024.tif")));
  EXPECT_TRUE(platform::IsFile(data.File(name + "/scan_rec_" + name + "_.log")));
  EXPECT_EQ(VoiLabel(doc.View().voiList.entries[0]), label);
  EXPECT_NE(ComposeVoiListFile(doc.View().voiList, nullptr).find("ROI 0 Name=" + label + "\r\n"), std::string::npos);
  EXPECT_EQ(testing_support::ReadText(data.File("scan_rec_VOIList.vlf")), list);
}

// Every output type, under either reconstruction program, gives a log that the program's reader turns
// into the range the files stand for, rising (inversion 1): the data range for 16-bit files, the part a
// window takes for 8-bit ones; no misspelt minimum of the source's log survives. A saved TIFF and PNG
// VOI opened again give the attenuation of the source's own samples.
TEST_F(SaveFloatVoiLogTest, EveryOutputTypeReadsBackAsTheRangeWrittenUnderEitherProgram) {
  const uint16_t low = 9000, high = 50000;
  for (const char* program : {"TarRecon", "pyramo"}) {
    SCOPED_TRACE(program);
    testing_support::TempDir data;
    const auto made = testing_support::RunPython(kWriteAttenuationSeries, {data.Path(), "scan_rec"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    testing_support::WriteText(data.File("scan_rec.log"),
                               SourceLog(program, std::string(program) == "pyramo" ? "RAW" : "F4F"));
    ASSERT_EQ(doc.OpenDataset(data.File("scan_rec0023.f4f").c_str(), 1, 0, 4, false, false), kOpenDone);
    const float dataMin = doc.Dataset().fDataMin, dataMax = doc.Dataset().fDataMax;
    const float span = dataMax - dataMin;
    float slope = 0.0f, offset = 0.0f;
    ASSERT_TRUE(doc.GetAttenuationMapping(&slope, &offset, true, nullptr, nullptr));
    for (const int32_t type : {0, 1, 2, 3, 11}) {
      SCOPED_TRACE(type);
      const OutputFormat* row = OutputFormatOf(type);
      ASSERT_NE(row, nullptr);
      const std::string stem = data.File(platform::FormatC("out%d/part_", type));
      ASSERT_EQ(platform::MakeFolder(platform::FolderOf(stem), 0777), 0);
      VoiResliceJob job;
      job.source = doc.Dataset().sFileName;
      job.outputName = stem;
      job.outputType = type;
      job.size = {20.0f, 16.0f, 4.0f};
      job.origin = {5.0f, 6.0f, 1.0f};
      job.low = low;
      job.high = high;
      job.showMessages = false;
      std::string jobMessages;
      job.messagesOut = &jobMessages;
      ProgressScript progress;
      ASSERT_EQ(ResliceAndSaveVoi(doc, job), 1) << jobMessages;

      const ReconstructionRecord read = ReadBack(stem + ".log");
      const bool window = row->sampleBits == 8;
      EXPECT_NE(read.resultFileType, kResultNone);
      EXPECT_EQ(read.valueInversion, 1);
      // Within a step of 16 bits (the conversion section keeps six decimals, far below an 8-bit step).
      EXPECT_NEAR(read.conversionMinimum, window ? dataMin + span * low / 65535.0f : dataMin, span / 65535.0f);
      EXPECT_NEAR(read.conversionMaximum, window ? dataMin + span * high / 65535.0f : dataMax, span / 65535.0f);

      if (type != 1 && type != 3) continue;
      RecordingHost otherHost;
      CPallaskopDoc saved{&otherHost};
      saved.EditPrefs([&](Preferences& p) {
        p.sTempDir = dir.Path();
        p.bKeepInMemory = false;
      });
      ASSERT_EQ(saved.OpenDataset((stem + "0024." + row->extension).c_str(), 1, 0, 4, false, false), kOpenDone);
      float savedSlope = 0.0f, savedOffset = 0.0f;
      ASSERT_TRUE(saved.GetAttenuationMapping(&savedSlope, &savedOffset, true, nullptr, nullptr));
      // A 16-bit file keeps the samples; an 8-bit one holds the window [low, high] over 0..255.
      const float wantSlope = window ? slope * float(high - low) / 255.0f : slope;
      const float wantOffset = window ? offset + slope * float(low) : offset;
      EXPECT_NEAR(savedSlope, wantSlope, std::fabs(wantSlope) * 1e-4f);
      EXPECT_NEAR(savedOffset, wantOffset, std::fabs(slope) * 65535.0f * 1e-5f);
    }
  }
}

}  // namespace
