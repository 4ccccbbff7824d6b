// The "2D registration" pane in the main frame with the real view and document: a reference phantom and
// a target moved by scipy, written by PIL as PNG with a resolution, chosen by double-clicks; Load, the
// registration run and its Stop, the view's gestures and the frame's accelerators, and "Save ...".
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <sys/stat.h>

#include "platform/paths.h"

#include "app/frame_commands.h"
#include "app/frame_view_commands.h"
#include "app/main_frame.h"
#include "app/pane_static.h"
#include "display/model/pane_message_codes.h"
#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"
#include "platform/prompts.h"
#include "pane_clicks.h"
#include "qt_drive.h"
#include "registration/reg2d_dlg.h"
#include "registration/reg_option_dlg.h"
#include "ui/color_scale.h"
#include "ui/curve_win.h"
#include "ui/notify_messages.h"
#include "test_support.h"
#include "ui/sizing_control_bar_cf.h"

namespace {

// A smooth phantom as the reference and the target it becomes by shift (5, -3) (x, y; y downwards) and
// a turn of 2 degrees about the centre, both 8-bit PNG at 10 um per pixel.
const char* kWriteImages = R"(
import sys
import numpy as np
from PIL import Image
from scipy import ndimage
folder = sys.argv[1]
h, w = 160, 200
y, x = np.mgrid[0:h, 0:w]
ref = np.zeros((h, w))
ref += 120 * (((x - 80) ** 2 + (y - 70) ** 2) < 30 ** 2)
ref += 80 * ((abs(x - 140) < 20) & (abs(y - 100) < 35))
ref += 60 * (((x - 60) ** 2 / 900 + (y - 120) ** 2 / 200) < 1)
ref = np.clip(ndimage.gaussian_filter(ref, 2) + 20, 0, 255)
a = np.deg2rad(2.0)
c = np.array([(h - 1) / 2, (w - 1) / 2])
R = np.array([[np.cos(a), -np.sin(a)], [np.sin(a), np.cos(a)]])
shift = np.array([-3.0, 5.0])
tar = ndimage.affine_transform(ref, R, offset=c - R @ c - R @ shift, order=1)
Image.fromarray(ref.astype(np.uint8)).save(folder + '/ref.png', dpi=(2540, 2540))
Image.fromarray(np.clip(tar, 0, 255).astype(np.uint8)).save(folder + '/tar.png', dpi=(2540, 2540))
)";

class Reg2DPaneTest : public ::testing::Test {
 protected:
  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  testing_support::TempDir data;
  CPallaskopDoc doc{nullptr};
  CMainFrame frame;
  C2DRegDlg* dlg = nullptr;

  void SetUp() override {
    PK_REQUIRE_PYTHON("numpy", "scipy", "PIL");
    const auto written = testing_support::RunPython(kWriteImages, {data.Path()});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    doc.EditPrefs([&](Preferences& p) {
      p.sTempDir = data.Path();
      p.fRegShiftStep = 0.5f;
      p.fRegRotationStep = 2.0f;
    });
    frame.SetDocument(&doc);
    frame.AttachView();
    frame.resize(1400, 1000);
    frame.show();
    QApplication::processEvents();
    ASSERT_TRUE(frame.Commands().Issue(32905));  // "2D Registration" shows the pane
    QApplication::processEvents();
    dlg = dynamic_cast<C2DRegDlg*>(frame.Bar(FramePane::kRegistration2D)->widget());
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(dlg->isVisible());
  }

  void DoubleClickRow(int row) {
    auto* list = static_cast<QTreeWidget*>(dlg->Control(kId2DDatasetList));
    const QRect cell = list->visualItemRect(list->topLevelItem(row));
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, cell.center());
    QApplication::processEvents();
  }

  void ChooseBoth(const std::string& target = {}) {
    {
      platform::PromptScript script;
      script.AnswerFile({data.File("ref.png")});
      DoubleClickRow(0);
      ASSERT_TRUE(script.Failures().empty());
    }
    platform::PromptScript script;
    script.AnswerFile({target.empty() ? data.File("tar.png") : target});
    DoubleClickRow(1);
  }

  void Load() {
    ChooseBoth();
    auto* load = static_cast<QPushButton*>(dlg->Control(kId2DLoad));
    ASSERT_TRUE(load->isEnabled());
    QTest::mouseClick(load, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(dlg->ImagesLoaded());
  }

  std::string Cell(int row, int column) {
    auto* list = static_cast<QTreeWidget*>(dlg->Control(kId2DDatasetList));
    return list->topLevelItem(row)->text(column).toStdString();
  }
  const reg2d::Reg2DTransform& Transform() { return dlg->Session().regTransform; }
  CImageWinEx& Pane() { return frame.View()->pane2D; }
};

TEST_F(Reg2DPaneTest, LoadShowsBothImagesOnTheCommonGrid) {
  Load();
  EXPECT_EQ(doc.Dataset().ViewingMode, kView2DReg);
  EXPECT_FALSE(dlg->Control(kId2DLoad)->isEnabled());
  EXPECT_FALSE(dlg->Control(kId2DFlipX)->isEnabled());
  EXPECT_EQ(Cell(0, 1), "[0, 255]");
  EXPECT_EQ(Cell(1, 2), "tar.png");
  EXPECT_EQ(frame.windowTitle().toStdString().find("Pallaskop - 2D reg: tar.png <> ref.png"), 0u)
      << frame.windowTitle().toStdString();
  EXPECT_NE(doc.Prefs().bFitToScreen, 0);
  int32_t size[2] = {0, 0};
  ASSERT_TRUE(Pane().Model().GetImageSize(size));
  EXPECT_EQ(size[0], 200);
  EXPECT_EQ(size[1], 160);
  EXPECT_FLOAT_EQ(dlg->Session().common.pixelSizeX, 0.01f);
  // The ROI starts as the central 80 %, a rectangle.
  EXPECT_EQ(Pane().Model().roi.shape, kRoiRectangle);
  EXPECT_EQ(Pane().Model().roi.state, 1);
  EXPECT_EQ(Pane().Model().roi.rect.left, 20);
  EXPECT_EQ(Pane().Model().roi.rect.bottom, 144);
  EXPECT_TRUE(dlg->Control(kId2DRegister)->isVisible());
  EXPECT_FALSE(dlg->Control(kId2DZoomIn)->isVisible());
  // The list switches the display; the colour bar and histogram show for single images only.
  dlg->OnListItemChanged(1);
  EXPECT_EQ(dlg->Session().displayMode, 0);
  EXPECT_TRUE(dlg->Control(kId2DColourBar)->isVisible());
  EXPECT_TRUE(dlg->Control(kId2DHistogram)->isVisible());
  dlg->OnListItemChanged(2);
  EXPECT_FALSE(dlg->Control(kId2DColourBar)->isVisible());
  EXPECT_TRUE(dlg->Control(kId2DBlending)->isVisible());
  std::string texts[4];
  EXPECT_TRUE(dlg->ContrastTexts(texts));
  EXPECT_EQ(texts[0], "");
  dlg->OnListItemChanged(1);
  dlg->grab().save(QString::fromStdString(testing_support::ScreenshotPath("reg2d_pane_loaded.png")));
}

// "Screen Display ..." in the registration mode names the picture after the image the pane shows.
TEST_F(Reg2DPaneTest, TheScreenPictureIsNamedAfterTheShownImage) {
  Load();
  for (const auto& [row, name] : {std::pair{0, "ref_Scr.bmp"}, std::pair{1, "tar_Scr.bmp"}}) {
    dlg->OnListItemChanged(row);
    platform::PromptScript script;
    script.Cancel(platform::PromptKind::kFile);
    EXPECT_TRUE(frame.Commands().Issue(32896));
    ASSERT_EQ(script.Asked().size(), 1u);  // no series question in a registration mode
    EXPECT_EQ(script.Asked()[0].file.fileName, data.File(name));
  }
}

TEST_F(Reg2DPaneTest, ChoosingTheSameFileChangesOnlyTheMode) {
  Load();
  platform::PromptScript script;
  script.AnswerFile({data.Path() + "/./tar.png"});
  DoubleClickRow(1);
  EXPECT_TRUE(dlg->ImagesLoaded());
  EXPECT_EQ(dlg->Session().displayMode, 0);
  // Another file returns the session to "files chosen"; the emptied pane takes its read-out, the zoom
  // and the scale bar out of the status bar.
  IRect image{};
  ASSERT_TRUE(Pane().Model().GetImageRect(&image));
  const QPointF at(image.left + 20, image.top + 30);
  QMouseEvent move(QEvent::MouseMove, at, Pane().mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&Pane(), &move);
  ASSERT_EQ(frame.StatusPaneText(3).rfind("(", 0), 0u) << frame.StatusPaneText(3);
  ASSERT_EQ(frame.StatusPaneText(5).rfind("Zoom ", 0), 0u) << frame.StatusPaneText(5);
  platform::PromptScript other;
  other.AnswerFile({data.File("ref.png")});
  DoubleClickRow(1);
  EXPECT_FALSE(dlg->ImagesLoaded());
  EXPECT_TRUE(dlg->Control(kId2DLoad)->isEnabled());
  EXPECT_TRUE(dlg->Control(kId2DFlipX)->isEnabled());
  EXPECT_EQ(frame.StatusPaneText(3), "");
  EXPECT_EQ(frame.StatusPaneText(5), "");
  EXPECT_EQ(frame.ScaleBarPane()->bShown, 0);
}

TEST_F(Reg2DPaneTest, RegisterRecoversTheTransform) {
  Load();
  auto* reg = static_cast<QPushButton*>(dlg->Control(kId2DRegister));
  platform::PromptScript script;  // no box is expected
  QTest::mouseClick(reg, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(script.Asked().empty());
  // The target is the reference moved by (5, -3) with y downwards; the display's rows count upwards.
  EXPECT_NEAR(Transform().shiftX, -5.0, 0.2);
  EXPECT_NEAR(Transform().shiftY, -3.0, 0.2);
  EXPECT_NEAR(Transform().rotation, 2.0, 0.1);
  EXPECT_EQ(dlg->Session().displayMode, 2);
  EXPECT_EQ(dlg->BusyCount(), 0);
  EXPECT_EQ(doc.Busy().ReadingFlag.load(), 0);
  EXPECT_TRUE(reg->isEnabled());
}

TEST_F(Reg2DPaneTest, StopEndsTheRunQuietly) {
  Load();
  dlg->Session().regTransform.shiftX = 1.5f;
  // The frame's clear asks the run to stop, from the first messages the run lets through.
  bool asked = false;
  testing_support::AtEveryPump clear([&] {
    if (!std::exchange(asked, true)) dlg->SetCancelFlag(1);
  });
  platform::PromptScript script;
  dlg->OnRegister();
  ASSERT_TRUE(asked);
  EXPECT_TRUE(script.Asked().empty());
  EXPECT_EQ(Transform().shiftX, 1.5f);
  EXPECT_EQ(dlg->BusyCount(), 0);
  EXPECT_EQ(dlg->Session().cancel.load(), 0);
  EXPECT_EQ(doc.Busy().ReadingFlag.load(), 0);
  EXPECT_TRUE(dlg->Control(kId2DRegister)->isEnabled());
  EXPECT_TRUE(dlg->Control(kId2DDatasetList)->isEnabled());
}

// The view's messages and commands in viewing mode 4 and the frame's Shift+arrows reach the pane.
TEST_F(Reg2DPaneTest, GesturesAndAcceleratorsReachThePane) {
  Load();
  const int32_t resetRotation = 32865;
  CPallaskopView& view = *frame.View();
  EXPECT_FALSE(view.OnUpdateRotationCommand(resetRotation).enabled);  // at the identity
  struct Case {
    const char* what;
    std::function<void()> act;
    reg2d::Reg2DTransform want;
  } cases[] = {
      {"mouse rotation", [&] { view.OnRotateImageView(1500, 0); }, {0, 0, 1.5f, 1, 1}},
      {"Ctrl+Shift drag",
       [&] { view.OnShiftImageView(EncodeShiftWParam(2.0f, kPaneXY), platform::LParam(EncodeThousandths(-1.0f))); },
       {2, -1, 1.5f, 1, 1}},
      {"Shift+Right", [&] { frame.Commands().ViewCommands().OnShift(ShiftKey::kRight); }, {2.5f, -1, 1.5f, 1, 1}},
      {"Shift+Down", [&] { frame.Commands().ViewCommands().OnShift(ShiftKey::kDown); }, {2.5f, -1.5f, 1.5f, 1, 1}},
      {"Reset Rotation", [&] { view.OnRotationCommand(resetRotation); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    QApplication::processEvents();
    // The messages carry thousandths, rounded toward zero.
    EXPECT_NEAR(Transform().shiftX, c.want.shiftX, 1e-3);
    EXPECT_NEAR(Transform().shiftY, c.want.shiftY, 1e-3);
    EXPECT_NEAR(Transform().rotation, c.want.rotation, 1e-3);
    // "Reset Rotation" is offered off the identity only.
    EXPECT_EQ(view.OnUpdateRotationCommand(resetRotation).enabled, c.want != reg2d::Reg2DTransform{});
  }
  // Not while a run is under way.
  dlg->Session().regTransform.rotation = 3;
  dlg->Session().busy = 1;
  EXPECT_FALSE(view.OnUpdateRotationCommand(resetRotation).enabled);
  dlg->Session().busy = 0;
}

TEST_F(Reg2DPaneTest, ButtonsAndTypedValues) {
  Load();
  QTest::mouseClick(static_cast<QWidget*>(dlg->Control(kId2DRight)), Qt::LeftButton);
  QTest::mouseClick(static_cast<QWidget*>(dlg->Control(kId2DRotateLeft)), Qt::LeftButton);
  EXPECT_EQ(Transform(), (reg2d::Reg2DTransform{0.5f, 0, 2, 1, 1}));
  auto* rotation = static_cast<QLineEdit*>(dlg->Control(kId2DRotation));
  EXPECT_EQ(rotation->text().toStdString(), "2.000");
  rotation->selectAll();
  QTest::keyClicks(rotation, "12.25");
  EXPECT_FLOAT_EQ(Transform().rotation, 12.25f);
  // A redraw writes the rounded text; the value typed stays as typed.
  dlg->ShowInMainView(reg2d::kKeepMode, false, true);
  EXPECT_FLOAT_EQ(Transform().rotation, 12.25f);
  // Unchecking "Zoom" off the identity asks; Yes resets to 100 %.
  auto* zoom = static_cast<QCheckBox*>(dlg->Control(kId2DEnableZoom));
  zoom->click();
  EXPECT_TRUE(dlg->Control(kId2DZoomIn)->isVisible());
  QTest::mouseClick(static_cast<QWidget*>(dlg->Control(kId2DZoomIn)), Qt::LeftButton);
  EXPECT_NEAR(Transform().scaleX, 1.1f, 1e-6);
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdYes);
  zoom->click();
  EXPECT_EQ(Transform().scaleX, 1.0f);
  EXPECT_EQ(static_cast<QLineEdit*>(dlg->Control(kId2DZoom))->text().toStdString(), "100.0");
  EXPECT_FALSE(dlg->Control(kId2DZoomIn)->isVisible());
}

// The colour bar's and the histogram's messages as the widgets post them reach the shown image.
TEST_F(Reg2DPaneTest, ColourBarAndHistogramMessages) {
  Load();
  dlg->OnListItemChanged(0);  // the reference
  const reg2d::Reg2DImage& r = dlg->Session().image[reg2d::kReference];
  platform::PostWindowMessage(dlg, CColorScale::MsgUpdateColorScale(), WParamOf(3 * 1000 + 10), LParamOf(240));
  QApplication::processEvents();
  EXPECT_EQ(std::tie(r.paletteType, r.displayLow, r.displayHigh), std::make_tuple(1, 10, 240));
  platform::PostWindowMessage(dlg, CCurveWin::MsgUpdateMinMax(), WParamOf(20'000'000), LParamOf(-1));
  QApplication::processEvents();
  EXPECT_EQ(r.rangeLow, 51);  // 20 % of 0..255
  EXPECT_EQ(r.rangeHigh, 255);
  EXPECT_EQ(Cell(0, 1), "[51, 255]");
  std::string texts[4];
  ASSERT_TRUE(dlg->ContrastTexts(texts));
  EXPECT_EQ(texts[0], "2");  // 51 x 10 / 255
  EXPECT_EQ(texts[1], "240");
  dlg->OnHistogramClick();
  auto* plot = static_cast<CCurveWin*>(dlg->Control(kId2DHistogram));
  EXPECT_EQ(plot->bLogY, 1);
}

// A click on the histogram switches its logarithmic scale. Clicks and double clicks inside the pane, on
// its plot or where no control is, never float or dock it, docked or floating; the bar's own double click
// (its caption docked, its frame floating) does.
TEST_F(Reg2DPaneTest, HistogramClicksStayInThePaneDockedAndFloating) {
  Load();
  dlg->OnListItemChanged(0);  // the reference: its histogram
  auto* plot = static_cast<CCurveWin*>(dlg->Control(kId2DHistogram));
  ASSERT_TRUE(plot->isVisible());
  CSizingControlBarCF* bar = frame.Bar(FramePane::kRegistration2D);
  for (int round = 0; round < 2; ++round) {  // as the pane starts, then the other way
    const bool floating = bar->isFloating();
    SCOPED_TRACE(floating ? "floating" : "docked");
    const QPoint middle = plot->rect().center();  // between the range markers at both ends
    const int32_t log = plot->bLogY;
    QTest::mouseClick(plot, Qt::LeftButton, {}, middle);
    EXPECT_NE(plot->bLogY, log);
    testing_support::DoubleClick(plot, middle);  // its first click switches back; the double click is no click
    EXPECT_EQ(plot->bLogY, log);
    EXPECT_EQ(bar->isFloating(), floating);
    const std::optional<QPoint> blank = testing_support::BlankPointOf(dlg);
    ASSERT_TRUE(blank);
    testing_support::DoubleClick(dlg, *blank);
    QApplication::processEvents();
    EXPECT_EQ(bar->isFloating(), floating);
    EXPECT_EQ(plot->bLogY, log);
    testing_support::DoubleClickTheBar(bar);
    ASSERT_TRUE(testing_support::BarSettles(bar, !floating));
  }
}

// "Options ..." and "Data info" run the 2D forms of the registration's dialogs.
TEST_F(Reg2DPaneTest, OptionsAndDataInformation) {
  Load();
  testing_support::WhenShown<CRegOptionDlg> options([](CRegOptionDlg& dialog) {
    EXPECT_FALSE(dialog.previewDimension->isEnabled());  // a 3D option
    dialog.rotationRange->setText("30");
    dialog.shiftStep->setText("2");
    dialog.accept();
  });
  dlg->OnOptions();
  ASSERT_EQ(options.Acted(), 1);
  EXPECT_EQ(dlg->Session().rotationRange, 30.0f);
  EXPECT_EQ(dlg->Session().shiftStep, 2.0f);
  EXPECT_EQ(doc.Prefs().fRegShiftStep, 2.0f);

  // New pixel sizes: the target's 20 um doubles the common grid, the reference keeping 10 um.
  platform::PromptScript script;
  script.AnswerValues(platform::kIdOk, {"10", "20"});
  testing_support::WhenShown<CRegDataInfoDlg> info([](CRegDataInfoDlg& dialog) {
    EXPECT_EQ(dialog.list->item(0, 2)->text().toStdString(), "tar.png");
    dialog.OnModify();
  });
  dlg->OnDataInfo();
  ASSERT_EQ(info.Acted(), 1);
  EXPECT_EQ(dlg->Session().tarPixelUm, 20.0f);
  ASSERT_TRUE(dlg->ImagesLoaded());
  EXPECT_EQ(dlg->Session().common.width, 400);
  EXPECT_EQ(dlg->Session().common.height, 320);
}

TEST_F(Reg2DPaneTest, SaveWritesTargetReferenceAndDifference) {
  PK_REQUIRE_TOOL("identify");
  Load();
  dlg->Session().regTransform.shiftX = 2;
  {
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {"png"}, {1, 1});
    dlg->OnSave();
    EXPECT_TRUE(script.Failures().empty());
  }
  for (const char* name : {"tar_tar.png", "ref_ref.png", "ref_diff.png"}) {
    const auto id = testing_support::RunTool({"identify", "-units", "PixelsPerCentimeter", "-format", "%w %h %x %y",
                                              data.File(name)});
    ASSERT_EQ(id.exitCode, 0) << name << id.err;
    EXPECT_EQ(id.out, "200 160 1000 1000") << name;
  }
  const auto diff = testing_support::RunPython(R"(
import sys
import numpy as np
from PIL import Image
t, r, d = (np.asarray(Image.open(p).convert('L')).astype(int) for p in sys.argv[1:4])
print(int(np.count_nonzero(np.clip(t - r + 128, 0, 255) != d)), int(np.count_nonzero(t != r)))
)",
                                               {data.File("tar_tar.png"), data.File("ref_ref.png"),
                                                data.File("ref_diff.png")});
  ASSERT_EQ(diff.exitCode, 0) << diff.err;
  int wrong = -1, differing = 0;
  ASSERT_EQ(std::sscanf(diff.out.c_str(), "%d %d", &wrong, &differing), 2);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(differing, 1000);
}

TEST_F(Reg2DPaneTest, SaveFailuresAreReportedAndCollisionsRefused) {
  // A target whose name is the reference's output: saving the reference would overwrite it.
  const auto copied = testing_support::RunTool({"cp", data.File("tar.png"), data.File("ref_ref.png")});
  ASSERT_EQ(copied.exitCode, 0);
  ChooseBoth(data.File("ref_ref.png"));
  QTest::mouseClick(static_cast<QWidget*>(dlg->Control(kId2DLoad)), Qt::LeftButton);
  ASSERT_TRUE(dlg->ImagesLoaded());
  {
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {"png"}, {1, 0}).AnswerMessage(platform::kIdOk);
    dlg->OnSave();
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_NE(script.Asked()[1].message.text.find("ref_ref.png"), std::string::npos);
  }
  EXPECT_FALSE(platform::PathExists(data.File("ref_ref_tar.png")));
  // An output that cannot be written (a folder has its name): the box names it with the reason; the
  // others are written.
  ASSERT_EQ(mkdir(data.File("ref_ref_tar.bmp").c_str(), 0755), 0);
  platform::PromptScript script;
  script.AnswerValues(platform::kIdOk, {"bmp"}, {0, 1}).AnswerMessage(platform::kIdOk);
  dlg->OnSave();
  ASSERT_EQ(script.Asked().size(), 2u);
  const std::string box = script.Asked()[1].message.text;
  EXPECT_NE(box.find("ref_ref_tar.bmp"), std::string::npos) << box;
  EXPECT_EQ(box.find("ref_diff.bmp"), std::string::npos) << box;
  EXPECT_TRUE(platform::PathExists(data.File("ref_diff.bmp")));
}

}  // namespace
