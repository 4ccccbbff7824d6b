// Every route that opens a dataset, driven in the real frame and view with the animation running and a
// click waiting in the queue: the frame prepares the open (the animation stopped first), the document
// is entered once, no event arrives inside a host call, and the host calls are counted per route. The
// after-saving open waits until the saving command, its box included, has returned; the VOI viewing
// mode switches both ways without entering the document from inside a host call.
#include <QApplication>
#include <QDropEvent>
#include <QEventLoop>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QUrl>
#include <cmath>
#include <functional>
#include <optional>
#include <gtest/gtest.h>

#include "../document/volume_fixtures.h"
#include "app/frame_commands.h"
#include "app/frame_open.h"
#include "app/recent_files_dlg.h"
#include "counted_frame.h"
#include "display/nav_bar.h"
#include "display/nav_dlg.h"
#include "display/pallaskop_view.h"
#include "document/recent_files.h"
#include "platform/qt/prompt_service.h"
#include "qt_wait.h"
#include "qt_drive.h"
#include "sleep_log.h"
#include "test_support.h"

namespace {

using volume_fixtures::Series;

uint16_t Ramp(int x, int y, int z) { return uint16_t((7 * x + 3 * y + 11 * z) % 256); }

// Runs an event loop as a modal box does while it is up, until everything already queued has run.
void RunBoxLoop() {
  QEventLoop loop;
  QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  loop.exec();
}

// A left click in the middle of `pane`, queued as a user's click waits for the event loop.
void QueueClick(CImageWinEx& pane) {
  const QPointF at(pane.width() / 2, pane.height() / 2);
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
    QCoreApplication::postEvent(&pane, new QMouseEvent(type, at, pane.mapToGlobal(at), Qt::LeftButton,
                                                       type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                       Qt::NoModifier));
}

class OpenRoutesTest : public ::testing::Test {
 protected:
  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  testing_support::TempDir data;
  CountedFrame counted{data.Path()};
  CPallaskopDoc& doc = counted.doc;
  CMainFrame& frame = counted.frame;
  ForwardingHost& host = *counted.host;
  DepthSubscriber& events = *counted.events;

  // A reconstructed series "<prefix>NNNN.tif" of w x h x d with its log.
  Series WriteSeries(const std::string& prefix, int w, int h, int d) {
    Series series = volume_fixtures::WriteTiffSeries(data.Path(), prefix, d, w, h, 1, Ramp);
    testing_support::WriteText(data.Path() + "/" + prefix + ".log",
                               "[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n");
    return series;
  }
};

std::array<int32_t, 3> Point(const CPallaskopDoc& doc) {
  return {doc.View().iPoiX, doc.View().iPoiY, doc.View().iPoiZ};
}

TEST_F(OpenRoutesTest, EveryRouteIsPreparedEntersTheDocumentOnceAndNeverInsideAHostCall) {
  const Series source = WriteSeries("src_rec", 16, 12, 8);
  const Series target = WriteSeries("dst_rec", 14, 10, 6);
  ScopedSleeper noPause{[](int) {}};  // the frame's settling pauses are not waited for
  doc.EditPrefs([](Preferences& p) {
    p.bKeepInMemory = 1;     // the turned coronal images are cut from the volume in memory
    p.iAfterSaveAction = 1;  // a saved dataset is opened in this window
  });

  enum class Start { k3D, k3DTurned, k2DTarget };
  struct Route {
    const char* name;
    Start start;
    std::function<std::string()> run;  // runs the route; the file it opens (or the start of its name)
    // The host calls of the route, questions included (the close of the dataset before, the click in
    // the new panes afterwards, and for the open after saving the save), opening in 2D and in 3D; calls2D 0: a load for 3D
    // viewing, whatever the preference.
    size_t calls2D, calls3D;
    bool always2D = false;  // opens in 2D whatever the preference
  };
  // Set by the after-saving route: the saved dataset was opened while the box was still up.
  bool openedUnderTheBox = false;
  int saves = 0;
  const Route routes[] = {
      {"File > Open", Start::k3D,
       [&] {
         platform::PromptScript script;
         script.AnswerFile({target.first});
         EXPECT_TRUE(frame.Commands().Issue(57601));
         return target.first;
       }, 38, 30},
      {"the recent list", Start::k3D,
       [&] {
         UpdateRecentFiles(target.first, 4);
         testing_support::WhenShown<CDlgRecentFile> click([](CDlgRecentFile& dialog) {
           // The row of the target series (the list also holds the earlier routes' datasets).
           for (int row = 0; row < dialog.list->topLevelItemCount(); ++row) {
             QTreeWidgetItem* item = dialog.list->topLevelItem(row);
             for (int column = 0; column < item->columnCount(); ++column)
               if (item->text(column).contains(QStringLiteral("dst_rec"))) dialog.list->setCurrentItem(item);
           }
           static_cast<QDialog&>(dialog).accept();  // the dialog's own accept takes the row
         });
         EXPECT_TRUE(frame.Commands().Issue(32931));
         EXPECT_EQ(click.Acted(), 1);
         return target.first;
       }, 37, 37, true},
      {"the command line", Start::k3D,
       [&] {
         frame.Open().OpenDatasetFromFile(target.first, 4, 1);
         return target.first;
       }, 33, 25},
      {"a file dropped on the window", Start::k3D,
       [&] {
         QMimeData mime;
         mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(target.first))});
         QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
         // Straight to the window's handler, as the drag manager hands a drop over.
         static_cast<QObject&>(frame).event(&event);
         EXPECT_TRUE(event.isAccepted());
         return target.first;
       }, 37, 29},
      {"the open after saving", Start::k3DTurned,
       [&] {
         // The coronal images of the turned volume, saved with the after-saving action "open": the
         // command ends with the box that says where they went, which runs its own event loop.
         const std::string stem = data.Path() + "/saved" + std::to_string(++saves) + "_rec";
         const std::string saved = stem + ".png";
         platform::PromptScript script;
         script.AnswerMessage(platform::kIdYes)  // the image is turned: continue?
             .AnswerFile({saved})
             .AnswerMessage([&](const platform::MessageBoxRequest& box) {
               EXPECT_NE(box.text.find("Saved in"), std::string::npos) << box.text;
               RunBoxLoop();
               openedUnderTheBox = doc.Dataset().sFileName != source.first;
               return platform::kIdOk;
             });
         EXPECT_TRUE(frame.Commands().Issue(32804));
         EXPECT_EQ(doc.Dataset().sFileName, source.first) << "the command returns with its own dataset";
         EXPECT_TRUE(script.Failures().empty());
         return stem;  // numbered as the coronal images run
       }, 46, 38},
      {"Load For 3D Viewing of a file", Start::k3D,
       [&] {
         std::string messages;
         EXPECT_TRUE(frame.Open().LoadDatasetFor3D(messages, target.first, -1, -1, -1, -1, false, 4)) << messages;
         return target.first;
       },
       0, 29},
      {"Load For 3D Viewing (command)", Start::k2DTarget,
       [&] {
         EXPECT_TRUE(frame.Commands().Issue(32826));
         return target.first;
       },
       0, 23},
      {"Select a VOI to Save from a 2D series", Start::k2DTarget,
       [&] {
         platform::PromptScript script;
         script.Cancel(platform::PromptKind::kMessageBox);  // the VOI was not shown: adjust it first
         EXPECT_TRUE(frame.Commands().Issue(32810));
         return target.first;
       },
       0, 23},
  };

  for (const bool open3D : {false, true}) {
    doc.EditPrefs([&](Preferences& p) { p.bAutoLoad3D = open3D ? 1 : 0; });
    for (const Route& route : routes) {
      if (route.calls2D == 0 && !open3D) continue;
      SCOPED_TRACE(std::string(route.name) + (open3D ? " in 3D" : " in 2D"));
      // The start: a dataset on show with the animation running and a click in the TRA pane queued.
      ASSERT_TRUE(doc.CloseDataset(1, 1, 0));
      doc.SetOrientation(OrientationFrame());
      const bool start2D = route.start == Start::k2DTarget;
      ASSERT_EQ(doc.OpenDataset((start2D ? target : source).first.c_str(), start2D ? -1 : 1, 0, 4, false, false),
                kOpenDone);
      if (route.start == Start::k3DTurned) {
        OrientationFrame turned;
        turned.RotateAboutOwnAxis(0.3f, 2);
        doc.SetOrientation(turned);
      }
      QApplication::processEvents();
      host.calls.clear();
      events.Clear();
      openedUnderTheBox = false;
      frame.StartAnimation();
      ASSERT_TRUE(frame.AnimationRunning());
      // A left click in the pane on show waits in the queue, and another one arrives while the new
      // dataset is read (queued when the open resets the panes, after the reading's own pumps).
      QueueClick(start2D ? frame.View()->pane2D : frame.View()->paneTra);
      bool reset = false;
      std::optional<std::array<int32_t, 3>> openingPoint;  // where the open's own cut put the point
      events.onEvent = [&](const std::string& event) {
        if (event == "DisplayChanged panes-reset" && !reset) {
          reset = true;
          QueueClick(frame.View()->paneTra);
        } else if (reset && event.rfind("PointMoved", 0) == 0 && !openingPoint) {
          openingPoint = Point(doc);
        }
      };

      const std::string file = route.run();
      const bool threeD = (open3D && !route.always2D) || route.calls2D == 0;
      const auto opened = [&] {
        return doc.Dataset().sFileName.rfind(file, 0) == 0 && doc.Dataset().ViewingMode == (threeD ? kView3D : kView2D) &&
               doc.Busy().ReadingFlag.load() == 0 && doc.Jobs().WorkerBusy.load() == 0;
      };
      ASSERT_TRUE(testing_support::ProcessEventsUntil(opened))
          << doc.Dataset().sFileName << " mode " << doc.Dataset().ViewingMode << " type "
          << doc.Dataset().dsInfoOrig.iDatasetType;
      QApplication::processEvents();
      events.onEvent = nullptr;

      EXPECT_FALSE(frame.AnimationRunning()) << "the frame stops the animation before it opens";
      EXPECT_FALSE(openedUnderTheBox) << "the open ran while the saving command's box was up";
      int opens = 0;
      for (const std::string& e : events.events) opens += e == "DisplayChanged panes-reset";
      EXPECT_EQ(opens, 1) << "the document is entered once: " << testing::PrintToString(events.events);
      EXPECT_EQ(events.depths, std::vector<int>(events.events.size(), 0))
          << "an event arrived inside a host call: " << testing::PrintToString(events.events)
          << " host calls: " << testing::PrintToString(host.calls);
      if (threeD) {
        // The open cuts its own dataset at its own centre (the click that came meanwhile moves it after).
        const int32_t w = doc.Dataset().iVolWidth, h = doc.Dataset().iVolHeight, d = doc.Dataset().iSlicesLoaded;
        ASSERT_TRUE(openingPoint.has_value());
        EXPECT_EQ(*openingPoint, (std::array<int32_t, 3>{(w - 1) / 2, (h - 1) / 2, (d - 1) / 2}));
      }
      // A change of these counts is a change of what the document asks of the frame: look at it.
      EXPECT_EQ(host.calls.size(), open3D ? route.calls3D : route.calls2D) << testing::PrintToString(host.calls);
    }
  }
}

}  // namespace

namespace {

// The image-control pane's position read-out: the X, Y, Z button texts and the three sliders.
std::vector<std::string> Positions(CMainFrame& frame) {
  CNavDlg* controls = qobject_cast<CNavBar*>(frame.Bar("Image control"))->Dialog();
  std::vector<std::string> shown;
  for (int32_t id : {kNavButtonX, kNavButtonY, kNavButtonZ})
    shown.push_back(controls->Control(id)->property("text").toString().toStdString());
  for (int32_t id : {kNavSliderX, kNavSliderY, kNavSliderZ})
    shown.push_back(std::to_string(controls->Slider(id)->value()));
  return shown;
}

// "VOI Viewing Mode" on and off: the document moves the point into the VOI and back itself, so nothing
// enters it from inside the host call that sets the position controls; the point, the panes and the
// controls end where they always did.
TEST_F(OpenRoutesTest, TheVoiViewingModeSwitchesBothWaysWithNoEventInsideAHostCall) {
  const Series series = WriteSeries("vol_rec", 16, 12, 8);
  doc.SetResizeFactors(2, 2, 1);
  ASSERT_EQ(doc.OpenDataset(series.first.c_str(), 1, 0, 4, false, false), kOpenDone);
  ASSERT_EQ(doc.Dataset().iVolWidth, 8);
  ASSERT_EQ(doc.SetPointOfInterest(4, 3, 4, 1, 255, 0), 1);
  QApplication::processEvents();
  CPallaskopView& view = *frame.View();

  struct Switch {
    int32_t mode;
    std::array<int32_t, 3> point;
    std::vector<std::string> positions;  // buttons X, Y, Z (full-resolution numbers), sliders X, Y, Z
  } const switches[] = {
      // The VOI of 8 x 6 x 8 at full resolution around (8, 6, 4) starts at (5, 4, 0).
      {kView3DVoi, {3, 2, 4}, {"8", "6", "4", "4", "3", "3"}},
      // Back in the overview at half resolution: the same place.
      {kView3D, {4, 3, 4}, {"8", "6", "4", "3", "2", "3"}},
  };
  for (const Switch& s : switches) {
    SCOPED_TRACE(s.mode);
    host.calls.clear();
    events.Clear();
    ASSERT_TRUE(frame.Commands().Issue(32781));
    QApplication::processEvents();
    EXPECT_EQ(doc.Dataset().ViewingMode, s.mode);
    EXPECT_EQ(Point(doc), s.point);
    EXPECT_EQ(Positions(frame), s.positions);
    EXPECT_EQ(ImageSize(view.paneTra), (std::array<int32_t, 2>{8, 6}));
    EXPECT_EQ(ImageSize(view.paneCor), (std::array<int32_t, 2>{8, 8}));
    EXPECT_EQ(view.paneTra.Model().iSliceIndex, s.point[2]);
    EXPECT_EQ(view.paneCor.Model().iSliceIndex, s.point[1]);
    EXPECT_EQ(view.paneSag.Model().iSliceIndex, s.point[0]);
    EXPECT_EQ(events.Kinds()["SlicesCut"], 1) << "the views are cut once, at the point";
    EXPECT_EQ(events.depths, std::vector<int>(events.events.size(), 0))
        << "an event arrived inside a host call: " << testing::PrintToString(events.events)
        << " host calls: " << testing::PrintToString(host.calls);
  }
  doc.CloseDataset(1, 1, 0);
}

}  // namespace
