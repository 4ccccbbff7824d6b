// The overlay dialog in the program's frame, driven by a script: opening a micro-XRF series (written by
// tifffile) that names a last-used primary shows the dialog; its layer previews fill the 2D pane and the
// histogram; reloading the primary takes the transform from the log; OK shows the composed slice, equal
// to numpy's, and writes the primary into the logs that exist. "Change Image-overlay Options ..." opens
// the dialog again on the document's set-up and shows the primary slice of the slice chosen.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "display/nav_bar.h"
#include "display/nav_controls.h"
#include "display/nav_dlg.h"
#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"
#include "formats/display_bitmap.h"
#include "imaging/image.h"
#include "overlay_setup_text.h"
#include "platform/prompts.h"
#include "qt_drive.h"
#include "registration/img_overlay_dlg.h"
#include "registration/overlay_document.h"
#include "test_support.h"
#include "ui/curve_win.h"

namespace {

using testing_support::RunPython;
using testing_support::TempDir;
using testing_support::WriteText;

constexpr int kWidth = 45, kHeight = 30;  // 3 x 45 bytes: padded bitmap rows

// argv: folder, primary path. A 16-bit primary ct_rec0000..0005.tif and two 8-bit element channels of a
// micro-XRF series xrf~#GG02~_rec0000..0003.tif, all 10 micrometre pixels, each channel with its log;
// channel 0's log names the primary and the registration with it.
constexpr const char* kFixture = R"(
import sys
import numpy as np, tifffile
folder, primary = sys.argv[1], sys.argv[2]
H, W = 30, 45
y, x = np.mgrid[0:H, 0:W]
res = dict(resolution=(1000.0, 1000.0), resolutionunit='CENTIMETER')
for t in range(6):
    tifffile.imwrite('%s/ct_rec%04d.tif' % (folder, t), (x * 1300 + y * 200 + t * 999).astype(np.uint16), **res)
for g in range(2):
    for t in range(4):
        s = ((x * (3 + g) + y * 5 + t * 11) % 256).astype(np.uint8)
        s[(x + y + g) % 7 == 0] = 0
        tifffile.imwrite('%s/xrf~#%02d02~_rec%04d.tif' % (folder, g, t), s, **res)
    log = ['[System]', 'Scanner=Tarvolt-1272', '[Acquisition]', 'Mode=micro-XRF',
           'Color Mark (RGB)=%d 200 %d' % (230 - 200 * g, 30 + 200 * g), 'Characteristic Lines=Element %d K' % g]
    if g == 0:
        log += ['[Viewing options]', 'Last-used primary image=' + primary,
                '[Registration with CT]', 'Transaxial rotation=4.5', 'X shift in micron=-20',
                'Y shift in micron=15', 'Z shift in micron=-10']
    open('%s/xrf~#%02d02~_rec.log' % (folder, g), 'w', newline='\r\n').write('\n'.join(log) + '\n')
)";

// argv: folder, set-up file, colours, slice, the pane's bytes file (rows of the bitmap's stride, bottom
// row first). Prints the number of differing bytes of the composed slice.
constexpr const char* kComposedCheck = R"(
import tifffile
folder, o = sys.argv[1], dict(line.split() for line in open(sys.argv[2]))
colours, t, pane = [int(c) for c in sys.argv[3].split()], int(sys.argv[4]), sys.argv[5]
W, H = int(o['PrimaryWidth']), int(o['PrimaryHeight'])
frame = lambda i, n: np.flipud(tifffile.imread('%s/xrf~#%02d02~_rec%04d.tif' % (folder, i, n)))
primary = np.flipud(tifffile.imread('%s/ct_rec%04d.tif' % (folder, t)))
want, _ = compose_slice(o, t, primary, frame, colours)
stride = (W * 3 + 3) // 4 * 4
ours = np.frombuffer(open(pane, 'rb').read(), np.uint8).reshape(H, stride)[:, :W * 3].reshape(H, W, 3)
print(int(np.count_nonzero(ours != want)))
)";

// argv: folder, set-up file, the previews' bytes at secondary slice 0: the primary's slice 1 (16-bit),
// channel 0's slice 0 (8-bit rows of the bitmap's stride). Prints the differing samples of each and the high-byte histogram of the primary.
constexpr const char* kPreviewCheck = R"(
import tifffile
folder, o = sys.argv[1], dict(line.split() for line in open(sys.argv[2]))
W, H = int(o['PrimaryWidth']), int(o['PrimaryHeight'])
primary = np.flipud(tifffile.imread('%s/ct_rec0001.tif' % folder))
ours16 = np.frombuffer(open(sys.argv[3], 'rb').read(), np.uint16).reshape(H, W)
channel = np.flipud(tifffile.imread('%s/xrf~#0002~_rec0000.tif' % folder))
want8, _ = resample(o, channel, channel, -1, True)
stride = (W + 3) // 4 * 4
ours8 = np.frombuffer(open(sys.argv[4], 'rb').read(), np.uint8).reshape(H, stride)[:, :W]
print(int(np.count_nonzero(ours16 != primary)), int(np.count_nonzero(ours8 != want8)))
print(' '.join(str(c) for c in np.bincount((primary >> 8).ravel(), minlength=256)))
)";

std::string Bytes(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

// The 2D pane's bitmap bytes.
std::string PaneBitmap(CPallaskopDoc& doc) {
  const CDib* dib = doc.Host()->PaneImagesOf(DocPane::k2D).bitmap;
  if (!dib || !dib->Pixels()) return {};
  return Bytes(dib->Pixels(), size_t(dib->GetImageBytes()));
}

// Runs `script` on the overlay dialog once it is shown, then presses OK.
class DialogScript {
 public:
  explicit DialogScript(std::function<void(CImgOverlayDlg&)> script)
      : driver_([script = std::move(script)](CImgOverlayDlg& dialog) {
          script(dialog);
          dialog.accept();
        }) {}
  int Shown() const { return driver_.Acted(); }

 private:
  testing_support::WhenShown<CImgOverlayDlg> driver_;
};

class FrameOverlayTest : public ::testing::Test {
 protected:
  TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  TempDir data;
  CPallaskopDoc doc;
  CMainFrame frame;

  void SetUp() override {
    InstallOverlayServices(doc, RunChannelOverlayDialog);
    doc.EditPrefs([&](Preferences& p) { p.sTempDir = data.Path(); });
    frame.SetDocument(&doc);
    frame.AttachView();
    frame.show();
    QApplication::processEvents();
  }
  void TearDown() override { frame.SetDocument(nullptr); }

  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data.Path()))
      names.insert(entry.path().filename().string());
    return names;
  }

  // The differing bytes between the 2D pane and numpy's composition of primary slice t.
  std::string ComposedDifference(int t) {
    const OverlaySetup& o = *doc.Dataset().pOverlaySetup;
    WriteText(data.File("setup.txt"), OverlaySetupText(o));
    WriteText(data.File("pane.bin"), PaneBitmap(doc));
    std::string colours;
    for (int i = 0; i < doc.Dataset().nLayerColors; ++i)
      colours += std::to_string(doc.Dataset().pLayerColors[size_t(i)]) + " ";
    const auto check = RunPython(OverlayReference() + kComposedCheck, {data.Path(), data.File("setup.txt"), colours,
                                                                       std::to_string(t), data.File("pane.bin")});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    std::filesystem::remove(data.File("setup.txt"));
    std::filesystem::remove(data.File("pane.bin"));
    return check.out;
  }
};

TEST_F(FrameOverlayTest, OpenPreviewOkAndReopen) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "configparser");
  const std::string primary = data.File("ct_rec0000.tif");
  const auto made = RunPython(kFixture, {data.Path(), primary});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::set<std::string> before = Files();

  std::string primaryPreview, channelPreview;
  std::vector<float> histogram;
  QString shiftZ;
  platform::PromptScript prompts;
  prompts.AnswerMessage(platform::kIdYes).AnswerFile({primary});
  DialogScript opening([&](CImgOverlayDlg& dialog) {
    QTreeWidget* list = dialog.List();
    ASSERT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(list->topLevelItem(0)->text(4).toStdString(), "ct_rec0000.tif") << "number 0 is no series number";
    EXPECT_EQ(list->topLevelItem(2)->text(1).toStdString(), "(30 200 230)");
    // Reloading the primary takes the registration of channel 0's log.
    dialog.OnEditSecondary(0);
    shiftZ = dialog.findChild<QLineEdit*>("Z shift")->text();
    EXPECT_EQ(dialog.findChild<QLineEdit*>("X shift")->text(), "2.00");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("Rotation")->text(), "4.50");
    // The primary's preview at slice trunc(0 x 1 + 1 + 0.5): its 16-bit image in the pane's source, the
    // histogram with full-range markers.
    std::string reason;
    ASSERT_TRUE(dialog.ShowOverlayEntry(0, reason)) << reason;
    const CImg16* source = doc.Host()->PaneImagesOf(DocPane::k2D).source16;
    ASSERT_TRUE(source && source->m_width == kWidth && source->m_height == kHeight);
    primaryPreview = Bytes(reinterpret_cast<const uint8_t*>(source->Row(0)), size_t(kWidth) * kHeight * 2);
    const CCurveWin& plot = *dialog.Histogram();
    ASSERT_EQ(plot.set.aCurves.size(), 1u);
    histogram.assign(plot.set.aCurves[0].pY, plot.set.aCurves[0].pY + kOverlayHistogramBins);
    EXPECT_TRUE(plot.bRangeMarkers);
    EXPECT_EQ(plot.nLowPct, 0);
    EXPECT_EQ(plot.nHighPct, 100);
    // Channel 0's preview: 8-bit, mapped into the primary grid by the set-up, in the bitmap's rows.
    ASSERT_TRUE(dialog.ShowOverlayEntry(1, reason)) << reason;
    EXPECT_TRUE(plot.set.aCurves.empty()) << "no histogram for 8 bits";
    channelPreview = PaneBitmap(doc);
    dialog.grab().save(QString::fromStdString(testing_support::ScreenshotPath("overlay_dialog_open.png")));
  });
  ASSERT_EQ(doc.OpenDataset(data.File("xrf~#0002~_rec0000.tif").c_str(), -1, 0, 4, false, false), kOpenDone);
  ASSERT_EQ(opening.Shown(), 1) << "the open shows the dialog";
  EXPECT_EQ(shiftZ, "1.00");
  ASSERT_EQ(doc.Dataset().bOverlay, 1);
  const OverlaySetup setup = *doc.Dataset().pOverlaySetup;
  EXPECT_EQ(setup.NrSecondary, 2);
  EXPECT_EQ(setup.PrimaryBytes, 2);
  EXPECT_FLOAT_EQ(setup.ShiftZ, 1.0f);
  EXPECT_FLOAT_EQ(setup.ShiftY, -1.5f);

  // The previews against numpy.
  WriteText(data.File("setup.txt"), OverlaySetupText(setup));
  WriteText(data.File("primary.bin"), primaryPreview);
  WriteText(data.File("channel.bin"), channelPreview);
  const auto previews = RunPython(OverlayReference() + kPreviewCheck, {data.Path(), data.File("setup.txt"),
                                                                       data.File("primary.bin"), data.File("channel.bin")});
  ASSERT_EQ(previews.exitCode, 0) << previews.err;
  std::string counts;
  for (float c : histogram) counts += std::to_string(int(c)) + " ";
  counts.back() = '\n';
  EXPECT_EQ(previews.out, "0 0\n" + counts);
  for (const char* f : {"setup.txt", "primary.bin", "channel.bin"}) std::filesystem::remove(data.File(f));

  // OK: the composed slice trunc(0 x 1 + 1 + 0.5) = 1 in the pane, and the primary in both existing logs.
  EXPECT_EQ(doc.View().iCurSeq, 1);
  EXPECT_EQ(ComposedDifference(1), "0\n");
  const auto logs = RunPython(R"(
import configparser, sys
for g in range(2):
    c = configparser.ConfigParser(); c.optionxform = str
    c.read('%s/xrf~#%02d02~_rec.log' % (sys.argv[1], g))
    print(c.get('Viewing options', 'Last-used primary image', fallback='-'))
)",
                              {data.Path()});
  ASSERT_EQ(logs.exitCode, 0) << logs.err;
  EXPECT_EQ(logs.out, primary + "\n" + primary + "\n");
  EXPECT_EQ(Files(), before) << "no new file";

  // 32883: the dialog on the document's set-up; slice 2 chosen shows primary slice trunc(2 x 1 + 1 + 0.5).
  DialogScript reopening([&](CImgOverlayDlg& dialog) {
    EXPECT_EQ(dialog.findChild<QLineEdit*>("Z shift")->text(), "1.00");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("Rotation")->text(), "4.50");
    dialog.findChild<QSpinBox*>("currentSlice")->setValue(2);
  });
  ASSERT_TRUE(frame.Commands().Issue(32883));
  ASSERT_EQ(reopening.Shown(), 1);
  EXPECT_EQ(doc.View().iCurSeq, 3);
  EXPECT_EQ(ComposedDifference(3), "0\n");
}

// argv: folder. A micro-XRF set of three 16-bit gates xrf~#GG03~_rec0023..0026.tif, each with its log and
// no last-used primary, and a 16-bit series ct_rec0023..0027.tif to choose as the primary; 10 micrometre
// pixels, 26 pixels wide (bitmap rows padded to 28). Both series start above 0, so that a slice number
// taken for a position in the series shows.
constexpr const char* kGatedFixture = R"(
import sys
import numpy as np, tifffile
folder = sys.argv[1]
H, W = 20, 26
y, x = np.mgrid[0:H, 0:W]
res = dict(resolution=(1000.0, 1000.0), resolutionunit='CENTIMETER')
for t in range(23, 28):
    tifffile.imwrite('%s/ct_rec%04d.tif' % (folder, t), (9000 + x * 1100 + y * 700 + t * 300).astype(np.uint16), **res)
for g in range(3):
    for t in range(23, 27):
        tifffile.imwrite('%s/xrf~#%02d03~_rec%04d.tif' % (folder, g, t),
                         (x * 2000 + y * 500 + g * 3000 + t).astype(np.uint16), **res)
    open('%s/xrf~#%02d03~_rec.log' % (folder, g), 'w', newline='\r\n').write(
        '[System]\nScanner=Tarvolt-1272\n[Acquisition]\nMode=micro-XRF\nCharacteristic Lines=Line %d\n' % g)
)";

// argv: the primary slice, the pane's bytes file (8-bit rows of the bitmap's stride, bottom row first).
// Prints 1 when a pixel lies more than one level (the display's single-precision ramp) from the slice
// shown through the full 16-bit window, else 0; and the number of white pixels.
constexpr const char* kGreyCheck = R"(
import sys
import numpy as np, tifffile
primary = np.flipud(tifffile.imread(sys.argv[1])).astype(np.int64)
H, W = primary.shape
stride = (W + 3) // 4 * 4
ours = np.frombuffer(open(sys.argv[2], 'rb').read(), np.uint8).reshape(H, stride)[:, :W].astype(np.int64)
print(int(np.abs(ours - primary * 255 // 65535).max() > 1), int(np.count_nonzero(ours == 255)))
)";

// A 16-bit primary chosen in the dialog of a gated micro-XRF set gets the full 16-bit window: its row
// says so and its preview is grey. After OK the document shows it (title, file), and the options open
// again with it in the "Primary" row and with the slice the panes show, wherever the dialog or the Z
// slider moved them; OK without a change keeps the set-up, the slice and the composed image.
TEST_F(FrameOverlayTest, APrimaryChosenInTheDialogIsShownGreyAndKept) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  const auto made = RunPython(kGatedFixture, {data.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string primary = data.File("ct_rec0023.tif");

  std::string primaryRow, primaryPane;
  platform::PromptScript prompts;
  prompts.AnswerFile({primary});
  DialogScript opening([&](CImgOverlayDlg& dialog) {
    QTreeWidget* list = dialog.List();
    ASSERT_EQ(list->topLevelItemCount(), 5);
    EXPECT_EQ(list->topLevelItem(0)->text(4).toStdString(), "---");
    EXPECT_EQ(list->topLevelItem(1)->text(2).toStdString(), "[0, 65535]");
    EXPECT_EQ(dialog.findChild<QSpinBox*>("currentSlice")->value(), 23) << "the opened file's number";
    dialog.OnEditSecondary(0);  // no primary yet: straight to the file-open dialog
    primaryRow = list->topLevelItem(0)->text(2).toStdString();
    EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), 0);
    primaryPane = PaneBitmap(doc);
    auto* shift = dialog.findChild<QLineEdit*>("X shift");
    ASSERT_TRUE(shift && shift->isEnabled());
    shift->setText("3");
    emit shift->editingFinished();
    auto* shiftZ = dialog.findChild<QLineEdit*>("Z shift");
    shiftZ->setText("1");
    emit shiftZ->editingFinished();
  });
  ASSERT_EQ(doc.OpenDataset(data.File("xrf~#0003~_rec0023.tif").c_str(), -1, 0, 4, false, false), kOpenDone);
  ASSERT_EQ(opening.Shown(), 1) << "the open shows the dialog";
  EXPECT_EQ(primaryRow, "[0, 65535]");
  WriteText(data.File("pane.bin"), primaryPane);
  // The preview shows the primary slice of slice 23 as the set-up stood: the Z shift was typed after it.
  const auto grey = RunPython(kGreyCheck, {data.File("ct_rec0023.tif"), data.File("pane.bin")});
  std::filesystem::remove(data.File("pane.bin"));
  ASSERT_EQ(grey.exitCode, 0) << grey.err;
  EXPECT_EQ(grey.out, "0 0\n") << "the primary in grey through [0, 65535], no pixel white";

  ASSERT_EQ(doc.Dataset().bOverlay, 1);
  const OverlaySetup setup = *doc.Dataset().pOverlaySetup;
  EXPECT_EQ(setup.PrimaryBytes, 2);
  EXPECT_EQ(setup.NrSecondary, 3);
  EXPECT_EQ(setup.RangeHigh[0], 65535);
  EXPECT_FLOAT_EQ(setup.ShiftX, 3.0f);
  EXPECT_EQ(doc.Dataset().sFileName, primary);
  EXPECT_EQ(doc.View().iCurSeq, 24) << "slice 23 shifted by one";
  EXPECT_NE(frame.windowTitle().toStdString().find("ct_rec"), std::string::npos) << frame.windowTitle().toStdString();

  // 32883 after each way of moving the picture: the dialog shows the primary as the set-up has it and
  // the secondary slice of the primary slice shown; a slice chosen there is shown after OK, and OK
  // without a change leaves the picture as it was.
  QSlider* sliderZ = qobject_cast<CNavBar*>(frame.Bar("Image control"))->Dialog()->Slider(kNavSliderZ);
  struct Round {
    const char* after;
    bool bySlider;          // the Z slider moves the picture one image first
    int32_t shown;          // the dialog's current slice
    int32_t chosen;         // chosen in the dialog; 0: OK without a change
    int32_t primarySlice;   // the picture after OK
  };
  const Round rounds[] = {
      {"the open", false, 23, 25, 26},
      {"a slice chosen in the dialog", false, 25, 0, 26},
      {"the Z slider", true, 24, 0, 25},
  };
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.after);
    if (r.bySlider) {
      sliderZ->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      QApplication::processEvents();
      ASSERT_EQ(doc.View().iCurSeq, r.primarySlice) << "the slider moved the picture";
    }
    const std::string before = PaneBitmap(doc);
    ASSERT_FALSE(before.empty());
    DialogScript reopening([&](CImgOverlayDlg& dialog) {
      QTreeWidget* list = dialog.List();
      EXPECT_EQ(list->topLevelItem(0)->text(4).toStdString(), "ct_rec");
      EXPECT_EQ(list->topLevelItem(0)->text(2).toStdString(), "[0, 65535]");
      EXPECT_EQ(dialog.findChild<QSpinBox*>("currentSlice")->value(), r.shown);
      auto* sliceEdit = dialog.findChild<QLineEdit*>("Current slice");
      ASSERT_NE(sliceEdit, nullptr);
      EXPECT_EQ(sliceEdit->text().toStdString(), std::to_string(r.shown));
      EXPECT_EQ(dialog.findChild<QLineEdit*>("X shift")->text(), "3.00");
      if (r.chosen != 0) dialog.findChild<QSpinBox*>("currentSlice")->setValue(r.chosen);
    });
    ASSERT_TRUE(frame.Commands().Issue(32883));
    ASSERT_EQ(reopening.Shown(), 1);
    EXPECT_EQ(OverlaySetupText(*doc.Dataset().pOverlaySetup), OverlaySetupText(setup));
    EXPECT_EQ(doc.Dataset().sFileName, primary);
    EXPECT_EQ(doc.View().iCurSeq, r.primarySlice);
    EXPECT_EQ(PaneBitmap(doc) == before, r.chosen == 0) << "the same composed image unless a slice was chosen";
    EXPECT_NE(frame.windowTitle().toStdString().find("ct_rec"), std::string::npos);
  }
}

// argv: folder, set-up file, colours, the centre (x, y, z), then the TRA, COR and SAG panes' bytes files
// (rows of the bitmaps' strides, bottom row first). Composes every slice of the gates as the 3D load does
// and prints, for each pane, the number of bytes that differ from the composed volume cut at the centre.
constexpr const char* kVolumeCheck = R"(
import tifffile
folder, o = sys.argv[1], dict(line.split() for line in open(sys.argv[2]))
colours, (cx, cy, cz) = [int(c) for c in sys.argv[3].split()], [int(c) for c in sys.argv[4].split()]
first, count = int(o['SecondaryFirst']), int(o['SecondaryCount'])
frame = lambda i, n: np.flipud(tifffile.imread('%s/xrf~#%02d03~_rec%04d.tif' % (folder, i, n)))
volume = np.stack([compose_slice(o, t, None, frame, colours)[0] for t in range(first, first + count)])
def differing(path, want):
    h, w = want.shape[:2]
    stride = (w * 3 + 3) // 4 * 4
    ours = np.frombuffer(open(path, 'rb').read(), np.uint8).reshape(h, stride)[:, :w * 3].reshape(h, w, 3)
    return int(np.count_nonzero(ours != want))
cuts = [volume[cz], volume[:, cy], volume[:, :, cx].transpose(1, 0, 2)]
print(' '.join(str(differing(path, want)) for path, want in zip(sys.argv[5:8], cuts)), int(volume.any()))
)";

// "Load in 3D" ticked in the dialog that the open of a micro-XRF set shows: after OK the fused volume is
// loaded and its three views are cut at the volume's centre at once, as after any 3D load: each pane
// shows numpy's composition of the gates cut there, and the position buttons name the centre.
TEST_F(FrameOverlayTest, TheOverlayLoadedIn3DShowsTheVolumeCentreAtOnce) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  const auto made = RunPython(kGatedFixture, {data.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  DialogScript opening([](CImgOverlayDlg& dialog) {
    QCheckBox* load3D = nullptr;
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
      if (box->text() == "Load in 3D") load3D = box;
    ASSERT_NE(load3D, nullptr);
    load3D->setChecked(true);
  });
  platform::PromptScript prompts;
  ASSERT_EQ(doc.OpenDataset(data.File("xrf~#0003~_rec0023.tif").c_str(), -1, 0, 4, false, true), kOpenDone);
  QApplication::processEvents();
  ASSERT_EQ(opening.Shown(), 1) << "the open shows the dialog";
  ASSERT_EQ(doc.Dataset().ViewingMode, kView3DFusion);
  ASSERT_TRUE(doc.Dataset().b3DLoaded);
  ASSERT_EQ(doc.Dataset().iVolWidth, 26);
  ASSERT_EQ(doc.Dataset().iVolHeight, 20);
  ASSERT_EQ(doc.Dataset().iSlicesLoaded, 4);
  EXPECT_EQ(doc.View().iPoiX, 12);
  EXPECT_EQ(doc.View().iPoiY, 9);
  EXPECT_EQ(doc.View().iPoiZ, 1);
  CNavDlg* controls = qobject_cast<CNavBar*>(frame.Bar("Image control"))->Dialog();
  std::vector<std::string> buttons;
  for (int32_t id : {kNavButtonX, kNavButtonY, kNavButtonZ})
    buttons.push_back(static_cast<QPushButton*>(controls->Control(id))->text().toStdString());
  // Z names the file number of the centre slice: the gates' files are numbered from 23.
  EXPECT_EQ(buttons, (std::vector<std::string>{"12", "9", "24"}));

  const OverlaySetup& o = *doc.Dataset().pOverlaySetup;
  WriteText(data.File("setup.txt"), OverlaySetupText(o));
  std::string colours;
  for (int i = 0; i < doc.Dataset().nLayerColors; ++i)
    colours += std::to_string(doc.Dataset().pLayerColors[size_t(i)]) + " ";
  std::vector<std::string> args = {data.Path(), data.File("setup.txt"), colours, "12 9 1"};
  for (const auto& [pane, name] : {std::pair{DocPane::kTra, "tra.bin"}, std::pair{DocPane::kCor, "cor.bin"},
                                   std::pair{DocPane::kSag, "sag.bin"}}) {
    const CDib* dib = doc.Host()->PaneImagesOf(pane).bitmap;
    ASSERT_TRUE(dib && dib->Pixels() && dib->Header()->biBitCount == 24) << name;
    WriteText(data.File(name), Bytes(dib->Pixels(), size_t(dib->GetImageBytes())));
    args.push_back(data.File(name));
  }
  const auto check = RunPython(OverlayReference() + kVolumeCheck, args);
  for (const char* f : {"setup.txt", "tra.bin", "cor.bin", "sag.bin"}) std::filesystem::remove(data.File(f));
  ASSERT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ(check.out, "0 0 0 1\n") << "differing bytes of TRA, COR, SAG; a volume not all black";

  // A click in a pane (its "Update_Image_View" to the view) moves the point, as in any 3D view.
  int32_t xy[2] = {5, 6};
  frame.View()->OnUpdateImageView(platform::WParam(2), reinterpret_cast<platform::LParam>(xy));
  EXPECT_EQ(doc.View().iPoiX, 5);
  EXPECT_EQ(doc.View().iPoiY, 6);
  EXPECT_EQ(doc.View().iPoiZ, 2);
}

}  // namespace
