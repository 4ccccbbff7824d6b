// The "3D registration" pane in the main frame with the real view and document: two series written by
// tifffile pre-loaded by double-clicks, Load onto the common matrix, and the view's gestures, commands
// and VOI edits in the registration mode.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "app/frame_commands.h"
#include "app/frame_view_commands.h"
#include "app/main_frame.h"
#include "app/pane_static.h"
#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"
#include "platform/numbers.h"
#include "platform/prompts.h"
#include "registration/reg3d_dlg.h"
#include "registration/reg_colour_controls.h"
#include "ui/color_scale.h"
#include "ui/color_scale_2d.h"
#include "ui/curve_win.h"
#include "ui/notify_messages.h"
#include "pane_clicks.h"
#include "reg3d_pane_fixture.h"
#include "test_support.h"
#include "ui/sizing_control_bar_cf.h"

namespace {

using reg3d::kReference;
using reg3d::kTarget;

TEST_F(Reg3DPaneTest, LoadShowsTheRegistrationViews) {
  PreloadAndLoad();
  EXPECT_EQ(StateText(), "Volumes loaded. Ready for registration.");
  EXPECT_EQ(doc.Dataset().ViewingMode, kView3DReg);
  EXPECT_TRUE(dlg->ImagesLoaded());
  EXPECT_EQ(dlg->Session().cursor, (std::array<int32_t, 3>{32, 32, 32}));
  int32_t size[2] = {0, 0};
  ASSERT_TRUE(View().paneTra.Model().GetImageSize(size));
  EXPECT_EQ(size[0], 64);
  EXPECT_EQ(size[1], 64);
  ASSERT_TRUE(View().paneSag.Model().GetImageSize(size));
  EXPECT_EQ(size[0], 64);
  std::string title;
  ASSERT_TRUE(dlg->GetCaptionText(title, true));
  EXPECT_EQ(title, "3D reg: tar <> ref");
  // The pane's controls of a loaded session.
  EXPECT_FALSE(dlg->Control(kIdLoad)->isEnabled());
  EXPECT_TRUE(dlg->Control(kIdShiftX)->isVisible());
  EXPECT_EQ(static_cast<QLineEdit*>(dlg->Control(kIdAlpha))->text(), "0.000");
  // The views for a person to look at: the fusion of the target and the moved reference.
  QApplication::processEvents();
  View().grab().save(QString::fromStdString(testing_support::ScreenshotPath("reg3d_views_loaded.png")));
  dlg->grab().save(QString::fromStdString(testing_support::ScreenshotPath("reg3d_pane_loaded.png")));
}

// A mouse event on a pane as the system delivers it: `held` are the buttons down after the event.
void SendMouse(CImageWinEx& pane, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(at), pane.mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(&pane, &e);
}

// Straight into the pane on a fresh frame, as a user who opened nothing before: Load draws the VOI boxes
// as rectangles, a drag from the X-Y box's corner resizes the box (and leaves the cursor), and a right
// click inside the box opens the VOI prompt.
TEST_F(Reg3DPaneTest, TheVoiBoxesCanBeDraggedAndAskedForWithoutA3DOpenFirst) {
  PreloadAndLoad();
  ASSERT_TRUE(dlg->ImagesLoaded());
  QApplication::processEvents();
  CImageWinEx& tra = View().paneTra;
  ASSERT_EQ(tra.Model().roi.state, 1);  // the cursor lies inside the whole-volume box
  EXPECT_EQ(Edges(tra), (std::array<int32_t, 4>{0, 0, 64, 64}));
  IRect image{};
  ASSERT_TRUE(tra.Model().GetImageRect(&image));
  const double scale = double(image.right - image.left) / 64.0;
  ASSERT_GT(scale, 1.0);
  const QPoint corner(image.left, image.top);
  const QPoint to = corner + QPoint(int(10 * scale), int(20 * scale));
  SendMouse(tra, QEvent::MouseMove, corner, Qt::NoButton, Qt::NoButton);
  SendMouse(tra, QEvent::MouseButtonPress, corner, Qt::LeftButton, Qt::LeftButton);
  SendMouse(tra, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  SendMouse(tra, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  QApplication::processEvents();
  EXPECT_EQ(Edges(tra), (std::array<int32_t, 4>{10, 20, 64, 64}));
  EXPECT_EQ(dlg->Session().cursor, (std::array<int32_t, 3>{32, 32, 32}));
  // The Z-Y box follows the X-Y box's rows.
  EXPECT_EQ(View().paneSag.Model().roi.rect.top, 20);

  const QPoint inside = corner + QPoint(int(30 * scale), int(40 * scale));
  platform::PromptScript script;
  script.Cancel(platform::PromptKind::kValues);
  SendMouse(tra, QEvent::MouseMove, inside, Qt::NoButton, Qt::NoButton);
  SendMouse(tra, QEvent::MouseButtonPress, inside, Qt::RightButton, Qt::RightButton);
  SendMouse(tra, QEvent::MouseButtonRelease, inside, Qt::RightButton, Qt::NoButton);
  QApplication::processEvents();
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].values.caption, "Modify VOI, or save-to/load-from file");
  EXPECT_EQ(script.Asked()[0].values.message, "VOI is defined on (XxYxZ): 64x64x64");
}

// The centre of the brightest pixels (at least 90 % of the brightest sum of blue, green and red) of a
// pane's 24-bit bitmap, in bitmap columns and rows.
std::array<double, 2> BrightCentre(const CImageWinEx& pane) {
  const CDib& dib = pane.Model().dib;
  const ISize size = dib.GetDimensions();
  auto sum = [&](int x, int y) {
    const uint8_t* p = dib.Pixels() + size_t(y) * dib.GetRowBytes() + size_t(x) * 3;
    return int(p[0]) + p[1] + p[2];
  };
  int brightest = 0;
  for (int y = 0; y < size.cy; ++y)
    for (int x = 0; x < size.cx; ++x) brightest = std::max(brightest, sum(x, y));
  double sx = 0, sy = 0, n = 0;
  for (int y = 0; y < size.cy; ++y)
    for (int x = 0; x < size.cx; ++x)
      if (sum(x, y) * 10 >= brightest * 9) sx += x, sy += y, n += 1;
  return {n > 0 ? sx / n : -1, n > 0 ? sy / n : -1};
}

// A turn dragged in a pane of the fusion is previewed by the pane on the target layer alone, about the
// target's centre: the middle of the view moved by the transform's shift, not the middle of the view.
// Turned by 180 degrees, the target's bright sphere lands opposite that centre.
TEST_F(Reg3DPaneTest, ADraggedTurnIsPreviewedAboutTheShiftedTarget) {
  PreloadAndLoad();
  ASSERT_TRUE(dlg->ImagesLoaded());
  dlg->OnBlending(100);  // the target alone
  static_cast<QLineEdit*>(dlg->Control(kIdShiftX))->setText("12");
  QApplication::processEvents();
  ASSERT_FLOAT_EQ(Transform().shiftX, 12.0f);
  ASSERT_EQ(dlg->Session().displayMode, 2);
  CImageWinEx& tra = View().paneTra;
  const std::array<double, 2> before = BrightCentre(tra);
  ASSERT_GE(before[0], 0);
  // As the pane's Ctrl drag sets it while the mouse moves, and blends again.
  ImagePaneModel& m = tra.Model();
  m.targetXform.fAngle = 180;
  ASSERT_TRUE(m.BlendLayers(2, -1, &m.fBlendScale, m.iBlendType, 65535, 0, 50, nullptr, nullptr));
  const std::array<double, 2> turned = BrightCentre(tra);
  const ISize size = m.dib.GetDimensions();
  EXPECT_NEAR((before[0] + turned[0]) / 2, (size.cx - 1) / 2.0 + 12, 1.0);
  EXPECT_NEAR((before[1] + turned[1]) / 2, (size.cy - 1) / 2.0, 1.0);
}

// Clearing the 3D registration for the 2D one takes its VOI, the views' read-out, the zoom and the scale
// bar out of the status bar.
TEST_F(Reg3DPaneTest, SwitchingTo2DRegistrationLeavesNoVoiInTheStatusBar) {
  PreloadAndLoad();
  QApplication::processEvents();
  ASSERT_EQ(frame.StatusPaneText(2).rfind("VOI (64x64x64)", 0), 0u) << frame.StatusPaneText(2);
  IRect image{};
  ASSERT_TRUE(View().paneTra.Model().GetImageRect(&image));
  SendMouse(View().paneTra, QEvent::MouseMove, QPoint(image.left + 20, image.top + 30), Qt::NoButton, Qt::NoButton);
  ASSERT_EQ(frame.StatusPaneText(3).rfind("(", 0), 0u) << frame.StatusPaneText(3);
  ASSERT_EQ(frame.StatusPaneText(5).rfind("Zoom ", 0), 0u) << frame.StatusPaneText(5);
  ASSERT_NE(frame.ScaleBarPane(), nullptr);
  ASSERT_EQ(frame.ScaleBarPane()->bShown, 1);
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);  // clear the 3D registration
    EXPECT_TRUE(frame.Commands().Issue(32905));
    EXPECT_EQ(script.Asked().size(), 1u);
  }
  QApplication::processEvents();
  EXPECT_FALSE(dlg->ImagesLoaded());
  EXPECT_EQ(frame.StatusPaneText(2), "");
  EXPECT_EQ(frame.StatusPaneText(3), "");
  EXPECT_EQ(frame.StatusPaneText(5), "");
  EXPECT_EQ(frame.ScaleBarPane()->bShown, 0);
}

// Whatever leaves the panes white takes along what the status bar said about them: entering the 3D
// registration from a dataset viewed in 2D, a pre-load of a float series that is refused (the pane says
// so), and a new side picked for loaded volumes, also after a later layout.
TEST_F(Reg3DPaneTest, PanesLeftWhiteKeepNoReadOutsInTheStatusBar) {
  const auto floats = testing_support::RunPython(R"(
import sys
import numpy as np
import tifffile
for k in range(4):
    tifffile.imwrite('%s/flt%04d.tif' % (sys.argv[1], k), np.full((32, 32), 0.5, np.float32))
)",
                                                 {data.Path()});
  ASSERT_EQ(floats.exitCode, 0) << floats.err;
  auto readOutUnder = [&](CImageWinEx& pane) {
    QApplication::processEvents();
    IRect image{};
    ASSERT_TRUE(pane.Model().GetImageRect(&image));
    SendMouse(pane, QEvent::MouseMove, QPoint(image.left + 20, image.top + 30), Qt::NoButton, Qt::NoButton);
    ASSERT_EQ(frame.StatusPaneText(3).rfind("(", 0), 0u) << frame.StatusPaneText(3);
    ASSERT_EQ(frame.StatusPaneText(5).rfind("Zoom ", 0), 0u) << frame.StatusPaneText(5);
    ASSERT_EQ(frame.ScaleBarPane()->bShown, 1);
  };
  auto expectNoReadOuts = [&] {
    QApplication::processEvents();
    EXPECT_EQ(frame.StatusPaneText(2), "");
    EXPECT_EQ(frame.StatusPaneText(3), "");
    EXPECT_EQ(frame.StatusPaneText(5), "");
    EXPECT_EQ(frame.ScaleBarPane()->bShown, 0);
  };
  // Out of the registration, a dataset viewed in 2D; "3D Registration" closes it.
  ASSERT_TRUE(frame.Commands().Issue(32907));
  ASSERT_EQ(doc.OpenDataset(data.File("ref0000.tif").c_str(), 0, 0, 4, false, false), kOpenDone);
  ASSERT_EQ(doc.Dataset().ViewingMode, kView2D);
  readOutUnder(View().pane2D);
  if (HasFatalFailure()) return;
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);  // "Images have been loaded. ..."
    ASSERT_TRUE(frame.Commands().Issue(32907));
    ASSERT_EQ(script.Asked().size(), 1u);
  }
  expectNoReadOuts();

  struct Case {
    const char* name;
    int row;  // 0 reference, 1 target
    std::string file;
    const char* state;  // the pane's state text after it; not empty: the pre-load is refused
  } cases[] = {
      {"a float target refused", 1, data.File("flt0000.tif"), "! Failed to pre-load target volume."},
      {"another reference", 0, data.File("tar0000.tif"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!dlg->ImagesLoaded()) {
      if (dlg->Session().side[kReference].state == 0) {
        Preload();
      } else {
        platform::PromptScript script;
        script.AnswerFile({data.File("tar0001.tif")});  // the same series by another file
        DoubleClickRow(1);
      }
      QTest::mouseClick(static_cast<QPushButton*>(dlg->Control(kIdLoad)), Qt::LeftButton);
      ASSERT_TRUE(dlg->ImagesLoaded());
    }
    readOutUnder(View().paneTra);
    if (HasFatalFailure()) return;
    ASSERT_EQ(frame.StatusPaneText(2).rfind("VOI (64x64x64)", 0), 0u) << frame.StatusPaneText(2);
    {
      platform::PromptScript script;
      script.AnswerFile({c.file});
      if (*c.state) script.AnswerMessage(platform::kIdOk);  // the refusal's reasons
      DoubleClickRow(c.row);
      EXPECT_TRUE(script.Failures().empty());
    }
    EXPECT_FALSE(dlg->ImagesLoaded());
    EXPECT_FALSE(View().paneTra.Model().dib.Pixels());
    expectNoReadOuts();
    EXPECT_EQ(StateText(), c.state);
    View().LayoutPanes();  // as a resize of the window does: the white panes get no zoom again
    expectNoReadOuts();
  }
}

// "Screen Display ..." in the registration mode names the picture after the dataset the pane shows,
// with the cursor's coordinates.
TEST_F(Reg3DPaneTest, TheScreenPictureIsNamedAfterTheShownDataset) {
  PreloadAndLoad();
  const struct {
    int mode;
    const char* name;
  } cases[] = {{0, "tar0000_X32Y32Z32.bmp"}, {1, "ref0000_X32Y32Z32.bmp"}, {2, "tar_Fusion_0000_X32Y32Z32.bmp"}};
  for (const auto& c : cases) {
    dlg->OnListItemChanged(dlg->Session().ChannelToListRow(c.mode, 0));
    platform::PromptScript script;
    script.Cancel(platform::PromptKind::kFile);
    EXPECT_TRUE(frame.Commands().Issue(32896));
    ASSERT_EQ(script.Asked().size(), 1u);  // no series question in a registration mode
    EXPECT_EQ(script.Asked()[0].file.fileName, data.File(c.name));
  }
}

TEST_F(Reg3DPaneTest, GesturesCommandsAndVoisInTheRegistrationMode) {
  PreloadAndLoad();
  ASSERT_TRUE(dlg->ImagesLoaded());
  const int32_t resetRotation = 32865;

  // A Ctrl-drag of +angle in a pane turns like that view's "R2L", -angle like its "R2R".
  struct Drag {
    int view;            // 0 X-Y, 1 X-Z, 2 Z-Y
    int sign;
    int button;          // the view's button with the same turn
  } drags[] = {{0, 1, 1137}, {0, -1, 1136}, {1, 1, 1131}, {1, -1, 1130}, {2, 1, 1143}, {2, -1, 1142}};
  for (const Drag& d : drags) {
    SCOPED_TRACE(d.button);
    dlg->OnReset();
    EXPECT_FALSE(View().OnUpdateRotationCommand(resetRotation).enabled);  // at the identity
    View().OnRotateImageView(d.sign * 2000, d.view * 100);
    const RegTransform dragged = Transform();
    dlg->OnReset();
    QTest::mouseClick(static_cast<QAbstractButton*>(dlg->Control(d.button)), Qt::LeftButton);
    EXPECT_NEAR(Transform().alpha, dragged.alpha, 1e-3f);
    EXPECT_NEAR(Transform().beta, dragged.beta, 1e-3f);
    EXPECT_NEAR(Transform().gamma, dragged.gamma, 1e-3f);
    // Off the identity and idle, "Reset Rotation" is offered and resets.
    EXPECT_TRUE(View().OnUpdateRotationCommand(resetRotation).enabled);
    dlg->Session().busy = 1;
    EXPECT_FALSE(View().OnUpdateRotationCommand(resetRotation).enabled);
    dlg->Session().busy = 0;
    View().OnRotationCommand(resetRotation);
    EXPECT_TRUE(dlg->Session().IsIdentity());
  }

  // Shift+arrows by the highlighted pane.
  struct Shift {
    int pane;  // highlighted
    ShiftKey key;
    float dx, dy, dz;
  } shifts[] = {{0, ShiftKey::kRight, 0.5f, 0, 0}, {0, ShiftKey::kDown, 0, -0.5f, 0},
                {1, ShiftKey::kUp, 0, 0, 0.5f},    {1, ShiftKey::kLeft, -0.5f, 0, 0},
                {2, ShiftKey::kLeft, 0, 0, -0.5f}, {2, ShiftKey::kUp, 0, 0.5f, 0}};
  CImageWinEx* panes[3] = {&View().paneTra, &View().paneCor, &View().paneSag};
  for (const Shift& s : shifts) {
    dlg->OnReset();
    for (int i = 0; i < 3; ++i) panes[i]->Model().bHighlighted = i == s.pane ? 1 : 0;
    frame.Commands().ViewCommands().OnShift(s.key);
    EXPECT_FLOAT_EQ(Transform().shiftX, s.dx);
    EXPECT_FLOAT_EQ(Transform().shiftY, s.dy);
    EXPECT_FLOAT_EQ(Transform().shiftZ, s.dz);
  }
  for (CImageWinEx* p : panes) p->Model().bHighlighted = 0;

  // A click on the cross-hair moves the registration's cursor, clamped onto the volume.
  int32_t xy[2] = {10, 70};
  View().OnUpdateImageView(20, reinterpret_cast<platform::LParam>(xy));
  EXPECT_EQ(dlg->Session().cursor, (std::array<int32_t, 3>{10, 63, 20}));
  EXPECT_EQ(doc.View().iPoiX, 10);
  EXPECT_EQ(View().paneTra.Model().iSliceIndex, 20);

  // The numeric VOI prompt sets the three boxes: x 10..40, y 5..25, z 20..50 of a 64^3 volume.
  {
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {"10 5 20", "30 20 30"});
    View().OnModifyVoiAll(0, 0);
    EXPECT_TRUE(script.Failures().empty());
  }
  EXPECT_EQ(Edges(View().paneTra), (std::array<int32_t, 4>{10, 39, 40, 59}));
  EXPECT_EQ(Edges(View().paneCor), (std::array<int32_t, 4>{10, 14, 40, 44}));
  EXPECT_EQ(Edges(View().paneSag), (std::array<int32_t, 4>{20, 39, 50, 59}));
  // The cursor (10, 63, 20) lies on the VOI's edges: no box is active.
  EXPECT_EQ(View().paneTra.Model().roi.state, -1);

  // A dragged COR box moves the TRA box's x range and the SAG box's z range; the states follow the
  // cursor, which now lies inside along z and x.
  dlg->MoveCursor(30, 63, 35);
  View().paneCor.Model().roi.SetRect(IRect{20, 4, 50, 34});  // x 20..50, z 30..60
  View().OnUpdateRoiView(1, 0);
  EXPECT_EQ(View().paneTra.Model().roi.rect.left, 20);
  EXPECT_EQ(View().paneTra.Model().roi.rect.right, 50);
  EXPECT_EQ(View().paneSag.Model().roi.rect.left, 30);
  EXPECT_EQ(View().paneSag.Model().roi.rect.right, 60);
  EXPECT_EQ(View().paneTra.Model().roi.state, 1);   // z 35 inside 30..60
  EXPECT_EQ(View().paneSag.Model().roi.state, 1);   // x 30 inside 20..50
  EXPECT_EQ(View().paneCor.Model().roi.state, -1);  // y 63 outside 5..25
  EXPECT_EQ(frame.StatusPaneText(2), "VOI (30x20x30)@(20,5,30)");

  // "Hide VOI" hides the boxes and empties status pane 2.
  auto* voi = static_cast<QComboBox*>(dlg->Control(kIdVoiDisplay));
  voi->setCurrentIndex(1);
  dlg->OnVoiDisplayChange(1);
  EXPECT_EQ(frame.StatusPaneText(2), "");
  EXPECT_EQ(View().paneTra.Model().roi.state, 0);
}

TEST_F(Reg3DPaneTest, ButtonsAndTypedValuesMoveTheTarget) {
  PreloadAndLoad();
  ASSERT_TRUE(dlg->ImagesLoaded());
  QTest::mouseClick(static_cast<QAbstractButton*>(dlg->Control(1129)), Qt::LeftButton);  // X-Z "^": z +
  EXPECT_FLOAT_EQ(Transform().shiftZ, 0.5f);
  EXPECT_EQ(static_cast<QLineEdit*>(dlg->Control(kIdShiftZ))->text(), "0.500");
  EXPECT_EQ(StateText(), "Shift up by 0.500 pixel in Z (up in X-Z(COR) view, right in Z-Y(SAG) view)");
  auto* alpha = static_cast<QLineEdit*>(dlg->Control(kIdAlpha));
  alpha->clear();
  QTest::keyClicks(alpha, "-90");
  EXPECT_FLOAT_EQ(Transform().alpha, 270.0f);
  EXPECT_EQ(alpha->text(), "-90");  // typing is left alone
  // Once typing ends the edit shows what the transform holds: the angle brought into range, a refused
  // value replaced by the one kept, a taken one in the edits' form.
  struct Typed {
    const char* text;
    float alpha;
    const char* shown;
  } typed[] = {{nullptr, 270.0f, "270.000"}, {"1e30", 270.0f, "270.000"}, {"-1000000.5", 270.0f, "270.000"},
               {"3", 3.0f, "3.000"}};
  for (const Typed& t : typed) {
    if (t.text) alpha->setText(t.text);
    QTest::keyClick(alpha, Qt::Key_Return);
    EXPECT_FLOAT_EQ(Transform().alpha, t.alpha) << (t.text ? t.text : "-90");
    EXPECT_EQ(alpha->text().toStdString(), t.shown) << (t.text ? t.text : "-90");
  }
  auto* shiftX = static_cast<QLineEdit*>(dlg->Control(kIdShiftX));
  shiftX->setText("1e10");
  EXPECT_FLOAT_EQ(Transform().shiftX, 0.0f);
  QTest::keyClick(shiftX, Qt::Key_Return);
  EXPECT_EQ(shiftX->text(), "0.000");
  shiftX->setText("inf");
  EXPECT_FLOAT_EQ(Transform().shiftX, 0.0f);
  shiftX->setText("12.5");
  EXPECT_FLOAT_EQ(Transform().shiftX, 12.5f);
  QTest::mouseClick(static_cast<QPushButton*>(dlg->Control(kIdReset)), Qt::LeftButton);
  EXPECT_TRUE(dlg->Session().IsIdentity());
  EXPECT_EQ(StateText(), "Registration parameters are reset.");

  // "Reset range" on the shown reference channel alone, then on every channel from the fusion.
  reg3d::RegChannel& ref = *dlg->Session().side[kReference].channels[0];
  reg3d::RegChannel& tar = *dlg->Session().side[kTarget].channels[0];
  ref.display.displayMax = tar.display.displayMax = 4096;
  dlg->UpdateControls(1, 0, nullptr);
  ASSERT_TRUE(dlg->Control(kIdResetRange)->isEnabled());
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdNo);
    QTest::mouseClick(static_cast<QPushButton*>(dlg->Control(kIdResetRange)), Qt::LeftButton);
  }
  EXPECT_EQ(ref.display.displayMax, 65535);
  EXPECT_EQ(tar.display.displayMax, 4096);
  EXPECT_EQ(StateText(), "Data range of current image is reset.");
  dlg->OnListItemChanged(2);  // the fusion row
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    QTest::mouseClick(static_cast<QPushButton*>(dlg->Control(kIdResetRange)), Qt::LeftButton);
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_NE(script.Asked()[0].message.text.find("It will be applied to all channels. Continue?"), std::string::npos);
  }
  EXPECT_EQ(tar.display.displayMax, 65535);
  EXPECT_EQ(StateText(), "Data ranges of all images are reset.");
}

}  // namespace

// The histogram's double click switches its logarithmic scale and stays in the pane, docked or floating,
// as does a double click where no control is; the bar's own double click floats and docks it.
TEST_F(Reg3DPaneTest, HistogramDoubleClicksStayInThePaneDockedAndFloating) {
  PreloadAndLoad();
  dlg->OnListItemChanged(dlg->Session().ChannelToListRow(0, 0));  // the target: its histogram
  CCurveWin* plot = dlg->ColourControls().histogram;
  ASSERT_TRUE(plot->isVisible());
  CSizingControlBarCF* bar = frame.Bar(FramePane::kRegistration3D);
  for (int round = 0; round < 2; ++round) {  // as the pane starts, then the other way
    const bool floating = bar->isFloating();
    SCOPED_TRACE(floating ? "floating" : "docked");
    const int32_t log = plot->bLogY;
    testing_support::DoubleClick(plot, plot->rect().center());
    EXPECT_NE(plot->bLogY, log);
    EXPECT_EQ(bar->isFloating(), floating);
    const std::optional<QPoint> blank = testing_support::BlankPointOf(dlg);
    ASSERT_TRUE(blank);
    testing_support::DoubleClick(dlg, *blank);
    EXPECT_EQ(bar->isFloating(), floating);
    EXPECT_NE(plot->bLogY, log);
    testing_support::DoubleClickTheBar(bar);
    ASSERT_TRUE(testing_support::BarSettles(bar, !floating));
  }
}

// The colour controls of the shown channel: the colour bar's and the histogram's messages as the widgets
// post them, the palette list, and the fusion's two-dimensional scale.
TEST_F(Reg3DPaneTest, ColourBarHistogramAndPaletteFollowTheShownChannel) {
  PreloadAndLoad();
  RegistrationColourControls& colour = dlg->ColourControls();
  // Fusion: no colour bar or histogram.
  EXPECT_FALSE(colour.bar->isVisible());
  EXPECT_FALSE(colour.histogram->isVisible());
  dlg->OnListItemChanged(dlg->Session().ChannelToListRow(0, 0));
  ASSERT_EQ(dlg->Session().displayMode, 0);
  EXPECT_TRUE(colour.bar->isVisible());
  ASSERT_EQ(colour.histogram->set.aCurves.size(), 1u);
  EXPECT_EQ(colour.histogram->set.aCurves[0].nPoints, 256);
  EXPECT_EQ(colour.histogram->set.aCurves[0].pX[255], 255.0f * 256);
  reg3d::ChannelDisplay& d = dlg->Session().side[kTarget].channels[0]->display;

  // "update_colorscale": palette 3, limits 20..200, gamma 40.
  platform::PostWindowMessage(dlg, CColorScale::MsgUpdateColorScale(), WParamOf(5 * 1000 + 20), LParamOf(40 * 65536 + 200));
  QApplication::processEvents();
  EXPECT_EQ(std::tie(d.paletteType, d.barLow, d.barHigh, d.gamma), std::make_tuple(3, 20, 200, 40));
  // "cw_update_minmax" at 10 % and 50 % of the plot's x range: 16-bit limits snap to multiples of 256.
  double x0 = 0, x1 = 0;
  ASSERT_TRUE(colour.CurveRange(x0, x1));
  platform::PostWindowMessage(dlg, CCurveWin::MsgUpdateMinMax(), WParamOf(10'000'000), LParamOf(50'000'000));
  QApplication::processEvents();
  EXPECT_EQ(d.displayMin % 256, 0);
  EXPECT_EQ(d.displayMax % 256, 0);
  EXPECT_NEAR(d.displayMin, x0 + 0.1 * (x1 - x0), 128);
  EXPECT_NEAR(d.displayMax, x0 + 0.5 * (x1 - x0), 128);
  EXPECT_EQ(dlg->Session().ListRows()[size_t(dlg->Session().ChannelToListRow(0, 0))].range,
            platform::FormatC("%d...%d", d.displayMin, d.displayMax));
  // The manual contrast prompt asks again until the limits are in order.
  {
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {"30", "20"}).AnswerValues(platform::kIdOk, {"30", "90"});
    platform::PostWindowMessage(dlg, CColorScale::MsgChangeColorScale(), WParamOf(1), LParamOf(0));
    QApplication::processEvents();
    EXPECT_EQ(script.Asked().size(), 2u);
  }
  EXPECT_EQ(std::tie(d.barLow, d.barHigh), std::make_tuple(30, 90));
  // The palette list with "Inverse".
  auto* palette = static_cast<QComboBox*>(dlg->Control(kIdPalette));
  palette->setCurrentIndex(4);
  dlg->OnColorMapChange();
  EXPECT_EQ(d.paletteType, CColorScale::IndexToColorType(4, false));
  EXPECT_EQ(colour.bar->CurrentType(), d.paletteType);
  // The histogram's double click toggles the logarithmic scale in the registration mode.
  dlg->OnHistogramDblClk();
  EXPECT_EQ(colour.histogram->bLogY, 1);
  dlg->grab().save(QString::fromStdString(testing_support::ScreenshotPath("reg3d_colour_controls.png")));

  // The fusion of one channel each shows the two-dimensional scale with both display ranges.
  dlg->OnListItemChanged(dlg->Session().ChannelToListRow(2, 0));
  dlg->ShowInMainView(reg3d::kKeepMode, -1, false, true, true);
  // One grey channel on each side: the fixture's pair always offers the RGB-HSV fusion.
  ASSERT_TRUE(dlg->Session().fusionHsv);
  EXPECT_TRUE(colour.scale2D->isVisible());
  EXPECT_EQ(colour.scale2D->nTarLow, d.displayMin / 256);
  EXPECT_EQ(colour.scale2D->nTarHigh, d.displayMax / 256);
  EXPECT_EQ(colour.scale2D->sLabel[3], "65535");
  // The annotation's range texts are the scale's axis ends, placed as its legend draws them.
  EXPECT_EQ(doc.Dataset().annotation.rangeTexts, (std::array<std::string, 4>{"0", "65535", "65535", "0"}));
}

namespace {

// A 64^3 target of 20 um and a 32^3 reference of 40 um over the same extent, by tifffile.
const char* kWriteTwoResolutions = R"(
import sys
import numpy as np
import tifffile
folder = sys.argv[1]
for name, n, per_cm in (('tar', 64, 500), ('ref', 32, 250)):
    z, y, x = np.mgrid[0:n, 0:n, 0:n] * (64 / n)
    r = np.sqrt((x - 32) ** 2 + (y - 30) ** 2 + (z - 33) ** 2)
    v = np.clip(40000 - 1500 * r, 2000, 65535).astype(np.uint16)
    for k in range(n):
        tifffile.imwrite('%s/%s%04d.tif' % (folder, name, k), v[k], resolution=(per_cm, per_cm),
                         resolutionunit='CENTIMETER')
    with open('%s/%s.log' % (folder, name), 'w', newline='\r\n') as f:
        f.write('[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n')
)";

class Reg3DResolutionTest : public Reg3DPaneTest {
 protected:
  Reg3DResolutionTest() : Reg3DPaneTest(kWriteTwoResolutions) {}
  QCheckBox* UseTarget() { return static_cast<QCheckBox*>(dlg->Control(kIdUseTargetResolution)); }
  int32_t CommonWidth() { return dlg->Session().common ? dlg->Session().common->width : 0; }
};

// "Use target resolution": before Load it is only kept for the Load; on loaded volumes it asks, with
// both pixel sizes, and loads both again onto the chosen grid, or leaves the box as it was.
TEST_F(Reg3DResolutionTest, UseTargetResolutionAsksAndLoadsBothAgain) {
  Preload();
  {
    platform::PromptScript script;
    QTest::mouseClick(UseTarget(), Qt::LeftButton);
    EXPECT_TRUE(script.Asked().empty());
    EXPECT_TRUE(dlg->Session().useTargetResolution);
    EXPECT_TRUE(dlg->Control(kIdLoad)->isEnabled());
    EXPECT_TRUE(dlg->Control(kIdFlipX)->isEnabled());
    QTest::mouseClick(UseTarget(), Qt::LeftButton);
    EXPECT_FALSE(dlg->Session().useTargetResolution);
  }
  QTest::mouseClick(static_cast<QPushButton*>(dlg->Control(kIdLoad)), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_TRUE(dlg->ImagesLoaded());
  EXPECT_EQ(CommonWidth(), 32);  // the reference's 40 um
  // The series reach 40000 only, below the top of their 16-bit range: Load narrows the display range.
  const std::string narrowed = "Volumes loaded. Attention: data range(intensity) adjusted for registration.";
  EXPECT_EQ(StateText(), narrowed);
  ASSERT_TRUE(UseTarget()->isEnabled());

  const struct {
    int answer;
    bool checked;
    int32_t width;
  } steps[] = {{platform::kIdCancel, false, 32}, {platform::kIdOk, true, 64}};
  for (const auto& step : steps) {
    platform::PromptScript script;
    script.AnswerMessage(step.answer);
    QTest::mouseClick(UseTarget(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
    EXPECT_EQ(script.Asked()[0].message.text,
              "Use target resolution as the common pixel size (20.000um) instead of 40.000um in reference image. "
              "\nThis requires re-loading of both datasets. Continue? ");
    EXPECT_EQ(UseTarget()->isChecked(), step.checked);
    EXPECT_EQ(dlg->Session().useTargetResolution, step.checked);
    EXPECT_TRUE(dlg->ImagesLoaded());
    EXPECT_EQ(CommonWidth(), step.width);
  }
  EXPECT_EQ(dlg->Session().side[kReference].Channel(0)->image.dscp.width, 64);
  EXPECT_EQ(StateText(), narrowed);
  // And back to the reference's grid.
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  QTest::mouseClick(UseTarget(), Qt::LeftButton);
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text,
            "Use reference resolution as the common pixel size (40.000um) instead of 20.000um in target image. "
            "\nThis requires re-loading of both datasets. Continue? ");
  EXPECT_EQ(CommonWidth(), 32);
}

// A transform typed before "Use target resolution" keeps its meaning on the new grid: 3 pixels of
// 40 um are 6 of 20 um, and back; an older record in the target's log does not replace it.
TEST_F(Reg3DResolutionTest, TheTransformKeepsItsMicrometresAcrossTheReload) {
  ASSERT_TRUE(reg3d::WriteRegistrationRecord(data.File("tar.log"), data.File("ref0000.tif"),
                                             "400.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, "
                                             "1.000000, 1.000000, 1.000000",
                                             false, false));
  PreloadAndLoad();
  ASSERT_TRUE(dlg->ImagesLoaded());
  ASSERT_EQ(CommonWidth(), 32);
  EXPECT_FLOAT_EQ(Transform().shiftX, 10.0f);  // the record, picked up at the first Load: 400 um
  auto* shiftX = static_cast<QLineEdit*>(dlg->Control(kIdShiftX));
  auto* alpha = static_cast<QLineEdit*>(dlg->Control(kIdAlpha));
  shiftX->setText("3");  // 120 um
  alpha->setText("12");
  ASSERT_FLOAT_EQ(Transform().shiftX, 3.0f);
  const struct {
    int32_t width;
    float shift;
    const char* text;
  } steps[] = {{64, 6.0f, "6.000"}, {32, 3.0f, "3.000"}};
  for (const auto& step : steps) {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    QTest::mouseClick(UseTarget(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(script.Asked().size(), 1u);
    ASSERT_EQ(CommonWidth(), step.width);
    EXPECT_FLOAT_EQ(Transform().shiftX, step.shift);
    EXPECT_FLOAT_EQ(Transform().alpha, 12.0f);
    EXPECT_EQ(shiftX->text(), step.text);
    EXPECT_EQ(alpha->text(), "12.000");
  }
}

}  // namespace
