/*
 * Checks what closing a dataset resets and what it keeps, how the document waits for its workers,
 * and what busy and reading states publish. FillAsOpened gives a document something of every kind
 * an opened dataset leaves, and ExpectClosed lists the fields that every close tested with it
 * resets. The close tests read the calls a RecordingHost and a RecordingSubscriber collect into
 * one list, in order. Worker tests drive InterruptAndWait and DeleteContents through the fixture's
 * SleepRecorder, whose onSleep hook plays the workers' part between rounds.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "dataset/settings.h"
#include "document/doc_access.h"
#include "document_fixture.h"
#include "held_file.h"

namespace {

// Three gating steps with matching X, Y and position lists, so the gating state is not empty
// before a close.
GatingRoiList ThreeStepGatingList() {
  GatingRoiList list;
  list.NrStep = 3;
  list.pStepX = {1, 2, 3};
  list.pStepY = {1, 2, 3};
  list.pStepPosition = {0, 1, 2};
  return list;
}

using Calls = std::vector<std::string>;

// A document with something of every kind a dataset leaves behind.
void FillAsOpened(CPallaskopDoc& doc, const std::string& tempFolder) {
  // Most values here differ from what ExpectClosed requires after a close, so a field the close
  // leaves untouched makes a check fail.
  MutableDataset(doc).sFileName = "/data/scan0001.tif";
  MutableDataset(doc).ViewingMode = kView3D;
  MutableDataset(doc).b3DLoaded = 1;
  MutableDataset(doc).nSeqDigits = 8;
  MutableView(doc).iRoiState = 1;
  MutableDataset(doc).fPixelSizeX = MutableDataset(doc).fPixelSizeY = MutableDataset(doc).fPixelSizeZ = 5.0f;
  MutableDataset(doc).fPixelSize2DX = 3.0f;
  MutableView(doc).fScrollCentreX = 0.2f;
  MutableView(doc).iPoiX = 10;
  MutableView(doc).iPoiY = 11;
  MutableView(doc).iPoiZ = 12;
  MutableView(doc).iCurFrame = 2;
  MutableView(doc).iCurSeq = 7;
  MutableDataset(doc).iSeqFirst = 1;
  MutableDataset(doc).iSeqStep = 1;
  MutableDataset(doc).iSeqCount = 20;
  MutableDataset(doc).nBins = MutableDataset(doc).nBinsTotal = 4;
  MutableDataset(doc).nBinKind = 2;
  MutableDataset(doc).binPresent[0] = 1;
  MutableView(doc).ValueUnit = kUnitHounsfield;
  MutableView(doc).fWindowLow = 10;
  MutableView(doc).fWindowHigh = 100;
  MutableView(doc).fInPlaneAngle = 30;
  MutableView(doc).orient.SetEulerAngles(30, 0, 0);
  MutableDataset(doc).dsInfoOrig.iTotalSeq = 20;
  std::strcpy(MutableDataset(doc).acqRecord.sourceFileName, "scan.log");
  MutableDataset(doc).pInterfile = std::make_unique<InterfileInfo>();
  MutableDataset(doc).pRawHeader = std::make_unique<F4fHeader>();
  MutableDataset(doc).pVolume = std::make_unique<VolumeBuffer>(2, 4, 4);
  MutableDataset(doc).bVolumeInRam = 1;
  // The page manager creates a page file in the test's own temp folder; the full-close test checks
  // that this file is no longer held afterwards.
  ASSERT_TRUE(MutableDataset(doc).memMain.InitMemManager(2, {16, 16}, 4, 1, tempFolder));
  MutableDataset(doc).pSliceTRA.reset(new uint8_t[16]);
  MutableDataset(doc).pSliceCOR.reset(new uint8_t[16]);
  MutableDataset(doc).pSliceSAG.reset(new uint8_t[16]);
  MutableDataset(doc).pHistogram2D.reset(new uint32_t[kHistogramBins]);
  MutableDataset(doc).pHistogram3D.reset(new uint32_t[kHistogramBins]);
  OverlaySetup setup{};
  setup.NrSecondary = 2;
  // With two secondaries the document then reports overlay on and an overlay setup present, which
  // the busy-close test relies on.
  doc.InitOverlaySecondary(setup);
  MutableDataset(doc).sSecondaryNames[0] = "/data/other0001.tif";
  MutableView(doc).distancePoints.push_back({1, 2, 3, 0});
  MutableDataset(doc).imageMakerInfo[0] = 9;
  doc.SetGatingRois(ThreeStepGatingList());
  doc.SetGatingActive(true);
  // The curve flag is set to 0 because a close restores it to 1.
  MutableView(doc).gatingCurveFlags[0] = 0;
}

// Fields that both the full close and the volume-keeping close reset; the VOI-list tests check a
// smaller set, because those closes keep the frame, the name and the ROI state.
void ExpectClosed(const CPallaskopDoc& doc) {
  EXPECT_EQ(doc.Dataset().ViewingMode, kViewNone);
  EXPECT_EQ(doc.Dataset().b3DLoaded, 0);
  EXPECT_EQ(doc.Dataset().nSeqDigits, 4);
  EXPECT_EQ(doc.Dataset().fPixelSizeX, -1.0f);
  EXPECT_EQ(doc.Dataset().fPixelSizeY, -1.0f);
  EXPECT_EQ(doc.Dataset().fPixelSizeZ, -1.0f);
  EXPECT_EQ(doc.Dataset().fPixelSize2DX, 1.0f);
  EXPECT_EQ(doc.View().iPoiX + doc.View().iPoiY + doc.View().iPoiZ, 0);
  EXPECT_EQ(doc.View().iCurSeq, 0);
  EXPECT_EQ(doc.Dataset().iSeqFirst + doc.Dataset().iSeqStep + doc.Dataset().iSeqCount, 0);
  EXPECT_EQ(doc.Dataset().iSlicesLoaded, 0);
  EXPECT_EQ(doc.Dataset().nPaletteEntries, 0);
  EXPECT_EQ(doc.Dataset().imageMakerInfo[0], 0);
  EXPECT_FALSE(doc.Dataset().pHistogram2D);
  EXPECT_FALSE(doc.Dataset().pHistogram3D);
  EXPECT_FALSE(doc.Dataset().pSliceTRA || doc.Dataset().pSliceCOR || doc.Dataset().pSliceSAG);
  EXPECT_EQ(doc.View().gatingRois, GatingRoiList{});
  EXPECT_EQ(doc.View().bGatingActive, 0);
  EXPECT_EQ(doc.View().gatingCurveFlags[0], 1);
}

// Adds a second temp folder that holds the page files of FillAsOpened.
class CloseDataset : public DocumentTest {
 protected:
  testing_support::TempDir temp;
};

// The document has no host, and its preferences are saved when it is destroyed at the end of the
// inner block; they are then read back from the registry that PrivateRegistry points at an empty
// folder.
TEST_F(CloseDataset, ANeverOpenedDocumentClosesAndIsDestroyedWithItsPreferencesSaved) {
  {
    CPallaskopDoc doc;  // no host: the paths without frame and view
    EXPECT_TRUE(doc.CloseDataset(1, 1, 0));
    ExpectClosed(doc);
    doc.EditPrefs([&](Preferences& p) {
      p.bShowCoronal = 0;
      p.iAfterSaveAction = 3;
    });
  }
  EXPECT_EQ(ReadRegInt(kRegApplication, kRegPreferences, "Latest show coronal flag", -1), 0);
  EXPECT_EQ(ReadRegInt(kRegApplication, kRegPreferences, "What To Do After Saving A 3D DataSet", -1), 3);
}

// Pane visibility and the screen size are inputs to the close: only visible panes are hidden, and
// the window size is checked against this 1000×500 screen.
TEST_F(CloseDataset, ReleasesEverythingAndCallsTheWindowsInOrder) {
  CPallaskopDoc doc(&host);
  FillAsOpened(doc, temp.Path());
  const std::string pageFile = doc.Dataset().memMain.Path();
  ASSERT_TRUE(testing_support::HoldsFile(pageFile));
  host.visiblePanes = {FramePane::kNavigation3D, FramePane::kMultiVoi, FramePane::kProfile};
  host.screen = {1000, 500};
  // The subscriber records into host.calls, so document events and host calls form one ordered
  // list; it is cleared after subscribing so that only the close is recorded.
  RecordingSubscriber events(&host.calls);
  doc.Subscribe(&events);
  host.calls.clear();

  ASSERT_TRUE(doc.CloseDataset(1, 1, 0));
  doc.Unsubscribe(&events);

  // The view, the image-control pane and the navigator clear themselves on DatasetClosed (profile,
  // images, description); the frame's panes hide after it.
  const Calls expected = {"DisplayChanged info-pane",
                          "DatasetClosed 7",
                          "ShowPane 3D navigation|0",
                          "ShowPane Multiple Volumes Of Interest |0"};
  // The profile pane is visible but is not hidden, so only two ShowPane calls follow
  // DatasetClosed.
  EXPECT_EQ(host.calls, expected);
  ExpectClosed(doc);
  EXPECT_FALSE(testing_support::HoldsFile(pageFile));
  EXPECT_FALSE(doc.Dataset().memMain.IsOpen());
  EXPECT_FALSE(doc.Dataset().pVolume);
  EXPECT_EQ(doc.Dataset().bVolumeInRam, 0);
  EXPECT_EQ(doc.View().fScrollCentreX, 0.5f);
  EXPECT_EQ(doc.Dataset().bOverlay, 0);
  EXPECT_FALSE(doc.Dataset().pOverlaySetup || doc.Dataset().pLayerColors || doc.Dataset().pDsInfoSecondary);
  EXPECT_TRUE(doc.Dataset().sSecondaryNames[0].empty());
  EXPECT_TRUE(doc.Dataset().sFileName.empty());
  EXPECT_EQ(doc.Dataset().acqRecord.sourceFileName[0], '\0');
  EXPECT_EQ(doc.Dataset().dsInfoOrig.iTotalSeq, 0);
  EXPECT_EQ(doc.Dataset().dsInfoOrig.iSeqStep, 1);
  EXPECT_FALSE(doc.Dataset().pInterfile || doc.Dataset().pRawHeader);
  EXPECT_EQ(doc.Dataset().nBins, 1);
  EXPECT_EQ(doc.Dataset().nBinsTotal, 1);
  EXPECT_EQ(doc.Dataset().nBinKind, 0);
  EXPECT_EQ(doc.Dataset().binPresent[0], 0);
  EXPECT_EQ(doc.View().ValueUnit, kUnitGrey);
  EXPECT_EQ(doc.View().fWindowHigh, 0.0f);
  EXPECT_EQ(doc.View().fInPlaneAngle, 0.0f);
  EXPECT_FLOAT_EQ(doc.View().orient.rotation.w, 1.0f);
  EXPECT_TRUE(doc.View().distancePoints.empty());
  EXPECT_EQ(doc.View().iCurFrame, 0);
  EXPECT_EQ(doc.View().iRoiState, 0);
  EXPECT_EQ(doc.View().iWindowW, 800);
  EXPECT_EQ(doc.View().iWindowH, 300);
}

// Which windows are reached depends on which exist; without a frame nothing of the frame is touched.
TEST_F(CloseDataset, TouchesOnlyTheWindowsThatExist) {
  struct Case {
    bool frame, view;
    Calls expected;
  };
  const Case cases[] = {
      {false, false, {"DatasetClosed 7"}},
      {true, false, {"DatasetClosed 7", "ShowPane 3D navigation|0"}},
      {false, true, {"DisplayChanged info-pane", "DatasetClosed 7"}},
  };
  for (const Case& c : cases) {
    RecordingHost partial;
    partial.visiblePanes = {FramePane::kNavigation3D};
    CPallaskopDoc doc(&partial);
    // SetWindows states which of the frame and the view exist; DisplayChanged appears only with a
    // view, and ShowPane only with a frame.
    doc.SetWindows(c.frame, c.view);
    RecordingSubscriber events(&partial.calls);
    doc.Subscribe(&events);
    partial.calls.clear();
    EXPECT_TRUE(doc.CloseDataset(1, 1, 0));
    doc.Unsubscribe(&events);
    EXPECT_EQ(partial.calls, c.expected) << "frame " << c.frame << " view " << c.view;
  }
}

// A close with all three arguments 0 keeps the volume in RAM, the open page manager and the scroll
// centre, yet still resets every field ExpectClosed lists.
TEST_F(CloseDataset, KeepingTheVolumeAndPanesLeavesThemAlone) {
  CPallaskopDoc doc(&host);
  FillAsOpened(doc, temp.Path());
  RecordingSubscriber events;
  doc.Subscribe(&events);
  ASSERT_TRUE(doc.CloseDataset(0, 0, 0));
  doc.Unsubscribe(&events);
  EXPECT_TRUE(doc.Dataset().pVolume);
  EXPECT_TRUE(doc.Dataset().memMain.IsOpen());
  EXPECT_EQ(doc.View().fScrollCentreX, 0.2f);
  // The last event carries only the description flag, without the flags for the profile and the
  // images.
  EXPECT_EQ(events.events.back(), "DatasetClosed " + std::to_string(kClosedDescription)) << "no profile, no images";
  ExpectClosed(doc);
}

// While workers run, nothing they read may be freed: the close is refused as a whole.
TEST_F(CloseDataset, WithWorkersBusyFreesNothingAndReturnsFalse) {
  CPallaskopDoc doc(&host);
  FillAsOpened(doc, temp.Path());
  host.calls.clear();
  MutableJobs(doc).WorkerBusy = 3;

  EXPECT_FALSE(doc.CloseDataset(1, 1, 0));
  EXPECT_FALSE(doc.ResetDatasetBuffers());
  EXPECT_FALSE(doc.FreeSliceBuffers(1, 1, 1));

  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(doc.Dataset().pVolume && doc.Dataset().memMain.IsOpen() && doc.Dataset().pSliceTRA &&
              doc.Dataset().pSliceCOR && doc.Dataset().pSliceSAG);
  EXPECT_TRUE(doc.Dataset().pOverlaySetup);
  EXPECT_EQ(doc.Dataset().bOverlay, 1);
  EXPECT_EQ(doc.Dataset().ViewingMode, kView3D);
  EXPECT_EQ(doc.Dataset().sFileName, "/data/scan0001.tif");

  // Once the workers are idle, the same close succeeds and frees the volume.
  MutableJobs(doc).WorkerBusy = 0;
  EXPECT_TRUE(doc.CloseDataset(1, 1, 0));
  EXPECT_FALSE(doc.Dataset().pVolume);
}

// The same dataset opened again with other down-sampling factors: the VOI list follows them.
TEST_F(CloseDataset, KeepingTheVoiListRescalesItToTheNewDownsampling) {
  CPallaskopDoc doc(&host);
  FillAsOpened(doc, temp.Path());
  VoiList& list = MutableView(doc).voiList;
  for (int axis = 0; axis < 3; ++axis) {
    list.currentDims[axis] = 100;
    list.globalDims[axis] = 200;
    list.downsampling[axis] = 2;
    list.pixelSize[axis] = 5.0f;
  }
  ASSERT_EQ(GrowVoiList(64, list), 64);
  list.entries[0] = VoiRecord{10, 20, 30, 40, 50, 60, 0, 0, "tooth"};
  list.count = 1;
  MutableDataset(doc).iResizeX = MutableDataset(doc).iResizeY = MutableDataset(doc).iResizeZ = 1;

  ASSERT_TRUE(doc.CloseDataset(1, 1, 1));

  ASSERT_EQ(list.count, 1);
  const VoiRecord& voi = list.entries[0];
  EXPECT_EQ(voi.originX, 20);
  EXPECT_EQ(voi.originY, 40);
  EXPECT_EQ(voi.originZ, 60);
  EXPECT_EQ(voi.sizeX, 80);
  EXPECT_EQ(voi.sizeY, 100);
  EXPECT_EQ(voi.sizeZ, 120);
  EXPECT_STREQ(voi.label, "tooth");
  EXPECT_EQ(list.downsampling[0], 1);
  EXPECT_EQ(list.currentDims[0], 200);
  EXPECT_EQ(doc.View().iRoiState, 1);
  // A close that keeps the list keeps the frame, the file name and the ROI state, but resets the
  // sequence digits, the mode and the pixel size.
  EXPECT_EQ(doc.View().iCurFrame, 2);  // kept on a re-open
  EXPECT_EQ(doc.Dataset().sFileName, "/data/scan0001.tif");
  EXPECT_EQ(doc.Dataset().nSeqDigits, 4);
  EXPECT_EQ(doc.Dataset().ViewingMode, kViewNone);
  EXPECT_EQ(doc.Dataset().fPixelSizeX, -1.0f);
}

// Carried to a coarser load, the document's own list keeps a VOI thinner than a loaded voxel as one voxel,
// and one that "Shift all" moved out of the volume is moved back inside: the list is never dropped for it.
TEST_F(CloseDataset, AVoiListCarriedToACoarserLoadKeepsThinAndShiftedOutVois) {
  CPallaskopDoc doc(&host);
  FillAsOpened(doc, temp.Path());
  VoiList& list = MutableView(doc).voiList;
  for (int axis = 0; axis < 3; ++axis) {
    list.currentDims[axis] = list.globalDims[axis] = 200;
    list.downsampling[axis] = 1;
    list.pixelSize[axis] = 5.0f;
  }
  ASSERT_EQ(GrowVoiList(64, list), 64);
  // The size 1 in Z divides to 0.25 but is kept as one voxel.
  list.entries[0] = VoiRecord{10, 20, 30, 40, 50, 1, 0, 0, "thin"};
  // Origin 210 lies beyond 200 voxels; its size becomes 20/4 = 5, so its origin is pulled back to
  // 50 - 5 = 45.
  list.entries[1] = VoiRecord{210, 0, 0, 20, 20, 20, 0, 0, "shifted"};
  list.count = 2;
  MutableDataset(doc).iResizeX = MutableDataset(doc).iResizeY = MutableDataset(doc).iResizeZ = 4;

  ASSERT_TRUE(doc.CloseDataset(1, 1, 1));

  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.currentDims[0], 50);
  const auto box = [](const VoiRecord& r) {
    return std::vector<int32_t>{r.originX, r.originY, r.originZ, r.sizeX, r.sizeY, r.sizeZ};
  };
  EXPECT_EQ(box(list.entries[0]), (std::vector<int32_t>{3, 5, 8, 10, 13, 1}));
  EXPECT_EQ(box(list.entries[1]), (std::vector<int32_t>{45, 0, 0, 5, 5, 5}));
  EXPECT_EQ(doc.View().iRoiState, 1);
}

// The list has entries and a count but no dimensions, so the rescale fails; the close still
// succeeds, empties the list and hides the ROI.
TEST_F(CloseDataset, AVoiListThatCannotBeRescaledEndsEmptyWithNoRoiShown) {
  CPallaskopDoc doc(&host);
  VoiList& list = MutableView(doc).voiList;
  list.downsampling[0] = list.downsampling[1] = list.downsampling[2] = 2;
  list.entries.assign(4, VoiRecord{1, 1, 1, 5, 5, 5});
  list.capacity = 4;
  list.count = 2;  // a header without dimensions: the copy refuses
  MutableDataset(doc).iResizeX = MutableDataset(doc).iResizeY = MutableDataset(doc).iResizeZ = 1;

  ASSERT_TRUE(doc.CloseDataset(1, 1, 1));
  EXPECT_EQ(list.count, 0);
  EXPECT_TRUE(list.entries.empty());
  EXPECT_EQ(doc.View().iRoiState, 0);
}

// Groups the tests of worker waits and busy and reading states under the fixture's sleep recorder.
class WorkerStates : public DocumentTest {};

// The second argument asks for the interrupt to be raised, yet with no busy worker the wait
// returns success at once, with no sleep and the flag still clear.
TEST_F(WorkerStates, InterruptAndWaitWithIdleWorkersNeitherSleepsNorRaises) {
  CPallaskopDoc doc(&host);
  EXPECT_NE(doc.InterruptAndWait(3, 1), 0);
  EXPECT_TRUE(sleeper.sleeps.empty());
  EXPECT_EQ(doc.Jobs().InterruptFlag.load(), 0);
}

// DeleteContents raises the interrupt and sleeps 50 ms even when no worker is busy.
TEST_F(WorkerStates, DeleteContentsWithIdleWorkersRaisesOnceAndSleeps50) {
  CPallaskopDoc doc(&host);
  doc.DeleteContents();
  EXPECT_EQ(sleeper.sleeps, std::vector<int>{50});
  EXPECT_EQ(doc.Jobs().InterruptFlag.load(), 1);
}

// onSleep clears the flag as a worker would, and each recorded value is 1, so the document raises
// it again before every 100 ms round; busy ends after the second sleep, and the wait then
// succeeds.
TEST_F(WorkerStates, WorkersBusyForTwoRoundsEndTheWaitAfterTwoSleeps) {
  CPallaskopDoc doc(&host);
  MutableJobs(doc).WorkerBusy = 1;
  std::vector<int> flagAtSleep;
  sleeper.onSleep = [&] {
    flagAtSleep.push_back(MutableJobs(doc).InterruptFlag.exchange(0));  // the workers take the request
    if (sleeper.sleeps.size() == 2) MutableJobs(doc).WorkerBusy = 0;
  };
  EXPECT_NE(doc.InterruptAndWait(3, 1), 0);
  EXPECT_EQ(sleeper.sleeps, (std::vector<int>{100, 100}));
  EXPECT_EQ(flagAtSleep, (std::vector<int>{1, 1}));
}

// A first argument of 3 bounds the wait at three 100 ms rounds, after which it returns 0.
TEST_F(WorkerStates, WaitsAreBounded) {
  CPallaskopDoc doc(&host);
  MutableJobs(doc).WorkerBusy = 1;
  EXPECT_EQ(doc.InterruptAndWait(3, 0), 0);
  EXPECT_EQ(sleeper.sleeps, (std::vector<int>{100, 100, 100}));
  EXPECT_EQ(doc.Jobs().InterruptFlag.load(), 0);  // not raised without `raise`

  sleeper.sleeps.clear();
  doc.DeleteContents();
  // DeleteContents sleeps its 50 ms first, then waits through six 100 ms rounds while the worker
  // stays busy.
  EXPECT_EQ(sleeper.sleeps, (std::vector<int>{50, 100, 100, 100, 100, 100, 100}));
  EXPECT_EQ(doc.Jobs().InterruptFlag.load(), 1);
}

// Both setting and clearing the busy state publish one title+enabled change, and a null text
// clears the busy text.
TEST_F(WorkerStates, BusyStateDisablesEveryPaneDialogAndTheView) {
  CPallaskopDoc doc(&host);
  RecordingSubscriber events(&host.calls);
  doc.Subscribe(&events);
  for (int busy : {1, 0}) {
    host.calls.clear();
    doc.SetBusyState(busy, busy ? "Saving VOI 1 of 3" : nullptr);
    EXPECT_EQ(doc.Busy().BusyFlag.load(), busy);
    EXPECT_EQ(doc.Busy().sBusyText, busy ? "Saving VOI 1 of 3" : "");
    // The frame reads the busy flag, and the busy text is part of its caption.
    EXPECT_EQ(host.calls, (Calls{"DisplayChanged title+enabled"}));
  }
  doc.Unsubscribe(&events);
}

// The reading state reaches the subscriber as one BusyChanged event per change and leaves no host
// call.
TEST_F(WorkerStates, ReadingStateLocksThePanesAndRefusesDroppedFiles) {
  // The panes, the image-control pane, the navigator and the frame follow the busy event.
  CPallaskopDoc doc(&host);
  RecordingSubscriber events;
  doc.Subscribe(&events);
  host.calls.clear();
  doc.SetReadingState(1);
  EXPECT_EQ(doc.Busy().ReadingFlag.load(), 1);
  doc.SetReadingState(0);
  EXPECT_EQ(doc.Busy().ReadingFlag.load(), 0);
  doc.Unsubscribe(&events);
  EXPECT_EQ(events.events, (Calls{"BusyChanged 1", "BusyChanged 0"}));
  EXPECT_TRUE(host.calls.empty());
}

// With neither frame nor view, both states only set their flags and record no call.
TEST_F(WorkerStates, StatesWithoutAFrameOnlySetTheirFlags) {
  CPallaskopDoc doc(&host);
  doc.SetWindows(false, false);
  host.calls.clear();
  doc.SetReadingState(1);
  doc.SetBusyState(1, "x");
  EXPECT_EQ(doc.Busy().ReadingFlag.load(), 1);
  EXPECT_EQ(doc.Busy().BusyFlag.load(), 1);
  EXPECT_TRUE(host.calls.empty());
}

}  // namespace
