// The image-control dialog offscreen: keys, releases and the wheel on its sliders arrive as the
// track-bar codes, the colour bar's posted messages and the SPR pane's clicks reach the logic, and the
// pane is kept as a picture for a person to look at ($PALLASKOP_BINARY_DIR/screenshots/nav-pane.png).
#include <QComboBox>
#include <QPushButton>
#include <QMainWindow>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cstdlib>

#include "display/image_win_ex.h"
#include "display/nav_bar.h"
#include "display/nav_dlg.h"
#include "display/view_messages.h"
#include "nav_pane_support.h"
#include "qt_wait.h"
#include "ui/color_scale.h"

namespace {

class NavDlgTest : public DocumentTest {
 protected:
  void SetUp() override {
    doc = MakeDocument(&host);
    dlg = std::make_unique<CNavDlg>();
    auto owned = std::make_unique<RecordingNavServices>();
    services = owned.get();
    dlg->SetServices(std::move(owned));
    dlg->AttachDocument(doc.get());
  }
  // A volume of 64 x 48 x 200 slices from file number 0.
  void Volume200() {
    CPallaskopDoc& d = *doc;
    MutableDataset(d).ViewingMode = kView3D;
    MutableDataset(d).b3DLoaded = 1;
    MutableDataset(d).iVolWidth = 64, MutableDataset(d).iVolHeight = 48,
    MutableDataset(d).iNrSlice = MutableDataset(d).iSlicesLoaded = 200;
    MutableDataset(d).iSeqStep = MutableDataset(d).dsInfoOrig.iSeqStep = 1;
    MutableDataset(d).dsInfoOrig.iTotalSeq = MutableDataset(d).dsInfoOrig.iFoundSeq = 200;
    MutableDataset(d).dsInfoOrig.iMaxSeq = 199;
    MutableDataset(d).dsInfoOrig.iDatasetType = 20;
    MutableDataset(d).fPixelSizeX = MutableDataset(d).fPixelSizeY = MutableDataset(d).fPixelSizeZ = 10;
    MutableView(d).iPoiX = 32, MutableView(d).iPoiY = 24, MutableView(d).iPoiZ = 100;
    dlg->RefreshFromDocument();
    dlg->UpdatePositionControls(true, -1, -1, -1, -1);
  }
  QSlider* Z() { return dlg->Slider(kNavSliderZ); }
  std::string Last() { return services->calls.empty() ? std::string() : services->calls.back(); }

  std::unique_ptr<CPallaskopDoc> doc;
  std::unique_ptr<CNavDlg> dlg;
  RecordingNavServices* services = nullptr;
};

TEST_F(NavDlgTest, TopOfTheZSliderIsTheLastSlice) {
  Volume200();
  dlg->show();
  EXPECT_EQ(Z()->value(), 99);
  QTest::keyClick(Z(), Qt::Key_Home);
  EXPECT_EQ(Last(), "SetPointOfInterest 32 24 199 1 0 1");
  QTest::keyClick(Z(), Qt::Key_End);
  EXPECT_EQ(Last(), "SetPointOfInterest 32 24 0 1 0 1");
  // Up moves toward the top: one slice higher.
  Z()->setValue(99);
  QTest::keyClick(Z(), Qt::Key_Up);
  EXPECT_EQ(Last(), "SetPointOfInterest 32 24 101 1 0 1");
  // A click on the groove above the thumb pages toward the top, to higher slices.
  Z()->setValue(99);
  services->calls.clear();
  QTest::mouseClick(Z(), Qt::LeftButton, Qt::NoModifier, QPoint(Z()->width() / 2, 2));
  ASSERT_FALSE(services->calls.empty());
  EXPECT_EQ(Last().rfind("SetPointOfInterest 32 24 1", 0), 0u) << Last();
  EXPECT_GT(Z()->value(), -1);
  EXPECT_LT(Z()->value(), 99);
}

TEST_F(NavDlgTest, SluggishSlidersMoveOnlyWhenTheKeyIsReleased) {
  Volume200();
  doc->EditPrefs([&](Preferences& p) { p.bAvoidSluggishSliders = 1; });
  dlg->show();
  QTest::keyPress(Z(), Qt::Key_Home);
  EXPECT_EQ(Last(), "StopAnimation 0");
  QTest::keyRelease(Z(), Qt::Key_Home);
  EXPECT_EQ(Last(), "SetPointOfInterest 32 24 199 1 0 1");
  // A wheel notch away from the user is one line up and the end of scrolling.
  Z()->setValue(99);
  services->calls.clear();
  QWheelEvent wheel(QPointF(5, 5), Z()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Z(), &wheel);
  EXPECT_EQ(Z()->value(), 98);
  EXPECT_EQ(Last(), "SetPointOfInterest 32 24 101 1 0 1");
}

TEST_F(NavDlgTest, BusySliderSpringsBack) {
  Volume200();
  dlg->show();
  dlg->LockNavControls(true);
  QTest::keyClick(Z(), Qt::Key_Down);
  EXPECT_EQ(Z()->value(), 99);
  EXPECT_EQ(Last().find("SetPointOfInterest"), std::string::npos);
}

TEST_F(NavDlgTest, ColourBarAndSprPaneReachTheLogic) {
  Volume200();
  // The colour bar posts to the dialog, its notify window since the refresh.
  dlg->ColourBar()->SetColorMap(4, 30, 220, true, -1);
  ASSERT_TRUE(testing_support::ProcessEventsUntil([&] { return services->Called("SetColorScale 4 30 220 -1"); }));
  EXPECT_EQ(static_cast<QComboBox*>(dlg->Control(kNavColourList))->currentIndex(), 3);
  // The SPR pane reports its clicked row to the dialog.
  dlg->SprImage()->Model().fPixelSizeY = 10;
  int32_t xy[2] = {3, 0};
  platform::SendWindowMessage(dlg.get(), view_messages::UpdateImageView(), 40, reinterpret_cast<platform::LParam>(xy));
  EXPECT_TRUE(services->Called("SetPointOfInterest 32 24 40 1 255 0"));
}

TEST_F(NavDlgTest, PanePicture) {
  Volume200();
  doc->EditPrefs([&](Preferences& p) { p.bShowRefShadow = 1; });
  MutableDataset(*doc).pHistogram3D = std::make_unique<uint32_t[]>(256);
  // Three time bins, and a series that covers rows 20..169 of the SPR image.
  MutableDataset(*doc).nBins = MutableDataset(*doc).nBinsTotal = 3;
  MutableDataset(*doc).binPresent[0] = 1, MutableDataset(*doc).binPresent[1] = 2,
  MutableDataset(*doc).binPresent[2] = 3;
  MutableView(*doc).iCurFrame = 1;
  MutableDataset(*doc).dsInfoOrig.iFirstSeq = 20;
  MutableDataset(*doc).dsInfoOrig.iTotalSeq = 150;
  QMainWindow frame;
  auto* bar = new CNavBar(&frame);
  bar->CreateBar("Image control", &frame, 59456);
  frame.addDockWidget(Qt::LeftDockWidgetArea, bar);
  CNavDlg* paneDlg = bar->Dialog();
  auto owned = std::make_unique<RecordingNavServices>();
  paneDlg->SetServices(std::move(owned));
  paneDlg->AttachDocument(doc.get());
  // An SPR image: 48 columns (image rows) by 200 rows (slices), a bright band in the middle.
  CDib& spr = paneDlg->SprImage()->Model().dib;
  spr.Create(ISize{48, 200}, 8, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  ASSERT_TRUE(spr.Pixels());
  for (int32_t row = 0; row < 200; ++row)
    for (int32_t col = 0; col < 48; ++col)
      spr.Pixels()[row * spr.GetRowBytes() + col] = uint8_t(col > 8 && col < 40 ? 60 + row / 2 : 10);
  ImagePaneModel& shown = paneDlg->SprImage()->Model();
  shown.fPixelSizeX = shown.fPixelSizeY = shown.fPixelSizeZ = 10;
  frame.resize(260, 760);
  frame.show();
  paneDlg->RefreshFromDocument();
  paneDlg->UpdatePositionControls(true, -1, -1, 60, -1);
  QApplication::processEvents();

  EXPECT_FALSE(paneDlg->SprImage()->isHidden());
  EXPECT_EQ(paneDlg->Slider(kNavSliderZ)->value(), 139);
  EXPECT_EQ(static_cast<QPushButton*>(paneDlg->Control(kNavButtonZ))->text(), "60");
  EXPECT_EQ(shown.ptCrossHair.y, 60);
  ASSERT_TRUE(shown.pMarkerRect);
  EXPECT_EQ(shown.pMarkerRect->top, 20);
  EXPECT_EQ(shown.pMarkerRect->bottom, 169);
  EXPECT_EQ(static_cast<QPushButton*>(paneDlg->Control(kNavButtonT))->text(), "1");
  // The columns are centred in the position box after the layout.
  const QRect group = paneDlg->Control(kNavGroupPosition)->geometry();
  const QRect zSlider = paneDlg->Slider(kNavSliderZ)->geometry();
  EXPECT_NEAR(zSlider.center().x(), group.left() + 2 + 3.5 * (group.width() - 4) / 4.0, 1.5);
  EXPECT_EQ(group.right() + 1, paneDlg->width() - 4);

  const QImage shot = frame.grab().toImage();
  ASSERT_TRUE(shot.save(QString::fromStdString(testing_support::ScreenshotPath("nav-pane.png"))));
}

}  // namespace
