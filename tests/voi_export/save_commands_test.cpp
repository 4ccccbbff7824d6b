// The save commands with scripted prompts: what each asks, proposes and writes, and what it refuses.
#include <gtest/gtest.h>

#include <QWidget>
#include <sys/stat.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "document_fixture.h"
#include "file_size_limit.h"
#include "navigation_read_back.h"
#include "formats/tiff.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "registration/engine/overlay_setup.h"
#include "platform/prompts.h"
#include "progress_script.h"
#include "qt_drive.h"
#include "voi_export/export_images.h"
#include "voi_export/exports.h"
#include "voi_export/model/save_names.h"
#include "voi_export/raw_export_command.h"
#include "voi_export/save_commands.h"
#include "volume_fixtures.h"

using namespace volume_fixtures;
using platform::PromptScript;
using testing_support::TempDir;

namespace {

uint16_t Ramp(int x, int y, int z) { return uint16_t(1000 + x * 300 + y * 200 + z * 500); }

class RecordingFrame : public SaveCommandFrame {
 public:
  explicit RecordingFrame(CPallaskopDoc* doc) : doc_(doc) {}
  CPallaskopDoc* Document() override { return doc_; }
  void SettleAnimation() override { ++settled; }
  void SaveVoiWithDialog(SaveOrientation o, const std::string& stem, const ReplacedFiles&) override {
    voiOffers.push_back(std::to_string(int(o)) + " " + stem);
  }
  int settled = 0;
  std::vector<std::string> voiOffers;

 private:
  CPallaskopDoc* doc_;
};

class SaveCommandsTest : public DocumentTest {
 protected:
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(&host);
  TempDir dir;
  RecordingFrame frame{doc.get()};
  void SetUp() override {
    doc->EditPrefs([&](Preferences& p) { p.sTempDir = dir.Path(); });
    testing_support::WriteText(dir.File("s.log"), "[System]\r\nScanner=TARVOLT1172\r\n");
    const Series series = WriteTiffSeries(dir.Path(), "s", 8, 10, 6, 2, Ramp);
    DescribeSeries(*doc, series);
    ASSERT_EQ(doc->LoadDatasetInto3D(), 8);
    MutableDataset(*doc).ViewingMode = kView3D;
    MutableDataset(*doc).fPixelSizeX = MutableDataset(*doc).fPixelSizeY = MutableDataset(*doc).fPixelSizeZ = 10.0f;
    auto& v = MutableView(*doc);
    v.fWindowLow = 0, v.fWindowHigh = 65535, v.iColorLow = 0, v.iColorHigh = 255, v.iColorType = 0, v.iGamma = 50;
    v.iPoiX = 3, v.iPoiY = 2, v.iPoiZ = 4;
  }
  // The sha256 of the source images, to show that a save left them as they were.
  std::string SourceDigests() const {
    std::string all;
    for (int z = 0; z < 8; ++z)
      all += testing_support::RunTool({"sha256sum", dir.File("s" + FormatSequenceIndex(z, 4, 0) + ".tif")}).out;
    return all;
  }
  // The volume in memory, turned about X.
  void TurnInMemory() {
    doc->EditPrefs([&](Preferences& p) { p.bKeepInMemory = 1; });
    ASSERT_EQ(doc->LoadDatasetInto3D(), 8);
    ASSERT_TRUE(doc->Dataset().pVolume);
    MutableDataset(*doc).ViewingMode = kView3D;
    MutableDataset(*doc).pVolume->m_pixelSize = 0.01f;
    MutableView(*doc).orient.RotateAboutOwnAxis(0.3f, 0);
  }
  // The source's log grown far past `kLogLimit`, which every image of the fixture stays below: under that
  // file-size limit the images are written and the copy of the log is not.
  static constexpr rlim_t kLogLimit = 16 * 1024;
  void GrowSourceLog() {
    std::string log = "[System]\r\nScanner=TARVOLT1172\r\n[Notes]\r\n";
    for (int k = 0; log.size() < 4 * kLogLimit; ++k) log += "Note" + std::to_string(k) + "=kept with the dataset\r\n";
    testing_support::WriteText(dir.File("s.log"), log);
  }
  // The after-saving action set to reopen the saved dataset: the opens it queues go to `queued`.
  std::unique_ptr<QWidget> window;
  std::vector<std::string> queued;
  void RecordReopens() {
    window = std::make_unique<QWidget>();
    host.mainWindow = window.get();
    host.onQueueOpen = [this](const std::string& path) { queued.push_back(path); };
    doc->EditPrefs([](Preferences& p) { p.iAfterSaveAction = 1; });
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& f : platform::FindFiles(dir.Path(), "*")) names.push_back(f.name);
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace

// Each command proposes its stem under its title; what the user keeps is written.
TEST_F(SaveCommandsTest, DatasetAndSingleViewCommandsProposeWriteAndName) {
  const struct {
    const char* what;
    bool dataset;
    SaveOrientation o;
    const char* proposed;
    const char* title;
    const char* chosen;
    const char* written;  // a file the command writes
  } rows[] = {
      {"coronal series", true, kSaveCoronal, "s_Cor", "Save coronal(X-Z) images as a new dataset", "s_Cor.tif",
       "s_Cor0005.tif"},
      {"sagittal series", true, kSaveSagittal, "s_Sag", "Save sagittal(Z-Y) images as a new dataset", "s_Sag.png",
       "s_Sag0009.png"},
      {"transaxial series", true, kSaveTransaxial, "s_Tra",
       "Save transaxial(X-Y) images(smoothed) as a new dataset", "t.bmp", "t0007.bmp"},
      {"coronal view", false, kSaveCoronal, "s_Cor3", "Save current coronal(X-Z) view as a single image",
       "s_Cor3.tif", "s_Cor3.tif"},
      {"sagittal view", false, kSaveSagittal, "s_Sag3", "Save current sagittal(Z-Y) view as a single image",
       "view.png", "view.png"},
      {"transaxial view", false, kSaveTransaxial, "s_TraSng4", "Save current transaxial(X-Y) view as a single image",
       "s_TraSng4.bmp", "s_TraSng4.bmp"},
  };
  // The panes hold what the views show: 16-bit sources and 8-bit bitmaps.
  for (DocPane pane : {DocPane::kTra, DocPane::kCor, DocPane::kSag}) {
    host.PaneOf(pane).source16 = CImg16(10, 8, 1);
    host.PaneOf(pane).dib.Create({10, 8}, 8, 0, 0, 255, -1, -1, 50, 0, nullptr);
  }
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    PromptScript script;
    script.AnswerFile({dir.File(row.chosen)});
    if (row.dataset)
      OnSaveDataset(frame, row.o);
    else
      OnSaveSingleImage(frame, row.o);
    ASSERT_GE(script.Asked().size(), 1u);
    const auto& request = script.Asked()[0].file;
    EXPECT_EQ(request.title, row.title);
    EXPECT_EQ(platform::NameOf(request.fileName), row.proposed);
    EXPECT_EQ(script.Asked().size(), 1u) << script.Asked().back().message.text;
    EXPECT_TRUE(platform::IsFile(dir.File(row.written))) << row.written;
  }
  EXPECT_EQ(frame.settled, 3);  // the dataset commands settle the animation first
  EXPECT_TRUE(platform::IsFile(dir.File("s_Cor.log")));
  EXPECT_TRUE(platform::IsFile(dir.File("t.log")));
  EXPECT_FALSE(platform::IsFile(dir.File("view.log")));  // single views have no log
}

// A name typed without an extension is written as the type chosen in the dialog, by every command; a
// typed extension of a type on offer stays; every file reads back in an independent reader as that type.
TEST_F(SaveCommandsTest, TheTypeChosenInTheDialogIsTheTypeWritten) {
  for (DocPane pane : {DocPane::kTra, DocPane::kCor, DocPane::kSag}) {
    host.PaneOf(pane).source16 = CImg16(10, 8, 1);
    host.PaneOf(pane).dib.Create({10, 8}, 8, 0, 0, 255, -1, -1, 50, 0, nullptr);
  }
  const struct {
    bool dataset;
    SaveOrientation o;
    int pick;  // the dialog's entry: 1 BMP, 2 JPG, 3 PNG, 4 TIFF
    const char* typed;
    const char* written;
    const char* kind;  // as Pillow names the picture's type
  } rows[] = {
      {true, kSaveCoronal, 3, "c", "c0005.png", "PNG"},  {true, kSaveSagittal, 1, "g", "g0009.bmp", "BMP"},
      {true, kSaveTransaxial, 2, "t", "t0007.jpg", "JPEG"}, {true, kSaveCoronal, 4, "w", "w0000.tif", "TIFF"},
      {false, kSaveCoronal, 3, "v", "v.png", "PNG"},     {false, kSaveSagittal, 2, "u", "u.jpg", "JPEG"},
      {false, kSaveTransaxial, 1, "b", "b.bmp", "BMP"},  {false, kSaveTransaxial, 3, "k.tif", "k.tif", "TIFF"},
  };
  std::vector<std::string> checks;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.written);
    PromptScript script;
    script.AnswerFile({dir.File(row.typed)}, row.pick);
    if (row.dataset)
      OnSaveDataset(frame, row.o);
    else
      OnSaveSingleImage(frame, row.o);
    ASSERT_GE(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked().size(), 1u) << script.Asked().back().message.text;
    EXPECT_TRUE(platform::IsFile(dir.File(row.written)));
    checks.push_back(dir.File(row.written));
    checks.push_back(row.kind);
  }
  if (testing_support::PythonHasModules({"PIL"})) {
    const auto r = testing_support::RunPython(R"(
import sys
from PIL import Image
a = sys.argv[1:]
for path, kind in zip(a[0::2], a[1::2]):
    with Image.open(path) as im:
        assert im.format == kind, (path, im.format)
print('ok')
)",
                                              checks);
    EXPECT_EQ(r.out, "ok\n") << r.err;
  }
}

// A volume turned in 3D is saved in 8 bits: the dialog proposes PNG, so the proposed name accepted as it
// stands writes a PNG series (a 16-bit TIFF proposal would make the cut refuse its 8-bit data).
TEST_F(SaveCommandsTest, ATurnedVolumeIsSavedWithEveryDefaultAccepted) {
  PK_REQUIRE_PYTHON("numpy", "PIL");
  TurnInMemory();
  if (HasFatalFailure()) return;
  const std::string before = SourceDigests();
  for (const SaveOrientation o : {kSaveCoronal, kSaveTransaxial}) {
    const std::string proposed = dir.File(o == kSaveCoronal ? "s_Cor" : "s_Tra");
    SCOPED_TRACE(proposed);
    PromptScript script;
    script.AnswerMessage(platform::kIdYes);  // the last warnings
    if (o == kSaveTransaxial) script.AnswerMessage(platform::kIdOk);  // the data kept in memory
    script.AnswerFile({proposed}).AnswerMessage(platform::kIdOk);
    OnSaveDataset(frame, o);
    const size_t asked = o == kSaveTransaxial ? 4 : 3;
    ASSERT_EQ(script.Asked().size(), asked);
    const auto& dialog = script.Asked()[asked - 2].file;
    EXPECT_EQ(dialog.fileName, proposed);
    EXPECT_EQ(dialog.filterIndex, 3);
    EXPECT_EQ(dialog.defaultExtension, "png");
    EXPECT_NE(script.Asked()[asked - 1].message.text.find("\nSaved in " + proposed), std::string::npos)
        << script.Asked()[asked - 1].message.text;
    const auto r = testing_support::RunPython(R"(
import sys, glob
import numpy as np
from PIL import Image
files = sorted(glob.glob(sys.argv[1] + '[0-9][0-9][0-9][0-9].png'))
assert files, 'no png written'
for f in files:
    with Image.open(f) as im:
        assert im.format == 'PNG' and im.mode in ('L', 'P'), (f, im.format, im.mode)
        assert np.asarray(im).max() > 0, f
print(len(files))
)",
                                              {proposed});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(platform::IsFile(proposed + ".log"));
  }
  EXPECT_EQ(SourceDigests(), before);
}

TEST_F(SaveCommandsTest, RefusalsWriteNothing) {
  const std::vector<std::string> before = Names();
  {  // Overlays of the coronal and sagittal views are not offered.
    MutableDataset(*doc).bOverlay = 1;
    PromptScript script;
    script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk);
    OnSaveDataset(frame, kSaveSagittal);
    OnSaveSingleImage(frame, kSaveCoronal);
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[0].message.text, "Saving overlaid sagittal(Z-Y) images is not provided.");
    EXPECT_EQ(script.Asked()[1].message.text, "Saving single overlaid coronal(X-Z) image is not provided.");
    MutableDataset(*doc).bOverlay = 0;
  }
  {  // Busy workers: every command refuses before it asks anything else.
    MutableJobs(*doc).WorkerBusy.store(1);
    PromptScript script;
    for (int i = 0; i < 2; ++i) script.AnswerMessage(platform::kIdOk);
    OnSaveDataset(frame, kSaveCoronal);
    OnSaveSingleImage(frame, kSaveTransaxial);
    ASSERT_EQ(script.Asked().size(), 2u);
    for (const auto& asked : script.Asked()) EXPECT_EQ(asked.message.text, "It is already busy reading.");
    MutableJobs(*doc).WorkerBusy.store(0);
  }
  {  // A single view named like a source image: refused, and the dialog comes again.
    host.PaneOf(DocPane::kCor).source16 = CImg16(10, 8, 1);
    const auto sha = testing_support::ReadBytes(dir.File("s0003.tif"));
    PromptScript script;
    script.AnswerFile({dir.File("s0003.tif")}).AnswerMessage(platform::kIdOk).Cancel(platform::PromptKind::kFile);
    OnSaveSingleImage(frame, kSaveCoronal);
    ASSERT_EQ(script.Asked().size(), 3u);
    EXPECT_EQ(script.Asked()[1].message.text, kOutputHitsSourceText);
    EXPECT_EQ(testing_support::ReadBytes(dir.File("s0003.tif")), sha);
  }
  {  // The export log never goes over the source's log.
    const auto log = testing_support::ReadBytes(dir.File("s.log"));
    std::string messages;
    EXPECT_EQ(SaveLogCS(*doc, dir.File("s"), "...TRA. ", messages), 0);
    EXPECT_EQ(messages, kOutputHitsSourceText);
    EXPECT_EQ(testing_support::ReadBytes(dir.File("s.log")), log);
  }
  EXPECT_EQ(Names(), before);
}

// A save command arriving from the messages an export pumps is refused; the export goes on.
TEST_F(SaveCommandsTest, ACommandPumpedDuringAnExportIsRefused) {
  ProgressScript progress;
  PromptScript script;
  script.AnswerFile({dir.File("busy.tif")}).AnswerMessage(platform::kIdOk);
  bool issued = false;
  testing_support::AtEveryPump user([&] {
    if (!std::exchange(issued, true)) OnSaveSingleImage(frame, kSaveCoronal);
  });
  OnSaveDataset(frame, kSaveTransaxial);
  ASSERT_TRUE(issued);
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[1].message.text, "It is already busy reading.");
  for (int z = 0; z < 8; ++z) EXPECT_TRUE(platform::IsFile(dir.File("busy" + FormatSequenceIndex(z, 4, 0) + ".tif")));
  EXPECT_EQ(doc->Jobs().WorkerBusy.load(), 0);  // the hold is given back
  EXPECT_EQ(doc->Busy().ReadingFlag.load(), 0);
}

// In 2D the transaxial dataset command saves the series as read from disk, with its log, and shows
// the image that was on show again.
TEST_F(SaveCommandsTest, TheTwoDimensionalSeriesIsSavedFromDisk) {
  MutableDataset(*doc).ViewingMode = kView2D;
  MutableDataset(*doc).fPixelSize2DX = MutableDataset(*doc).fPixelSize2DY = 10.0f;
  MutableView(*doc).iCurSeq = 2;
  PromptScript script;
  script.AnswerFile({dir.File("flat0000.tif")});
  OnSaveDataset(frame, kSaveTransaxial);
  ASSERT_GE(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].file.title, "Save images(smoothed) as a new dataset");
  EXPECT_EQ(platform::NameOf(script.Asked()[0].file.fileName), "s");  // the source's own stem, refused if kept
  EXPECT_EQ(script.Asked().size(), 1u) << script.Asked().back().message.text;
  for (int z = 0; z < 8; ++z) {
    const std::string name = FormatSequenceIndex(z, 4, 0) + ".tif";
    EXPECT_EQ(testing_support::ReadBytes(dir.File("flat" + name)).empty(), false) << name;
  }
  EXPECT_TRUE(platform::IsFile(dir.File("flat.log")));
  EXPECT_EQ(doc->View().iCurSeq, 2);
  // Through the full window the 16-bit values are the source's own.
  if (testing_support::PythonHasModules({"numpy", "tifffile"})) {
    const auto r = testing_support::RunPython(R"(
import sys, numpy as np, tifffile
for z in range(8):
    a = tifffile.imread('%s/s%04d.tif' % (sys.argv[1], z))
    b = tifffile.imread('%s/flat%04d.tif' % (sys.argv[1], z))
    assert a.shape == b.shape and (a == b).all(), z
print('ok')
)",
                                              {dir.Path()});
    EXPECT_EQ(r.out, "ok\n") << r.err;
  }

  // Keeping the proposed stem would write over the source: refused, the dialog again.
  PromptScript again;
  again.AnswerFile({dir.File("s.tif")}).AnswerMessage(platform::kIdOk).Cancel(platform::PromptKind::kFile);
  OnSaveDataset(frame, kSaveTransaxial);
  ASSERT_EQ(again.Asked().size(), 3u);
  EXPECT_EQ(again.Asked()[1].message.text, kOutputHitsSourceText);
}

// "Save As Raw Data" writes each image as it is held, from its bottom row on: the data file is numpy's
// bottom-up stack of the source images, and our Interfile reader opens it as the images themselves, from
// the loaded volume (3D) and from the images loaded one by one (2D). The sources stay as they were.
TEST_F(SaveCommandsTest, RawDataRunsFromTheBottomRowAndReopensAsTheSource) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  MutableDataset(*doc).imgInfo.biXPelsPerMeter = MutableDataset(*doc).imgInfo.biYPelsPerMeter = 100000;
  const std::string before = SourceDigests();
  const std::vector<uint8_t> source = PageBytes(MutableDataset(*doc).memMain);
  ASSERT_EQ(source.size(), size_t(8) * 10 * 6 * 2);
  for (const bool in2D : {false, true}) {
    SCOPED_TRACE(in2D ? "2D" : "3D");
    MutableDataset(*doc).ViewingMode = in2D ? kView2D : kView3D;
    MutableDataset(*doc).b3DLoaded = in2D ? 0 : 1;
    std::string reasons;
    if (in2D) ASSERT_TRUE(doc->LoadSliceImage(2, reasons, 0, 0, 0, 1)) << reasons;
    PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    OnSaveRawData(doc.get(), nullptr);
    ASSERT_EQ(script.Asked().size(), 1u) << script.Asked().back().message.text;  // the question only
    const auto r = testing_support::RunPython(R"(
import sys, numpy as np, tifffile
folder = sys.argv[1]
want = np.stack([np.flipud(tifffile.imread('%s/s%04d.tif' % (folder, z))) for z in range(8)])
got = np.fromfile(folder + '/s.img', dtype='<u2')
assert got.size == want.size, (got.size, want.size)
assert np.array_equal(got.reshape(want.shape), want), 'rows not bottom-up'
print('ok')
)",
                                              {dir.Path()});
    EXPECT_EQ(r.out, "ok\n") << r.err;

    RecordingHost other;
    std::unique_ptr<CPallaskopDoc> reopened = MakeDocument(&other);
    reopened->EditPrefs([&](Preferences& p) { p.sTempDir = dir.Path(); });
    ASSERT_EQ(reopened->OpenDataset(dir.File("s.hdr").c_str(), 1, 0, 4, false, false), kOpenDone);
    ASSERT_TRUE(reopened->Dataset().memMain.IsOpen());
    EXPECT_TRUE(PageBytes(MutableDataset(*reopened).memMain) == source) << "the reopened volume differs";
  }
  EXPECT_EQ(SourceDigests(), before);
}

// Images without a resolution still give the raw header the pixel size the document uses: the one typed
// at the 3D load (times the down-sampling), the log's in 2D, else the 2D pane's; never 0 (configparser
// reads the header).
TEST_F(SaveCommandsTest, RawDataHeaderCarriesThePixelSizeTheDocumentUses) {
  PK_REQUIRE_PYTHON("configparser");
  const struct {
    const char* what;
    bool in2D;
    int32_t density;  // the images' pixels per metre, 0: none
    float typed;      // the load's pixel size, -1: none
    float log;        // the log's scaled image pixel size, 0: none
    int32_t resize;
    const char* want;
  } rows[] = {
      {"3D, typed at the load", false, 0, 12.5f, 0.0f, 1, "0.012500"},
      {"3D, typed, down-sampled by 2", false, 0, 12.5f, 8.0f, 2, "0.025000"},
      {"2D, the log's", true, 0, -1.0f, 8.0f, 1, "0.008000"},
      {"2D, the images' own before the log's", true, 100000, -1.0f, 8.0f, 1, "0.010000"},
      {"2D, nothing known: the pane's", true, 0, -1.0f, 0.0f, 1, "0.001000"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    DatasetState& d = MutableDataset(*doc);
    d.ViewingMode = row.in2D ? kView2D : kView3D;
    d.b3DLoaded = row.in2D ? 0 : 1;
    d.imgInfo.biXPelsPerMeter = d.imgInfo.biYPelsPerMeter = row.density;
    d.fPixelSizeX = d.fPixelSizeY = row.typed;
    d.acqRecord.scaledImagePixelSize = row.log;
    d.iResizeX = d.iResizeY = row.resize;
    std::string reasons;
    if (row.in2D) {
      ASSERT_TRUE(doc->LoadSliceImage(2, reasons, 0, 0, 0, 1)) << reasons;
      d.fPixelSize2DX = d.fPixelSize2DY = 1.0f;  // as for images without a resolution
    }
    PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    OnSaveRawData(doc.get(), nullptr);
    ASSERT_EQ(script.Asked().size(), 1u) << script.Asked().back().message.text;
    const auto r = testing_support::RunPython(R"(
import sys, configparser
c = configparser.ConfigParser(strict=False, interpolation=None)
c.read(sys.argv[1])
h = c['Data header']
print(h['scaling factor (mm/pixel) [1]'], h['scaling factor (mm/pixel) [2]'])
)",
                                              {dir.File("s.hdr")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(row.want) + " " + row.want + "\n");
  }
  MutableDataset(*doc).iResizeX = MutableDataset(*doc).iResizeY = 1;
}

// A rotated volume is cut obliquely from memory, in 8 bits, with the turn in its log.
TEST_F(SaveCommandsTest, ARotatedVolumeIsCutFromMemory) {
  TurnInMemory();
  if (HasFatalFailure()) return;
  PromptScript script;
  script.AnswerMessage(platform::kIdYes).AnswerFile({dir.File("rot.bmp")}).AnswerMessage(platform::kIdOk);
  OnSaveDataset(frame, kSaveCoronal);
  ASSERT_EQ(script.Asked().size(), 3u);
  EXPECT_EQ(script.Asked()[0].message.text.find("Image is rotated."), 1u);  // the last warnings
  EXPECT_EQ(script.Asked()[1].file.filter,
            "(8-bit)BMP (*.bmp)|*.bmp|(8-bit)JPG (*.jpg)|*.jpg|(8-bit)PNG (*.png)|*.png||");
  EXPECT_EQ(script.Asked()[2].message.title, "Attention!");
  EXPECT_NE(script.Asked()[2].message.text.find("\nSaved in " + dir.File("rot")), std::string::npos)
      << script.Asked()[2].message.text;
  EXPECT_TRUE(platform::IsFile(dir.File("rot0000.bmp")));
  EXPECT_NE(testing_support::ReadText(dir.File("rot.log")).find("Conversion description=...COR. Rotated(deg): ("),
            std::string::npos);
}

// Stopped from its progress window, an export is a failed one, plain or turned: said so, with no
// after-saving action; the turned export writes no log (the plain one writes its log first).
TEST_F(SaveCommandsTest, AStoppedExportIsReportedAsFailed) {
  RecordReopens();
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "turned" : "plain");
    if (turned) TurnInMemory();
    if (HasFatalFailure()) return;
    const std::string stem = dir.File(turned ? "rot" : "plain");
    ProgressScript progress(1);  // Stop at the export's first pump
    PromptScript script;
    if (turned) script.AnswerMessage(platform::kIdYes);  // "Image is rotated."
    script.AnswerFile({stem + (turned ? ".bmp" : ".tif")}).AnswerMessage(platform::kIdOk);
    OnSaveDataset(frame, kSaveCoronal);
    EXPECT_EQ(progress.Windows().size(), 1u);
    EXPECT_EQ(script.PendingAnswers(), 0u);
    ASSERT_FALSE(script.Asked().empty());
    EXPECT_EQ(script.Asked().back().message.text, "Failed saving coronal(X-Z) images");
    EXPECT_EQ(script.Asked().back().message.title, "Error!");
    if (turned) EXPECT_FALSE(platform::PathExists(stem + ".log"));
  }
  EXPECT_TRUE(queued.empty());
}

// A turned export whose source log cannot be copied (a file-size limit that lets its images through) is
// a failure the user reads: no "Saved in", no log without the source's records, no after-saving action,
// and none of its images in place of what the folder held.
TEST_F(SaveCommandsTest, ATurnedExportWhoseLogCannotBeCopiedFails) {
  RecordReopens();
  GrowSourceLog();
  TurnInMemory();
  if (HasFatalFailure()) return;
  PromptScript script;
  script.AnswerMessage(platform::kIdYes).AnswerFile({dir.File("rot.bmp")}).AnswerMessage(platform::kIdOk);
  {
    const testing_support::FileSizeLimit limit(kLogLimit);
    OnSaveDataset(frame, kSaveCoronal);
  }
  ASSERT_EQ(script.Asked().size(), 3u);
  const auto& told = script.Asked()[2].message;
  EXPECT_EQ(told.title, "Error!");
  EXPECT_EQ(told.text.rfind("Warning: Failed to copy original log file " + dir.File("s.log") + " \n to " +
                                dir.File("rot.log") + "!\nPossible reason: File too large. ",
                            0),
            0u)
      << told.text;
  EXPECT_NE(told.text.find("\nFailed saving the log " + dir.File("rot.log") + ": nothing of this save is kept."),
            std::string::npos)
      << told.text;
  EXPECT_EQ(told.text.find("Saved in"), std::string::npos) << told.text;
  EXPECT_FALSE(platform::IsFile(dir.File("rot0000.bmp")));
  EXPECT_FALSE(platform::PathExists(dir.File("rot.log")));
  EXPECT_TRUE(queued.empty());
}

// A turned volume that cannot be moved into memory: the coronal and sagittal commands show the loader's
// messages and offer a VOI instead (OK hands the orientation and the chosen stem to the Save-VOI
// command, Cancel ends), the transaxial one shows an error without the offer. A turn about Z alone
// leaves the transaxial command on the plain path, which writes the 16-bit series from the pages.
TEST_F(SaveCommandsTest, ATurnedVolumeThatCannotBeLoadedOffersAVoi) {
  const std::vector<std::string> before = Names();
  doc->SetMemoryStatus([] { return platform::PhysicalMemory{0, 0}; });
  std::string loaderMessages;
  ASSERT_EQ(doc->LoadVolumeIntoMemory(loaderMessages, 1), 0);
  ASSERT_FALSE(loaderMessages.empty());
  const std::string offer = "Do you want to select a VOI w/o reduced resolution?. ";
  const struct {
    const char* what;
    bool aboutZOnly;
    SaveOrientation o;
    int answer;        // to the last question
    std::string last;  // its text after the loader's messages; empty: no question, the series is written
    const char* title;
    int offered;  // the orientation handed to the Save-VOI command, -1: none
  } rows[] = {
      {"coronal, OK", false, kSaveCoronal, platform::kIdOk, "\nFailed loading. " + offer, "Attention!", 1},
      {"coronal, Cancel", false, kSaveCoronal, platform::kIdCancel, "\nFailed loading. " + offer, "Attention!", -1},
      {"sagittal, OK", false, kSaveSagittal, platform::kIdOk, "\nFailed loading data into memory. " + offer,
       "Attention!", 2},
      {"transaxial", false, kSaveTransaxial, platform::kIdOk,
       "\nFailed loading data into memory. Try with reduced resoultion or select a VOI. ", "Error!", -1},
      {"coronal, about Z", true, kSaveCoronal, platform::kIdOk, "\nFailed loading. " + offer, "Attention!", 1},
      {"transaxial, about Z", true, kSaveTransaxial, platform::kIdOk, "", "", -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const bool plain = row.last.empty();
    MutableView(*doc).orient.SetEulerAngles(30, row.aboutZOnly ? 0 : 20, row.aboutZOnly ? 0 : 10);
    ASSERT_EQ(ExportCountsAsRotated(row.o, doc->View().orient), !plain);
    frame.voiOffers.clear();
    PromptScript script;
    script.AnswerMessage(platform::kIdYes);  // "Image is rotated."
    // Only the coronal and sagittal commands warn that the turn needs the volume in memory.
    const bool warned = row.o != kSaveTransaxial;
    if (warned) script.AnswerMessage(platform::kIdOk);
    script.AnswerFile({dir.File(plain ? "plain.tif" : "turned.png")});
    if (!plain) script.AnswerMessage(row.answer);
    OnSaveDataset(frame, row.o);
    ASSERT_EQ(script.Asked().size(), 2u + warned + !plain) << script.Asked().back().Describe();
    if (plain) {
      EXPECT_NE(script.Asked().back().file.filter.find("16-bit"), std::string::npos);
      EXPECT_TRUE(platform::IsFile(dir.File("plain0007.tif")));
      continue;
    }
    const platform::MessageBoxRequest& asked = script.Asked().back().message;
    EXPECT_EQ(asked.text, loaderMessages + row.last);
    EXPECT_EQ(asked.title, row.title);
    EXPECT_EQ(asked.buttons, warned ? platform::MsgButtons::kOkCancel : platform::MsgButtons::kOk);
    std::vector<std::string> offered;
    if (row.offered >= 0) offered.push_back(std::to_string(row.offered) + " " + dir.File("turned"));
    EXPECT_EQ(frame.voiOffers, offered);
    EXPECT_FALSE(doc->Dataset().pVolume && !doc->Dataset().pVolume->IsEmpty());
  }
  // Only the plain transaxial series (and its log and navigation image) was written.
  std::vector<std::string> added;
  for (const auto& name : Names())
    if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
  EXPECT_TRUE(std::all_of(added.begin(), added.end(), [](const std::string& n) { return n.rfind("plain", 0) == 0; }))
      << testing::PrintToString(added);
}

namespace {

// The overlay composer as the commands call it: its arguments recorded, its result and reason scripted.
class RecordingOverlay : public IOverlayServices {
 public:
  int32_t ComposeOverlayImages(CPallaskopDoc&, std::string& messages, const OverlaySetup&, int32_t first, int32_t end,
                               const std::string& outputName, uint8_t* rgb, size_t, const OverlayMaskPlace* masks) override {
    calls.push_back(platform::FormatC("%d %d %s %s %d", first, end, platform::NameOf(outputName).c_str(),
                                      rgb ? "buffer" : "files", masks ? 1 : 0));
    messages = reason;
    return result;
  }
  std::vector<std::string> calls;
  int32_t result = 1;
  std::string reason;
};

}  // namespace

// In overlay mode the transaxial commands hand the composition to the overlay composer: the series
// from the dataset's first number to one step past its last under the chosen stem, or the image at
// the point of interest as "<prefix>_overlay_<n>.bmp" without a dialog; a failure shows the reason.
TEST_F(SaveCommandsTest, OverlaySeriesAndImageGoToTheComposer) {
  auto* overlay = new RecordingOverlay;
  doc->Services().overlay.reset(overlay);
  MutableDataset(*doc).bOverlay = 1;
  MutableDataset(*doc).pOverlaySetup = std::make_unique<OverlaySetup>();
  {
    PromptScript script;
    script.AnswerFile({dir.File("fused.bmp")});
    OnSaveDataset(frame, kSaveTransaxial);
    ASSERT_EQ(script.Asked().size(), 1u) << script.Asked().back().message.text;
    EXPECT_EQ(script.Asked()[0].file.title, "Save overlaid images as a new dataset");
    EXPECT_EQ(platform::NameOf(script.Asked()[0].file.fileName), "s_Overlay_");
    EXPECT_EQ(overlay->calls, std::vector<std::string>({"0 8 fused0000.bmp files 1"}));
  }
  {
    overlay->calls.clear();
    PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    OnSaveSingleImage(frame, kSaveTransaxial);
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
    EXPECT_EQ(script.Asked()[0].message.text,
              "Overlayed transaxial(X-Y) image is saved as a single RGB image:\n   " + dir.File("s_overlay_0004.bmp"));
    EXPECT_EQ(overlay->calls, std::vector<std::string>({"4 5 s_overlay_0004.bmp files 0"}));
  }
  {
    overlay->result = 0, overlay->reason = "Disk full";
    PromptScript script;
    script.AnswerFile({dir.File("fused.bmp")}).AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk);
    OnSaveDataset(frame, kSaveTransaxial);
    OnSaveSingleImage(frame, kSaveTransaxial);
    ASSERT_EQ(script.Asked().size(), 3u);
    EXPECT_EQ(script.Asked()[1].message.text, "Failed saving overlayed images. Possible reason: Disk full");
    EXPECT_EQ(script.Asked()[2].message.text,
              "Failed to save transaxial(X-Y) image as a single RGB image.\nPossible reason: Disk full");
  }
  MutableDataset(*doc).bOverlay = 0;
}

// With the after-saving preference "open in this window" the new series is the open dataset after the
// save; with "nothing" the source stays open.
TEST_F(SaveCommandsTest, TheSavedSeriesIsReopenedWhenThePreferencesSaySo) {
  // The document only queues the open: the frame opens the file once the command has returned.
  QWidget window;
  host.mainWindow = &window;
  std::vector<std::string> queued;
  host.onQueueOpen = [&queued](const std::string& path) { queued.push_back(path); };
  const std::string source = doc->Dataset().sFileName;
  for (const int action : {0, 1}) {
    SCOPED_TRACE(action);
    doc->EditPrefs([&](Preferences& p) { p.iAfterSaveAction = action; });
    PromptScript script;
    script.AnswerFile({dir.File(action ? "again.tif" : "kept.tif")});
    OnSaveDataset(frame, kSaveCoronal);
    EXPECT_EQ(script.Asked().size(), 1u) << script.Asked().back().message.text;
    EXPECT_EQ(doc->Dataset().sFileName, source) << "the command returns with its own dataset";
    if (action == 0) {
      EXPECT_TRUE(queued.empty());
      continue;
    }
    ASSERT_EQ(queued.size(), 1u);
    ASSERT_EQ(doc->OpenDataset(queued[0].c_str(), 0, 0, 4, false, true), kOpenDone);
    // The coronal series is numbered from the other end: its first file written is number 5.
    EXPECT_EQ(platform::NameOf(doc->Dataset().sFileName), "again0005.tif");
    EXPECT_EQ(doc->Dataset().dsInfoOrig.iTotalSeq, 6);
    EXPECT_EQ(doc->Dataset().imgInfo.biWidth, 10);
  }
}

// An after-saving action that cannot start its program tells why: in the offer to configure the path
// and, after Yes, once more when the configured path fails too (a program file that cannot be executed,
// then a folder without the program).
TEST_F(SaveCommandsTest, TheAfterSavingActionsFailuresAreShown) {
  const std::string programs = dir.File("programs"), configured = dir.File("configured");
  ASSERT_EQ(platform::MakeFolder(programs, 0755), 0);
  ASSERT_EQ(platform::MakeFolder(configured, 0755), 0);
  testing_support::WriteText(programs + "/Anavo", "not a program");
  ASSERT_EQ(::chmod((programs + "/Anavo").c_str(), 0644), 0);
  doc->SetPreferencesLoadSaveDialog(
      [&](CPallaskopDoc& d) { d.EditPrefs([&](Preferences& p) { p.sAnavoPath = configured; }); });
  for (const int answer : {platform::kIdNo, platform::kIdYes}) {
    SCOPED_TRACE(answer);
    doc->EditPrefs([&](Preferences& p) {
      p.iAfterSaveAction = 3;
      p.sAnavoPath = programs;
    });
    PromptScript script;
    script.AnswerFile({dir.File(answer == platform::kIdNo ? "no.tif" : "yes.tif")}).AnswerMessage(answer);
    if (answer == platform::kIdYes) script.AnswerMessage(platform::kIdOk);
    OnSaveDataset(frame, kSaveCoronal);
    ASSERT_EQ(script.Asked().size(), answer == platform::kIdYes ? 3u : 2u);
    EXPECT_EQ(script.Asked()[1].message.text.rfind("Failed to start Anavo: ", 0), 0u) << script.Asked()[1].message.text;
    EXPECT_NE(script.Asked()[1].message.text.find("\nThe path for the program is not properly configured. "),
              std::string::npos);
    if (answer == platform::kIdYes) {
      EXPECT_EQ(script.Asked()[2].message.text, "Cannot find Anavo. File not found: \n" + configured + "/Anavo");
      EXPECT_EQ(script.Asked()[2].message.title, "Attention!");
    }
  }
}

namespace {

// The 2D series of the fixture (8 images of 10 x 6, 16-bit) on show in 2D viewing.
class Save2DTest : public SaveCommandsTest {
 protected:
  void SetUp() override {
    SaveCommandsTest::SetUp();
    if (HasFatalFailure()) return;
    MutableDataset(*doc).ViewingMode = kView2D;
    MutableDataset(*doc).fPixelSize2DX = MutableDataset(*doc).fPixelSize2DY = 10.0f;
    MutableView(*doc).iCurSeq = 2;
  }
  int Save(const std::string& stem, int32_t format, std::string& messages, int32_t filter = -1, int32_t size = -1) {
    return SaveImagesFromDisk(*doc, messages, dir.File(stem), format, false, filter, size, 1, nullptr, 0);
  }
  // A written image's samples in the readers' row order, as the panes hold them.
  template <class T>
  std::vector<T> ReadBack(const std::string& file, int32_t w, int32_t h) {
    std::vector<T> samples(size_t(w) * h);
    int32_t err = 0;
    EXPECT_TRUE(doc->ReadImageData(file.c_str(), int32_t(sizeof(T)), reinterpret_cast<uint8_t*>(samples.data()), w, h,
                                   nullptr, nullptr, nullptr, &err, w * int32_t(sizeof(T)), 0, nullptr, 0, 0, 1))
        << file;
    return samples;
  }
  static int SavingWindows(const ProgressScript& progress) {
    int n = 0;
    for (const auto& w : progress.Windows()) n += !w.texts.empty() && w.texts[0] == "Saving images ..... 0% done";
    return n;
  }
};

}  // namespace

// "Save Transaxial(X-Y) Images As a Dataset" in 2D under a file-size limit that lets the images through
// but not the copy of the source's log: as the volume exports do, the log's failure is told before any
// image is written. Cancel writes no image and no log and opens nothing; OK goes on with the series.
TEST_F(Save2DTest, ALogThatCannotBeCopiedIsToldBeforeAnyImage) {
  RecordReopens();
  GrowSourceLog();
  for (const int answer : {platform::kIdCancel, platform::kIdOk}) {
    SCOPED_TRACE(answer);
    const std::string stem = dir.File(answer == platform::kIdOk ? "on" : "off");
    PromptScript script;
    script.AnswerFile({stem + ".tif"}).AnswerMessage(answer);
    if (answer == platform::kIdCancel) script.AnswerMessage(platform::kIdOk);  // what was not saved
    {
      const testing_support::FileSizeLimit limit(kLogLimit);
      OnSaveDataset(frame, kSaveTransaxial);
    }
    EXPECT_EQ(script.PendingAnswers(), 0u);
    ASSERT_GE(script.Asked().size(), 2u);
    const auto& question = script.Asked()[1].message;
    EXPECT_EQ(question.title, "Warning!");
    EXPECT_EQ(question.text.rfind("Failed to save a log file or it may be saved incomplete: \nWarning: Failed to copy "
                                  "original log file " + dir.File("s.log") + " \n to " + stem + ".log!" +
                                  "\nPossible reason: File too large. ",
                                  0),
              0u)
        << question.text;
    EXPECT_FALSE(platform::PathExists(stem + ".log"));
    for (int z = 0; z < 8; ++z)
      EXPECT_EQ(platform::IsFile(stem + FormatSequenceIndex(z, 4, 0) + ".tif"), answer == platform::kIdOk) << z;
    if (answer == platform::kIdCancel) {
      ASSERT_EQ(script.Asked().size(), 3u);
      EXPECT_EQ(script.Asked()[2].message.title, "Error!");
      EXPECT_NE(script.Asked()[2].message.text.find("\nNo image was saved."), std::string::npos);
      EXPECT_TRUE(queued.empty());
    } else {
      EXPECT_EQ(script.Asked().size(), 2u);
      EXPECT_EQ(queued, std::vector<std::string>{stem + "0000.tif"});
    }
  }
}

// A 16-bit series exported from 2D keeps each source image's private TIFF tags (offsets and fractions,
// the two further values, the extra shift and 0xF003) in the file made from it, as tifffile reads them;
// images without such tags give files without them.
TEST_F(Save2DTest, EachFileKeepsThePrivateTagsOfItsSourceImage) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  const auto tagged = testing_support::RunPython(R"(
import sys, tifffile
folder = sys.argv[1]
for z, k in ((1, 1), (4, 2)):
    path = '%s/s%04d.tif' % (folder, z)
    a = tifffile.imread(path)
    tags = [(0xF001, 'i', 1, 3 * k, True), (0xF002, 'i', 1, -2 * k, True), (0xF010, 'f', 1, 0.125 * k, True),
            (0xF011, 'f', 1, -0.0625 * k, True), (0xF012, 'f', 1, 1.5 * k, True), (0xF013, 'f', 1, 120.0 * k, True),
            (0xF014, 'f', 1, 0.5 * k, True), (0xF015, 'f', 1, -0.75 * k, True), (0xF003, 'H', 1, 7 * k, True)]
    tifffile.imwrite(path, a, resolution=(1000.0, 1000.0), resolutionunit='CENTIMETER', extratags=tags)
)",
                                                 {dir.Path()});
  ASSERT_EQ(tagged.exitCode, 0) << tagged.err;
  const std::string sums = SourceDigests();
  PromptScript script;
  std::string messages;
  ASSERT_EQ(Save("p", kFileTif, messages), 1) << messages;
  const auto r = testing_support::RunPython(R"(
import sys, numpy as np, tifffile
folder = sys.argv[1]
for z in range(8):
    k = {1: 1, 4: 2}.get(z, 0)
    want = {} if not k else {0xF001: 3 * k, 0xF002: -2 * k, 0xF010: 0.125 * k, 0xF011: -0.0625 * k, 0xF012: 1.5 * k,
                             0xF013: 120.0 * k, 0xF014: 0.5 * k, 0xF015: -0.75 * k, 0xF003: 7 * k}
    with tifffile.TiffFile('%s/p%04d.tif' % (folder, z)) as t:
        page = t.pages[0]
        got = {tag.code: tag.value for tag in page.tags.values() if 0xF000 <= tag.code <= 0xF0FF}
        assert got == want, (z, got, want)
        assert np.array_equal(page.asarray(), tifffile.imread('%s/s%04d.tif' % (folder, z))), z
print('ok')
)",
                                          {dir.Path()});
  EXPECT_EQ(r.out, "ok\n") << r.err;
  EXPECT_EQ(SourceDigests(), sums);
}

// Five images are written without a progress window, six with one.
TEST_F(Save2DTest, AProgressWindowFromSixImagesOn) {
  for (const int count : {5, 6}) {
    MutableDataset(*doc).dsInfoOrig.iTotalSeq = count;
    ProgressScript progress;
    PromptScript script;
    std::string messages;
    ASSERT_EQ(Save("n" + std::to_string(count) + "_", kFileTif, messages), 1) << messages;
    EXPECT_EQ(SavingWindows(progress), count == 6 ? 1 : 0) << count;
    EXPECT_TRUE(platform::IsFile(dir.File("n" + std::to_string(count) + "_" + FormatSequenceIndex(count - 1, 4, 0) + ".tif")));
  }
}

// An image of another size in the middle ends the series: the text names its number and both sizes,
// nothing of the series is kept (the images before it are no dataset), the image on show comes back.
TEST_F(Save2DTest, AnImageOfAnotherSizeEndsTheSeriesWithoutALog) {
  const std::vector<uint16_t> wide(size_t(12) * 6, 500);
  ASSERT_NE(WriteTiff(dir.File("s0003.tif").c_str(), reinterpret_cast<const uint8_t*>(wide.data()), 2, 12, 6, 10.0f,
                      10.0f, 0, nullptr, nullptr, nullptr, nullptr),
            0);
  PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  std::string messages;
  EXPECT_EQ(Save("cut", kFileTif, messages), 0);
  EXPECT_NE(messages.find("\nInconsistent dataset: Sequence 3 has dimension 12x6 instead of 10x6 \n"),
            std::string::npos)
      << messages;
  // The reader's own warning about the size alone: the export's failure is its caller's one box.
  EXPECT_EQ(script.Asked().size(), 1u);
  for (int z = 0; z < 8; ++z) EXPECT_FALSE(platform::IsFile(dir.File("cut" + FormatSequenceIndex(z, 4, 0) + ".tif"))) << z;
  EXPECT_FALSE(platform::IsFile(dir.File("cut.log")));
  EXPECT_EQ(doc->View().iCurSeq, 2);
}

// A narrowed window maps a 16-bit series into 0..65535 before it is smoothed; 8-bit outputs of a 16-bit
// series are the display bitmap as shown.
TEST_F(Save2DTest, SixteenBitImagesAreMappedThenSmoothedEightBitOnesAreTheDisplay) {
  // Images 0 and 5 alternate between a dark ramp and a bright value: smoothing and clamping to the
  // window do not commute there.
  for (const int z : {0, 5}) {
    std::vector<uint16_t> samples(size_t(10) * 6);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) samples[size_t(y) * 10 + x] = uint16_t((x + y) % 2 ? 60000 : 1000 + 300 * x + 50 * z);
    ASSERT_NE(WriteTiff(dir.File("s" + FormatSequenceIndex(z, 4, 0) + ".tif").c_str(),
                        reinterpret_cast<const uint8_t*>(samples.data()), 2, 10, 6, 10.0f, 10.0f, 0, nullptr, nullptr,
                        nullptr, nullptr),
              0);
  }
  auto& v = MutableView(*doc);
  v.fWindowLow = 0, v.fWindowHigh = 65535, v.iColorLow = 10, v.iColorHigh = 40;
  PromptScript script;
  std::string messages;
  ASSERT_EQ(Save("w", kFileTif, messages, int32_t(kSmoothGauss3x3), 0), 1) << messages;
  ASSERT_EQ(Save("d", kFilePng, messages), 1) << messages;
  const ValueMapping mapping =
      MakeValueMapping(16, 16, ExportWindowOf(*doc), MappingRounding::kRoundGamma);
  ASSERT_TRUE(mapping.acts);
  for (const int z : {0, 5}) {
    SCOPED_TRACE(z);
    std::string reasons;
    ASSERT_TRUE(doc->LoadSliceImage(z, reasons, 0, 0, 0, 1));
    const auto& pane = host.PaneOf(DocPane::k2D);
    CImg16 mappedFirst = pane.source16, smoothedFirst = pane.source16;
    for (int32_t y = 0; y < mappedFirst.m_height; ++y)
      for (int32_t x = 0; x < mappedFirst.m_width; ++x)
        mappedFirst.Row(y)[x] = uint16_t(MapValue(mapping, mappedFirst.Row(y)[x]));
    mappedFirst.ApplyFilter(kSmoothGauss3x3, 0, 0);
    smoothedFirst.ApplyFilter(kSmoothGauss3x3, 0, 0);
    for (int32_t y = 0; y < smoothedFirst.m_height; ++y)
      for (int32_t x = 0; x < smoothedFirst.m_width; ++x)
        smoothedFirst.Row(y)[x] = uint16_t(MapValue(mapping, smoothedFirst.Row(y)[x]));
    const std::string name = FormatSequenceIndex(z, 4, 0);
    const std::vector<uint16_t> written = ReadBack<uint16_t>(dir.File("w" + name + ".tif"), 10, 6);
    std::vector<uint16_t> expected, otherOrder;
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 10; ++x)
        expected.push_back(mappedFirst.Row(y)[x]), otherOrder.push_back(smoothedFirst.Row(y)[x]);
    EXPECT_EQ(written, expected);
    EXPECT_NE(written, otherOrder) << "the fixture cannot tell the order";
    // The png holds the display bitmap's bytes.
    ASSERT_NE(pane.dib.Pixels(), nullptr);
    std::vector<uint8_t> shown;
    for (int32_t y = 0; y < 6; ++y)
      shown.insert(shown.end(), pane.dib.Pixels() + size_t(y) * pane.dib.GetRowBytes(),
                   pane.dib.Pixels() + size_t(y) * pane.dib.GetRowBytes() + 10);
    EXPECT_EQ(ReadBack<uint8_t>(dir.File("d" + name + ".png"), 10, 6), shown);
  }
  // A jpg holds the display bitmap too, within the JPEG error (image 2 is a plain ramp, spread over the
  // grey levels by the window).
  v.fWindowLow = 1000, v.fWindowHigh = 8000, v.iColorLow = 0, v.iColorHigh = 255;
  ASSERT_EQ(Save("j", kFileJpg, messages), 1) << messages;
  std::string reasons;
  ASSERT_TRUE(doc->LoadSliceImage(2, reasons, 0, 0, 0, 1));
  const CDib& bitmap = host.PaneOf(DocPane::k2D).dib;
  ASSERT_NE(bitmap.Pixels(), nullptr);
  const std::vector<uint8_t> jpg = ReadBack<uint8_t>(dir.File("j0002.jpg"), 10, 6);
  int spread = 0, error = 0;
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const int want = bitmap.Pixels()[size_t(y) * bitmap.GetRowBytes() + size_t(x)];
      spread = std::max(spread, want);
      error = std::max(error, std::abs(jpg[size_t(y) * 10 + size_t(x)] - want));
    }
  EXPECT_GT(spread, 100) << "the window leaves the ramp flat";
  EXPECT_LE(error, 3);
}

// The 2D series' navigation image is projected from the images as they are written: the same file,
// byte for byte, as the one made by reading the new series back, where the window maps and smooths,
// where squaring changes the height, and for the display bitmap's bytes. Only a bmp's images, whose
// samples read back through their palette, are read again. A stopped series is a failure the user is
// told of, and nothing of it is kept.
TEST_F(Save2DTest, TheNavigationImageIsTheOneReadBackFromTheFiles) {
  const struct {
    const char* stem;
    int32_t format;
    int colorLow;
    int32_t filter;
    float pixelY;
    int stopAt;  // the pump of the saving window at which Stop is pressed, 0: never
  } cases[] = {{"wide", kFileTif, 10, int32_t(kSmoothGauss3x3), 10, 0},
               {"tall", kFileTif, 0, -1, 15, 0},
               {"shown", kFilePng, 10, -1, 10, 0},
               {"palette", kFileBmp, 0, -1, 10, 0},
               {"stopped", kFileTif, 0, -1, 10, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    MutableView(*doc).iColorLow = c.colorLow;
    MutableDataset(*doc).fPixelSize2DY = c.pixelY;
    const std::string ext = kImageFileExtensions[c.format];
    const std::string spr = dir.File(std::string(c.stem) + "_spr." + ext);
    PromptScript script;
    ProgressScript progress(c.stopAt, 1);
    std::string messages;
    if (c.stopAt) {
      ASSERT_EQ(Save(c.stem, c.format, messages, c.filter, 0), 0) << messages;
      EXPECT_EQ(messages, "\nUser interruption. ");
      EXPECT_TRUE(script.Asked().empty());  // told by the caller, once
      EXPECT_FALSE(platform::PathExists(dir.File(std::string(c.stem) + "0000.tif")));
      EXPECT_FALSE(platform::PathExists(spr));
      continue;
    }
    ASSERT_EQ(Save(c.stem, c.format, messages, c.filter, 0), 1) << messages;
    EXPECT_EQ(platform::IsFile(dir.File(std::string(c.stem) + "0003.tif")), c.format == kFileTif);
    EXPECT_EQ(SeriesWasReadBack(progress), c.format == kFileBmp);
    EXPECT_TRUE(NavigationImageIsReadBack(*doc, spr, dir.File(std::string(c.stem) + "0000." + ext)));
  }
}

// A 2D series saved over an earlier series of its name (10 images, its log and navigation image):
// stopped part-way it is a failure and leaves the earlier series as it was; run to its end it leaves
// exactly its own 8 images, log and navigation image.
TEST_F(Save2DTest, ASeriesOverAnEarlierOneReplacesItWholeOrNotAtAll) {
  const auto series = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      if (entry.path().filename().string().rfind("two", 0) == 0)
        files[entry.path().filename().string()] = testing_support::ReadText(entry.path().string());
    return files;
  };
  for (int k = 0; k < 10; ++k)
    testing_support::WriteText(dir.File("two" + FormatSequenceIndex(k, 4, 0) + ".tif"), "earlier " + std::to_string(k));
  testing_support::WriteText(dir.File("two.log"), "[System]\r\nScanner=earlier\r\n");
  testing_support::WriteText(dir.File("two_spr.tif"), "earlier");
  const auto earlier = series();
  std::string messages;
  {
    PromptScript script;  // the failure is its caller's box: none here
    ProgressScript stop(3, 1);
    EXPECT_EQ(Save("two", kFileTif, messages), 0);
    EXPECT_EQ(messages, "\nUser interruption. ");
  }
  EXPECT_EQ(series(), earlier);
  {
    PromptScript script;
    ProgressScript progress;
    ASSERT_EQ(Save("two", kFileTif, messages), 1) << messages;
  }
  std::vector<std::string> names;
  for (const auto& [name, bytes] : series()) names.push_back(name);
  std::vector<std::string> expected = {"two.log", "two_spr.tif"};
  for (int k = 0; k < 8; ++k) expected.push_back("two" + FormatSequenceIndex(k, 4, 0) + ".tif");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

// A single sagittal view is written Y across and Z down: the pane's Z x Y image transposed. Without a
// dataset the export names the (empty) image path.
TEST_F(Save2DTest, ASingleSagittalViewIsTransposedAndNeedsADataset) {
  MutableDataset(*doc).ViewingMode = kView3D;
  CImg16& sagittal = host.PaneOf(DocPane::kSag).source16;
  sagittal = CImg16(8, 6, 1);  // Z across, Y down
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t z = 0; z < 8; ++z) sagittal.Row(y)[z] = uint16_t(1000 + z * 100 + y);
  std::string messages;
  ASSERT_EQ(SaveSingleImage(*doc, messages, kSaveSagittal, dir.File("sag"), kFileTif, -1, -1, 1, false, 0), 1)
      << messages;
  BitmapInfoHeader header{};
  std::string reasons;
  ASSERT_TRUE(doc->ReadImageFileInfo(dir.File("sag.tif"), reasons, &header, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, 4, 0));
  EXPECT_EQ(header.biWidth, 6);
  EXPECT_EQ(std::abs(header.biHeight), 8);
  const std::vector<uint16_t> written = ReadBack<uint16_t>(dir.File("sag.tif"), 6, 8);
  for (int32_t z = 0; z < 8; ++z)
    for (int32_t y = 0; y < 6; ++y) EXPECT_EQ(written[size_t(z) * 6 + y], 1000 + z * 100 + y) << z << "," << y;

  auto empty = MakeDocument(&host);
  messages.clear();
  EXPECT_EQ(SaveSingleImage(*empty, messages, kSaveSagittal, dir.File("none"), kFileTif, -1, -1, 1, false, 0), 0);
  EXPECT_EQ(messages, "Invalid input: ");
  EXPECT_FALSE(platform::IsFile(dir.File("none.tif")));
}
