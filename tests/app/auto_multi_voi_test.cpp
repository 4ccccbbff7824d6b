// The automatic multi-VOI task in the real frame over an 8-bit series that tifffile wrote and the document
// opened in 3D: the datasets and modes it leaves alone, the single-slice refusal, a document that already
// holds VOIs, a given list that is missing (no other list is tried), and a list kept in a tilted frame
// applied to a paged volume through the view's rotation, the panes then showing scipy's cut.
#include <QApplication>
#include <QCheckBox>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "app/frame_commands.h"
#include "app/frame_multi_voi.h"
#include "app/command_line.h"
#include "app/main_frame.h"
#include "app/pallaskop_app.h"
#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "formats/io_errors.h"
#include "imaging/orientation_frame.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "qt_wait.h"
#include "test_support.h"
#include "voi_export/auto_multi_voi.h"
#include "voi_export/multi_voi_dlg.h"

namespace {

constexpr int W = 40, H = 30, D = 20;

std::vector<int32_t> Box(const VoiRecord& r) { return {r.originX, r.originY, r.originZ, r.sizeX, r.sizeY, r.sizeZ}; }

// A list file of the series with the given boxes ("flag sx sy sz ox oy oz") and Euler angles.
void WriteList(const std::string& path, const std::vector<std::string>& boxes, const char* angles = nullptr) {
  std::string text = platform::FormatC(
      "[Image Dimension For VOI]\r\nGlobal Image Width=%d\r\nGlobal Image Height=%d\r\nGlobal Image Slices=%d\r\n"
      "Global Pixel Size In Micron X=10.0\r\nGlobal Pixel Size In Micron Y=10.0\r\nGlobal Pixel Size In Micron Z=10.0\r\n",
      W, H, D);
  if (angles) text += angles;
  text += platform::FormatC("[VOI List]\r\nNumber of VOI=%d\r\n", int(boxes.size()));
  for (size_t i = 0; i < boxes.size(); ++i)
    text += platform::FormatC("ROI %d Dimension=%s\r\nROI %d Name=Tooth%d\r\n", int(i), boxes[i].c_str(), int(i),
                              int(i) + 1);
  testing_support::WriteText(path, text);
}

class AutoMultiVoiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PK_REQUIRE_PYTHON("numpy", "tifffile");
    // Sample 2 x + 3 r + 4 z at column x, file row r from the top, image z.
    const auto made = testing_support::RunPython(R"(
import sys
import numpy as np, tifffile
z, r, x = np.mgrid[0:20, 0:30, 0:40]
v = (2 * x + 3 * r + 4 * z).astype(np.uint8)
for i in range(20):
    tifffile.imwrite('%s/cube_rec%04d.tif' % (sys.argv[1], i), v[i], resolution=(1000.0, 1000.0), resolutionunit='CENTIMETER')
)",
                                                 {data.Path()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    testing_support::WriteText(data.File("cube_rec.log"), "[System]\r\nScanner=TARVOLT1172A\r\n[Reconstruction]\r\nReconstruction Program=pyramo\r\nPixel Size (um)=10.0\r\n");
    doc.EditPrefs([&](Preferences& p) {
      p.sTempDir = data.Path();
      p.sSystemFolder = system.Path();
      p.bKeepInMemory = 0;  // the volume stays in pages
    });
    frame.SetDocument(&doc);
    frame.AttachView();
    frame.show();
    QApplication::processEvents();
    ASSERT_EQ(doc.OpenDataset(data.File("cube_rec0000.tif").c_str(), 1, 0, 4, false, false), kOpenDone);
    QApplication::processEvents();
    ASSERT_EQ(doc.Dataset().ViewingMode, kView3D);
    ASSERT_EQ(doc.Dataset().dsInfoOrig.iDatasetType, 20);
    ASSERT_FALSE(doc.Dataset().bVolumeInRam);
  }
  C3DROIDlg& Pane() { return *multiVoi.MultiVoiPane(); }
  bool Run(const std::string& list, bool ask = false, bool save = false) {
    const bool ok = RunAutoMultiVoi(multiVoi, texts, ask, list, save);
    WaitForTheViews();
    return ok;
  }
  void WaitForTheViews() {
    EXPECT_TRUE(testing_support::ProcessEventsUntil([this] {
      return doc.Jobs().WorkerBusy.load() == 0 && doc.Busy().ReadingFlag.load() == 0;
    }));
  }

  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  testing_support::TempDir data, system;
  CPallaskopDoc doc{nullptr};
  CMainFrame frame;
  FrameMultiVoi multiVoi{frame};
  AutoMultiVoiTexts texts;
};

// Projections, sinograms, other kinds of dataset and the VOI viewing mode: TRUE, and nothing changes.
TEST_F(AutoMultiVoiTest, OtherDatasetsAndTheVoiModeAreLeftAlone) {
  WriteList(data.File("list.vlf"), {"0 10 10 5 2 3 4"});
  struct Case {
    int32_t type, mode;
  };
  for (const Case c : {Case{21, kView3D}, Case{22, kView3D}, Case{24, kView3D}, Case{20, kView3DVoi}}) {
    SCOPED_TRACE(std::to_string(c.type) + " mode " + std::to_string(c.mode));
    MutableDataset(doc).dsInfoOrig.iDatasetType = c.type;
    MutableDataset(doc).ViewingMode = c.mode;
    platform::PromptScript script;  // also asking: no box
    EXPECT_TRUE(Run(data.File("list.vlf"), true, true));
    EXPECT_EQ(texts.errors, "");
    EXPECT_EQ(texts.info, "");
    EXPECT_EQ(doc.View().voiList.count, 0);
    EXPECT_FALSE(multiVoi.IsMultiVoiPaneVisible());
    EXPECT_TRUE(script.Asked().empty());
  }
}

// A sinogram-like dataset (type 23) of a single loaded slice cannot hold a VOI: FALSE, a box only when
// asking.
TEST_F(AutoMultiVoiTest, TypeTwentyThreeWithOneSliceFails) {
  MutableDataset(doc).dsInfoOrig.iDatasetType = 23;
  MutableDataset(doc).iSlicesLoaded = 1;
  {
    platform::PromptScript script;
    EXPECT_FALSE(Run({}));
    EXPECT_TRUE(script.Asked().empty());
  }
  EXPECT_EQ(texts.errors, "\nMulti-VOI is available only in 3D-view mode. \n");
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  EXPECT_FALSE(Run({}, true));
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
  EXPECT_EQ(script.Asked()[0].message.text, "\nMulti-VOI is available only in 3D-view mode. \n");
  EXPECT_EQ(doc.View().voiList.count, 0);
}

// The run over a dataset shown in 2D whose 3D load fails: its line carries the load's reasons (the file at
// fault named, and why) and the dataset it could not load, as a run that nobody watches has nothing else
// to tell. The damage lies in image 40 of three (39 to 41), found by the check of every image before the
// load; a volume of one image is not loaded at all, and says so.
TEST_F(AutoMultiVoiTest, AFailedLoadTellsWhyAndWhich) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "pydicom");
  const auto made = testing_support::RunPython(R"(
import sys
import numpy as np, tifffile, pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
d = sys.argv[1]
images = (39, 40, 41)
header = np.zeros(64, '<f4')
header[2:10] = 1, 6, 4, 32, 2, 256, 0.01, 0.01
header[13:15] = 0, 1
f4f = header.tobytes() + np.linspace(0, 1, 24).astype('<f4').tobytes()
grey = np.arange(24, dtype=np.uint8).reshape(4, 6)
for i in images:
    open('%s/cut_rec%04d.f4f' % (d, i), 'wb').write(f4f[:-48] if i == 40 else f4f)  # half its data
    open('%s/nil_rec%04d.f4f' % (d, i), 'wb').write(b'' if i == 40 else f4f)
    tif = '%s/tnil_rec%04d.tif' % (d, i)
    tifffile.imwrite(tif, grey, resolution=(1000.0, 1000.0), resolutionunit='CENTIMETER')
    if i == 40:
        open(tif, 'wb').close()
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
    meta.MediaStorageSOPInstanceUID = '1.2.3.%d' % i
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, 'MONOCHROME2'
    ds.Rows, ds.Columns = grey.shape
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    ds.PixelSpacing = [0.01, 0.01]
    if i == 40:
        ds.NumberOfFrames = 1000000  # over one frame
    ds.PixelData = grey.tobytes()
    ds.save_as('%s/dcm_rec%04d.dcm' % (d, i), write_like_original=False)
    for name in ('ifm', 'ifc'):
        data = grey.tobytes()
        if not (name == 'ifm' and i == 40):
            open('%s/%s_rec%04d.raw' % (d, name, i), 'wb').write(data[:12] if i == 40 else data)
open(d + '/one_rec.raw', 'wb').write(grey.tobytes())
for name, multiple, count in (('ifm', 'yes', 3), ('ifc', 'yes', 3), ('one', 'no', 1)):
    data = name + ('_rec0039.raw' if multiple == 'yes' else '_rec.raw')
    open('%s/%s_rec.hdr' % (d, name), 'w').write('\r\n'.join([
        '[Data header]', '!Format Label=TarVolt Interfile', '!name of data file=' + data,
        'Multiple data file=' + multiple, 'Starting data file sequence=39', 'Data file sequence step=1',
        '!number format=unsigned integer', '!number of bytes per pixel=1', '!total number of images=%d' % count,
        '!matrix size [1]=6', '!matrix size [2]=4', 'scaling factor (mm/pixel) [1]=0.01',
        'process status=Reconstructed']) + '\r\n')
)",
                                               {data.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string cannotRead = "\nPossible reason: " + std::string(IoErrorText(kErrInvalidFile));
  // Why image 40 could not be loaded, after its name.
  const auto unreadable = [&](const std::string& name, const std::string& why) {
    return "Failed to read for 3D viewing. \nFailed to retrieve info in file " + name + ". " + why + "\n\n";
  };
  const auto shortData = [&](const std::string& name, const char* held, const char* claimed) {
    return unreadable(name, "\nThe data in " + data.File(name) + " are short: " + held +
                                " bytes where the header claims " + claimed + ". ");
  };
  const auto badHeader = [&](const std::string& name) {
    return unreadable(name, "\nFailed to read file header from " + data.File(name) + " " + cannotRead);
  };
  const struct {
    const char* what;
    const char* first;
    std::string reasons;
  } cases[] = {
      {"f4f image 40 holding half its data", "cut_rec0039.f4f", shortData("cut_rec0040.f4f", "48", "96")},
      {"f4f image 40 empty", "nil_rec0039.f4f", badHeader("nil_rec0040.f4f")},
      {"TIFF image 40 empty", "tnil_rec0039.tif", badHeader("tnil_rec0040.tif")},
      {"DICOM image 40 claiming a million frames over one", "dcm_rec0039.dcm",
       shortData("dcm_rec0040.dcm", "24", "24000000")},
      {"Interfile data file 40 missing", "ifm_rec.hdr",
       unreadable("ifm_rec0040.raw", "\nFailed to read data: " + data.File("ifm_rec0040.raw") +
                                         "\nPossible reason: " + IoErrorText(2))},
      {"Interfile data file 40 holding half its image", "ifc_rec.hdr", shortData("ifc_rec0040.raw", "12", "24")},
      {"an Interfile volume of one image", "one_rec.hdr",
       "The dataset holds a single image: 3D viewing needs two or more.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string first = data.File(c.first);
    const std::string prefix = std::string(c.first).substr(0, std::string(c.first).find("_rec") + 4);
    testing_support::WriteText(data.File(prefix + ".log"), "[System]\r\nScanner=TARVOLT1172A\r\n[Reconstruction]\r\n"
                                                           "Reconstruction Program=pyramo\r\n");
    ASSERT_EQ(doc.OpenDataset(first.c_str(), -1, 0, 4, false, false), kOpenDone) << doc.OpenFailureText();
    ASSERT_EQ(doc.Dataset().dsInfoOrig.iDatasetType, 20);
    doc.EditPrefs([](Preferences& p) { p.bCheckIntegrity = 1; });
    platform::PromptScript script;  // a run that nobody watches shows nothing
    EXPECT_FALSE(Run({}, false, true));
    EXPECT_TRUE(script.Asked().empty());
    EXPECT_EQ(texts.errors, "Failed loading in 3D. Possible reason: \n  " + c.reasons +
                                "Failed to load file for 3D viewing: " + first +
                                "\nMulti-VOI is available only in 3D-view mode. \n");
  }
}

// VOIs the document holds already stay: no list is read, the pane is shown and "Shift all" unticked.
TEST_F(AutoMultiVoiTest, ADocumentThatHoldsVoisReadsNoList) {
  WriteList(data.File("list.vlf"), {"0 10 10 5 2 3 4", "0 6 6 6 20 20 10"});
  VoiList held;
  const VoiListGeometry geometry = VoiGeometryOf(doc);
  InitVoiList(held, 64, &geometry);
  held.entries[0] = {1, 2, 3, 8, 9, 7, 0, 0, "Kept"};
  held.count = 1;
  doc.SetVoiList(held);
  frame.ShowPane(FramePane::kMultiVoi, true);
  Pane().shiftAll->setChecked(true);
  Pane().Model().shiftAll = true;
  frame.ShowPane(FramePane::kMultiVoi, false);
  EXPECT_TRUE(Run(data.File("list.vlf")));
  EXPECT_EQ(texts.errors, "");
  EXPECT_EQ(texts.info, "");
  ASSERT_EQ(doc.View().voiList.count, 1);
  EXPECT_EQ(Box(doc.View().voiList.entries[0]), (std::vector<int32_t>{1, 2, 3, 8, 9, 7}));
  EXPECT_STREQ(doc.View().voiList.entries[0].label, "Kept");
  EXPECT_TRUE(multiVoi.IsMultiVoiPaneVisible());
  EXPECT_FALSE(Pane().shiftAll->isChecked());
  EXPECT_FALSE(Pane().Model().shiftAll);
}

// A given list that does not exist is said, and neither the dataset's own list nor the default list takes
// its place: the one VOI comes from the selection.
TEST_F(AutoMultiVoiTest, AMissingListFileIsNotReplacedByAnotherList) {
  WriteList(data.File("cube_rec_VOIList.vlf"), {"0 10 10 5 2 3 4", "0 6 6 6 20 20 10"});
  WriteList(system.File("PK_defaultMultiVOI.vlf"), {"0 4 4 4 1 1 1", "0 5 5 5 2 2 2", "0 6 6 6 3 3 3"});
  Pane().Model().options.useDefaultList = true;
  Pane().Model().options.defaultListPath = system.File("PK_defaultMultiVOI.vlf");
  const std::string missing = data.File("missing.vlf");
  EXPECT_TRUE(Run(missing));
  EXPECT_EQ(texts.errors, "No VOI is found in (or file does not exist): " + missing + ".\n");
  EXPECT_EQ(texts.info, "");
  EXPECT_EQ(doc.View().voiList.count, 1);
  EXPECT_TRUE(multiVoi.IsMultiVoiPaneVisible());

  // Without a given list the dataset's own is the one read.
  doc.SetVoiList(VoiList{});
  EXPECT_TRUE(Run({}));
  EXPECT_EQ(texts.info, "2 VOI's are found in vlf file: cube_rec_VOIList.vlf. \n ");
  EXPECT_EQ(doc.View().voiList.count, 2);
}

// The menu command 32933: with the pane hidden it runs the task with its questions (the dataset's own list
// read, its lack of rotation told since the document is turned); with the pane shown it hides the pane and
// the VOIs are no longer drawn, the list staying with the document; shown again, no list is read.
TEST_F(AutoMultiVoiTest, TheMenuCommandRunsTheTaskAskingOrHidesThePane) {
  WriteList(data.File("cube_rec_VOIList.vlf"), {"0 10 10 5 2 3 4", "0 6 6 6 20 20 10"});
  OrientationFrame turned;
  turned.SetEulerAngles(30, 0, 0);  // about Z only: cut from the pages
  doc.SetOrientation(turned);
  ASSERT_FALSE(multiVoi.IsMultiVoiPaneVisible());
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    ASSERT_TRUE(frame.Commands().Issue(32933));
    WaitForTheViews();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
    EXPECT_EQ(script.Asked()[0].message.text, "The loaded VOI list contains no rotation. Reset current rotation. ");
  }
  EXPECT_TRUE(multiVoi.IsMultiVoiPaneVisible());
  ASSERT_EQ(doc.View().voiList.count, 2);
  EXPECT_EQ(Box(doc.View().voiList.entries[1]), (std::vector<int32_t>{20, 20, 10, 6, 6, 6}));
  EXPECT_GT(doc.View().iRoiState, 0);
  EXPECT_FLOAT_EQ(doc.View().orient.rotation.w, 1.0f);

  platform::PromptScript script;  // nothing is asked from here on
  ASSERT_TRUE(frame.Commands().Issue(32933));
  EXPECT_FALSE(multiVoi.IsMultiVoiPaneVisible());
  EXPECT_EQ(doc.View().iRoiState, 0);
  EXPECT_EQ(doc.View().voiList.count, 2);

  WriteList(data.File("cube_rec_VOIList.vlf"), {"0 4 4 4 1 1 1"});
  ASSERT_TRUE(frame.Commands().Issue(32933));
  WaitForTheViews();
  EXPECT_TRUE(multiVoi.IsMultiVoiPaneVisible());
  EXPECT_GT(doc.View().iRoiState, 0);
  EXPECT_EQ(doc.View().voiList.count, 2);
  EXPECT_TRUE(script.Asked().empty());
}

// A given list whose entry has a label that cannot name a file: the reasons name the entry and its line,
// and a run asked to save saves nothing (neither the VOIs before it nor one from the selection).
TEST_F(AutoMultiVoiTest, AListWithABadLabelIsNamedAndNotSaved) {
  const std::string list = data.File("list.vlf");
  for (const int bad : {0, 1}) {
    SCOPED_TRACE(bad);
    testing_support::WriteText(
        list, platform::FormatC("[Image Dimension For VOI]\r\nGlobal Image Width=%d\r\nGlobal Image Height=%d\r\n"
                                "Global Image Slices=%d\r\n[VOI List]\r\nNumber of VOI=2\r\n"
                                "ROI 0 Dimension=0 10 10 5 2 3 4\r\nROI 0 Name=%s\r\n"
                                "ROI 1 Dimension=0 6 6 6 20 20 10\r\nROI 1 Name=%s\r\n",
                                W, H, D, bad == 0 ? "a/b" : "Tooth1", bad == 1 ? "x:y" : "Tooth2"));
    doc.SetVoiList(VoiList{});
    platform::PromptScript script;
    EXPECT_FALSE(Run(list, false, true));
    EXPECT_TRUE(script.Asked().empty());
    const std::string line = bad == 0 ? "(\"ROI 0 Name\", line 8)" : "(\"ROI 1 Name\", line 10)";
    EXPECT_NE(texts.errors.find(platform::FormatC("VOI %d of %s %s has the label", bad + 1, list.c_str(),
                                                  line.c_str())),
              std::string::npos)
        << texts.errors;
    EXPECT_NE(texts.errors.find("No VOI is saved: the VOI list file could not be read whole.\n"), std::string::npos)
        << texts.errors;
    EXPECT_EQ(doc.View().voiList.count, 1);  // the selection's VOI, or the entry before the bad one
    EXPECT_FALSE(texts.saved);
    const auto written = testing_support::RunTool({"find", data.Path(), "-newer", list, "-name", "*.png"});
    EXPECT_EQ(written.out, "");
    EXPECT_FALSE(platform::PathExists(data.File("Tooth1")));
    EXPECT_FALSE(platform::PathExists(data.File("VOI1")));
  }
}

// The caption says "Please wait." with the task's text while the document is busy, and no longer once the
// "/m0" run is over.
TEST_F(AutoMultiVoiTest, TheCaptionShowsTheTaskOnlyWhileItRuns) {
  const auto title = [this] { return frame.windowTitle().toStdString(); };
  doc.SetBusyState(1, "Automatic task: multi-VOI procedure. ");
  EXPECT_NE(title().find("  Please wait. Automatic task: multi-VOI procedure. "), std::string::npos) << title();
  doc.SetBusyState(0, nullptr);
  EXPECT_EQ(title().find("Please wait"), std::string::npos) << title();

  WriteList(data.File("list.vlf"), {"0 10 10 5 2 3 4"});
  CPallaskopCommandLine line;
  line.multiVoiMode = 1;
  line.vlfPath = data.File("list.vlf");
  platform::PromptScript script;  // a successful "/m0" shows nothing
  FrameStartupHost host(&frame, &doc);
  EXPECT_FALSE(host.RunAutoMultiVoi(line).endProgram);
  WaitForTheViews();
  EXPECT_EQ(doc.View().voiList.count, 1);
  EXPECT_EQ(title().find("Please wait"), std::string::npos) << title();
  EXPECT_TRUE(script.Asked().empty());
}

// A list kept in a tilted frame turns the paged volume through the view's rotation: the volume comes into
// memory without a question (the run is silent), the document takes the list's frame, and the transaxial
// pane shows the plane of that frame through the cross-hair as scipy's trilinear sampling gives it.
TEST_F(AutoMultiVoiTest, ATiltedListTurnsAPagedVolumeAndThePanesShowScipysCut) {
  PK_REQUIRE_PYTHON("numpy", "scipy");
  WriteList(data.File("list.vlf"), {"0 12 10 6 14 10 7"},
            "Global Rotation Alpha In Degree=20\r\nGlobal Rotation Beta In Degree=15\r\n"
            "Global Rotation Gamma In Degree=0\r\n");
  // Two 3D-distance reference points turn with the volume: they move in the new frame and stay as far
  // apart as they were (a turn keeps lengths; each end is rounded to a voxel).
  const DistancePoint before[2] = {{8, 8, 4, 0}, {31, 23, 15, 0}};
  doc.SetDistancePoints({before[0], before[1], DistancePoint{-1, -1, -1, 0}});
  const auto length = [](const DistancePoint& a, const DistancePoint& b) {
    return std::hypot(double(a.x - b.x), double(a.y - b.y), double(a.z - b.z));
  };
  platform::PromptScript script;  // silent: any box fails the test
  ASSERT_TRUE(Run(data.File("list.vlf"))) << texts.errors;
  EXPECT_TRUE(script.Asked().empty()) << script.Asked().front().Describe();
  const std::vector<DistancePoint>& after = doc.View().distancePoints;
  ASSERT_GE(after.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(length(after[size_t(i)], before[i]), 2.0) << "the reference point stayed where it was";
  }
  EXPECT_NEAR(length(after[0], after[1]), length(before[0], before[1]), 2.0);
  OrientationFrame listFrame;
  listFrame.SetEulerAngles(20, 15, 0);
  const OrientationFrame& f = doc.View().orient;
  for (const auto& [got, want] : {std::pair{f.xAxis, listFrame.xAxis}, std::pair{f.zAxis, listFrame.zAxis}}) {
    EXPECT_NEAR(got.x, want.x, 1e-5);
    EXPECT_NEAR(got.y, want.y, 1e-5);
    EXPECT_NEAR(got.z, want.z, 1e-5);
  }
  ASSERT_TRUE(doc.Dataset().bVolumeInRam);
  ASSERT_EQ(doc.Dataset().iVolWidth, W);
  ASSERT_EQ(doc.Dataset().iVolHeight, H);

  // The cut's centre: the cross-hair point taken into the turned frame about the volume's centre.
  const VolumeBuffer& volume = *doc.Dataset().pVolume;
  std::vector<std::string> args{std::to_string(doc.View().iPoiX), std::to_string(doc.View().iPoiY),
                                std::to_string(doc.View().iPoiZ)};
  for (const Vector3& a : {f.xAxis, f.yAxis, f.zAxis, Vector3(volume.m_centreX, volume.m_centreY, volume.m_centreZ)})
    for (const float v : {a.x, a.y, a.z}) args.push_back(platform::FormatC("%.9g", double(v)));
  const auto out = testing_support::RunPython(R"(
import sys, numpy as np
from scipy.ndimage import map_coordinates
W, H, D = 40, 30, 20
poi = np.array([float(v) for v in sys.argv[1:4]])
u, v, n, C = (np.array([float(x) for x in sys.argv[4 + 3 * k: 7 + 3 * k]]) for k in range(4))
z, yb, x = np.mgrid[0:D, 0:H, 0:W]
vol = (2 * x + 3 * (H - 1 - yb) + 4 * z).astype(np.float64)  # buffer rows count from the bottom image row
c0 = np.array([(W - 1) / 2, (H - 1) / 2, (D - 1) / 2])
c = np.floor(c0 + (poi - c0) @ np.vstack([u, v, n]) + 0.5)
d = c - C
jj, ii = np.meshgrid(np.arange(H), np.arange(W), indexing='ij')
a = ii - W / 2 - u @ d
b = jj - H / 2 - v @ d
pts = c[:, None, None] + a[None] * u[:, None, None] + b[None] * v[:, None, None]
want = map_coordinates(vol, [pts[2], pts[1], pts[0]], order=1, mode='constant', cval=-1)
# The cutter holds its sample points inside the source: the faces' outer voxel is not compared.
inside = np.all([(pts[k] >= 1.5) & (pts[k] <= lim - 2.5) for k, lim in enumerate((W, H, D))], axis=0)
sys.stdout.write(" ".join(str(int(np.floor(w + 0.5))) if ok else "-1" for w, ok in zip(want.ravel(), inside.ravel())))
)",
                                                 args);
  ASSERT_EQ(out.exitCode, 0) << out.err;
  std::vector<int> want;
  std::istringstream words(out.out);
  for (int value = 0; words >> value;) want.push_back(value);
  ASSERT_EQ(want.size(), size_t(W) * H);
  const uint8_t* tra = doc.Dataset().pSliceTRA.get();
  int compared = 0;
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) {
      const int w = want[size_t(j) * W + i];
      if (w < 0) continue;
      ++compared;
      EXPECT_LE(std::abs(int(tra[size_t(j) * W + i]) - w), 1) << "pixel " << i << "," << j;
    }
  EXPECT_GT(compared, W * H / 3);
}

}  // namespace
