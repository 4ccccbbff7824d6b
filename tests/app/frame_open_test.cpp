/*
 * Drives FrameOpen against recording fakes and checks the exact sequence of calls it makes on the
 * frame, the document, the registration panes and the gating pane. Each fake appends a line to one
 * shared RecordingLog, and the sleeper turns waits into Sleep lines, so stopping the animation,
 * interrupting work, ending the link, closing and opening all show in one ordered list. Inputs
 * come from fields on frame.doc, on frame and on the panes, which each case sets before calling a
 * command, and PromptScript answers the message boxes the code raises.
 */
#include "app/frame_open.h"

#include <gtest/gtest.h>

#include <functional>

#include "sleep_log.h"
#include "platform/qt/prompt_service.h"
#include "projection_tools/gating_pane.h"
#include "recording_frame.h"

namespace {

using Calls = std::vector<std::string>;

// Gating pane that logs each notification by name; IsBusy reports the busy field, which the
// clear-windows test sets to make FrameOpen refuse to free anything.
class RecordingGating : public IGatingPane {
 public:
  explicit RecordingGating(RecordingLog& log) : log_(log) {}
  void AttachDocument(CPallaskopDoc*) override {}
  bool IsBusy() const override { return busy; }
  void StartSorting(bool) override { log_.Add("StartSorting"); }
  void ResetGatingCurves() override { log_.Add("ResetGatingCurves"); }
  void UpdateGatingControls() override { log_.Add("UpdateGatingControls"); }
  void UpdateGatingDisplay() override { log_.Add("UpdateGatingDisplay"); }
  void ImageShown() override { log_.Add("ImageShown"); }
  bool busy = false;

 private:
  RecordingLog& log_;
};

class FrameOpenTest : public ::testing::Test {
 protected:
  // Replaces the real sleep with a log entry, so the 1000 ms pause after stopping an animation
  // appears in the call order and costs no time.
  ScopedSleeper sleeper{[this](int ms) { log.Add("Sleep " + std::to_string(ms)); }};

  // Members are built in declaration order, so the log exists before the frame and panes that keep
  // references to it, and open is built last from all of them.
  RecordingLog log;
  RecordingFrame frame{log};
  FakeRegistrationPane pane2D{log, "2D"};
  FakeRegistrationPane pane3D{log, "3D"};
  RegistrationModes modes{frame, pane2D, pane3D};
  RecordingGating gating{log};
  FrameOpen open{frame, modes, &gating};

};

TEST_F(FrameOpenTest, FileOpenPreparesOpensRemembersAndAnimates) {
  frame.animationRunning = true;
  // An empty visible set makes the image control pane count as hidden, which is why ShowPane
  // appears in the expected list.
  frame.visible.clear();
  frame.doc.autoAnimation = true;
  frame.doc.openOutcome = {{1, false, "/d/a_0000.bmp", 2, 2}};
  open.OnFileOpen();
  // The running animation is stopped and waited for before the interrupt; the recent-file entry
  // carries the 4 digits of a_0000, and with auto animation set this outcome ends in RedrawNow and
  // StartAnimation.
  EXPECT_EQ(log.calls, (Calls{"StopAnimation 0", "Sleep 1000", "InterruptAndWait 3 raise", "StopLinkSession ask",
                              "ShowPane Image control", "OpenDatasetWithDialog", "UpdateRecentFiles /d/a_0000.bmp 4",
                              "RedrawNow", "StartAnimation"}));
}

TEST_F(FrameOpenTest, FileOpenOutcomes) {
  struct Case {
    const char* name;
    bool linkKept;
    bool autoAnimation;
    std::optional<RecordingDocument::Outcome> outcome;
    Calls tail;  // the calls after InterruptAndWait and StopLinkSession
  } const cases[] = {
      {"the user keeps the link", true, true, RecordingDocument::Outcome{1, false, "/d/a_0000.bmp", 2, 2}, {}},
      {"a single image is remembered without digits", false, true, RecordingDocument::Outcome{1, false, "/d/one.tif", 1, 1},
       {"OpenDatasetWithDialog", "UpdateRecentFiles /d/one.tif 0"}},
      {"without the preference no animation", false, false, RecordingDocument::Outcome{1, false, "/d/a_0000.bmp", 2, 2},
       {"OpenDatasetWithDialog", "UpdateRecentFiles /d/a_0000.bmp 4"}},
      {"a volume does not animate", false, true, RecordingDocument::Outcome{2, true, "/d/v_0000.tif", 9, 9},
       {"OpenDatasetWithDialog", "UpdateRecentFiles /d/v_0000.tif 4"}},
      {"nothing chosen", false, true, std::nullopt, {"OpenDatasetWithDialog"}},
  };
  for (const Case& c : cases) {
    log.calls.clear();
    frame.doc.linkKept = c.linkKept;
    frame.doc.autoAnimation = c.autoAnimation;
    frame.doc.openOutcome = c.outcome;
    open.OnFileOpen();
    // Every case starts with the interrupt and the asked link stop; a kept link ends the command
    // there, nothing chosen stops after the dialog, and none of these cases restarts the
    // animation.
    Calls expected{"InterruptAndWait 3 raise", "StopLinkSession ask"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(log.calls, expected) << c.name;
  }
}

TEST_F(FrameOpenTest, LoadFor3DReasons) {
  struct Case {
    const char* name;
    std::string file;
    bool linkKept;
    bool registrationKept;
    bool exists;
    std::optional<RecordingDocument::Outcome> outcome;
    bool result;
    std::string messages;
  } const cases[] = {
      {"link kept", "", true, false, true, std::nullopt, false, "\nFailed to stop a linked session"},
      {"registration kept", "", false, true, true, std::nullopt, false, "\nFailed to clear registration session"},
      {"missing file", "/d/none.tif", false, false, false, std::nullopt, false, "\nFile not found: /d/none.tif"},
      {"loaded in 3D", "/d/v_0000.tif", false, false, true, RecordingDocument::Outcome{2, true, "/d/v_0000.tif", 9, 9},
       true, ""},
      {"opened in 2D only", "/d/v_0000.tif", false, false, true,
       RecordingDocument::Outcome{1, false, "/d/v_0000.tif", 9, 9}, false,
       "\nFailed to load file for 3D viewing: /d/v_0000.tif"},
      {"a single image without a name", "", false, false, true, std::nullopt, false,
       "\nThe dataset holds a single image: 3D viewing needs two or more.\nFailed to load file for 3D viewing: /d/one.tif"},
  };
  for (const Case& c : cases) {
    log.calls.clear();
    // Each case starts from a 2D dataset of the single image /d/one.tif with no volume loaded.
    frame.doc.currentFile = "/d/one.tif";
    frame.doc.viewingMode = 1;
    frame.doc.totalSeq = 1;
    frame.doc.volumeLoaded = false;
    frame.doc.linkKept = c.linkKept;
    frame.doc.openOutcome = c.outcome;
    // Loaded images in the 2D registration pane make the code ask before clearing it; the Cancel
    // answer queued below keeps the registration.
    pane2D.imagesLoaded = c.registrationKept;
    // Only the case's own file name counts as existing, and only when the case says so.
    frame.existingFiles = c.exists ? std::set<std::string>{c.file} : std::set<std::string>{};
    platform::PromptScript script;
    if (c.registrationKept) script.AnswerMessage(platform::kIdCancel);
    std::string messages = "old text";
    // The arguments after the file reach SetLoadOptions, as the call-order test shows, followed by
    // the interactive flag and the digit count.
    EXPECT_EQ(open.LoadDatasetFor3D(messages, c.file, 1, 2, 2, 1, true, 4), c.result) << c.name;
    // When the link or the registration is kept, the reason is appended to what messages held,
    // e.g. "old text" + "\nFailed to stop a linked session"; otherwise messages is replaced, so
    // "old text" is gone.
    EXPECT_EQ(messages, c.registrationKept || c.linkKept ? "old text" + c.messages : c.messages) << c.name;
  }
}

TEST_F(FrameOpenTest, LoadFor3DCallOrder) {
  frame.animationRunning = true;
  frame.existingFiles = {"/d/v_0000.tif"};
  frame.doc.openOutcome = {{2, true, "/d/v_0000.tif", 9, 9}};
  std::string messages;
  // A non-interactive load by name: the link stops quietly, 0, -1, -1, 3 reach SetLoadOptions, the
  // open dataset is closed, and the file opens in 3D keeping no VOI list or range, with the 4
  // digits passed in.
  EXPECT_TRUE(open.LoadDatasetFor3D(messages, "/d/v_0000.tif", 0, -1, -1, 3, false, 4));
  EXPECT_EQ(log.calls, (Calls{"StopAnimation 0", "Sleep 1000", "InterruptAndWait 3 raise", "StopLinkSession quiet",
                              "SetLoadOptions 0 -1 -1 3", "CloseDataset 110",
                              "OpenDataset /d/v_0000.tif 3D=1 keepVoi=0 digits=4 keepRange=0 interactive=0",
                              "UpdateRecentFiles /d/v_0000.tif 4"}));

  log.calls.clear();
  frame.doc.viewingMode = 1;
  frame.doc.totalSeq = 9;
  frame.doc.digits = 8;
  // No file name reopens the current dataset; OpenDataset is checked as the fourth call and takes
  // the document's 8 digits rather than the argument 4.
  EXPECT_TRUE(open.LoadDatasetFor3D(messages, "", -1, -1, -1, -1, true, 4));
  EXPECT_EQ(log.calls.at(3), "OpenDataset /d/v_0000.tif 3D=1 keepVoi=1 digits=8 keepRange=1 interactive=1")
      << "the current dataset keeps its VOI list and display range";
}

TEST_F(FrameOpenTest, TheLoadCommandAsksAndAnExceptionIsAReason) {
  frame.doc.currentFile = "/d/v_0000.tif";
  frame.doc.viewingMode = 1;
  frame.doc.totalSeq = 9;
  frame.doc.openOutcome = {{2, true, "/d/v_0000.tif", 9, 9}};
  // The menu command asks before stopping the link, passes -1 for every load option and reopens
  // the current file in 3D, keeping its VOI list and range.
  open.OnLoadFor3D();
  EXPECT_EQ(log.calls, (Calls{"InterruptAndWait 3 raise", "StopLinkSession ask", "SetLoadOptions -1 -1 -1 -1",
                              "OpenDataset /d/v_0000.tif 3D=1 keepVoi=1 digits=4 keepRange=1 interactive=1",
                              "UpdateRecentFiles /d/v_0000.tif 4"}));
  frame.doc.viewingMode = 1;
  // The second load again starts from 2D mode, but the open throws; the exception becomes a reason
  // string and the load returns false.
  frame.doc.openThrows = true;
  std::string messages;
  EXPECT_FALSE(open.LoadDatasetFor3D(messages, "", -1, -1, -1, -1, false, 4));
  EXPECT_EQ(messages, "\n CException caught.");
}

TEST_F(FrameOpenTest, WithoutADocumentNothingLoads) {
  // Without a document every command returns before its first logged call; only the load reports a
  // reason.
  frame.hasDocument = false;
  std::string messages;
  EXPECT_FALSE(open.LoadDatasetFor3D(messages, "", -1, -1, -1, -1, true, 4));
  EXPECT_EQ(messages, "\nNull pointer: not ready.");
  open.OnFileOpen();
  open.OnClearWindows();
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(FrameOpenTest, ClearWindowsResetsToAnEmptySession) {
  // With the multi-VOI and sorting panes visible and 3D registration images loaded, clearing
  // resets the 3D session, closes the dataset, hides both panes after clearing their list and
  // curves, closes again and sets the untitled title.
  frame.visible = {FramePane::kImageControl, FramePane::kMultiVoi, FramePane::kGatingSort};
  pane3D.imagesLoaded = true;
  open.OnClearWindows();
  EXPECT_EQ(log.calls, (Calls{"StopLinkSession quiet", "StopAnimation 0", "3D ResetSession", "3D ShowInMainView",
                              "CloseDataset 110", "HidePane Multiple Volumes Of Interest ", "ClearVoiList",
                              "Invalidate", "ResetGatingCurves", "HidePane Image-based sorting", "CloseDataset 110",
                              "SetTitleBase Pallaskop - Untitled", "UpdateFrameTitle", "Invalidate"}));
  log.calls.clear();
  // While the document reads, clearing is refused outright.
  frame.doc.readingFlag = 1;
  open.OnClearWindows();
  EXPECT_TRUE(log.calls.empty()) << "nothing changes while a dataset is read";
  frame.doc.readingFlag = 0;
  // A busy sorting pane blocks both clearing and opening.
  gating.busy = true;
  open.OnClearWindows();
  open.OnFileOpen();
  EXPECT_TRUE(log.calls.empty()) << "nothing is freed while the sorting pane's work reads the list and curves";
}

TEST_F(FrameOpenTest, OpeningAFileByName) {
  frame.doc.autoAnimation = true;
  frame.doc.openOutcome = {{1, false, "/d/a_0000.bmp", 5, 5}};
  // Reads the header, identifies the series and opens it interactively with the given 4 digits;
  // this path adds no recent-file entry, and with flag 0 it redraws and starts the animation
  // itself.
  open.OpenDatasetFromFile("/d/a_0000.bmp", 4, 0);
  EXPECT_EQ(log.calls, (Calls{"ReadImageFileInfo /d/a_0000.bmp", "IdentifyDataset /d/a_0000.bmp",
                              "OpenDataset /d/a_0000.bmp 3D=0 keepVoi=0 digits=4 keepRange=0 interactive=1",
                              "RedrawNow", "StartAnimation"}));
  log.calls.clear();
  // With flag 1 the list ends at OpenDataset: no redraw and no animation start.
  frame.animationRunning = false;
  open.OpenDatasetFromFile("/d/a_0000.bmp", 4, 1);
  EXPECT_EQ(log.calls.size(), 3u) << "animation flag 1 leaves the start to the caller";
}

// A dropped file, or one the document queued after saving: refused while the document reads or works,
// for a missing file and when the user keeps the link; otherwise prepared like every open, opened by
// name with the digit count of its name, and remembered.
TEST_F(FrameOpenTest, AFileByNameIsPreparedOpenedAndRemembered) {
  // Only these two names exist, so /d/gone_0000.tif fails the file check.
  frame.existingFiles = {"/d/s_0007.tif", "/d/single.bmp"};
  struct Refusal {
    const char* name;
    std::function<void()> arrange;
    std::string file;
  } const refusals[] = {
      {"reading", [&] { frame.doc.readingFlag = 1; }, "/d/s_0007.tif"},
      {"workers", [&] { frame.doc.workerBusy = 8; }, "/d/s_0007.tif"},
      {"the user keeps the link", [&] { frame.doc.linkKept = true; }, "/d/s_0007.tif"},
      {"no such file", [] {}, "/d/gone_0000.tif"},
      {"no document", [&] { frame.hasDocument = false; }, "/d/s_0007.tif"},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.name);
    log.calls.clear();
    c.arrange();
    EXPECT_FALSE(open.OpenFileByName(c.file));
    // A refusal may log earlier steps but nothing naming Dataset, so no close, header read,
    // identify or open happens.
    for (const std::string& call : log.calls) EXPECT_EQ(call.find("Dataset"), std::string::npos) << call;
    // Every condition is cleared after each case, so the next refusal has only its own cause.
    frame.doc.readingFlag = frame.doc.workerBusy = 0;
    frame.doc.linkKept = false;
    frame.hasDocument = true;
  }

  // Unlike OnFileOpen there is no InterruptAndWait; the link is stopped, the image control pane
  // shown and the old dataset closed before the header read, and the recent-file entry comes last,
  // after any animation start; the digit count follows the name, 4 for s_0007 and 0 for
  // single.bmp.
  struct Open {
    std::string file;
    RecordingDocument::Outcome outcome;
    Calls calls;
    bool animating = false;
  } const opens[] = {
      {"/d/s_0007.tif", {1, false, "/d/s_0007.tif", 3, 3},
       {"StopLinkSession ask", "ShowPane Image control", "CloseDataset 110", "ReadImageFileInfo /d/s_0007.tif",
        "IdentifyDataset /d/s_0007.tif", "OpenDataset /d/s_0007.tif 3D=0 keepVoi=0 digits=4 keepRange=0 interactive=1",
        "RedrawNow", "StartAnimation", "UpdateRecentFiles /d/s_0007.tif 4"}},
      // A single image: no digits, no animation, remembered without digits.
      {"/d/single.bmp", {1, false, "/d/single.bmp", 1, 1},
       {"StopLinkSession ask", "ShowPane Image control", "CloseDataset 110", "ReadImageFileInfo /d/single.bmp",
        "IdentifyDataset /d/single.bmp", "OpenDataset /d/single.bmp 3D=0 keepVoi=0 digits=0 keepRange=0 interactive=1",
        "UpdateRecentFiles /d/single.bmp 0"}},
      // A running animation is stopped first, as for every open, before the link and the document.
      {"/d/single.bmp", {1, false, "/d/single.bmp", 1, 1},
       {"StopAnimation 0", "Sleep 1000", "StopLinkSession ask", "ShowPane Image control", "CloseDataset 110",
        "ReadImageFileInfo /d/single.bmp", "IdentifyDataset /d/single.bmp",
        "OpenDataset /d/single.bmp 3D=0 keepVoi=0 digits=0 keepRange=0 interactive=1",
        "UpdateRecentFiles /d/single.bmp 0"},
       true},
  };
  for (const Open& c : opens) {
    SCOPED_TRACE(c.file);
    log.calls.clear();
    // Clearing visible makes each round show the image control pane again.
    frame.visible.clear();
    frame.animationRunning = c.animating;
    frame.doc.autoAnimation = true;
    frame.doc.openOutcome = c.outcome;
    EXPECT_TRUE(open.OpenFileByName(c.file));
    EXPECT_EQ(log.calls, c.calls);
  }
}

TEST_F(FrameOpenTest, AFileThatIsNoImage) {
  struct Case {
    bool engineering;
    int64_t length;
    std::string reasons;
    std::vector<std::string> boxes;
    bool closes;
  } const cases[] = {
      {false, 10, "\nUnknown format", {"\nUnknown format"}, true},
      {false, 10, "", {"Failed to retrieve dataset information from /d/x.dat"}, true},
      {true, 10, "\nUnknown format", {}, false},
      {true, 0, "", {"Failed to open raw data file /d/x.dat"}, false},
  };
  for (const Case& c : cases) {
    log.calls.clear();
    // Every case fails the header read; what follows depends on the engineering flag, the reasons
    // the read gave and the file length.
    frame.doc.headerReads = false;
    frame.doc.headerMessages = c.reasons;
    frame.doc.engineering = c.engineering;
    frame.doc.fileLength = c.length;
    platform::PromptScript script;
    // One OK answer is queued per expected box, and the assert below checks that exactly that many
    // were asked.
    for (size_t i = 0; i < c.boxes.size(); ++i) script.AnswerMessage(platform::kIdOk);
    open.OpenDatasetFromFile("/d/x.dat", 4, 0);
    ASSERT_EQ(script.Asked().size(), c.boxes.size());
    for (size_t i = 0; i < c.boxes.size(); ++i) {
      EXPECT_EQ(script.Asked()[i].message.text, c.boxes[i]);
      EXPECT_EQ(script.Asked()[i].message.title, "Error!");
    }
    // Only outside engineering mode is the dataset closed at the end; inside it a file with
    // reasons shows no box, and a zero-length one reports that the raw file could not be opened.
    EXPECT_EQ(log.calls.back() == "CloseDataset 110", c.closes);
  }
}

// The voxel count is width x height x images in 64 bits, e.g. 2000 x 2000 x 1000 = 4,000,000,000,
// and the budget is the product of the three limits, e.g. 1024 x 1024 x 512 = 536,870,912.
TEST_F(FrameOpenTest, DownSamplingFactorInputs) {
  struct Case {
    int32_t width, height, images, step;
    int32_t xPels, yPels;
    bool preference;
    int32_t limits[3];
    int64_t voxels, budget;
    double px, py, pz;
  } const cases[] = {
      // 4,000,000,000 voxels do not fit 32 bits; neither does a 1024 x 1024 x 50000 budget.
      {2000, 2000, 1000, 1, 1000, 1000, true, {1024, 1024, 512}, 4000000000LL, 536870912LL, 1.0, 1.0, 1.0},
      {512, 512, 100, 1, 1000, 1000, true, {1024, 1024, 50000}, 26214400LL, 52428800000LL, 1.0, 1.0, 1.0},
      // No resolution in the header: x 1.0 and y as x; a negative one counts as none.
      {100, 100, 10, 2, 0, -5, true, {512, 512, 512}, 100000, 134217728, 1.0, 1.0, 2.0},
      {100, 100, 10, 3, 2000, 0, true, {512, 512, 512}, 100000, 134217728, 0.5, 0.5, 1.5},
      {100, 100, 10, 1, 500, 250, true, {512, 512, 512}, 100000, 134217728, 2.0, 4.0, 2.0},
      // Without the preference the factors stay as reset.
      {2000, 2000, 1000, 1, 1000, 1000, false, {1024, 1024, 512}, 0, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    frame.doc.header.biWidth = c.width;
    frame.doc.header.biHeight = c.height;
    // Pixel sizes are 1000 / pels per metre, giving 0.5 for 2000 and 2.0 for 500; a zero or
    // negative x gives 1.0, a zero or negative y copies x, and z is x times the series step, e.g.
    // 0.5 x 3 = 1.5.
    frame.doc.header.biXPelsPerMeter = c.xPels;
    frame.doc.header.biYPelsPerMeter = c.yPels;
    frame.doc.identifiedSeq = c.images;
    frame.doc.identifiedStep = c.step;
    frame.doc.alwaysDownsample = c.preference;
    std::copy(std::begin(c.limits), std::end(c.limits), frame.doc.limits);
    // The same frame.doc fields carry over between cases, so the last case, with the preference
    // off, expects 0, 0 and 1 again after earlier cases had set other values.
    open.OpenDatasetFromFile("/d/s_0000.tif", 4, 1);
    EXPECT_EQ(frame.doc.voxels, c.voxels) << c.width;
    EXPECT_EQ(frame.doc.budget, c.budget) << c.width;
    EXPECT_DOUBLE_EQ(frame.doc.pixel[0], c.px);
    EXPECT_DOUBLE_EQ(frame.doc.pixel[1], c.py);
    EXPECT_DOUBLE_EQ(frame.doc.pixel[2], c.pz);
  }
}

}  // namespace
