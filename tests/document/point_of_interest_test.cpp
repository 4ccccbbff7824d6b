// The point of interest, the display window, the colour scale, animation and the navigator's planes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "document/doc_access.h"
#include "document/link_session.h"
#include "platform/file.h"
#include "view_fixtures.h"

using namespace view_fixtures;

namespace {

class PointOfInterestTest : public ViewDocumentTest {
 protected:
  void SetUp() override { doc->Subscribe(&events); }
  void TearDown() override { doc->Unsubscribe(&events); }
  RecordingSubscriber events;
};

TEST_F(PointOfInterestTest, AnimationStepsBackAndForthOrWrapsAndStaysInTheVolume) {
  Load(Source::kMemory8, 10);
  struct Case {
    int32_t cyclic, start, n;
    std::vector<int32_t> expected;  // iPoiZ after each step
  } const cases[] = {
      {1, 8, 1, {9, 8, 7}},       // back and forth
      {0, 8, 1, {9, 0, 1}},       // wrap-around
      {1, 8, 3, {5, 2, 5}},       // n = 3 from 8 forward
      {1, 3, 12, {0, 9, 0}},      // a step as long as the volume ends at its ends
      {-1, 1, 25, {9, 0, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cyclic " << c.cyclic << " start " << c.start << " n " << c.n);
    doc->SetPointOfInterest(4, 5, c.start, 0, 255, 0);
    ASSERT_EQ(doc->View().iPoiZ, c.start);
    doc->EditPrefs([&](Preferences& p) { p.bAnimationCyclic = c.cyclic; });
    std::vector<int32_t> got;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      doc->StepAnimation(0, c.n, 0, 0);
      got.push_back(doc->View().iPoiZ);
    }
    EXPECT_EQ(got, c.expected);
  }
  // Reset goes to 0 along the axis and keeps the rest; axis 2 steps x.
  doc->EditPrefs([&](Preferences& p) { p.bAnimationCyclic = 0; });
  doc->StepAnimation(2, 2, 0, 0);
  EXPECT_EQ(doc->View().iPoiX, 6);
  doc->StepAnimation(2, 0, 0, 1);
  EXPECT_EQ(std::vector<int>({doc->View().iPoiX, doc->View().iPoiY}), std::vector<int>({0, 5}));
}

TEST_F(PointOfInterestTest, TheDistanceReadoutMeasuresFromTheFirstPointOfTheList) {
  MutableDataset(*doc).fPixelSizeX = MutableDataset(*doc).fPixelSizeY = MutableDataset(*doc).fPixelSizeZ = 10;
  MutableView(*doc).distancePoints.push_back({10, 10, 100, 0});
  struct Case {
    int32_t mode, x, y, z, resizeZ, first, step;
    const char* expected;
  } const cases[] = {
      {kView3D, 10, 10, 50, 1, 0, 1, "(10,10,100)->(10,10,50): 500.000um"},
      {kView3D, 10, 10, 250, 1, 0, 1, "(10,10,100)->(10,10,250): 1.500mm"},
      // Every other slice loaded, numbers stepping by 2 from 20: slice 50 is number 220.
      {kView3D, 10, 10, 50, 2, 20, 2, "(10,10,100)->(10,10,220): 600.000um"},
      // A VOI from (5, 5, 40) in full-resolution pixels.
      {kView3DVoi, 5, 5, 10, 1, 0, 1, "(10,10,100)->(10,10,50): 500.000um"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    MutableDataset(*doc).ViewingMode = c.mode;
    MutableView(*doc).iPoiX = c.x, MutableView(*doc).iPoiY = c.y, MutableView(*doc).iPoiZ = c.z;
    MutableDataset(*doc).iResizeZ = c.resizeZ, MutableDataset(*doc).iSeqFirst = c.first,
    MutableDataset(*doc).iSeqStep = c.step;
    MutableDataset(*doc).iVoiOriginX = MutableDataset(*doc).iVoiOriginY = 5, MutableDataset(*doc).iVoiOriginZ = 40;
    EXPECT_EQ(DistanceReadout(*doc), c.expected);
  }
  MutableView(*doc).orient.SetEulerAngles(10, 0, 0);
  EXPECT_EQ(DistanceReadout(*doc), "");  // a rotated VOI is not measured
}

TEST_F(PointOfInterestTest, APointAndItsDistanceReachThePanesAndTheStatusBar) {
  Load(Source::kMemory8);
  MutableDataset(*doc).fPixelSizeX = MutableDataset(*doc).fPixelSizeY = MutableDataset(*doc).fPixelSizeZ = 10;
  MutableDataset(*doc).iSeqStep = 1;
  MutableView(*doc).distancePoints.push_back({10, 10, 15, 0});
  ASSERT_EQ(doc->SetPointOfInterest(10, 10, 5, 1, 255, 0), 1);
  // The panes, the image-control pane and the navigator follow the events and read the point.
  EXPECT_EQ(events.events,
            (std::vector<std::string>{"BusyChanged 1", "SlicesCut 7", "BusyChanged 0", "PointMoved 11"}));
  EXPECT_EQ(std::vector<int>({doc->View().iPoiX, doc->View().iPoiY, doc->View().iPoiZ}), std::vector<int>({10, 10, 5}));
  EXPECT_EQ(host.CallsStartingWith("SetStatusText"),
            (std::vector<std::string>{"SetStatusText 2|(10,10,15)->(10,10,5): 100.000um"}));
  // Nothing to refresh and the same point: nothing happens.
  host.calls.clear();
  events.events.clear();
  EXPECT_EQ(doc->SetPointOfInterest(-1, -1, -1, 1, 255, 0), 0);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(events.events.empty());
}

TEST_F(PointOfInterestTest, APointOutsideTheVolumeIsKeptAtItsEdge) {
  // A peer's record or a caller may name any point: the views are cut at the nearest one inside.
  Load(Source::kPages8);
  ASSERT_EQ(doc->SetPointOfInterest(500, 40000, 999, 0, 255, 0), 1);
  EXPECT_EQ(std::vector<int>({doc->View().iPoiX, doc->View().iPoiY, doc->View().iPoiZ}), std::vector<int>({W - 1, H - 1, D - 1}));
  EXPECT_EQ(CutBytes(*doc, DocPane::kTra)[0], Coded(0, 0, D - 1, false));
}

TEST_F(PointOfInterestTest, ACoronalPaneWithoutImageIsNotCutEvenWhenTheTransaxialHasOne) {
  Load(Source::kMemory8);
  host.PaneOf(DocPane::kCor).hasImage = false;
  ASSERT_EQ(doc->SetPointOfInterest(3, 4, 5, 0, 255, 0), 1);
  EXPECT_EQ(events.events[1], "SlicesCut 5");  // TRA and SAG
  EXPECT_EQ(doc->View().iPoiY, 4);
}

// Two bins in pages, the first one in memory, as a 3D load of a binned dataset leaves them.
class BinChangeTest : public PointOfInterestTest {
 protected:
  void SetUp() override {
    PointOfInterestTest::SetUp();
    ASSERT_TRUE(MutableDataset(*doc).memMain.InitMemManager(D, {W, H}, 4, 1, dir.Path()));
    MutableDataset(*doc).pMemBins = std::make_unique<MemManager[]>(1);
    MutableDataset(*doc).nMemBins = 1;
    ASSERT_TRUE(doc->Dataset().pMemBins[0].InitMemManager(D, {W, H}, 4, 1, dir.Path()));
    for (int bin = 0; bin < 2; ++bin)
      for (int z = 0; z < D; ++z) {
        MemPage page;
        ASSERT_TRUE(
            page.AttachPage(bin == 0 ? &MutableDataset(*doc).memMain : &MutableDataset(*doc).pMemBins[0], z, 0, 0, 0));
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) page.m_plane8.Row(y)[x] = uint8_t(10 * bin + z);
      }
    MutableDataset(*doc).iVolWidth = W, MutableDataset(*doc).iVolHeight = H, MutableDataset(*doc).iSlicesLoaded = D;
    MutableDataset(*doc).b3DLoaded = 1;
    MutableDataset(*doc).ViewingMode = kView3D;
    doc->EditPrefs([&](Preferences& p) { p.bShowCoronal = p.bShowSagittal = 1; });
    MutableDataset(*doc).nBins = MutableDataset(*doc).nBinsTotal = 2;
    MutableDataset(*doc).binPresent[0] = 1, MutableDataset(*doc).binPresent[1] = 2;  // both bins found
    doc->EditPrefs([&](Preferences& p) { p.bShowRefShadow = 0; });
    MutableDataset(*doc).sFileName = dir.Path() + "/scan~0000~0012.tif";
    for (const char* name : {"/scan~0000~0012.tif", "/scan~0001~0012.tif"})  // the names count the bins
      ASSERT_EQ(platform::WriteWholeFile(dir.Path() + name, "x"), 0);
    MutableDataset(*doc).sChannelLabels = {"early", "late"};
    MutableView(*doc).fWindowLow = 0, MutableView(*doc).fWindowHigh = 255;
    std::string messages;
    ASSERT_TRUE(doc->LoadVolumeIntoMemory(messages, 0)) << messages;
    ASSERT_EQ(doc->SetPointOfInterest(1, 2, 3, 0, 255, 0), 1);
    host.calls.clear();
    events.events.clear();
  }
};

TEST_F(BinChangeTest, ANewBinIsCopiedIntoMemoryAndAllThreeViewsShowItUnderItsName) {
  ASSERT_EQ(doc->SetPointOfInterest(-1, -1, -1, 0, 1, 0), 1);
  EXPECT_EQ(doc->View().iCurFrame, 1);
  EXPECT_EQ(events.SlicesCutCount(), 3);
  EXPECT_EQ(CutBytes(*doc, DocPane::kTra)[0], 13);  // bin 1, slice 3
  EXPECT_EQ(events.events,
            (std::vector<std::string>{"BusyChanged 1", "BinChanged 1", "SlicesCut 7", "BusyChanged 0", "PointMoved 10"}));
  EXPECT_EQ(host.title, "Pallaskop - scan~0001~");
  EXPECT_EQ(doc->View().ViewsToRefresh, 0);
}

TEST_F(BinChangeTest, AStoppedCutAfterTheCopyStillShowsTheBinThatMemoryHolds) {
  events.onBusy = [this] { doc->StopJob(); };  // a right-button release on the panes
  EXPECT_EQ(doc->SetPointOfInterest(-1, -1, -1, 0, 1, 0), 0);
  // Memory holds bin 1 now: the bin, its label and its title follow, and every view is cut next time.
  EXPECT_EQ(doc->View().iCurFrame, 1);
  EXPECT_EQ(events.events, (std::vector<std::string>{"BusyChanged 1", "BinChanged 1", "BusyChanged 0", "PointMoved 00"}));
  EXPECT_EQ(host.title, "Pallaskop - scan~0001~");
  EXPECT_EQ(doc->View().ViewsToRefresh, 7);
  events.onBusy = nullptr;
  ASSERT_EQ(doc->SetPointOfInterest(-1, -1, -1, 0, 255, 0), 1);
  EXPECT_EQ(CutBytes(*doc, DocPane::kTra)[0], 13);
}

TEST_F(BinChangeTest, ABinBeyondTheEightLabelsShowsAnEmptyLine) {
  MutableDataset(*doc).nBins = MutableDataset(*doc).nBinsTotal = 12;
  MutableDataset(*doc).pMemBins.reset();  // without pages of their own the bins are cut from the first one's
  MutableDataset(*doc).nMemBins = 0;
  MutableDataset(*doc).bVolumeInRam = 0;
  ASSERT_EQ(doc->SetPointOfInterest(-1, -1, -1, 0, 9, 0), 1);
  EXPECT_EQ(events.Kinds()["BinChanged"], 1);
  EXPECT_EQ(events.events[1], "BinChanged 9");
}

TEST_F(PointOfInterestTest, TheLinkRecordCarriesThePointAndTheTurnedAxes) {
  PK_REQUIRE_PYTHON("numpy");
  Load(Source::kMemory8);
  MutableLink(*doc).LinkOn = 1;
  MutableLink(*doc).linkOwn = EmptyLinkRecord();
  MutableLink(*doc).linkOwn.SessionCode = 120000;
  MutableLink(*doc).linkOwn.dimensions[0] = W;
  std::memset(MutableLink(*doc).linkOwn.zero164, 0x55,
              sizeof MutableLink(*doc).linkOwn.zero164);  // stale bytes are cleared
  MutableView(*doc).orient.SetEulerAngles(30, 0, 0);
  ASSERT_EQ(doc->SetPointOfInterest(7, 8, 9, 0, 255, 0), 1);
  const auto bytes = SerializeLinkRecord(doc->Link().linkOwn);
  const auto parsed = testing_support::RunTool(
      {testing_support::kPython, "-c",
       "import struct, sys\nb = sys.stdin.buffer.read()\n"
       "print(*struct.unpack_from('<4H', b, 120), *('%.4f' % v for v in struct.unpack_from('<7f', b, 136)),"
       " *struct.unpack_from('<8B', b, 164))"},
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
  EXPECT_EQ(parsed.out, "7 8 9 0 0.8660 0.5000 0.0000 1.0000 -0.5000 0.8660 0.0000 0 0 0 0 0 0 0 0\n");
}

TEST_F(PointOfInterestTest, TheWindowIsClampedFirstAndMustStayWiderThanHalfAValue) {
  Load(Source::kPages16);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    float low, high, storedLow, storedHigh;
  } const cases[] = {
      {-5, 70000, 0, 65535},       // clamped to the sample range
      {100, 200, 100, 200},
      {70000, 80000, 100, 200},    // empty once clamped: refused
      {-100, -10, 100, 200},
      {300, 300.4f, 100, 200},     // narrower than half a value
      {nan, 500, 100, 200},
      {10, inf, 100, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.low << ".." << c.high);
    doc->SetIntensityWindow(c.low, c.high, 0);
    EXPECT_EQ(doc->View().fWindowLow, c.storedLow);
    EXPECT_EQ(doc->View().fWindowHigh, c.storedHigh);
  }
}

TEST_F(PointOfInterestTest, TheWindowReachesThePanesWithA16BitSource) {
  Load(Source::kPages16);
  host.PaneOf(DocPane::kTra).source16 = CImg16(4, 4, 1);
  host.PaneOf(DocPane::kSag).source16 = CImg16(4, 4, 1);
  doc->SetIntensityWindow(1000, 3000, 0);  // stored only
  EXPECT_EQ(host.CallsStartingWith("ApplyContrast").size(), 0u);
  doc->SetIntensityWindow(1000, 3000, 1);
  EXPECT_EQ(host.CallsStartingWith("ApplyContrast"),
            (std::vector<std::string>{"ApplyContrast TRA 1000..3000 gamma=50", "ApplyContrast SAG 1000..3000 gamma=50"}));
  // A gamma palette with narrowed colour limits shows that part of the window, with its gamma.
  host.calls.clear();
  MutableView(*doc).iColorType = 21, MutableView(*doc).iGamma = 40, MutableView(*doc).iColorLow = 51, MutableView(*doc).iColorHigh = 204;
  doc->SetIntensityWindow(1000, 3550, 0);
  EXPECT_EQ(host.CallsStartingWith("ApplyContrast")[0], "ApplyContrast TRA 1510..3040 gamma=40");
}

TEST_F(PointOfInterestTest, TheColourScaleKeepsWhatItIsNotGivenAndTheGammaStaysBelow100) {
  Load(Source::kPages16);
  struct Case {
    int32_t type, low, high, gamma;
    int32_t storedType, storedLow, storedHigh, storedGamma;
  } const cases[] = {
      {4, 10, 200, 30, 4, 10, 200, 30},
      {-10, -1, -1, 0, 4, 10, 200, 30},      // -10, -1 and 0 keep
      {-10, -1, 180, 120, 4, 10, 180, 30},   // a gamma of 100 or more is refused
      {21, 0, -1, 99, 21, 0, 180, 99},
      {-10, -1, -1, 60, 21, 0, 180, 60},     // and a later one is still taken
  };
  RecordingSubscriber events;
  doc->Subscribe(&events);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.low << " " << c.high << " " << c.gamma);
    doc->SetColorScale(c.type, c.low, c.high, c.gamma);
    EXPECT_EQ(std::vector<int>({doc->View().iColorType, doc->View().iColorLow, doc->View().iColorHigh, doc->View().iGamma}),
              std::vector<int>({c.storedType, c.storedLow, c.storedHigh, c.storedGamma}));
  }
  doc->Unsubscribe(&events);
  // The panes rebuild their tables with the type and gamma as asked: -10 keeps each pane's type.
  const ViewState::PaneColourScale& scale = doc->View().paneColourScale;
  EXPECT_EQ(std::vector<int32_t>({scale.panes, scale.type, scale.gamma}), std::vector<int32_t>({7, -10, 60}));
  int types = 0;
  for (const std::string& e : events.events) types += e == "DisplayChanged colour-type";
  EXPECT_EQ(types, 2);  // two types given
}

}  // namespace
