/*
 * Tests CMainFrame, the application window. They cover bars built from the pane table, restoring
 * the layout from stored values and refusing bad stored states, status pane widths and text
 * fitting, and stored window rectangles under a set monitor layout. They also cover the
 * engineering-mode menu, the menu helpers, closing while a read is running, window messages, and
 * drag and drop. Further tests check that the profile and "3D dist" panes serve their document and
 * that every pane closes from its window or close box. The fixture gives each test a fresh
 * XDG_CONFIG_HOME and records requested sleeps rather than sleeping. Tests that set a document
 * detach it again before the end.
 */
#include "app/main_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>
#include <QtTest/QTest>
#include <map>

#include "app/frame_commands.h"
#include "app/monitor_layout.h"
#include "app/status_pane.h"
#include "dataset/settings.h"
#include "display/profile_bar.h"
#include "display/view_frame.h"
#include "document/doc_access.h"
#include "document/document_host.h"
#include "document/pallaskop_doc.h"
#include "platform/qt/prompt_service.h"
#include "platform/qt/window_messages.h"
#include "platform/registry_store.h"
#include "qt_wait.h"
#include "recording_frame.h"
#include "sleep_log.h"
#include "test_support.h"
#include "ui/sizing_control_bar_cf.h"
#include "voi_export/distance_dlg.h"

#include <QPushButton>
#include <QTreeWidget>
#include <QLabel>

namespace {

// Captions of the panes that start floating and hidden. The trailing space in "Multiple Volumes Of
// Interest " is part of the caption the frame looks up.
const char* const kFloatingPanes[] = {"Profile", "2D registration", "3D registration", "3D dist",
                                      "Multiple Volumes Of Interest ", "Image-based sorting", "3D navigation"};

class MainFrameTest : public ::testing::Test {
 protected:
  // Requested sleeps land in sleeps, in milliseconds, so the close test can check the waiting
  // without real delay.
  ScopedSleeper sleeper{[this](int ms) { sleeps.push_back(ms); }};

  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  std::vector<int> sleeps;

};

// The frame makes its bars from the pane table that the subsystems fill, keeping the ids the stored
// layout names and the first sizes and docks of each pane.
TEST_F(MainFrameTest, BarsComeFromThePaneTableWithTheirStoredIds) {
  CMainFrame frame;
  // The table's order, not the order of the ids: 59458 comes before 59457.
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {59456, "Image control"},   {59458, "3D navigation"},   {59457, "Profile"},
      {59460, "2D registration"}, {59461, "3D registration"}, {59459, "3D dist"},
      {59462, "Multiple Volumes Of Interest "}, {59463, "Image-based sorting"}};
  std::vector<std::pair<int32_t, std::string>> entries;
  for (const PaneEntry& entry : frame.Panes().Entries()) entries.emplace_back(entry.barId, entry.caption);
  ASSERT_EQ(entries, expected);
  for (const PaneEntry& entry : frame.Panes().Entries()) {
    // Each bar is reachable both by its id cast to FramePane and by its caption, and both give the
    // same pointer.
    CSizingControlBarCF* bar = frame.Bar(static_cast<FramePane>(entry.barId));
    ASSERT_NE(bar, nullptr) << entry.caption;
    EXPECT_EQ(bar, frame.Bar(entry.caption));
    EXPECT_EQ(bar->ControlId(), entry.barId);
    EXPECT_EQ(bar->objectName().toStdString(), "SCBar-" + std::to_string(entry.barId));
    EXPECT_EQ(bar->isFloating(), entry.dock == PaneDock::kFloating) << entry.caption;
    if (entry.dock == PaneDock::kFloating) {
      EXPECT_EQ(bar->sizeFloat.cx, entry.floatSize.cx) << entry.caption;
      EXPECT_EQ(bar->sizeFloat.cy, entry.floatSize.cy) << entry.caption;
      // A pane that starts floating allows no dock area.
      EXPECT_EQ(bar->allowedAreas(), Qt::NoDockWidgetArea) << entry.caption;
    }
  }
  EXPECT_NE(qobject_cast<CProfileBar*>(frame.Bar(FramePane::kProfile)), nullptr);
  EXPECT_NE(frame.ProfilePane(), nullptr);
  EXPECT_FALSE(frame.Registration2DPane().ImagesLoaded());
}

TEST_F(MainFrameTest, FirstStartShowsOnlyImageControlAtEightyPercent) {
  CMainFrame frame;
  // The config folder is empty, so this is a first start with no stored layout.
  frame.RestoreLayout();
  frame.show();
  QApplication::processEvents();
  const QSize screen = QGuiApplication::primaryScreen()->size();
  // The size is truncated by the cast: 1280 x 1024 would give 1024 x 819.
  EXPECT_EQ(frame.width(), static_cast<int>(screen.width() * 0.8));
  EXPECT_EQ(frame.height(), static_cast<int>(screen.height() * 0.8));
  EXPECT_TRUE(frame.Bar("Image control")->isVisible());
  EXPECT_FALSE(frame.Bar("Image control")->IsBarFloating());
  EXPECT_EQ(frame.dockWidgetArea(frame.Bar("Image control")), Qt::LeftDockWidgetArea);
  for (const char* caption : kFloatingPanes) EXPECT_FALSE(frame.Bar(caption)->isVisible()) << caption;
  EXPECT_TRUE(frame.Bar("Profile")->IsBarFloating());
  EXPECT_EQ(frame.Bar("3D registration")->sizeFloat.cy, 776);
  EXPECT_EQ(frame.StatusPaneText(0), "For Help, press F1");
  // Default widths of status panes 1 to 6. Pane 0 is the idle-text pane and has no set width.
  const int widths[] = {160, 200, 140, 140, 100, 120};
  for (int pane = 1; pane <= 6; ++pane) EXPECT_EQ(frame.StatusPaneWidth(pane), widths[pane - 1]) << pane;
}

TEST_F(MainFrameTest, ASecondStartRestoresDockingAndSizes) {
  {
    CMainFrame frame;
    frame.RestoreLayout();
    frame.show();
    QApplication::processEvents();
    frame.addDockWidget(Qt::RightDockWidgetArea, frame.Bar("Image control"));
    frame.Bar("Profile")->sizeFloat = ISize{400, 250};
    QApplication::processEvents();
    // Closing stores the layout that the second frame reads.
    EXPECT_TRUE(frame.close());
  }
  CMainFrame again;
  again.RestoreLayout();
  again.show();
  QApplication::processEvents();
  EXPECT_EQ(again.dockWidgetArea(again.Bar("Image control")), Qt::RightDockWidgetArea);
  EXPECT_EQ(again.Bar("Profile")->sizeFloat.cx, 400);
  // Floating panes come back hidden even if they were visible when the layout was stored.
  for (const char* caption : kFloatingPanes) EXPECT_FALSE(again.Bar(caption)->isVisible()) << "never restored shown";
}

TEST_F(MainFrameTest, AStoredLayoutNamingAnUnknownBarIsIgnoredWhole) {
  {
    CMainFrame frame;
    frame.RestoreLayout();
    frame.show();
    frame.addDockWidget(Qt::RightDockWidgetArea, frame.Bar("Image control"));
    frame.Bar("Profile")->sizeFloat = ISize{400, 250};
    EXPECT_TRUE(frame.close());
  }
  // The stored bar list names an id no bar has, so the whole stored state is dropped.
  WriteRegString("Pallaskop", "BarState", "Bars", "59456 59999 59457");
  CMainFrame again;
  again.RestoreLayout();
  again.show();
  QApplication::processEvents();
  EXPECT_EQ(again.dockWidgetArea(again.Bar("Image control")), Qt::LeftDockWidgetArea);
  // 356 is the Profile pane's default floating width.
  EXPECT_EQ(again.Bar("Profile")->sizeFloat.cx, 356) << "the stored sizes are ignored too";
}

TEST_F(MainFrameTest, AStateTheToolkitRefusesGivesTheDefaultLayout) {
  {
    CMainFrame frame;
    frame.RestoreLayout();
    EXPECT_TRUE(frame.close());
  }
  const platform::RegKey key = CreateAppRegKey(platform::RegKey::CurrentUser(), "Pallaskop", "BarState");
  // Four bytes of junk as the toolkit state make the restore fail, which leaves the default
  // layout.
  platform::SetRegValue(key, "State", platform::kRegBinary, "junk", 4);
  CMainFrame again;
  again.RestoreLayout();
  again.show();
  QApplication::processEvents();
  EXPECT_EQ(again.dockWidgetArea(again.Bar("Image control")), Qt::LeftDockWidgetArea);
  EXPECT_TRUE(again.Bar("Image control")->isVisible());
}

TEST_F(MainFrameTest, StoredStatusPaneWidthsAndResizing) {
  // 450 and 5 are refused and give the default 140, while 11 and 399 are kept as stored.
  WriteRegInt("Pallaskop", "Preferences", "Default width for pane 3", 450);
  WriteRegInt("Pallaskop", "Preferences", "Default width for pane 2", 11);
  WriteRegInt("Pallaskop", "Preferences", "Default width for pane 1", 399);
  WriteRegInt("Pallaskop", "Preferences", "Default width for pane 4", 5);
  CMainFrame frame;
  EXPECT_EQ(frame.StatusPaneWidth(3), 140);
  EXPECT_EQ(frame.StatusPaneWidth(2), 11);
  EXPECT_EQ(frame.StatusPaneWidth(1), 399);
  EXPECT_EQ(frame.StatusPaneWidth(4), 140);

  frame.resize(600, 400);
  frame.show();
  QApplication::processEvents();
  const int frameWidth = frame.frameGeometry().width();
  // Only panes 1 to 6 can be resized; 0 and 7 are refused.
  EXPECT_FALSE(frame.ResizeStatusPane(0, 5));
  EXPECT_FALSE(frame.ResizeStatusPane(7, 5));
  // One step of 5 takes pane 2 from 11 to 16 and stores the new width at once.
  EXPECT_TRUE(frame.ResizeStatusPane(2, 5));
  EXPECT_EQ(frame.StatusPaneWidth(2), 16);
  EXPECT_EQ(ReadRegInt("Pallaskop", "Preferences", "Default width for pane 2", 0), 16);
  int grown = 0;
  while (frame.ResizeStatusPane(3, 5)) ++grown;
  EXPECT_LE(frame.StatusPaneWidth(3), frameWidth / 2);
  EXPECT_GT(frame.StatusPaneWidth(3) + 5, frameWidth / 2);

  frame.resize(1600, 400);
  QApplication::processEvents();
  // At 1600 wide half the frame would allow 800, but pane 5 goes from 100 in steps of 5 and stops
  // at 395, since 400 would be refused when read back.
  while (frame.ResizeStatusPane(5, 5)) {
  }
  EXPECT_EQ(frame.StatusPaneWidth(5), 395) << "never above 399, so the stored width survives a restart";
  // Resetting restores the defaults and stores them too.
  EXPECT_TRUE(frame.ResetStatusPaneWidths());
  EXPECT_EQ(frame.StatusPaneWidth(5), 100);
  EXPECT_EQ(ReadRegInt("Pallaskop", "Preferences", "Default width for pane 5", 0), 100);
}

// The status panes show their texts whole: the idle text of pane 0 at the first start's size on a
// 1280 x 1024 screen (80 %: 1024 wide), a read-out wider than its pane's width widens the pane at the
// default window size, and on a narrow window the panes share the bar without running into each other.
TEST_F(MainFrameTest, StatusPanesShowTheirTextsWhole) {
  CMainFrame frame;
  frame.show();
  // Resizes at a 5:4 ratio and waits until the status bar has taken the new width. It then checks
  // that each pane starts at or after the previous pane's right edge, and that panes 0 to 5 fit
  // their text plus indent. Pane 6 is checked only for overlap.
  const auto expectWhole = [&](int width) {
    SCOPED_TRACE(width);
    frame.resize(width, width * 4 / 5);
    ASSERT_TRUE(testing_support::ProcessEventsUntil([&] { return frame.statusBar()->width() == width; }));
    QApplication::processEvents();
    int right = 0;
    for (int pane = 0; pane <= 6; ++pane) {
      const QLabel* label = frame.StatusPane(pane);
      const QRect at = label->geometry();
      EXPECT_GE(at.left(), right) << "pane " << pane << " runs into the one before it";
      right = at.right() + 1;
      if (pane == 6) continue;
      // The text begins half an "x" inside a framed label, at its edge in pane 0, which has no frame.
      const QFontMetrics metrics = label->fontMetrics();
      const int indent = pane == 0 ? 0 : metrics.horizontalAdvance(QLatin1Char('x')) / 2;
      const int needed = metrics.horizontalAdvance(label->text()) + indent;
      EXPECT_GE(label->contentsRect().width(), needed) << "pane " << pane << " cuts off " << label->text().toStdString();
    }
    // The last pane ends within the window width.
    EXPECT_LE(right, width);
  };
  // The first start: only the idle text.
  ASSERT_EQ(frame.StatusPaneText(0), "For Help, press F1");
  expectWhole(1024);
  // What a 3D view with its VOI shows.
  const std::pair<int, const char*> texts[] = {
      {1, "3D(disk)"}, {2, "VOI (104x94x52)@(13,12,6)"}, {3, "(66, 58, 56)=35876 (54%)"}, {4, ""}, {5, "Zoom 471%"}};
  // Sets the read-outs from the table just above, including an empty pane 4.
  for (const auto& [pane, text] : texts) frame.SetStatusText(pane, text);
  for (const int width : {1280, 1024, 800}) expectWhole(width);
  // The widths set stay what they were: the layout dialog and the stored values see the user's widths.
  EXPECT_EQ(frame.StatusPaneWidth(3), 140);
  EXPECT_EQ(frame.StatusPaneWidth(2), 200);
}

TEST_F(MainFrameTest, StoredWindowRects) {
  // The cases put the stored right edge, exclusive, 4 and 5 pixels past the virtual screen's right
  // edge.
  const QRect screen = QGuiApplication::primaryScreen()->virtualGeometry();
  const struct {
    int right;
    bool applied;
  } cases[] = {{screen.right() + 1 + 4, true}, {screen.right() + 1 + 5, false}};
  for (const auto& c : cases) {
    // All four values are rewritten each pass, and they are still stored when the last case below
    // runs.
    WriteRegInt("Pallaskop", "Settings", "LeftWindowPosition", 300);
    WriteRegInt("Pallaskop", "Settings", "TopWindowPosition", 10);
    WriteRegInt("Pallaskop", "Settings", "RightWindowPosition", c.right);
    WriteRegInt("Pallaskop", "Settings", "BottomWindowPosition", 410);
    CMainFrame frame;
    // One monitor wider than the screen, so that keeping the frame on its monitor moves nothing.
    frame.SetMonitorLayout(std::make_unique<CMonitorLayout>(std::vector<IRect>{{0, 0, 8000, 8000}},
                                                            IRect{0, 0, 8000, 8000}, 0));
    frame.RestoreLayout();
    // The left of 300 is used only when the whole rectangle is applied: 4 pixels over is accepted
    // and 5 is not.
    EXPECT_EQ(frame.frameGeometry().x() == 300, c.applied) << c.right;
    if (c.applied) {
      EXPECT_EQ(frame.frameGeometry().right() + 1, c.right);
    }
  }
  // Right now equals left (300), so there is no rectangle to apply.
  WriteRegInt("Pallaskop", "Settings", "RightWindowPosition", 300);
  CMainFrame empty;
  const QSize before = empty.size();
  empty.RestoreLayout();
  EXPECT_EQ(empty.size(), before) << "right <= left is no rectangle";
}

TEST_F(MainFrameTest, APaneOnTheSecondMonitorIsFloatedBack) {
  CMainFrame frame;
  // Two side-by-side monitors, with a 40-pixel taskbar on the first.
  frame.SetMonitorLayout(std::make_unique<CMonitorLayout>(
      std::vector<IRect>{{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}}, IRect{0, 0, 1920, 1040}, 0));
  frame.setGeometry(100, 100, 800, 600);
  CSizingControlBarCF* profile = frame.Bar("Profile");
  // The pane is placed on the second monitor, outside the frame's own monitor.
  profile->move(2500, 300);
  frame.RestoreLayout();
  const QRect geometry = frame.frameGeometry();
  // The pane is moved to 60 left of the frame's centre and 20 below its top, each kept at least
  // 20.
  EXPECT_EQ(profile->pos(), QPoint(std::max(20, geometry.center().x() - 60), std::max(20, geometry.top() + 20)));
  EXPECT_TRUE(profile->IsBarFloating());
}

TEST_F(MainFrameTest, EngineeringModeAddsAndRemovesTheAdvancedMenu) {
  CPallaskopDoc doc;
  CMainFrame frame;
  frame.SetDocument(&doc);
  QMenuBar* bar = frame.menuBar();
  const int options = CMainFrame::FindMenuItem(bar, "&Options");
  ASSERT_GE(options, 0);
  {
    platform::PromptScript script;
    // Cancelling the question leaves engineering mode off and the menu untouched.
    script.AnswerMessage(platform::kIdCancel);
    frame.OnEngineeringMode();
    EXPECT_EQ(CMainFrame::FindMenuItem(bar, "Advanced"), -1);
    EXPECT_FALSE(doc.EngineeringMode());
  }
  platform::PromptScript script;
  // Two OK answers are queued for the two switches that follow.
  script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk);
  frame.OnEngineeringMode();
  EXPECT_EQ(script.Asked()[0].message.text,
            "Engineering mode is being switched ON\nTo switch it off, press CTL SHIFT ALT E again");
  // "Advanced" is inserted at the place of "&Options", which moves one to the right.
  EXPECT_EQ(CMainFrame::FindMenuItem(bar, "Advanced"), options);
  EXPECT_EQ(CMainFrame::FindMenuItem(bar, "&Options"), options + 1);
  EXPECT_TRUE(doc.EngineeringMode());
  // Switching off removes "Advanced" and puts "&Options" back at its old index.
  frame.OnEngineeringMode();
  EXPECT_EQ(CMainFrame::FindMenuItem(bar, "Advanced"), -1);
  EXPECT_EQ(CMainFrame::FindMenuItem(bar, "&Options"), options);
  EXPECT_FALSE(doc.EngineeringMode());
}

TEST_F(MainFrameTest, MenuItemsAreFoundByTheirExactText) {
  QMenuBar bar;
  EXPECT_EQ(CMainFrame::FindMenuItem(&bar, "&File"), -1);
  bar.addMenu(QStringLiteral("&File"));
  bar.addMenu(QStringLiteral("&Options"));
  EXPECT_EQ(CMainFrame::FindMenuItem(&bar, "&Options"), 1);
  // The match is exact and case-sensitive; an absent text gives -1.
  EXPECT_EQ(CMainFrame::FindMenuItem(&bar, "&options"), -1);
  QMenu popup;
  // An empty name, removing an absent popup, and adding a name that is already there are each
  // refused.
  EXPECT_FALSE(CMainFrame::SetMenuPopup(&bar, "", false, &popup, 0));
  EXPECT_FALSE(CMainFrame::SetMenuPopup(&bar, "Advanced", true, nullptr, 0)) << "nothing to remove";
  EXPECT_TRUE(CMainFrame::SetMenuPopup(&bar, "Advanced", false, &popup, 1));
  EXPECT_FALSE(CMainFrame::SetMenuPopup(&bar, "Advanced", false, &popup, 1)) << "not twice";
}

TEST_F(MainFrameTest, CloseIsRefusedWhileReadingAndClearsRegistrationsAfter) {
  CPallaskopDoc doc;
  RecordingLog log;
  FakeRegistrationPane pane2D(log, "2D"), pane3D(log, "3D");
  CMainFrame frame;
  frame.SetDocument(&doc);
  frame.SetRegistrationPanes(&pane2D, &pane3D);
  frame.show();
  frame.ShowPane(FramePane::kProfile, true);
  // A nonzero reading flag means a read is running.
  MutableBusy(doc).ReadingFlag = 2;
  EXPECT_FALSE(frame.close());
  EXPECT_TRUE(frame.isVisible());
  // The refused close waits six times 10 milliseconds and sets the interrupt flag for the read.
  EXPECT_EQ(sleeps, std::vector<int>(6, 10));
  EXPECT_EQ(doc.Jobs().InterruptFlag.load(), 1);

  MutableBusy(doc).ReadingFlag = 0;
  pane3D.imagesLoaded = true;
  // The script is set with no answers, so any question would show in Asked().
  platform::PromptScript script;  // no question is expected
  EXPECT_TRUE(frame.close());
  EXPECT_TRUE(script.Asked().empty());
  // The close cleared the 3D registration pane's loaded images and hid the Profile pane.
  EXPECT_FALSE(pane3D.imagesLoaded);
  EXPECT_FALSE(frame.Bar("Profile")->isVisible());
  frame.SetRegistrationPanes(nullptr, nullptr);
}

TEST_F(MainFrameTest, ClearWindowsMessageResetsTheTitle) {
  CPallaskopDoc doc;
  CMainFrame frame;
  frame.SetDocument(&doc);
  // The message is found by its registered name. Handling it resets the title and the viewing
  // mode.
  platform::SendWindowMessage(&frame, platform::RegisterWindowMessage("pk_clear_windows"), 0, 0);
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("Pallaskop - Untitled"));
  EXPECT_EQ(doc.Dataset().ViewingMode, 0);
}

}  // namespace

namespace {

TEST_F(MainFrameTest, OnlyLocalFilesAreTakenWhenDragged) {
  CMainFrame frame;
  frame.show();
  const struct {
    const char* url;
    bool accepted;
  } cases[] = {{"https://example.org/a_0000.tif", false}, {"file:///tmp/a_0000.tif", true}};
  for (const auto& c : cases) {
    QMimeData data;
    data.setUrls({QUrl(QString::fromUtf8(c.url))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Cleared before sending, so any acceptance comes from the frame's handler.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(&frame, &enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted) << c.url;
  }
}

}  // namespace

// The profile pane stands in its slot: the document's host reaches its curves, range, texts and legend.
TEST_F(MainFrameTest, TheProfilePaneServesTheDocumentsProfileCalls) {
  CMainFrame frame;
  CPallaskopDoc doc;
  frame.SetDocument(&doc);
  auto* bar = dynamic_cast<CProfileBar*>(frame.Bar("Profile"));
  ASSERT_NE(bar, nullptr);
  // The profile bar keeps its table id and its default floating width of 356.
  EXPECT_EQ(bar->nControlId, 59457);
  EXPECT_EQ(bar->sizeFloat.cx, 356);
  IDocumentHost* host = doc.Host();
  IViewFrame* viewFrame = frame.ViewFrame();
  ASSERT_NE(host, nullptr);
  ASSERT_NE(viewFrame, nullptr);
  // The view frame hands out the bar's own curve set, not a copy.
  ASSERT_EQ(viewFrame->ProfileCurves(), &bar->Dialog().cwProfile.set);
  EXPECT_EQ(viewFrame->ProfileCurves()->aCurves.size(), 9u);
  EXPECT_TRUE(viewFrame->ProfileFixedRange());
  // A close gives the pane the statistics preference again.
  bar->Dialog().bShowStatistics = 0;
  doc.EditPrefs([](Preferences& p) { p.bProfileStats = 1; });
  ASSERT_TRUE(doc.CloseDataset(1, 1, 0));
  EXPECT_TRUE(viewFrame->ProfileStatisticsOption());
  viewFrame->SetProfileLengthText("Length: 12.5 um");
  EXPECT_EQ(bar->Dialog().InfoText(), "Length: 12.5 um");
  // The fourth range value (65535) lands in fFixedRange[3], and the last argument sets the
  // fixed-range flag.
  viewFrame->SetProfileRange(0, 120, 0, 65535, true);
  EXPECT_EQ(bar->Dialog().cwProfile.set.bFixedRange, 1);
  EXPECT_FLOAT_EQ(bar->Dialog().cwProfile.set.fFixedRange[3], 65535);
  viewFrame->SetProfileLegend(true);
  EXPECT_EQ(bar->Dialog().cwProfile.bStatistics, 1);
  // doc is declared after frame, so it is destroyed first, and detaching keeps the frame from
  // holding a pointer to it.
  frame.SetDocument(nullptr);
}

// The "3D dist" pane follows the document: when its dataset is closed (to open another one) the points
// go with it, and the pane lists none of them.
TEST_F(MainFrameTest, TheDistancePaneForgetsTheClosedDatasetsPoints) {
  CPallaskopDoc doc;
  CMainFrame frame;
  frame.SetDocument(&doc);
  auto* bar = dynamic_cast<C3DDistBar*>(frame.Bar(FramePane::kDistance3D));
  ASSERT_NE(bar, nullptr);
  // Two points are set, and the list is filled, before the dataset is closed.
  doc.SetDistancePoints({{3, 4, 10, 0}, {0, 0, 12, 0}});
  bar->Dialog().Pane().FillPointList(0);
  ASSERT_EQ(bar->Dialog().list->topLevelItemCount(), 2);
  ASSERT_TRUE(doc.CloseDataset(1, 1, 0));
  // The close empties both the pane's rows and the list widget.
  EXPECT_TRUE(bar->Dialog().Pane().Rows().empty());
  EXPECT_EQ(bar->Dialog().list->topLevelItemCount(), 0);
  frame.SetDocument(nullptr);
}

namespace {

// The "3D dist" pane at the size the frame first floats it: the list, the text and all four buttons
// lie within the pane, and each button's caption fits its button.
TEST(DistancePaneInTheFrame, TheFirstFloatingSizeShowsEveryControlWhole) {
  // A plain test, not the fixture, so it sets its own config folder.
  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  CMainFrame frame;
  frame.show();
  frame.ShowPane(FramePane::kDistance3D, true);
  QApplication::processEvents();
  auto* bar = dynamic_cast<C3DDistBar*>(frame.Bar(FramePane::kDistance3D));
  ASSERT_NE(bar, nullptr);
  C3DDistDlg& d = bar->Dialog();
  ASSERT_TRUE(d.isVisible());
  const QRect inside = d.rect();
  EXPECT_TRUE(inside.contains(d.list->geometry())) << d.list->geometry().right() << " " << inside.right();
  EXPECT_TRUE(inside.contains(d.text->geometry()));
  for (QPushButton* b : {d.remove, d.removeAll, d.load, d.saveAs}) {
    SCOPED_TRACE(b->text().toStdString());
    EXPECT_TRUE(inside.contains(b->geometry())) << b->geometry().right() << " " << inside.right();
    // Each caption needs 4 pixels less than its button's width.
    EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width() - 4);
  }
  // A screenshot of the floating pane is saved for inspection.
  bar->grab().save(QString::fromStdString(testing_support::ScreenshotPath("distance_pane_floating.png")));
}

}  // namespace

namespace {

// Every pane closes: floating, through its window's close button (the window manager's close request),
// docked, through the close box of its caption; its command is no longer ticked afterwards.
TEST(PanesInTheFrame, EveryPaneClosesFromItsWindowAndItsCloseBox) {
  // A plain test again, with its own config folder.
  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  CPallaskopDoc doc{nullptr};
  CMainFrame frame;
  frame.SetDocument(&doc);
  frame.show();
  QApplication::processEvents();
  // The commands that tick while their pane is shown.
  const std::map<FramePane, int32_t> ticked = {{FramePane::kImageControl, 32829}, {FramePane::kProfile, 32793}};
  for (const PaneEntry& entry : frame.Panes().Entries()) {
    SCOPED_TRACE(entry.caption);
    const auto pane = static_cast<FramePane>(entry.barId);
    if (pane == FramePane::kNavigation3D) continue;  // its OpenGL view needs a display: the GL tests show it
    CSizingControlBarCF* bar = frame.Bar(pane);
    const auto command = ticked.find(pane);
    // The update the menu asks for before it opens.
    const auto tickedNow = [&] { return frame.Commands().Update(command->second, false).checked; };
    bar->setFloating(true);
    bar->show();
    ASSERT_TRUE(testing_support::ProcessEventsUntil([&] { return bar->windowHandle() && bar->isVisible(); }));
    if (command != ticked.end()) EXPECT_TRUE(tickedNow());
    // Closing the pane's window handle acts as the window manager's close request.
    EXPECT_TRUE(bar->windowHandle()->close());
    QApplication::processEvents();
    EXPECT_FALSE(bar->isVisible()) << "the close button left the floating pane";
    if (command != ticked.end()) EXPECT_FALSE(tickedNow());
    // Only panes that dock left or right are also closed docked, through their caption's close
    // box.
    if (entry.dock != PaneDock::kLeftRight) continue;

    bar->setFloating(false);
    bar->show();
    QApplication::processEvents();
    ASSERT_FALSE(bar->isFloating());
    CSCBCaption* caption = bar->Caption();
    // Presses and releases at the centre of the close box, in the caption's coordinates.
    const QPoint box = bar->CloseBoxRect().center();
    QTest::mousePress(caption, Qt::LeftButton, {}, box);
    QTest::mouseRelease(caption, Qt::LeftButton, {}, box);
    QApplication::processEvents();
    EXPECT_FALSE(bar->isVisible()) << "the close box left the docked pane";
    if (command != ticked.end()) EXPECT_FALSE(tickedNow());
  }
  frame.SetDocument(nullptr);
}

}  // namespace
