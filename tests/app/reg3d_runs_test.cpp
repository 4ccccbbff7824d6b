// The 3D registration pane's automatic registrations with the real view and document: "Register all"
// in true 3D on a target that scipy turned and moved, in pseudo-3D on a moved target, Stop in the
// progress dialog during each, and the checks before a run.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>

#include "platform/numbers.h"

#include "reg3d_pane_fixture.h"
#include "registration/reg_colour_controls.h"
#include "registration/reg_option_dlg.h"
#include "ui/color_scale.h"
#include "ui/curve_win.h"
#include "test_support.h"
#include "qt_drive.h"
#include "sleep_log.h"
#include "ui/sim_prog_dlg.h"

namespace {

using reg3d::kReference;
using reg3d::kTarget;

// The reference: nested smooth ellipsoids and small spheres (no symmetry that a turn could hide); the
// target: the reference as the program's volume maps it, target(t) = ref(c + p + R^T (t - c)) with R of
// the z-x-z angles and c the volume's centre, so that a registration finds p and the angles again.
// argv: folder, then p (x y z), the angles and whether an image file's rows run against the
// volume's y (1: the program counts y upwards).
const char* kWriteTurnedSeries = R"(
import sys
import numpy as np
import tifffile
from scipy import ndimage
from scipy.spatial.transform import Rotation
folder = sys.argv[1]
p = np.array([float(v) for v in sys.argv[2:5]])
angles = [float(v) for v in sys.argv[5:8]]
rows_up = sys.argv[8] == '1'
N = 64
z, y, x = np.mgrid[0:N, 0:N, 0:N].astype(np.float64)
h = N / 2
def ellipsoid(cx, cy, cz, a, b, e):
    return (((x - cx) / a) ** 2 + ((y - cy) / b) ** 2 + ((z - cz) / e) ** 2) <= 1
ref = np.zeros((N, N, N))
ref[ellipsoid(h, h, h, 22, 17, 14)] = 90
ref[ellipsoid(h + 3, h - 2, h + 1, 13, 9, 8)] = 170
ref[ellipsoid(h - 4, h + 3, h - 2, 5, 6, 4)] = 240
for sx, sy, sz in ((h + 10, h + 6, h - 5), (h - 12, h - 5, h + 4), (h + 4, h - 10, h + 8)):
    ref[ellipsoid(sx, sy, sz, 3, 3, 3)] = 30
ref = ndimage.gaussian_filter(ref, 1.5) * 256
R = Rotation.from_euler('ZXZ', angles, degrees=True).as_matrix()
c = np.array([N / 2, N / 2, N / 2])
# In x, y, z: r = R^T t + (c + p - R^T c); scipy's axes run z, y, x.
P = np.eye(3)[::-1]
tar = ndimage.affine_transform(ref, P @ R.T @ P, offset=P @ (c + p - R.T @ c), order=3, cval=0.0)
for name, vol in (('ref', ref), ('tar', tar)):
    vol = np.clip(np.floor(vol + 0.5), 0, 65535).astype(np.uint16)
    for k in range(N):
        plane = vol[k][::-1] if rows_up else vol[k]
        tifffile.imwrite('%s/%s%04d.tif' % (folder, name, k), plane, resolution=(1000, 1000),
                         resolutionunit='CENTIMETER')
    with open('%s/%s.log' % (folder, name), 'w', newline='\r\n') as f:
        f.write('[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n')
)";

using testing_support::StopPresser;

class Reg3DRunsTest : public Reg3DPaneTest {
 protected:
  Reg3DRunsTest() : Reg3DPaneTest(kWriteTurnedSeries) {}

  void SetUp() override {}

  // Writes the series for shift p and the angles, then pre-loads and loads them.
  void LoadPair(std::array<double, 3> p, std::array<double, 3> angles) {
    PK_REQUIRE_PYTHON("numpy", "scipy", "tifffile");
    std::vector<std::string> args{data.Path()};
    for (double v : p) args.push_back(std::to_string(v));
    for (double v : angles) args.push_back(std::to_string(v));
    args.push_back("1");  // image files hold their rows top-down, the volume counts y upwards
    script_ = nullptr;
    const auto written = testing_support::RunPython(kWriteTurnedSeries, args);
    ASSERT_EQ(written.exitCode, 0) << written.err;
    Reg3DPaneTest::StartFrame();
    PreloadAndLoad();
    ASSERT_TRUE(dlg->ImagesLoaded());
  }

  void RegisterAll(int strategy) {
    dlg->Session().options.strategy = strategy;
    QTest::mouseClick(static_cast<QPushButton*>(dlg->Control(kIdRegisterAll)), Qt::LeftButton);
  }

  void ExpectIdle() {
    EXPECT_EQ(dlg->BusyCount(), 0);
    EXPECT_EQ(doc.Busy().ReadingFlag.load(), 0);
    EXPECT_TRUE(dlg->Control(kIdRegisterAll)->isEnabled());
  }
};

// The angle in degrees between the turns of two z-x-z angle triples, by scipy.
double TurnBetween(const RegTransform& t, const std::array<double, 3>& expected) {
  const auto r = testing_support::RunPython(R"(
import sys
from scipy.spatial.transform import Rotation
a = Rotation.from_euler('ZXZ', [float(v) for v in sys.argv[1:4]], degrees=True)
b = Rotation.from_euler('ZXZ', [float(v) for v in sys.argv[4:7]], degrees=True)
print(repr((a.inv() * b).magnitude() * 180 / 3.141592653589793))
)",
                                            {std::to_string(t.alpha), std::to_string(t.beta), std::to_string(t.gamma),
                                             std::to_string(expected[0]), std::to_string(expected[1]),
                                             std::to_string(expected[2])});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return std::stod(r.out);
}

TEST_F(Reg3DRunsTest, True3DFindsTheTurnAndTheShiftAndStops) {
  LoadPair({3, -2, 1}, {8, 4, 3});
  // Stop in the progress dialog while the search runs: the transform stays. Meanwhile the pane's colour
  // controls are disabled with the rest (shown with the target, where they are enabled when idle), and
  // the progress counts the iterations of both stages.
  RegistrationColourControls& colour = dlg->ColourControls();
  dlg->OnListItemChanged(dlg->Session().ChannelToListRow(0, 0));
  ASSERT_EQ(dlg->Session().displayMode, 0);
  ASSERT_TRUE(colour.bar->isEnabled());
  ASSERT_TRUE(colour.histogram->isEnabled());
  bool colourEnabledWhileBusy = true;
  std::vector<std::string> shown;
  {
    // The first pump is the check just before the search starts, the second the first poll of the
    // search thread, which is held until then: Stop there is seen by that poll.
    HeldSearches held;
    StopPresser stop([&](const std::string&, int pass) {
      colourEnabledWhileBusy = colourEnabledWhileBusy && (colour.bar->isEnabled() || colour.histogram->isEnabled());
      if (pass != 2) return false;
      held.Release();
      return true;
    });
    RegisterAll(1);
    EXPECT_TRUE(stop.Pressed());
    shown = stop.Texts();
  }
  EXPECT_EQ(StateText(), "User cancel. ");
  EXPECT_TRUE(dlg->Session().IsIdentity());
  EXPECT_FALSE(colourEnabledWhileBusy);
  // The poll that saw Stop still wrote its progress text.
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().rfind("3D registration: busy at iter. ", 0), 0u) << shown.back();
  EXPECT_NE(shown.back().find(" (max 400 in 2 stages), diff.: "), std::string::npos) << shown.back();
  ExpectIdle();
  ASSERT_EQ(dlg->Session().displayMode, 0);
  EXPECT_TRUE(colour.bar->isEnabled());
  EXPECT_TRUE(colour.histogram->isEnabled());

  RegisterAll(1);
  const RegTransform& t = Transform();
  EXPECT_NEAR(t.shiftX, 3.0f, 0.5f);
  EXPECT_NEAR(t.shiftY, -2.0f, 0.5f);
  EXPECT_NEAR(t.shiftZ, 1.0f, 0.5f);
  EXPECT_LT(TurnBetween(t, {8, 4, 3}), 0.5);
  EXPECT_EQ(StateText().substr(0, 22), "True 3D registration: ");
  EXPECT_NE(StateText().find(" iterations at half resolution and "), std::string::npos) << StateText();
  EXPECT_EQ(dlg->Session().displayMode, 2);
  EXPECT_EQ(static_cast<QLineEdit*>(dlg->Control(kIdShiftX))->text().toStdString(),
            platform::FormatC("%.3f", double(t.shiftX)));
  ExpectIdle();
  QApplication::processEvents();
  View().grab().save(QString::fromStdString(testing_support::ScreenshotPath("reg3d_true3d_registered.png")));
}

// The maximum-intensity projection runs behind a progress window; its Stop leaves the views as they were
// and says that they failed.
TEST_F(Reg3DRunsTest, TheProjectionShowsItsProgressAndStops) {
  LoadPair({3, -2, 1}, {0, 0, 0});
  dlg->OnListItemChanged(dlg->Session().ChannelToListRow(1, 0));
  const std::vector<uint8_t> slices(View().paneSag.Model().dib.Pixels(),
                                    View().paneSag.Model().dib.Pixels() + View().paneSag.Model().dib.GetImageBytes());
  {
    StopPresser stop([](const std::string& text, int) { return text.rfind("Retrieving views .....", 0) == 0; });
    dlg->SetViewKind(reg3d::kMipView);
    EXPECT_TRUE(stop.Pressed());
  }
  EXPECT_NE(StateText().find("Failed retrieving views for target dataset for previewing!"), std::string::npos)
      << StateText();
  EXPECT_TRUE(dlg->Session().tarViewsStale);
  const std::vector<uint8_t> after(View().paneSag.Model().dib.Pixels(),
                                   View().paneSag.Model().dib.Pixels() + View().paneSag.Model().dib.GetImageBytes());
  EXPECT_EQ(after, slices);
  ExpectIdle();

  // Not stopped: the window shows the progress, and the projections replace the slices.
  std::vector<std::string> texts;
  {
    StopPresser watch([&](const std::string& text, int) {
      texts.push_back(text);
      return false;
    });
    dlg->SetViewKind(reg3d::kNormal3D);
    dlg->SetViewKind(reg3d::kMipView);
  }
  ASSERT_FALSE(texts.empty());
  EXPECT_FALSE(dlg->Session().tarViewsStale);
  EXPECT_FALSE(dlg->Session().refViewsStale);
  const std::vector<uint8_t> projected(View().paneSag.Model().dib.Pixels(),
                                       View().paneSag.Model().dib.Pixels() + View().paneSag.Model().dib.GetImageBytes());
  EXPECT_NE(projected, slices);
}

// "MIP view" chosen in the Options dialog retrieves the projections at once, while the dialog is modal:
// its progress window still takes the Stop (the presser presses only a Stop a person could press), and
// the views stay as they were.
TEST_F(Reg3DRunsTest, TheProjectionStartedFromTheOptionsDialogStopsOverIt) {
  LoadPair({3, -2, 1}, {0, 0, 0});
  dlg->OnListItemChanged(dlg->Session().ChannelToListRow(1, 0));
  const CDib& sag = View().paneSag.Model().dib;
  const std::vector<uint8_t> slices(sag.Pixels(), sag.Pixels() + sag.GetImageBytes());
  bool modalUnder = false;
  StopPresser stop([&](const std::string& text, int) {
    modalUnder = dynamic_cast<CRegOptionDlg*>(QApplication::activeModalWidget()) != nullptr;
    return text.rfind("Retrieving views .....", 0) == 0;
  });
  testing_support::WhenShown<CRegOptionDlg> choose([](CRegOptionDlg& options) {
    options.viewKind->setFocus();
    QTest::keyClick(options.viewKind, Qt::Key_Down);  // "Normal 3D" to "MIP view"
    options.reject();
  });
  QTest::mouseClick(static_cast<QPushButton*>(dlg->Control(kIdOptions)), Qt::LeftButton);
  ASSERT_EQ(choose.Acted(), 1);
  EXPECT_TRUE(modalUnder);
  EXPECT_TRUE(stop.Pressed());
  EXPECT_EQ(dlg->Session().viewKind, reg3d::kMipView);
  EXPECT_NE(StateText().find("Failed retrieving views for target dataset for previewing!"), std::string::npos)
      << StateText();
  EXPECT_EQ(std::vector<uint8_t>(sag.Pixels(), sag.Pixels() + sag.GetImageBytes()), slices);
  ExpectIdle();
}

// File > Open (Ctrl+O) while a true-3D run is busy, answered OK at "Clear it first": the run is asked to
// stop, and once it has ended the registration is cleared and the open goes on with its dialog.
TEST_F(Reg3DRunsTest, AnOpenDuringARunStopsItThenClearsAndOpens) {
  LoadPair({3, -2, 1}, {0, 0, 0});
  ScopedSleeper noPause{[](int) {}};  // the document's settling pauses are not waited for
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk)            // "Clear it first"
      .AnswerFile({data.File("ref0000.tif")});     // the open's dialog, once the run has ended
  size_t askedDuringRun = 0;
  bool keptDuringRun = false;
  {
    // The first pump is the check just before the search starts, the second the first poll of the
    // search thread, held until then: the open comes through that poll, as a key press would.
    HeldSearches held;
    StopPresser open([&](const std::string&, int pass) {
      if (pass != 2) return false;
      EXPECT_TRUE(frame.Commands().Issue(57601));
      askedDuringRun = script.Asked().size();
      keptDuringRun = dlg->ImagesLoaded() && dlg->Session().cancel.load() == 1;  // asked to stop, nothing freed
      held.Release();
      return false;
    });
    RegisterAll(1);
  }
  EXPECT_EQ(askedDuringRun, 1u);
  EXPECT_TRUE(keptDuringRun);
  QApplication::processEvents();  // the open comes again once the run has ended
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[0].message.text,
            "Images have been loaded for 3D registration. \nClear it first before proceeding for other task?");
  EXPECT_FALSE(dlg->ImagesLoaded());
  EXPECT_FALSE(frame.IsPaneVisible(FramePane::kRegistration3D));
  EXPECT_EQ(doc.Dataset().sFileName, data.File("ref0000.tif"));
  EXPECT_TRUE(doc.Dataset().ViewingMode == 1 || doc.Dataset().ViewingMode == 2) << doc.Dataset().ViewingMode;
}

TEST_F(Reg3DRunsTest, PseudoThreeDFindsAShiftAndStops) {
  LoadPair({3, -2, 1}, {0, 0, 0});
  dlg->Session().options.pseudo3DIterations = 3;
  // Stop while the X-Z view of the first iteration is being prepared: the X-Y view's result stays.
  {
    StopPresser stop([](const std::string& text, int) { return text.find("X-Z (COR) view, iteration 1/") != std::string::npos; });
    RegisterAll(0);
    EXPECT_TRUE(stop.Pressed());
  }
  EXPECT_EQ(StateText(), "Pseudo-3D registration: cancelled. ");
  EXPECT_NEAR(Transform().shiftX, 3.0f, 1.0f);
  EXPECT_NEAR(Transform().shiftY, -2.0f, 1.0f);
  EXPECT_FLOAT_EQ(Transform().shiftZ, 0.0f);
  ExpectIdle();

  dlg->OnReset();
  RegisterAll(0);
  EXPECT_EQ(StateText(), "Pseudo-3D registration: done ");
  EXPECT_NEAR(Transform().shiftX, 3.0f, 1.0f);
  EXPECT_NEAR(Transform().shiftY, -2.0f, 1.0f);
  EXPECT_NEAR(Transform().shiftZ, 1.0f, 1.0f);
  ExpectIdle();
}

TEST_F(Reg3DRunsTest, ChecksBeforeARunAndOneView) {
  LoadPair({3, -2, 1}, {0, 0, 0});
  CImageWinEx& tra = View().paneTra;
  // One pixel wider than the X-Y image refuses "Register all" ...
  tra.Model().roi.rect = IRect{0, 0, 65, 64};
  for (int strategy : {0, 1}) {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    RegisterAll(strategy);
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text, reg3d::kVoiBeyondMessage);
    EXPECT_TRUE(dlg->Session().IsIdentity());
    ExpectIdle();
  }
  // ... and is cut to the image in a single view.
  QTest::mouseClick(static_cast<QPushButton*>(dlg->Control(1148)), Qt::LeftButton);  // "R" of X-Y
  EXPECT_NEAR(Transform().shiftX, 3.0f, 1.0f);
  EXPECT_NEAR(Transform().shiftY, -2.0f, 1.0f);
  EXPECT_FLOAT_EQ(Transform().shiftZ, 0.0f);
  EXPECT_EQ(StateText().substr(0, 28), "X-Y view(TRA) registration: ");
  ExpectIdle();

  // A VOI that the cursor's slices do not cross is not visible: pseudo-3D names the panes.
  tra.Model().roi.rect = IRect{0, 0, 64, 64};
  View().paneCor.Model().roi.state = -1;
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    RegisterAll(0);
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text.substr(0, 46), "VOI is not visible on view:  COR(X-Z) \nPlease ");
  }
  // A colour target is refused by true 3D before any search.
  View().paneCor.Model().roi.state = 1;
  reg3d::RegChannel& t0 = *dlg->Session().side[kTarget].channels[0];
  t0.image.dscp.elementKind = 3;
  const RegTransform before = Transform();
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    RegisterAll(1);
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text, "True-3D registration has failed. ");
  }
  t0.image.dscp.elementKind = 2;
  EXPECT_FLOAT_EQ(Transform().shiftX, before.shiftX);
  ExpectIdle();
}

}  // namespace
