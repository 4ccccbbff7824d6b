// The Save-VOI command over a recording host: the dialog's fields from the view's boxes, the VOI turned
// on first, the widening of TRA and COR to 4 pixels inside the volume, the windows it hands the engine,
// the gated loop and its cancel, the busy refusal, the 2D reopening, and the document's volume through
// pages and back (also when the temporary folder is full or the volume cannot be allocated again).
#include "voi_export/save_voi_command.h"

#include "voi_export/model/export_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>

#include "document/doc_access.h"
#include "document/doc_sleep.h"
#include "document/pallaskop_doc.h"
#include "imaging/volume_buffer.h"
#include "platform/message_pump.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "opened_series.h"
#include "float_datasets.h"
#include "file_size_limit.h"
#include "held_file.h"
#include "volume_fixtures.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

class RecordingCommandHost : public SaveVoiCommandHost {
 public:
  IRect tra{10, 20, 50, 60}, cor{10, 3, 50, 13};
  int32_t traHeight = 80, corHeight = 30;
  std::function<bool(voi::SaveVoiOptions&)> dialog = [](voi::SaveVoiOptions&) { return true; };
  bool confirm = false;  // OK makes the checks of the dialog's OK (and its output folder)
  std::function<int32_t(const VoiResliceJob&)> engine = [](const VoiResliceJob&) { return 1; };
  std::vector<voi::SaveVoiOptions> shown;
  std::vector<VoiResliceJob> jobs;
  std::vector<std::string> calls;

  bool AnimationRunning() override { return false; }
  void StopAnimation() override { calls.push_back("StopAnimation"); }
  void StopAnimationBeforeOpen() override { calls.push_back("StopAnimationBeforeOpen"); }
  bool HasView() override { return true; }
  bool VoiBoxes(IRect& t, int32_t& th, IRect& c, int32_t& ch) override {
    t = tra, th = traHeight, c = cor, ch = corHeight;
    return true;
  }
  void ApplyDisplaySettings() override { calls.push_back("ApplyDisplaySettings"); }
  void SetVoiRects(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  bool IsMultiVoiPaneVisible() override { return false; }
  void HideMultiVoiPane() override {}
  bool RunOptionsDialog(voi::SaveVoiOptions& options, voi::SaveVoiOkHost& okHost) override {
    shown.push_back(options);
    options.Open();  // as the dialog opens: the output name, the VOI within the volume
    return dialog(options) && (!confirm || options.ConfirmOk(okHost));
  }
  // Recorded with the output the command chose: the reslicer writes into a staging folder in its folder.
  int32_t Reslice(CPallaskopDoc&, const VoiResliceJob& job) override {
    jobs.push_back(job);
    const std::string staging = platform::FolderOf(job.outputName);
    const std::string folder = staging.substr(0, staging.size() - 1);
    EXPECT_EQ(platform::NameOf(folder).rfind(".voi-saving-", 0), 0u) << job.outputName;
    jobs.back().outputName = platform::FolderOf(folder) + platform::NameOf(job.outputName);
    return engine(job);
  }
  void ReloadFor3D() override { calls.push_back("ReloadFor3D"); }
  void RedrawFrame() override { calls.push_back("RedrawFrame"); }
  QWidget* Owner() override { return nullptr; }
};

class SaveVoiCommandTest : public OpenedSeriesTest {
 protected:
  RecordingCommandHost host;
};

TEST_F(SaveVoiCommandTest, DialogFieldsComeFromTheViewsBoxes) {
  SaveVoiWithDialog(doc, host, 0, {});
  ASSERT_EQ(host.shown.size(), 1u);
  const voi::SaveVoiOptions& o = host.shown[0];
  EXPECT_EQ(o.size, (std::array<int32_t, 3>{40, 40, 10}));
  // Buffer rows of the box the pane draws: height - bottom, bottom exclusive.
  EXPECT_EQ(o.offset, (std::array<int32_t, 3>{10, 20, 17}));
  EXPECT_EQ(o.loaded, (std::array<int32_t, 3>{64, 80, 30}));
  EXPECT_EQ(o.overshoot, (std::array<int32_t, 3>{0, 0, 0}));
  EXPECT_EQ(o.bytesPerPixel, 2);
  EXPECT_EQ(o.outputType, 3);  // a TIFF source saves as PNG
  EXPECT_EQ(o.sourcePrefix, dir.File("scan_rec"));
  ASSERT_EQ(host.jobs.size(), 1u);
  EXPECT_EQ(host.jobs[0].origin.y, 20.0f);
  EXPECT_EQ(host.jobs[0].source, dir.File("scan_rec0000.tif"));
}

// The proposed output: a series loses its sequence digits and extension, one multi-frame file (no digits)
// its extension only; formats the dialog cannot write propose PNG.
TEST_F(SaveVoiCommandTest, TheProposedNameKeepsTheWholeNameOfAMultiFrameFile) {
  const std::string kept = doc.Dataset().sFileName;
  const struct {
    const char* file;
    const char* pattern;
  } rows[] = {{"scan_rec0000.tif", "scan_rec_Tra????.png"},
              {"frames.dcm", "frames_Tra????.png"},
              {"slice0007.dcm", "slice_Tra????.png"},
              {"slice0007.bmp", "slice_Tra????.bmp"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    MutableDataset(doc).sFileName = dir.File(row.file);
    host.shown.clear();
    host.dialog = [](voi::SaveVoiOptions&) { return false; };
    SaveVoiWithDialog(doc, host, 0, {});
    ASSERT_EQ(host.shown.size(), 1u);
    voi::SaveVoiOptions shown = host.shown[0];
    shown.Open();
    EXPECT_EQ(shown.outputPattern, dir.File(row.pattern));
  }
  MutableDataset(doc).sFileName = kept;
}

// The save commands hand over a turned volume that does not fit in memory with their orientation and
// stem: the dialog opens with both, and the engine writes under that stem.
TEST_F(SaveVoiCommandTest, SaveCommandsStemAndOrientationReachTheDialog) {
  const std::string stem = dir.File("scan_rec_x8y10z2_Cor");
  host.dialog = [&](voi::SaveVoiOptions& o) {
    EXPECT_EQ(o.outputPattern, stem + "????.png");
    return true;
  };
  SaveVoiWithDialog(doc, host, 1, stem);
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0].orientation, 1);
  ASSERT_EQ(host.jobs.size(), 1u);
  EXPECT_EQ(host.jobs[0].outputName, stem);
  EXPECT_EQ(host.jobs[0].orientation, 1);
}

TEST_F(SaveVoiCommandTest, HiddenVoiIsTurnedOnAndCancelSavesNothing) {
  doc.SetRoiState(0);
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdCancel);
  SaveVoiWithDialog(doc, host, 0, {});
  EXPECT_EQ(doc.View().iRoiState, 1);  // left shown
  EXPECT_TRUE(host.shown.empty());
  EXPECT_TRUE(host.jobs.empty());
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text.substr(0, 70),
            "Volume of interest for saving was not shown. It is now turned on (defa");
  EXPECT_NE(script.Asked()[0].message.text.find("central 80%)."), std::string::npos);

  doc.SetRoiState(0);
  script.AnswerMessage(platform::kIdOk);
  SaveVoiWithDialog(doc, host, 0, {});
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0].voiJustTurnedOn, 1);
}

// The added columns are the volume's own: a VOI that ends at the far face moves back by them, and a
// volume narrower than the widened VOI is taken whole. A resized VOI grows by whole blocks, so that the
// images written (whole blocks of the resize) are a multiple of 4 pixels wide, and the dialog's
// "Selected VOI" names that width.
TEST_F(SaveVoiCommandTest, TraAndCorWidthsAreWidenedToFourPixelsInsideTheVolume) {
  struct Case {
    int32_t offset, size, fullWidth;
    uint8_t orientation;
    float origin, width;
    int32_t resize = 1;
  };
  const Case cases[] = {
      {10, 51, 64, 0, 10, 52},    {10, 51, 64, 1, 10, 52},    {10, 51, 64, 2, 10, 51},
      {13, 51, 64, 0, 12, 52},    {0, 62, 62, 1, 0, 62},      {3, 57, 62, 0, 2, 60},
      {10, 42, 64, 0, 10, 48, 2}, {10, 37, 64, 1, 10, 40, 2}, {10, 37, 64, 0, 10, 37, 3},
      {20, 42, 64, 1, 16, 48, 2}, {10, 42, 64, 2, 10, 42, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.size) + " " + std::to_string(c.orientation) +
                 " resize " + std::to_string(c.resize));
    host.jobs.clear();
    std::string selected;
    host.dialog = [&](voi::SaveVoiOptions& o) {
      o.offset[0] = c.offset;  // source pixels (no down-sampling)
      o.size[0] = c.size;
      o.fullWidth = c.fullWidth;
      o.orientation = c.orientation;
      o.OnResizeChanged(c.resize - 1);
      for (const std::string& line : o.InfoLines())
        if (line.rfind("Selected VOI: ", 0) == 0) selected = line;
      return true;
    };
    SaveVoiWithDialog(doc, host, c.orientation, {});
    ASSERT_EQ(host.jobs.size(), 1u);
    EXPECT_EQ(host.jobs[0].origin.x, c.origin);
    EXPECT_EQ(host.jobs[0].size.x, c.width);
    EXPECT_EQ(host.jobs[0].orientation, c.orientation);
    int32_t slices = 0, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(selected.c_str(), "Selected VOI: %d slices of %dx%d.", &slices, &width, &height), 3);
    EXPECT_EQ(width, int32_t(c.width) / c.resize);
  }
}

// After OK a side that reaches past the loaded volume goes to the turned dataset's edge there, the other
// side staying put. Turned by 30 degrees in plane, the 64 x 80 images span a box of 96 x 102 from the
// corner (-16, -11) (64 cos 30 + 80 sin 30 = 95.4, 64 sin 30 + 80 cos 30 = 101.3, rounded outwards).
TEST_F(SaveVoiCommandTest, AVoiPastTheVolumeIsTakenToTheTurnedVolumesEdge) {
  struct Case {
    bool turned;
    std::array<int32_t, 3> offset, size;  // as the dialog closes
    Vector3 origin, extent;               // what the engine gets
  };
  const Case cases[] = {
      {true, {-3, 70, 5}, {40, 15, 10}, {-16, 70, 5}, {53, 21, 10}},  // near side out, far side out
      {true, {10, 20, 5}, {40, 15, 10}, {10, 20, 5}, {40, 15, 10}},   // inside: unchanged
      {true, {30, -2, 5}, {40, 30, 10}, {30, -11, 5}, {50, 39, 10}},  // far X, near Y
      {false, {-3, 70, 5}, {40, 15, 10}, {0, 70, 5}, {37, 10, 10}},   // unturned: the volume's own faces
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.turned) + " " + std::to_string(c.offset[0]) + " " + std::to_string(c.offset[1]));
    MutableView(doc).orient.ResetFrame();
    if (c.turned) MutableView(doc).orient.SetEulerAngles(30, 0, 0);
    host.jobs.clear();
    host.dialog = [&](voi::SaveVoiOptions& o) {
      o.offset = c.offset, o.size = c.size;
      return true;
    };
    SaveVoiWithDialog(doc, host, kSaveSagittal, {});  // no widening to 4 pixels
    ASSERT_EQ(host.jobs.size(), 1u);
    const VoiResliceJob& job = host.jobs[0];
    EXPECT_EQ((std::array<float, 3>{job.origin.x, job.origin.y, job.origin.z}),
              (std::array<float, 3>{c.origin.x, c.origin.y, c.origin.z}));
    EXPECT_EQ((std::array<float, 3>{job.size.x, job.size.y, job.size.z}),
              (std::array<float, 3>{c.extent.x, c.extent.y, c.extent.z}));
  }
  MutableView(doc).orient.ResetFrame();
}

TEST(SaveVoiWindow, WindowsHandedToTheEngine) {
  struct Case {
    bool sixteen, retain;
    float displayLow, displayHigh;
    int32_t windowLow, windowHigh;
    uint16_t lo, hi;
  };
  const Case cases[] = {
      {true, false, 1000, 5000, 0, 255, 1000, 5000},
      {true, false, 1000, 5000, 64, 192, 2003, 4011},
      {true, true, 1000, 5000, 64, 192, 0, 65535},
      {true, false, 6000, 5000, 0, 255, 0, 65535},  // an empty display range counts as the full one
      {true, false, -20, 70000, 0, 255, 0, 65535},
      {false, false, 0, 255, 10, 200, 10, 200},
      {false, true, 0, 255, 10, 200, 0, 255},
  };
  for (const Case& c : cases) {
    const SaveWindow w = ComputeSaveWindow(c.sixteen, c.retain, c.displayLow, c.displayHigh, c.windowLow, c.windowHigh);
    EXPECT_EQ(w.low, c.lo) << c.displayLow << " " << c.windowLow;
    EXPECT_EQ(w.high, c.hi) << c.displayLow << " " << c.windowLow;
  }
}

TEST_F(SaveVoiCommandTest, BusyDocumentRefusesBeforeChangingAnything) {
  doc.SetRoiState(0);
  {
    platform::LongOperationScope pumpedJob;  // the command arrives from inside a job's pump
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    SaveVoiWithDialog(doc, host, 0, {});
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text, "It is already busy reading.");
  }
  MutableJobs(doc).WorkerBusy = 8;
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    SaveVoiWithDialog(doc, host, 0, {});
    EXPECT_EQ(script.Asked().size(), 1u);
  }
  MutableJobs(doc).WorkerBusy = 0;
  EXPECT_EQ(doc.View().iRoiState, 0);
  EXPECT_TRUE(host.shown.empty());
}

// A volume in memory that the job cannot use goes to pages for the job and comes back unchanged; the
// engine sees no volume in memory meanwhile.
TEST_F(SaveVoiCommandTest, VolumeInMemoryGoesToPagesAndBack) {
  std::string messages;
  ASSERT_TRUE(doc.LoadVolumeIntoMemory(messages, 0)) << messages;
  const VolumeBuffer& before = *doc.Dataset().pVolume;
  auto checksum = [](const VolumeBuffer& v) {
    uint64_t sum = 0;
    for (int32_t z = 0; z < v.m_depth; ++z)
      for (int32_t y = 0; y < v.m_height; ++y)
        for (int32_t x = 0; x < v.m_width; ++x) sum = sum * 31 + v.Row<uint8_t>(y, z)[x];
    return sum;
  };
  const uint64_t sum = checksum(before);
  const float pixelSize = before.m_pixelSize;
  host.dialog = [](voi::SaveVoiOptions& o) {
    o.outputType = 1;  // 16-bit TIFF: read from disk
    return true;
  };
  bool volumeDuringJob = true;
  host.engine = [&](const VoiResliceJob& job) {
    volumeDuringJob = doc.Dataset().pVolume != nullptr;
    EXPECT_FALSE(job.useLoaded);
    return 1;
  };
  SaveVoiWithDialog(doc, host, 0, {});
  EXPECT_FALSE(volumeDuringJob);
  ASSERT_TRUE(doc.Dataset().pVolume);
  EXPECT_EQ(doc.Dataset().bVolumeInRam, 1);
  EXPECT_EQ(checksum(*doc.Dataset().pVolume), sum);
  EXPECT_EQ(doc.Dataset().pVolume->m_pixelSize, pixelSize);

  // BMP at the loaded resolution: the engine works from the volume in memory.
  host.dialog = [](voi::SaveVoiOptions& o) {
    o.outputType = 0;
    return true;
  };
  host.jobs.clear();
  host.engine = [](const VoiResliceJob&) { return 1; };
  SaveVoiWithDialog(doc, host, 0, {});
  ASSERT_EQ(host.jobs.size(), 1u);
  EXPECT_TRUE(host.jobs[0].useLoaded);
}

// The two ways the volume's trip to pages can fail: a restore that cannot allocate the volume again has
// the dataset loaded again, and a full temporary folder keeps the volume in the document (the engine reads
// from disk meanwhile). Neither leaves a page file behind.
TEST_F(SaveVoiCommandTest, AFailedRestoreReloadsAndFailedBufferingKeepsTheVolume) {
  std::string messages;
  ASSERT_TRUE(doc.LoadVolumeIntoMemory(messages, 0)) << messages;
  host.dialog = [](voi::SaveVoiOptions& o) {
    o.outputType = 1;  // 16-bit TIFF: read from disk
    return true;
  };
  // Page files leave their folder at once: count those the program holds open.
  auto pageFiles = [](const std::string& folder) { return testing_support::HeldFilesNamed(folder, "Tar"); };
  const size_t documentPages = pageFiles(dir.Path());  // the dataset's own
  host.engine = [&](const VoiResliceJob&) {
    EXPECT_EQ(pageFiles(dir.Path()), documentPages + 1);  // the volume is on pages now
    doc.SetAllocationCheck([](uint64_t) { return false; });
    return 1;
  };
  SaveVoiWithDialog(doc, host, 0, {});
  doc.SetAllocationCheck({});
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "ReloadFor3D"), 1);
  EXPECT_EQ(pageFiles(dir.Path()), documentPages);

  testing_support::SmallDisk disk("16k");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  host.calls.clear();
  ASSERT_TRUE(doc.LoadVolumeIntoMemory(messages, 0)) << messages;
  const VolumeBuffer* loaded = doc.Dataset().pVolume.get();
  doc.EditPrefs([&](Preferences& p) { p.sTempDir = disk.Path(); });
  const VolumeBuffer* duringJob = nullptr;
  host.engine = [&](const VoiResliceJob& job) {
    duringJob = doc.Dataset().pVolume.get();
    EXPECT_FALSE(job.useLoaded);
    return 1;
  };
  SaveVoiWithDialog(doc, host, 0, {});
  doc.EditPrefs([&](Preferences& p) { p.sTempDir = dir.Path(); });
  EXPECT_EQ(duringJob, loaded);
  EXPECT_EQ(doc.Dataset().pVolume.get(), loaded);
  EXPECT_EQ(doc.Dataset().bVolumeInRam, 1);
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "ReloadFor3D"), 0);
  EXPECT_EQ(pageFiles(disk.Path()), 0u);
}

TEST_F(SaveVoiCommandTest, FailedSaveOffersAnotherVoiAndCancelEndsQuietly) {
  host.engine = [](const VoiResliceJob&) { return 0; };
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdCancel);
  SaveVoiWithDialog(doc, host, 0, {});
  EXPECT_EQ(host.jobs.size(), 2u);
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[0].message.text, "\nFailed saving VOI. Try another VOI?");

  host.jobs.clear();
  host.engine = [](const VoiResliceJob& job) {
    *job.cancelled = 1;
    return 0;
  };
  platform::PromptScript quiet;
  SaveVoiWithDialog(doc, host, 0, {});
  EXPECT_EQ(host.jobs.size(), 1u);
  EXPECT_TRUE(quiet.Asked().empty());
}

// A gated dataset saves every gate from its own files into its own series; a cancel in gate 4 ends the
// loop there, without a message or an after-saving action.
TEST_F(SaveVoiCommandTest, GatedDatasetSavesEveryGateUntilCancelled) {
  MutableDataset(doc).sFileName = dir.File("heart~#0010~_rec0000.tif");
  MutableDataset(doc).nBins = 10;
  {
    platform::PromptScript script;
    SaveVoiWithDialog(doc, host, 1, {});
    ASSERT_EQ(host.jobs.size(), 10u);
    std::set<std::string> sources, outputs;
    for (const VoiResliceJob& job : host.jobs) {
      sources.insert(job.source);
      outputs.insert(job.outputName);
      EXPECT_FALSE(job.useLoaded);
      EXPECT_EQ(job.lastFileOut, nullptr);
    }
    EXPECT_EQ(sources.size(), 10u);
    EXPECT_EQ(outputs.size(), 10u);
    EXPECT_TRUE(sources.count(dir.File("heart~#0310~_rec0000.tif"))) << *sources.begin();
    EXPECT_TRUE(outputs.count(dir.File("heart~#0310~_rec_Cor"))) << *outputs.begin();
  }
  host.jobs.clear();
  host.engine = [&](const VoiResliceJob& job) {
    if (host.jobs.size() < 4) return 1;
    *job.cancelled = 1;
    return 0;
  };
  platform::PromptScript quiet;
  SaveVoiWithDialog(doc, host, 1, {});
  EXPECT_EQ(host.jobs.size(), 4u);
  EXPECT_TRUE(quiet.Asked().empty());
}

TEST_F(SaveVoiCommandTest, TwoDimensionalViewingReopensFor3DFirst) {
  ASSERT_EQ(doc.OpenDataset(dir.File("scan_rec0003.tif").c_str(), -1, 0, 4, false, false), kOpenDone);
  ASSERT_EQ(doc.Dataset().ViewingMode, kView2D);
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);  // the reopened dataset shows no VOI yet
  OnSelectVoiToSave(&doc, host);
  EXPECT_EQ(doc.Dataset().ViewingMode, kView3D);
  ASSERT_FALSE(host.calls.empty());
  EXPECT_EQ(host.calls[0], "StopAnimationBeforeOpen") << "the frame prepares the reopen";
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0].loaded, (std::array<int32_t, 3>{64, 80, 30}));
}

// An f4f series is 16-bit as loaded: with the original intensities kept, its VOI is saved through the
// full 16-bit window, each byte the high byte of what the document holds (numpy's crop of it).
TEST_F(SaveVoiCommandTest, AFloatSeriesIsSavedFromTheValuesItLoadsAs) {
  TempDir data;
  const std::string file = float_datasets::Write(data, "f4f");
  ASSERT_FALSE(file.empty());
  // The log the new series' log copies.
  testing_support::WriteText(data.File("scan_rec.log"), "[System]\r\nScanner=TARVOLT1172\r\n");
  doc.EditPrefs([](Preferences& p) { p.bKeepInMemory = false; });
  ASSERT_EQ(doc.OpenDataset(file.c_str(), 1, 0, 4, false, false), kOpenDone);
  ASSERT_EQ(doc.Dataset().memMain.BytesPerPixel(), 2);
  doc.SetRoiState(1);
  const std::vector<uint8_t> loaded = volume_fixtures::PageBytes(MutableDataset(doc).memMain);
  testing_support::WriteBytes(data.File("loaded.bin"), loaded.data(), loaded.size());
  host.tra = {8, 10, 28, 26}, host.traHeight = 40;  // x 8..28, buffer rows 14..30
  host.cor = {8, 1, 28, 5}, host.corHeight = 6;     // images 1..5
  host.dialog = [](voi::SaveVoiOptions& o) {
    o.retainOriginalIntensity = true;
    return true;
  };
  host.engine = [this](const VoiResliceJob& job) { return ResliceAndSaveVoi(doc, job); };
  SaveVoiWithDialog(doc, host, 0, {});
  ASSERT_EQ(host.jobs.size(), 1u);
  EXPECT_EQ(host.jobs[0].low, 0);
  EXPECT_EQ(host.jobs[0].high, 65535);
  const auto checked = testing_support::RunPython(R"(
import sys, glob
import numpy as np
from PIL import Image
stem, loaded = sys.argv[1], sys.argv[2]
vol = np.fromfile(loaded, "<u2").reshape(6, 40, 48)
files = sorted(glob.glob(stem + '[0-9][0-9][0-9][0-9].png'))
out = np.stack([np.asarray(Image.open(f)) for f in files])
crop = (vol[1:5, 14:30, 8:28] >> 8)[:, ::-1, :]  # the files start with their top row
assert out.shape == crop.shape and np.array_equal(out, crop), (out.shape, crop.shape)
print("ok")
)",
                                                  {host.jobs[0].outputName, data.File("loaded.bin")});
  EXPECT_EQ(checked.out, "ok\n") << checked.err;
}

// A save that fails (a source file went after the load) says why and leaves no output folder it made.
TEST_F(SaveVoiCommandTest, AFailedSaveRemovesTheEmptyFolderItMade) {
  TempDir data;
  const std::string file = float_datasets::Write(data, "f4f");
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(doc.OpenDataset(file.c_str(), 1, 0, 4, false, false), kOpenDone);
  doc.SetRoiState(1);
  ASSERT_EQ(platform::RemoveFile(data.File("scan_rec0002.f4f")), 0);
  host.confirm = true;
  host.dialog = [&](voi::SaveVoiOptions& o) {
    o.outputName = data.File("Sub/voi_");
    return true;
  };
  host.engine = [this](const VoiResliceJob& job) { return ResliceAndSaveVoi(doc, job); };
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdCancel);
  SaveVoiWithDialog(doc, host, 0, {});
  ASSERT_EQ(host.jobs.size(), 1u);
  ASSERT_FALSE(script.Asked().empty());
  EXPECT_NE(script.Asked()[0].message.text.find("File not found: " + data.File("scan_rec0002.f4f")), std::string::npos)
      << script.Asked()[0].message.text;
  EXPECT_FALSE(platform::PathExists(data.File("Sub")));
}

// "Resize X/Y: 2" on odd and even origins and depths and a width that is widened, in each view, with the
// volume on pages and in memory: the files hold as many images of the sizes the dialog names (TRA and
// COR ones a multiple of 4 pixels wide), and every image is numpy's mean
// (rounded half up) of the 2 x 2 x 2 blocks that the new log's origin and size name, so no image or
// edge is black and nothing is shifted.
TEST_F(SaveVoiCommandTest, AResizedVoiIsTheMeanOfTheBlocksItsLogNames) {
  struct Voi {
    std::array<int32_t, 3> offset, size;
  };
  const Voi vois[] = {{{13, 11, 5}, {40, 34, 19}}, {{14, 12, 6}, {40, 34, 18}}, {{9, 20, 3}, {36, 27, 17}},
                      {{9, 20, 3}, {42, 27, 17}}};
  testing_support::WriteText(dir.File("scan_rec.log"), "[System]\r\nScanner=TARVOLT1172\r\n");
  TempDir out;
  std::vector<std::string> cases;  // per save: stem, orientation, slices, width and height the dialog names
  int n = 0;
  for (const bool inMemory : {false, true}) {
    doc.EditPrefs([&](Preferences& p) { p.bKeepInMemory = inMemory ? 1 : 0; });
    ASSERT_EQ(doc.OpenDataset(dir.File("scan_rec0000.tif").c_str(), 1, 0, 4, false, false), kOpenDone);
    ASSERT_EQ(doc.Dataset().bVolumeInRam, inMemory ? 1 : 0);
    doc.SetRoiState(1);
    for (const Voi& voi : vois)
      for (uint8_t orientation : {0, 1, 2}) {
        const std::string stem = out.File(platform::FormatC("v%02d_", n++));
        std::string selected;
        host.dialog = [&](voi::SaveVoiOptions& o) {
          o.offset = voi.offset;
          o.size = voi.size;
          o.OnResizeChanged(1);
          o.OnViewToSaveChanged(orientation);
          o.outputType = 1;
          o.outputName = stem;
          o.retainOriginalIntensity = true;
          for (const std::string& line : o.InfoLines())
            if (line.rfind("Selected VOI: ", 0) == 0) selected = line;
          return true;
        };
        host.engine = [this](const VoiResliceJob& job) { return ResliceAndSaveVoi(doc, job); };
        platform::PromptScript script;  // a failure's box would be reported
        SaveVoiWithDialog(doc, host, 0, {});
        int32_t slices = 0, width = 0, height = 0;
        ASSERT_EQ(std::sscanf(selected.c_str(), "Selected VOI: %d slices of %dx%d.", &slices, &width, &height), 3);
        cases.insert(cases.end(), {stem, std::to_string(orientation), std::to_string(slices), std::to_string(width),
                                   std::to_string(height)});
      }
  }
  std::vector<std::string> args = {dir.Path()};
  args.insert(args.end(), cases.begin(), cases.end());
  const auto checked = testing_support::RunPython(R"(
import sys, glob, re
import numpy as np, tifffile
folder, cases = sys.argv[1], sys.argv[2:]
src = np.stack([tifffile.imread('%s/scan_rec%04d.tif' % (folder, i)) for i in range(30)]).astype(np.int64)
vol = src[:, ::-1, :]  # rows as the program counts them: bottom row first
for k in range(0, len(cases), 5):
    stem, orient, slices, width, height = cases[k], *(int(v) for v in cases[k + 1:k + 5])
    text = open(stem + '.log', encoding='latin-1').read()
    m = re.search(r'VOI\((\d+),(\d+),(\d+)\) @ \((\d+),(\d+),(\d+)\)\. Resized\((\d+)x(\d+)x(\d+)\):3D mean', text)
    sx, sy, sz, ox, oy, oz, rx, ry, rz = (int(v) for v in m.groups())
    voi = vol[oz:oz + sz, oy:oy + sy, ox:ox + sx]
    d, h, w = sz // rz, sy // ry, sx // rx
    mean = voi[:d * rz, :h * ry, :w * rx].reshape(d, rz, h, ry, w, rx).sum(axis=(1, 3, 5))
    mean = (mean + rx * ry * rz // 2) // (rx * ry * rz)
    files = sorted(glob.glob(stem + '[0-9]' * 4 + '.tif'), key=lambda f: int(f[-8:-4]))
    got = [tifffile.imread(f).astype(np.int64) for f in files]
    if orient == 0:
        expect, count, shape = [mean[i, ::-1, :] for i in range(d)], slices, (height, width)
    elif orient == 1:
        expect, count, shape = [mean[::-1, i, :] for i in range(h)][::-1], height, (slices, width)
    else:
        expect, count, shape = [mean[::-1, :, i] for i in range(w)], width, (slices, height)
    if orient != 2 and width % 4:  # TRA and COR images are widened to a multiple of 4 pixels
        print(stem, 'width', width); sys.exit()
    if len(got) != count or any(g.shape != shape for g in got):
        print(stem, 'images', len(got), 'of', set(g.shape for g in got), 'not', count, 'of', shape); sys.exit()
    for n, (g, e) in enumerate(zip(got, expect)):
        if not np.array_equal(g, e):
            at = tuple(np.argwhere(g != e)[0])
            print(stem, 'image', n, 'at', at, g[at], 'not', e[at]); sys.exit()
print('ok')
)",
                                                  args);
  EXPECT_EQ(checked.out, "ok\n") << checked.err;
}

}  // namespace

namespace {

// The files of the series `stem` (its images and log), as bytes.
std::map<std::string, std::vector<uint8_t>> SeriesFiles(const std::string& stem) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const platform::FoundFile& f : platform::FindFiles(platform::FolderOf(stem), platform::NameOf(stem) + "*"))
    files[f.name] = testing_support::ReadBytes(platform::JoinPath(platform::FolderOf(stem), f.name));
  return files;
}

// Saved again over an earlier VOI of its name under a file-size limit that its log (a copy of the
// source's large log) does not fit: the save fails, and the folder holds the earlier VOI whole, its
// images and log as they were, nothing of the new save beside them.
TEST_F(SaveVoiCommandTest, ASaveWhoseLogIsRefusedLeavesTheEarlierVoiWhole) {
  constexpr rlim_t kLimit = 4000;
  TempDir data;
  const std::string file = float_datasets::Write(data, "f4f");
  ASSERT_FALSE(file.empty());
  testing_support::WriteText(data.File("scan_rec.log"), "[System]\r\nScanner=TARVOLT1172\r\n");
  ASSERT_EQ(doc.OpenDataset(file.c_str(), 1, 0, 4, false, false), kOpenDone);
  doc.SetRoiState(1);
  const std::string stem = data.File("voi_");
  host.dialog = [&](voi::SaveVoiOptions& o) {
    o.outputName = stem;
    return true;
  };
  host.engine = [this](const VoiResliceJob& job) { return ResliceAndSaveVoi(doc, job); };
  host.tra = {8, 10, 28, 26}, host.traHeight = 40;  // 20 x 16, images 1..5
  host.cor = {8, 1, 28, 5}, host.corHeight = 6;
  SaveVoiWithDialog(doc, host, 0, {});
  const auto earlier = SeriesFiles(stem);
  ASSERT_TRUE(earlier.count("voi_.log"));
  ASSERT_GE(earlier.size(), 5u);

  std::string log = "[System]\r\nScanner=TARVOLT1172\r\n";
  for (int n = 0; log.size() < 3 * kLimit; ++n) log += platform::FormatC("Note %d=%s\r\n", n, std::string(60, 'n').c_str());
  testing_support::WriteText(data.File("scan_rec.log"), log);
  host.tra = {4, 10, 24, 30}, host.cor = {4, 2, 24, 4};  // another VOI of two images
  platform::PromptScript script;
  // The engine's error (and its debug line), then the offer of another VOI, declined.
  script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdCancel);
  {
    const testing_support::FileSizeLimit limit(kLimit);
    SaveVoiWithDialog(doc, host, 0, {});
  }
  ASSERT_GE(script.Asked().size(), 2u);
  EXPECT_NE(script.Asked()[0].message.text.find("Failed to copy original log file"), std::string::npos)
      << script.Asked()[0].message.text;
  EXPECT_EQ(script.Asked().back().message.text, "\nFailed saving VOI. Try another VOI?");
  EXPECT_EQ(SeriesFiles(stem), earlier);
  EXPECT_TRUE(platform::FindFiles(data.Path(), ".voi-saving-*").empty());
}

}  // namespace
