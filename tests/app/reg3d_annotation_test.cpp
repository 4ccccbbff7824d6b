// The information pane beside the 3D registration views: with "Annotation pane" on it paints the grey
// pane with the two datasets' texts, as in 3D viewing, after Load and after OK in the annotation settings.
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <gtest/gtest.h>

#include "app/annotation_dlg.h"
#include "information_pane_colours.h"
#include "qt_drive.h"
#include "reg3d_pane_fixture.h"
#include "test_support.h"

namespace {

// The pair of the pane's tests, each log with an acquisition of its own (object distance, voltage), so
// that the annotation refers to both datasets' records.
const std::string kPairWithAcquisitions = std::string(kWriteSeries) + R"(
for name, kv in (('ref', 50), ('tar', 80)):
    with open('%s/%s.log' % (folder, name), 'w', newline='\r\n') as f:
        f.write('[System]\nScanner=TARVOLT1172A\n[Acquisition]\nObject to Source (mm)=100\n'
                'Source Voltage (kV)=%d\nImage Pixel Size (um)=10\nRotation Step (deg)=0.4\n'
                'Use 360 Rotation=YES\n[Reconstruction]\nReconstruction Program=pyramo\n' % kv)
)";

class Reg3DAnnotationTest : public Reg3DPaneTest {
 protected:
  Reg3DAnnotationTest() : Reg3DPaneTest(kPairWithAcquisitions.c_str()) {}

  void SetUp() override {
    Reg3DPaneTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    doc.EditPrefs([&](Preferences& p) {
      p.sSystemFolder = data.Path();
      p.sAnnotationIni = data.File("PK_Annotation.ini");
    });
    // As the settings file gives a pane switched on: 100 until a viewing mode says where it shows.
    doc.EditAnnotation([](AnnotationBlock& block) {
      block.paneOn = 100;
      block.showObject = 1;
    });
  }

  // The information pane, painted now: mostly the annotation's grey with text on it, never plain white,
  // and the fusion's two-dimensional legend with the two datasets' ranges.
  void ExpectPaintedInformationPane(const char* when) {
    SCOPED_TRACE(when);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const AnnotationBlock& block = doc.Dataset().annotation;
    EXPECT_EQ(block.paneOn, 1);
    CImageWinEx& info = View().paneInfo;
    ASSERT_TRUE(info.isVisible());
    ASSERT_GT(info.width(), 50);
    ASSERT_GT(info.height(), 50);
    const PaneColours c = ColoursOf(info.grab().toImage(), block);
    EXPECT_GT(c.background * 2, c.total) << "background " << c.background << " of " << c.total;
    EXPECT_GT(c.text, 20) << "no text drawn";
    EXPECT_LT(c.white * 2, c.total) << "white " << c.white << " of " << c.total;
    EXPECT_GT(c.other, 40 * 40) << "no legend drawn";
    // The target's and the reference's texts, and the display ranges the registration pane gives.
    ASSERT_NE(block.registrationDisplay, nullptr);
    EXPECT_EQ(block.registrationDisplay->kind, 2);
    EXPECT_EQ(block.registrationDisplay->flag, 1) << "the fusion is shown with the two-dimensional legend";
    EXPECT_NE(block.colourBar, nullptr);
    EXPECT_EQ(block.datasetText, "tar");
    ASSERT_NE(block.acquisition, nullptr);
    ASSERT_NE(block.referenceAcquisition, nullptr);
    EXPECT_EQ(block.acquisition->sourceVoltage, 80.0f);
    EXPECT_EQ(block.referenceAcquisition->sourceVoltage, 50.0f);
    EXPECT_EQ(block.rangeTexts[0], "0");
    EXPECT_EQ(block.rangeTexts[1], "65535");
  }
};

TEST_F(Reg3DAnnotationTest, TheInformationPaneIsPaintedAfterLoadAndAfterTheSettingsOk) {
  PreloadAndLoad();
  ASSERT_EQ(doc.Dataset().ViewingMode, kView3DReg);
  ASSERT_TRUE(dlg->ImagesLoaded());
  ExpectPaintedInformationPane("after Load");

  testing_support::WhenShown<CAnnotationDlg> ok([](CAnnotationDlg& shown) {
    EXPECT_TRUE(shown.chkPane->isChecked());
    shown.accept();
  });
  ASSERT_TRUE(frame.Commands().Issue(32927));  // Options > Preferences Annotation
  ASSERT_EQ(ok.Acted(), 1);
  ExpectPaintedInformationPane("after OK in the annotation settings");
  View().grab().save(QString::fromStdString(testing_support::ScreenshotPath("reg3d_annotation_pane.png")));
}

// Switched on in the settings while the registration views are shown.
TEST_F(Reg3DAnnotationTest, SwitchedOnInTheRegistrationModeThePaneIsPainted) {
  doc.EditAnnotation([](AnnotationBlock& block) { block.paneOn = 0; });
  PreloadAndLoad();
  ASSERT_TRUE(dlg->ImagesLoaded());
  QApplication::processEvents();
  EXPECT_FALSE(View().paneInfo.isVisible());
  testing_support::WhenShown<CAnnotationDlg> ok([](CAnnotationDlg& shown) {
    shown.chkPane->click();
    shown.accept();
  });
  ASSERT_TRUE(frame.Commands().Issue(32927));
  ASSERT_EQ(ok.Acted(), 1);
  ExpectPaintedInformationPane("switched on and OK");
}

}  // namespace
