// The open dialog: its panel follows the selection, its filters ignore case, and its "Open as" choice
// holds however the file is then named.
#include "app/open_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../document/volume_fixtures.h"
#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "display/nav_bar.h"
#include "display/nav_dlg.h"
#include "dataset/file_names.h"
#include "formats/display_bitmap.h"
#include "document/pallaskop_doc.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "qt_drive.h"
#include "qt_wait.h"
#include "test_support.h"

using namespace volume_fixtures;
using testing_support::TempDir;

namespace {

uint16_t Flat(int, int, int) { return 100; }

// While it lives, the file chooser is the real dialog, which the test answers as a user.
struct ShownChoosers {
  ShownChoosers() { platform::ForceInteractivePrompts(true); }
  ~ShownChoosers() { platform::ForceInteractivePrompts(false); }
};

// The names the dialog lists in its folder under the current filter.
QStringList Listed(COpenDialog& dialog) {
  auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
  QStringList names;
  if (!view) return names;
  const QModelIndex root = view->rootIndex();
  for (int row = 0; row < view->model()->rowCount(root); ++row)
    names << view->model()->index(row, 0, root).data().toString();
  names.sort();
  return names;
}

// The request of File-Open in `folder` with filter `filterIndex` selected.
platform::FileDialogRequest OpenRequest(const std::string& folder, int filterIndex) {
  platform::FileDialogRequest request;
  request.title = OpenDialogLogic::Title();
  request.initialFolder = folder;
  request.filter = OpenDialogLogic::Filter();
  request.filterIndex = filterIndex;
  return request;
}

// Makes the file named `name` the current one of the dialog's list, as a click does.
void Select(COpenDialog& dialog, const QString& name) {
  auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
  ASSERT_NE(view, nullptr);
  const QModelIndex root = view->rootIndex();
  for (int row = 0; row < view->model()->rowCount(root); ++row)
    if (view->model()->index(row, 0, root).data().toString() == name)
      view->setCurrentIndex(view->model()->index(row, 0, root));
}

// Runs `act` on the dialog, from its own loop, once its list holds `name`: the folder is read on the
// file model's own thread, and every row it adds is reported.
void WhenListed(COpenDialog& dialog, const QString& name, std::function<void()> act) {
  auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
  auto done = std::make_shared<bool>(false);
  const auto check = [&dialog, view, name, act, done] {
    if (*done || !Listed(dialog).contains(name)) return;
    *done = true;
    QMetaObject::invokeMethod(&dialog, act, Qt::QueuedConnection);
  };
  QObject::connect(view->model(), &QAbstractItemModel::rowsInserted, &dialog, check);
  QObject::connect(view->model(), &QAbstractItemModel::layoutChanged, &dialog, check);
  check();
}

TEST(OpenDialog, ThePanelFollowsTheSelectionAndFiltersIgnoreCase) {
  TempDir dir;
  WriteTiffSeries(dir.Path(), "SCAN", 3, 20, 10, 1, Flat);
  for (int i = 0; i < 3; ++i) {
    const std::string from = dir.Path() + "/SCAN" + FormatSequenceIndex(i, 4, 0) + ".tif";
    std::rename(from.c_str(), (dir.Path() + "/SCAN" + FormatSequenceIndex(i, 4, 0) + ".TIF").c_str());
  }
  WriteTiffSeries(dir.Path(), "film", 1, 8, 6, 1, Flat);
  std::rename((dir.Path() + "/film0000.tif").c_str(), (dir.Path() + "/film.iif").c_str());
  testing_support::WriteText(dir.Path() + "/notes.txt", "x");

  OpenDialogLogic logic;
  logic.InitDialog();
  COpenDialog dialog(logic, OpenRequest(dir.Path(), 5));
  dialog.resize(760, 620);
  dialog.show();
  auto* model = dialog.findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  testing_support::ProcessEventsUntil([&] { return Listed(dialog).size() >= 3; });
  EXPECT_EQ(dialog.selectedNameFilter(), "TIFF files (*.tif)");
  EXPECT_EQ(Listed(dialog), (QStringList{"SCAN0000.TIF", "SCAN0001.TIF", "SCAN0002.TIF"}));
  dialog.selectNameFilter(dialog.nameFilters().front());
  testing_support::ProcessEventsUntil([&] { return Listed(dialog).size() >= 4; });
  EXPECT_EQ(Listed(dialog), (QStringList{"SCAN0000.TIF", "SCAN0001.TIF", "SCAN0002.TIF", "film.iif"}));

  // The user clicks a file of the series.
  Select(dialog, "SCAN0001.TIF");
  testing_support::ProcessEventsUntil([&] { return !dialog.imageSize->text().isEmpty(); }, 3000);
  ASSERT_EQ(logic.sLastPath, dir.Path() + "/SCAN0001.TIF");
  EXPECT_EQ(dialog.imageSize->text(), "Image size: 3x20x10");
  EXPECT_EQ(dialog.openAs->count(), 2);
  EXPECT_EQ(dialog.openAs->itemText(0), "3D view");
  EXPECT_EQ(dialog.openAs->currentText(), "2D view");
  EXPECT_TRUE(dialog.openAs->isEnabled());
  if (const char* shots = std::getenv("PK_SCREENSHOTS")) dialog.grab().save(QString(shots) + "/open_dialog.png");
}

// argv: folder. Two 8-bit series written by tifffile, "bone" numbered 23..27 and "tooth" numbered 23, 25
// .. 31, and a single image "single.tif".
constexpr const char* kSeries = R"(
import sys
import numpy as np, tifffile
folder = sys.argv[1]
y, x = np.mgrid[0:10, 0:12]
for n in range(23, 28):
    tifffile.imwrite('%s/bone%04d.tif' % (folder, n), (x * 10 + y + n).astype(np.uint8))
for n in range(23, 33, 2):
    tifffile.imwrite('%s/tooth%04d.tif' % (folder, n), (x * 5 + y * 3 + n).astype(np.uint8))
tifffile.imwrite('%s/single.tif' % folder, (x + y).astype(np.uint8))
)";

// File-Open: the user clicks a file of one series, picks "Open as: 3D view", then names a file of
// another series by typing, pasting or clicking it and presses Open. The pick holds for every series
// that can be viewed in 3D; a single image opens in 2D.
TEST(OpenDialog, TheOpenAsChoiceHoldsHoweverTheFileIsNamed) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  TempDir data;
  const auto made = testing_support::RunPython(kSeries, {data.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  CPallaskopDoc doc;
  doc.EditPrefs([&](Preferences& p) {
    p.sTempDir = data.Path();
    p.sLatestDir = data.Path();
  });
  CMainFrame frame;
  frame.SetDocument(&doc);
  frame.AttachView();
  frame.show();
  const ShownChoosers shown;  // the chooser is the real dialog, answered by the user below

  enum class Naming { kTyped, kPasted, kClicked };
  struct Case {
    const char* how;
    Naming naming;
    std::string name;  // as typed or pasted, or the list's entry
    std::string file;
    int32_t mode;
  };
  const Case cases[] = {
      {"typed", Naming::kTyped, "tooth0027.tif", data.File("tooth0027.tif"), kView3D},
      {"pasted with its folder", Naming::kPasted, data.File("tooth0029.tif"), data.File("tooth0029.tif"), kView3D},
      {"clicked", Naming::kClicked, "tooth0025.tif", data.File("tooth0025.tif"), kView3D},
      {"a single image typed", Naming::kTyped, "single.tif", data.File("single.tif"), kView2D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    QString offered;
    testing_support::WhenShown<COpenDialog> user([&](COpenDialog& dialog) {
      WhenListed(dialog, "tooth0031.tif", [&] {
        Select(dialog, "bone0024.tif");
        offered = dialog.openAs->itemText(0);
        dialog.openAs->setCurrentIndex(0);
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        edit->setFocus();
        edit->clear();
        switch (c.naming) {
          case Naming::kTyped: QTest::keyClicks(edit, QString::fromStdString(c.name)); break;
          case Naming::kPasted:
            QApplication::clipboard()->setText(QString::fromStdString(c.name));
            edit->paste();
            break;
          case Naming::kClicked: Select(dialog, QString::fromStdString(c.name)); break;
        }
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
      });
    });
    ASSERT_TRUE(frame.Commands().Issue(57601));
    ASSERT_EQ(user.Acted(), 1);
    EXPECT_EQ(offered, "3D view");
    EXPECT_EQ(doc.Dataset().sFileName, c.file);
    EXPECT_EQ(doc.Dataset().ViewingMode, c.mode);
  }
  frame.SetDocument(nullptr);
}

// An f4f whose header reads but whose preview cannot be made says why in a box over the dialog, with the
// program's name and OK, and the panel shows nothing of it: data cut short, and a depth the preview
// refuses. numpy writes the files.
TEST(OpenDialog, AnF4fThePreviewCannotShowIsExplainedOverTheDialog) {
  PK_REQUIRE_PYTHON("numpy");
  TempDir dir;
  const auto run = testing_support::RunPython(R"(
import sys
import numpy as np
folder = sys.argv[1]
def write(name, bits, number_format, samples):
    header = np.zeros(64, dtype="<f4")
    header[2:8] = [1, 20, 10, bits, number_format, 256]  # images, width, height, bits, format, data offset
    header[8:11] = 0.01                                   # pixel sizes in mm
    header[13:15] = [0, 1000]                             # value range
    with open(f"{folder}/{name}", "wb") as f:
        f.write(header.tobytes())
        f.write(np.arange(samples, dtype="<u2").tobytes())
write("cut0023.f4f", 16, 0, 150)    # a slice of 200 samples cut at 150
write("deep0023.f4f", 24, 0, 300)   # 24 bits per pixel: no preview
)",
                                              {dir.Path()});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  OpenDialogLogic logic;
  logic.InitDialog();
  COpenDialog dialog(logic, OpenRequest(dir.Path(), 1));
  dialog.resize(760, 620);
  dialog.show();
  testing_support::ProcessEventsUntil([&] { return Listed(dialog).size() >= 2; });
  ASSERT_EQ(Listed(dialog), (QStringList{"cut0023.f4f", "deep0023.f4f"}));
  ASSERT_EQ(logic.bPreview, 1);

  struct Case {
    const char* name;
    std::string text;
  };
  for (const Case& c : {Case{"cut0023.f4f", "Failed to read file " + dir.Path() + "/cut0023.f4f: "},
                        Case{"deep0023.f4f", "Invalid file " + dir.Path() + "/deep0023.f4f: BitsPerPixel=24, PixelType=0 "}}) {
    SCOPED_TRACE(c.name);
    platform::ForceInteractivePrompts(true);
    QString title, text;
    QWidget* owner = nullptr;
    testing_support::WhenShown<QMessageBox> user([&](QMessageBox& box) {
      title = box.windowTitle();
      text = box.text();
      owner = box.parentWidget();
      box.button(QMessageBox::Ok)->click();
    });
    Select(dialog, c.name);
    testing_support::ProcessEventsUntil([&] { return user.Acted() > 0; });
    platform::ForceInteractivePrompts(false);
    ASSERT_EQ(user.Acted(), 1);
    EXPECT_EQ(text.toStdString().rfind(c.text, 0), 0u) << text.toStdString();
    EXPECT_EQ(title, "Pallaskop");
    EXPECT_EQ(owner, &dialog);
    EXPECT_EQ(logic.bSelectionValid, 0);
    EXPECT_TRUE(dialog.imageSize->text().isEmpty());
  }
}

// argv: folder. Three series of 5 images of 12 x 10 with 10 micrometre pixels: 16-bit TIFF "ct"
// (values up to 9403), f4f "flt_rec" (floats with their range in the headers) and float TIFF "ft".
constexpr const char* kThreeKinds = R"(
import sys
import numpy as np, tifffile
folder = sys.argv[1]
z, y, x = np.mgrid[0:5, 0:10, 0:12]
res = dict(resolution=(1000.0, 1000.0), resolutionunit='CENTIMETER')
ct = (x * 700 + y * 150 + z * 100 + 3).astype(np.uint16)
f = (-0.005 + 0.065 * ((x * 7 + y * 5 + z * 3) % 41) / 40).astype('<f4')
header = np.zeros(64, '<f4')
header[2:10] = 1, 12, 10, 32, 2, 256, 0.01, 0.01
header[13:15] = f.min(), f.max()
for i in range(5):
    tifffile.imwrite('%s/ct_rec%04d.tif' % (folder, i), ct[i], **res)
    tifffile.imwrite('%s/ft_rec%04d.tif' % (folder, i), (f[i] * 1000).astype(np.float32), **res)
    open('%s/flt_rec%04d.f4f' % (folder, i), 'wb').write(header.tobytes() + f[i].tobytes())
)";

// What a dataset opened for 3D shows: its window, value range, histogram and transaxial picture.
struct ShownDataset {
  float windowLow = 0, windowHigh = 0, dataMin = 0, dataMax = 0;
  std::vector<uint32_t> histogram;
  std::string transaxial;
  bool operator==(const ShownDataset&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ShownDataset& d) {
  return out << "window " << d.windowLow << ".." << d.windowHigh << ", data " << d.dataMin << ".." << d.dataMax
             << ", " << d.histogram.size() << " histogram bins";
}

// File-Open with the real dialog: the user clicks `name` (the dialog starts on the dataset open before),
// picks "Open as: 3D view" and presses Open.
ShownDataset OpenFor3D(CMainFrame& frame, CPallaskopDoc& doc, const std::string& name) {
  testing_support::WhenShown<COpenDialog> user([&](COpenDialog& dialog) {
    WhenListed(dialog, QString::fromStdString(name), [&] {
      Select(dialog, QString::fromStdString(name));
      dialog.openAs->setCurrentIndex(0);
      dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
    });
  });
  EXPECT_TRUE(frame.Commands().Issue(57601));
  EXPECT_EQ(user.Acted(), 1);
  EXPECT_TRUE(testing_support::ProcessEventsUntil([&] { return doc.Jobs().WorkerBusy.load() == 0; }));
  EXPECT_EQ(GetFileNamePart(doc.Dataset().sFileName), name);
  EXPECT_EQ(doc.Dataset().ViewingMode, kView3D);
  ShownDataset shown{doc.View().fWindowLow, doc.View().fWindowHigh, doc.Dataset().fDataMin, doc.Dataset().fDataMax};
  if (const uint32_t* h = doc.Dataset().pHistogram3D.get()) shown.histogram.assign(h, h + kHistogramBins);
  if (const CDib* dib = doc.Host()->PaneImagesOf(DocPane::kTra).bitmap; dib && dib->Pixels())
    shown.transaxial.assign(reinterpret_cast<const char*>(dib->Pixels()), size_t(dib->GetImageBytes()));
  return shown;
}

// A program that opens dataset B after dataset A shows B as a program that opens B first: the window, the
// value range, the histogram and the picture of A leave nothing behind (the dialog, which starts on A,
// examined A's file first).
TEST(OpenDialog, ADatasetOpenedAfterAnotherShowsAsItsFreshOpen) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  TempDir data;
  const auto made = testing_support::RunPython(kThreeKinds, {data.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const ShownChoosers shown;
  // Opens the files in turn in a program of its own; what the last one shows.
  const auto run = [&](std::vector<std::string> names) {
    CPallaskopDoc doc;
    doc.EditPrefs([&](Preferences& p) {
      p.sTempDir = data.Path();
      p.sLatestDir = data.Path();
      p.bKeepInMemory = 0;
    });
    CMainFrame frame;
    frame.SetDocument(&doc);
    frame.AttachView();
    frame.show();
    ShownDataset last;
    for (const std::string& name : names) last = OpenFor3D(frame, doc, name);
    frame.SetDocument(nullptr);
    return last;
  };
  const char* const kinds[] = {"ct_rec0000.tif", "flt_rec0000.f4f", "ft_rec0000.tif"};
  for (const char* b : kinds) {
    const ShownDataset alone = run({b});
    EXPECT_GT(alone.windowHigh, alone.windowLow) << b;
    for (const char* a : kinds) {
      if (a == b) continue;
      SCOPED_TRACE(std::string(a) + " then " + b);
      EXPECT_EQ(run({a, b}), alone);
    }
  }
}

// argv: folder. "movie.dcm": one DICOM file of 24 frames of 12 x 8 16-bit samples (pydicom).
constexpr const char* kMovie = R"(
import sys
import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
meta = FileMetaDataset()
meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
meta.MediaStorageSOPInstanceUID = "1.2.3.99.1"
meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds = Dataset()
ds.file_meta = meta
ds.is_little_endian, ds.is_implicit_VR = True, False
ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
ds.Modality = "OT"
ds.Rows, ds.Columns = 8, 12
ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
ds.BitsAllocated = ds.BitsStored = 16
ds.HighBit, ds.PixelRepresentation = 15, 0
ds.NumberOfFrames = 24
ds.PixelData = (np.arange(24 * 8 * 12).reshape(24, 8, 12) * 7 + 100).astype('<u2').tobytes()
ds["PixelData"].VR = "OW"
ds.save_as(sys.argv[1] + "/movie.dcm", write_like_original=False)
)";

// A program shown over a document of its own whose folders are `folder`, with the side image shown.
struct ProgramIn {
  explicit ProgramIn(const std::string& folder) {
    doc.EditPrefs([&folder](Preferences& p) {
      p.sTempDir = p.sLatestDir = folder;
      p.bShowRefShadow = 1;
    });
    frame.SetDocument(&doc);
    frame.AttachView();
    frame.show();
  }
  ~ProgramIn() { frame.SetDocument(nullptr); }
  CPallaskopDoc doc;
  CMainFrame frame;
};

// A multi-frame DICOM file is named after itself on every open route: opened with File > Open (the dialog
// finds no sequence digits in "movie.dcm") as when dropped, its frame 7 is titled "movie.dcm(frm7)", and
// "Create SPR shadow image" names the side image after the file, "movie_spr.tif".
TEST(OpenDialog, AMultiFrameFileIsNamedAfterItselfOnEveryRoute) {
  PK_REQUIRE_PYTHON("numpy", "pydicom");
  TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  TempDir data;
  const auto made = testing_support::RunPython(kMovie, {data.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string movie = data.File("movie.dcm");
  const std::pair<const char*, std::function<void(CMainFrame&)>> routes[] = {
      {"File > Open",
       [](CMainFrame& frame) {
         const ShownChoosers shown;
         testing_support::WhenShown<COpenDialog> user([&](COpenDialog& dialog) {
           WhenListed(dialog, QStringLiteral("movie.dcm"), [&] {
             Select(dialog, QStringLiteral("movie.dcm"));
             dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
           });
         });
         EXPECT_TRUE(frame.Commands().Issue(57601));
         EXPECT_EQ(user.Acted(), 1);
       }},
      {"dropped", [&movie](CMainFrame& frame) { EXPECT_TRUE(frame.Open().OpenFileByName(movie)); }},
  };
  for (const auto& [route, openFile] : routes) {
    SCOPED_TRACE(route);
    ProgramIn program(data.Path());
    CPallaskopDoc& doc = program.doc;
    CMainFrame& frame = program.frame;
    openFile(frame);
    QApplication::processEvents();
    ASSERT_EQ(doc.Dataset().sFileName, movie);
    ASSERT_EQ(doc.Dataset().ViewingMode, kView2D);
    ASSERT_EQ(doc.UpdateTitle(1, 7, 0, 0, -1, 1), 1);  // frame 7, as the slider or the animation shows it
    EXPECT_EQ(frame.windowTitle().toStdString(), "Pallaskop - movie.dcm(frm7)");

    CNavDlg& controls = *qobject_cast<CNavBar*>(frame.Bar("Image control"))->Dialog();
    auto* create = static_cast<QPushButton*>(controls.Control(kNavCreateSpr));
    ASSERT_FALSE(create->isHidden());
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    create->click();
    QApplication::processEvents();
    EXPECT_EQ(script.Asked().size(), 1u) << script.Asked().back().message.text;
    EXPECT_TRUE(platform::IsFile(data.File("movie_spr.tif")));
    EXPECT_EQ(platform::FindFiles(data.Path(), "*_spr.*").size(), 1u);
    platform::RemoveFile(data.File("movie_spr.tif"));
  }
}

}  // namespace
