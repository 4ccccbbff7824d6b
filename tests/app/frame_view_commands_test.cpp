/*
 * Tests FrameViewCommands, which turns the frame's view commands (rotation, arrow-key shifts, pane
 * toggles, single VOI, overlay options) into calls on a FrameViewSide and changes to the document.
 * The pure routing helpers (RotationAmount, RotationAngle, RouteRotation, RouteShift,
 * OverlayDialogSlice, PrimarySliceOf) are checked against tables of mode, highlight and key.
 * Command tests use FakeSide, which appends every side call to a RecordingLog. The fixture's
 * sleeper writes each wait into the same log, so a test checks the exact order of side calls and
 * sleeps in log.calls. OverlayOptionsTest adds an overlay dataset and a scripted
 * FakeOverlayDialog.
 */
#include "app/frame_view_commands.h"

#include <gtest/gtest.h>

#include <set>

#include "dataset/acquisition_record.h"
#include "dataset/reconstruction_record.h"
#include "dataset/recognition.h"
#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "../document/frame_pane_names.h"
#include "recording_frame.h"
#include "sleep_log.h"
#include "test_support.h"

namespace {

// Records what the commands reach; the view's highlight, the panes and the answers are set by the test.
class FakeSide : public FrameViewSide {
 public:
  explicit FakeSide(RecordingLog& log) : log_(log) {}
  // HasView returns this; with it false no command reaches the log, not even StopAnimation.
  bool view = true;
  // Indexed 0, 1, 2 for transverse, coronal and sagittal: highlighting index 1 routes rotation to
  // pane code 100, as the coronal column does in the routing table.
  bool highlight[3] = {};
  // Rotation step per stepPane: index 0 is read in 3D rotation, index 3 in the modes whose route
  // reports stepPane 3.
  float step[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // ShowPane keeps this set in step, so a second toggle reads back what the first one did.
  std::set<FramePane> visible;
  IOverlayOptionsDialog* dialog = nullptr;
  // IdentifyDataset: succeeds with `identified`, else fails after clearing its outputs as recognition does.
  std::optional<DatasetInfo> identified;

  bool HasView() const override { return view; }
  bool Highlighted(int32_t pane) const override { return highlight[pane]; }
  float RotationStep(int32_t pane) const override { return step[pane]; }
  void RotateImageView(int32_t angle, int32_t code) override {
    log_.Add("Rotate " + std::to_string(angle) + " " + std::to_string(code));
  }
  void LayoutPanes() override { log_.Add("LayoutPanes"); }
  void ApplyDisplaySettings() override { log_.Add("ApplyDisplaySettings"); }
  void UpdateSelectionStatus(int32_t f) override { log_.Add("UpdateSelectionStatus " + std::to_string(f)); }
  void ResetNavigator(bool full) override { log_.Add(std::string("ResetNavigator ") + (full ? "full" : "partial")); }
  void StopAnimation(int32_t ms) override { log_.Add("StopAnimation " + std::to_string(ms)); }
  void SettleAnimation() override { log_.Add("SettleAnimation"); }
  bool IsPaneVisible(FramePane pane) const override { return visible.count(pane) != 0; }
  // Logs the pane by its FramePaneName, so expectations read "ShowPane 3D navigation" or "HidePane
  // Profile".
  void ShowPane(FramePane pane, bool show) override {
    log_.Add((show ? "ShowPane " : "HidePane ") + FramePaneName(pane));
    if (show) visible.insert(pane);
    else visible.erase(pane);
  }
  void Invalidate() override { log_.Add("Invalidate"); }
  void ShiftComparisonImage(int32_t dx, int32_t dy) override {
    log_.Add("ShiftComparison " + std::to_string(dx) + " " + std::to_string(dy));
  }
  void ShiftRegistration(ShiftTarget target) override { log_.Add("ShiftRegistration " + std::to_string(int(target))); }
  void Registration3DViewChanged(bool shown) override { log_.Add(std::string("Reg3DView ") + (shown ? "1" : "0")); }
  void LoadFor3D() override { log_.Add("LoadFor3D"); }
  int32_t SetPointOfInterest(int32_t x, int32_t y, int32_t z, int32_t redraw, int32_t bin, int32_t bc) override {
    log_.Add("SetPointOfInterest " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " " +
             std::to_string(redraw) + " " + std::to_string(bin) + " " + std::to_string(bc));
    return 1;
  }
  // The two unnamed arguments are not logged: "UpdateTitle 1 11 -1 1" is reload, sequence, bin and
  // retitle.
  int32_t UpdateTitle(int32_t reload, int32_t seq, int32_t, int32_t, int32_t bin, int32_t retitle) override {
    log_.Add("UpdateTitle " + std::to_string(reload) + " " + std::to_string(seq) + " " + std::to_string(bin) + " " +
             std::to_string(retitle));
    return 1;
  }
  bool IdentifyDataset(const std::string& path, int8_t, DatasetInfo& info, AcquisitionRecord& acq,
                       ReconstructionRecord& rec) override {
    log_.Add("IdentifyDataset " + path);
    // On failure info becomes a default DatasetInfo, so a test can see whether the document copied
    // it back.
    info = identified.value_or(DatasetInfo{});
    if (!identified) {
      acq = AcquisitionRecord{};
      rec = ReconstructionRecord{};
    }
    return identified.has_value();
  }
  IOverlayOptionsDialog* OverlayDialog() override { return dialog; }
  void ShowNotAvailable() override { log_.Add("NotAvailable"); }

 private:
  RecordingLog& log_;
};

// Records the request it was run with and fills `out` only when answering OK, leaving it untouched
// on cancel.
class FakeOverlayDialog : public IOverlayOptionsDialog {
 public:
  bool answer = false;
  OverlayOptionsResult result;
  std::optional<OverlayOptionsRequest> seen;
  bool Run(const OverlayOptionsRequest& request, OverlayOptionsResult& out) override {
    seen = request;
    if (answer) out = result;
    return answer;
  }
};

// Members initialise in declaration order: log must exist before side, and side and doc before
// commands, which keeps references to both.
class FrameViewCommandsTest : public ::testing::Test {
 protected:
  // The document reads and writes its preferences: in a store of the test's own.
  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  // Each wait is logged as "Sleep <ms>" and returns at once, so busy-worker loops appear in
  // log.calls.
  ScopedSleeper sleeper{[this](int ms) { log.Add("Sleep " + std::to_string(ms)); }};
  RecordingLog log;
  FakeSide side{log};
  CPallaskopDoc document;
  CPallaskopDoc* doc = &document;
  FrameViewCommands commands{side, doc};
};

TEST(FrameViewRouting, RotationAmountsAndPanes) {
  // The angle is scaled by 1000 and rounded half away from zero: 0.0005 gives 0.5, so 1, and
  // -0.0005 gives -1.
  EXPECT_EQ(RotationAmount(0.0005f), 1);  // 0.5 goes away from zero
  EXPECT_EQ(RotationAmount(0.0004f), 0);
  EXPECT_EQ(RotationAmount(-0.0005f), -1);
  EXPECT_EQ(RotationAmount(2.5f), 2500);
  // The 10 variants multiply by 10 and Right negates: 1.0 becomes 1000, so kLeft10 gives 10000 and
  // kRight10 gives -10000.
  EXPECT_EQ(RotationAngle(RotateKind::kLeft10, RotationAmount(1.0f)), 10000);
  EXPECT_EQ(RotationAngle(RotateKind::kRight10, RotationAmount(1.0f)), -10000);
  EXPECT_EQ(RotationAngle(RotateKind::kRight, 7), -7);
  struct Row {
    int32_t mode;
    bool tra, cor, sag;
    bool act;
    int32_t code, stepPane;
  };
  // Columns: viewing mode, transverse/coronal/sagittal highlight, whether it acts, pane code, step
  // pane. Modes 2, 3 and 5 take the first highlighted pane (transverse 0, coronal 100, sagittal
  // 200). Modes 1, 4 and 6 act with nothing highlighted, code 0 and step pane 3. Modes 7 and 0 do
  // not act in these rows.
  const Row rows[] = {
      {2, true, true, true, true, 0, 0},     {3, false, true, true, true, 100, 0}, {5, false, false, true, true, 200, 0},
      {7, false, false, false, false, 0, 0}, {1, false, false, false, true, 0, 3}, {4, true, false, false, true, 0, 3},
      {6, false, false, false, true, 0, 3},  {0, true, false, false, false, 0, 0},
  };
  for (const Row& r : rows) {
    const RotationRoute route = RouteRotation(r.mode, r.tra, r.cor, r.sag);
    EXPECT_EQ(route.act, r.act) << r.mode;
    // Pane code and step pane are only checked for routes that act.
    if (!r.act) continue;
    EXPECT_EQ(route.paneCode, r.code) << r.mode;
    EXPECT_EQ(route.stepPane, r.stepPane) << r.mode;
  }
}

TEST(FrameViewRouting, ShiftTargetsForEveryModeHighlightAndKey) {
  using K = ShiftKey;
  using T = ShiftTarget;
  struct Row {
    int32_t mode;
    K key;
    bool tra, cor, sag, reg2D, reg3D;
    T target;
    int32_t dx, dy;
  };
  const Row rows[] = {
      // Mode 1: the comparison shift, whatever is highlighted.
      {1, K::kLeft, 0, 0, 0, 0, 0, T::kComparison, 1, 0},
      {1, K::kRight, 0, 0, 0, 0, 0, T::kComparison, -1, 0},
      {1, K::kUp, 0, 0, 0, 0, 0, T::kComparison, 0, -1},
      {1, K::kDown, 0, 0, 0, 0, 0, T::kComparison, 0, 1},
      // 2D registration: only with its pane shown.
      {4, K::kLeft, 0, 0, 0, 1, 0, T::kReg2DXNeg, 0, 0},
      {6, K::kRight, 0, 0, 0, 1, 0, T::kReg2DXPos, 0, 0},
      {4, K::kUp, 0, 0, 0, 1, 0, T::kReg2DYPos, 0, 0},
      {6, K::kDown, 0, 0, 0, 1, 0, T::kReg2DYNeg, 0, 0},
      {4, K::kLeft, 0, 0, 0, 0, 1, T::kNone, 0, 0},
      // 3D registration by highlighted pane.
      {5, K::kLeft, 1, 0, 0, 0, 1, T::kReg3DXNeg, 0, 0},
      {5, K::kUp, 1, 0, 0, 0, 1, T::kReg3DYPos, 0, 0},
      {7, K::kUp, 0, 1, 0, 0, 1, T::kReg3DZPos, 0, 0},
      {7, K::kDown, 0, 1, 0, 0, 1, T::kReg3DZNeg, 0, 0},
      {5, K::kRight, 0, 1, 0, 0, 1, T::kReg3DXPos, 0, 0},
      {5, K::kLeft, 0, 0, 1, 0, 1, T::kReg3DZNeg, 0, 0},
      {5, K::kRight, 0, 0, 1, 0, 1, T::kReg3DZPos, 0, 0},
      {5, K::kDown, 0, 0, 1, 0, 1, T::kReg3DYNeg, 0, 0},
      // Coronal and sagittal both highlighted: Up and Down test sagittal first, Left and Right coronal.
      {5, K::kUp, 0, 1, 1, 0, 1, T::kReg3DYPos, 0, 0},
      {5, K::kLeft, 0, 1, 1, 0, 1, T::kReg3DXNeg, 0, 0},
      {5, K::kUp, 0, 0, 0, 0, 1, T::kNone, 0, 0},
      {5, K::kUp, 1, 0, 0, 0, 0, T::kNone, 0, 0},
      // Other modes shift nothing.
      {2, K::kLeft, 1, 0, 0, 1, 1, T::kNone, 0, 0},
      {3, K::kUp, 1, 0, 0, 1, 1, T::kNone, 0, 0},
      {0, K::kDown, 1, 0, 0, 1, 1, T::kNone, 0, 0},
  };
  // Only the comparison target carries a dx or dy; registration targets leave both 0, and
  // horizontal keys give the opposite sign (Left is dx 1).
  for (const Row& r : rows) {
    const ShiftRoute route = RouteShift(r.mode, r.key, r.tra, r.cor, r.sag, r.reg2D, r.reg3D);
    EXPECT_EQ(route.target, r.target) << r.mode << " key " << int(r.key);
    EXPECT_EQ(route.dx, r.dx) << r.mode << " key " << int(r.key);
    EXPECT_EQ(route.dy, r.dy) << r.mode << " key " << int(r.key);
  }
}

TEST(FrameViewRouting, OverlayDialogSliceGuardsTheZoom) {
  // The dialog slice undoes the zoom and shift and rounds: 12 at zoom 4 and shift 0 gives 3.
  EXPECT_EQ(OverlayDialogSlice(12, 4.0f, 0.0f), 3);
  EXPECT_EQ(OverlayDialogSlice(13, 4.0f, 0.0f), 3);  // primary slice 12 is the nearest
  EXPECT_EQ(OverlayDialogSlice(-1, 4.0f, 0.0f), -1);
  // 0 less shift 3 gives -3, which is raised to the first slice.
  EXPECT_EQ(OverlayDialogSlice(0, 1.0f, 3.0f), 0) << "no slice below the first";
  // A zoom that is no positive finite number counts as 1, a shift that is not finite as 0.
  EXPECT_EQ(OverlayDialogSlice(25, 0.0f, 0.0f), 25);
  EXPECT_EQ(OverlayDialogSlice(25, -2.0f, 0.0f), 25);
  EXPECT_EQ(OverlayDialogSlice(25, std::numeric_limits<float>::quiet_NaN(), 0.0f), 25);
  EXPECT_EQ(OverlayDialogSlice(25, 1.0f, std::numeric_limits<float>::infinity()), 25);
  // The slice is a 32-bit value, so it is not cut down to 16 bits.
  EXPECT_EQ(OverlayDialogSlice(1000000, 1.0f, 0.0f), 1000000) << "sequence numbers above 65535 work";
}

// The slice the dialog chose comes back when it opens again: slice s shows primary slice
// PrimarySliceOf(s), and the dialog opened on that primary slice shows s again (with a zoom below 1,
// where several slices show one primary slice, one of them).
TEST(FrameViewRouting, OverlayDialogSliceUndoesThePrimarySlice) {
  const struct {
    float zoom, shift;
  } cases[] = {{1.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, -0.5f}, {1.0f, 0.4f}, {1.0f, 0.6f}, {3.0f, 1.75f},
               {4.0f, -2.5f}, {2.0f, 0.6f}, {0.5f, 0.0f}, {0.3f, 2.2f}};
  // Runs slices 0 to 39 through PrimarySliceOf and back, over whole, fractional, negative and
  // below-1 zooms.
  for (const auto& c : cases) {
    OverlaySetup setup{};
    setup.ZoomZ = c.zoom;
    setup.ShiftZ = c.shift;
    for (int32_t slice = 0; slice < 40; ++slice) {
      const int32_t primary = PrimarySliceOf(setup, slice, -1);
      // Slices with no primary slice under this setup have nothing to undo.
      if (primary < 0) continue;
      const int32_t back = OverlayDialogSlice(primary, c.zoom, c.shift);
      EXPECT_EQ(PrimarySliceOf(setup, back, -1), primary) << c.zoom << " " << c.shift << " slice " << slice;
      // At zoom 1 or more each primary slice comes from one slice, so the round trip lands on the
      // same slice; below 1 it only has to land on one that shows the same primary.
      if (c.zoom >= 1.0f) EXPECT_EQ(back, slice) << c.zoom << " " << c.shift;
    }
  }
}

TEST_F(FrameViewCommandsTest, RotationStopsTheAnimationEvenWhenNothingIsHighlighted) {
  MutableDataset(document).ViewingMode = kView3D;
  // 3D with nothing highlighted: the route does not act, but the animation still stops first.
  commands.OnRotate(RotateKind::kLeft);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"StopAnimation 100"}));
  log.calls.clear();
  side.highlight[1] = true;
  side.step[0] = 1.0f;
  // Coronal highlighted and step 1.0 read from index 0: 1000 times 10, negated for Right, gives
  // -10000 with pane code 100.
  commands.OnRotate(RotateKind::kRight10);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"StopAnimation 100", "Rotate -10000 100"}));
  log.calls.clear();
  MutableDataset(document).ViewingMode = kView2D;
  // 2D reads step index 3: 0.0005 rounds to 1 and Left keeps it positive, pane code 0.
  side.step[3] = 0.0005f;
  commands.OnRotate(RotateKind::kLeft);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"StopAnimation 100", "Rotate 1 0"}));
  // Without a view nothing happens at all.
  log.calls.clear();
  side.view = false;
  commands.OnRotate(RotateKind::kLeft);
  commands.OnShift(ShiftKey::kLeft);
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(FrameViewCommandsTest, ShiftGoesToTheComparisonOrTheVisibleRegistration) {
  MutableDataset(document).ViewingMode = kView2D;
  // 2D sends Up to the comparison shift as dy -1, after its own animation stop.
  commands.OnShift(ShiftKey::kUp);
  MutableDataset(document).ViewingMode = kView3DReg;
  side.visible.insert(FramePane::kRegistration3D);
  side.highlight[2] = true;
  // 3D registration with its pane shown and sagittal highlighted: Left becomes kReg3DZNeg, as in
  // the routing table.
  commands.OnShift(ShiftKey::kLeft);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"StopAnimation 100", "ShiftComparison 0 -1", "StopAnimation 100",
                                                 "ShiftRegistration " + std::to_string(int(ShiftTarget::kReg3DZNeg))}));
}

TEST_F(FrameViewCommandsTest, ShowingAndHidingTheCoronalView) {
  MutableDataset(document).ViewingMode = kView3D;
  MutableDataset(document).b3DLoaded = 1;
  document.EditPrefs([&](Preferences& p) {
    p.bShowCoronal = 0;
    p.bShowSagittal = 1;
    p.bAutoGLWindow = 1;
  });
  MutableView(document).iPoiX = 5, MutableView(document).iPoiY = 6, MutableView(document).iPoiZ = 7;
  MutableView(document).ViewsToRefresh = 0;
  // The preference flips from 0 to 1, bit 2 is put in ViewsToRefresh, and the jobs' interrupt flag
  // is raised. With bAutoGLWindow set and both views now on, the navigation pane is shown, then
  // the point of interest 5 6 7 is sent again before the layout.
  commands.OnToggleCoronalView();
  EXPECT_EQ(document.Prefs().bShowCoronal, 1);
  EXPECT_EQ(document.View().ViewsToRefresh, 2);
  EXPECT_EQ(document.Jobs().InterruptFlag.load(), 1);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"ShowPane 3D navigation", "SetPointOfInterest 5 6 7 0 255 0",
                                                 "LayoutPanes"}));
  // Hiding it hides the navigator; showing the sagittal view again without the preference leaves it hidden.
  log.calls.clear();
  commands.OnToggleCoronalView();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"HidePane 3D navigation", "LayoutPanes"}));
  log.calls.clear();
  document.EditPrefs([&](Preferences& p) {
    p.bAutoGLWindow = 0;
    p.bShowCoronal = 1;
    p.bShowSagittal = 0;
  });
  MutableView(document).ViewsToRefresh = 0;
  // Without bAutoGLWindow no pane is shown; sagittal asks for refresh bit 4.
  commands.OnToggleSagittalView();
  EXPECT_EQ(document.View().ViewsToRefresh, 4);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"SetPointOfInterest 5 6 7 0 255 0", "LayoutPanes"}));
  // In 3D registration the registration redraws.
  log.calls.clear();
  MutableDataset(document).ViewingMode = kView3DReg;
  // This toggle turns sagittal off again; in 3D registration the registration view is told (0 for
  // hidden) in place of the point of interest.
  commands.OnToggleSagittalView();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"Reg3DView 0", "LayoutPanes"}));
}

TEST_F(FrameViewCommandsTest, ViewTogglesGiveUpWhileWorkersRun) {
  MutableDataset(document).ViewingMode = kView3D;
  MutableDataset(document).b3DLoaded = 1;
  document.EditPrefs([&](Preferences& p) { p.bShowCoronal = 1; });
  // A nonzero WorkerBusy makes the toggle wait 100 ms three times and then give up, leaving the
  // preference and the panes as they were.
  MutableJobs(document).WorkerBusy = 8;
  commands.OnToggleCoronalView();
  MutableJobs(document).WorkerBusy = 0;
  EXPECT_EQ(document.Prefs().bShowCoronal, 1);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"Sleep 100", "Sleep 100", "Sleep 100"}));
}

TEST_F(FrameViewCommandsTest, NavigatorProfileAndSingleVoi) {
  MutableDataset(document).ViewingMode = kView3D;
  MutableDataset(document).b3DLoaded = 1;
  document.EditPrefs([&](Preferences& p) { p.bShowCoronal = p.bShowSagittal = 1; });
  // Both views shown: the navigator appears, the point of interest is sent, the view is
  // invalidated and refresh bit 1 is set; the second toggle hides it and resets the navigator
  // partly.
  commands.OnToggleNavigator3D();
  EXPECT_EQ(document.View().ViewsToRefresh & 1, 1);
  commands.OnToggleNavigator3D();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"ShowPane 3D navigation", "SetPointOfInterest 0 0 0 0 255 0",
                                                 "Invalidate", "HidePane 3D navigation", "ResetNavigator partial"}));
  log.calls.clear();
  document.EditPrefs([&](Preferences& p) { p.bShowSagittal = 0; });
  // With sagittal off the navigator toggle does nothing.
  commands.OnToggleNavigator3D();
  EXPECT_TRUE(log.calls.empty());

  commands.OnToggleProfileWindow();
  MutableJobs(document).WorkerBusy = 1;
  // While workers run the profile pane is hidden rather than toggled.
  commands.OnToggleProfileWindow();  // busy: hidden, also when hidden already
  MutableJobs(document).WorkerBusy = 0;
  EXPECT_EQ(log.calls, (std::vector<std::string>{"ShowPane Profile", "HidePane Profile"}));

  log.calls.clear();
  // Any state other than 1 toggles to 1, and 1 toggles to 0; each toggle applies the display
  // settings and updates the selection status with 0.
  MutableView(document).iRoiState = -1;
  commands.OnToggleSingleVoi();
  EXPECT_EQ(document.View().iRoiState, 1);
  commands.OnToggleSingleVoi();
  EXPECT_EQ(document.View().iRoiState, 0);
  MutableDataset(document).ViewingMode = kView3DVoi;
  // In kView3DVoi the toggle changes nothing and logs nothing.
  commands.OnToggleSingleVoi();
  EXPECT_EQ(document.View().iRoiState, 0);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"ApplyDisplaySettings", "UpdateSelectionStatus 0",
                                                 "ApplyDisplaySettings", "UpdateSelectionStatus 0"}));
}

class OverlayOptionsTest : public FrameViewCommandsTest {
 protected:
  // An overlay dataset of 40 colour slices on slice 12 with two secondaries; zoom 0 checks the
  // zoom guard on the way to the dialog.
  void SetUp() override {
    MutableDataset(document).bOverlay = 1;
    MutableDataset(document).sFileName = "/data/scan_rec0012.tif";
    MutableView(document).iCurSeq = 12;
    MutableDataset(document).dsInfoOrig.iDatasetType = kDatasetColour;
    MutableDataset(document).dsInfoOrig.iTotalSeq = 40;
    MutableDataset(document).pOverlaySetup = std::make_unique<OverlaySetup>();
    MutableDataset(document).pOverlaySetup->NrSecondary = 2;
    MutableDataset(document).pOverlaySetup->PrimaryBytes = 2;
    MutableDataset(document).pOverlaySetup->ZoomZ = 0.0f;
    MutableDataset(document).sSecondaryNames[0] = "primary";
    MutableDataset(document).sSecondaryNames[1] = "second";
    side.dialog = &dialog;
  }
  FakeOverlayDialog dialog;
};

TEST_F(OverlayOptionsTest, CancelStillIdentifiesTheDatasetAgain) {
  // With iRgbToGray set, the re-identified type becomes kDatasetColourShownGrey, and the total of
  // 41 is taken from the identification even though the dialog was cancelled.
  MutableDataset(document).iRgbToGray = 1;
  DatasetInfo found = document.Dataset().dsInfoOrig;
  found.iTotalSeq = 41;
  side.identified = found;
  commands.OnOverlayOptions();
  ASSERT_TRUE(dialog.seen);
  EXPECT_EQ(dialog.seen->currentSlice, 12);  // zoom 0 counts as 1
  EXPECT_EQ(dialog.seen->primaryPath, document.Dataset().sFileName);
  EXPECT_EQ(dialog.seen->layerNames, (std::vector<std::string>{"primary", "second"}));
  EXPECT_EQ(document.Dataset().dsInfoOrig.iTotalSeq, 41);
  EXPECT_EQ(document.Dataset().dsInfoOrig.iDatasetType, kDatasetColourShownGrey);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"SettleAnimation", "IdentifyDataset /data/scan_rec0012.tif"}));
}

TEST_F(OverlayOptionsTest, AFailedIdentificationKeepsTheDescription) {
  // A failed identification clears FakeSide's outputs; the document still keeps its slice count,
  // type and acquisition record.
  MutableDataset(document).acqRecord.listModeFrames = 3;
  dialog.answer = true;
  dialog.result.setup.NrSecondary = 3;
  dialog.result.answer.currentSlice = 5;
  dialog.result.answer.primary = "/data/scan_rec0012.tif";
  dialog.result.setup.ZoomZ = 2.0f;
  dialog.result.setup.ShiftZ = 0.6f;
  // A shown navigation pane is hidden and the navigator reset before the dataset is identified.
  side.visible.insert(FramePane::kNavigation3D);
  commands.OnOverlayOptions();
  EXPECT_EQ(document.Dataset().dsInfoOrig.iTotalSeq, 40);
  EXPECT_EQ(document.Dataset().dsInfoOrig.iDatasetType, kDatasetColour);
  EXPECT_EQ(document.Dataset().acqRecord.listModeFrames, 3);
  EXPECT_EQ(document.Dataset().pOverlaySetup->NrSecondary, 3);
  // Dialog slice 5 maps back through zoom 2 and shift 0.6 to sequence 11, which also goes to
  // UpdateTitle.
  EXPECT_EQ(document.View().iCurSeq, 11);  // 5 x 2 + 0.6 + 0.5, truncated
  EXPECT_EQ(log.calls, (std::vector<std::string>{"SettleAnimation", "HidePane 3D navigation", "ResetNavigator partial",
                                                 "IdentifyDataset /data/scan_rec0012.tif", "UpdateTitle 1 11 -1 1"}));
  // With a volume loaded, OK loads it again instead.
  log.calls.clear();
  MutableDataset(document).b3DLoaded = 1;
  commands.OnOverlayOptions();
  EXPECT_EQ(log.calls.back(), "LoadFor3D");
}

// OK leaves the document on the primary the dialog ended with (the first secondary without one), which
// the next run of the dialog gets back.
TEST_F(OverlayOptionsTest, OkKeepsThePrimaryTheDialogEndedWith) {
  dialog.answer = true;
  // Keeps the overlay setup unchanged and only swaps the primary path.
  dialog.result.setup = *document.Dataset().pOverlaySetup;
  dialog.result.answer.primary = "/data/ct_rec0003.tif";
  commands.OnOverlayOptions();
  EXPECT_EQ(document.Dataset().sFileName, "/data/ct_rec0003.tif");
  // Index 0 is SettleAnimation; the identification uses the new primary path.
  EXPECT_EQ(log.calls[1], "IdentifyDataset /data/ct_rec0003.tif");
  commands.OnOverlayOptions();
  EXPECT_EQ(dialog.seen->primaryPath, "/data/ct_rec0003.tif");
  // Removed in the dialog: the document shows the first secondary, and the dialog gets no primary.
  dialog.result.setup.PrimaryBytes = 0;
  dialog.result.answer.primary.clear();
  commands.OnOverlayOptions();
  EXPECT_EQ(document.Dataset().sFileName, "primary");
  commands.OnOverlayOptions();
  EXPECT_EQ(dialog.seen->primaryPath, "");
}

TEST_F(OverlayOptionsTest, WithoutOverlayOrDialog) {
  // With an overlay but no dialog the animation settles and the side reports not available.
  side.dialog = nullptr;
  commands.OnOverlayOptions();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"SettleAnimation", "NotAvailable"}));
  log.calls.clear();
  // With no overlay the command returns before anything, not even settling the animation.
  MutableDataset(document).bOverlay = 0;
  commands.OnOverlayOptions();
  EXPECT_TRUE(log.calls.empty());
}

}  // namespace
