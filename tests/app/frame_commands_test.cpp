#include "app/frame_commands.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "app/main_frame.h"
#include "display/nav_dlg.h"
#include "display/pallaskop_view.h"
#include "document/doc_access.h"
#include "document/document_host.h"
#include "document/pallaskop_doc.h"
#include "platform/qt/prompt_service.h"
#include "sleep_log.h"
#include "qt_drive.h"
#include "test_support.h"
#include "ui/sizing_control_bar_cf.h"

namespace {

// A main frame with a document of a 2D series and the view in its middle, shown and active.
class FrameCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MutableDataset(doc).ViewingMode = kView2D;
    MutableDataset(doc).sFileName = "/data/series0001.tif";
    MutableDataset(doc).dsInfoOrig.iTotalSeq = MutableDataset(doc).dsInfoOrig.iFoundSeq = 5;
    frame.SetDocument(&doc);
    view = new CPallaskopView(&doc, frame.ViewFrame());
    frame.SetViewWidget(view);
    frame.show();
    QApplication::setActiveWindow(&frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    view->setFocus();
    commands().OnIdle();
  }
  void TearDown() override {
    frame.StopAnimation(0);
    frame.SetDocument(nullptr);
  }
  FrameCommands& commands() { return frame.Commands(); }
  QMenu* Menu(const QString& title) {
    for (QAction* action : frame.menuBar()->actions())
      if (action->text() == title) return action->menu();
    return nullptr;
  }
  QWidget* ImageControl() { return frame.Bar(FramePane::kImageControl)->widget(); }

  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  ScopedSleeper sleeper{[this](int ms) { sleeps.push_back(ms); }};
  std::vector<int> sleeps;
  CPallaskopDoc doc;
  CMainFrame frame;
  CPallaskopView* view = nullptr;
};

TEST_F(FrameCommandsTest, MenusAndToolbarComeFromTheTable) {
  QStringList titles;
  for (QAction* action : frame.menuBar()->actions()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{"&Actions", "&View", "&Options"}));
  QAction* open = commands().Action(57601);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->text(), QStringLiteral("&Open...\tCtrl+O"));
  EXPECT_EQ(open->statusTip(), QStringLiteral("Open dataset (Ctrl+O)"));
  EXPECT_EQ(open->toolTip(), QStringLiteral("Open dataset  (Ctrl+O)"));
  EXPECT_EQ(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_FALSE(open->icon().isNull());
  QList<int> toolbar;
  for (QAction* action : commands().ToolBar()->actions()) toolbar << action->data().toInt();
  EXPECT_EQ(toolbar, (QList<int>{57601, 32799, 0, 32826, 32814, 32844, 0, 32777, 32778, 32779, 32780, 32846, 0, 32811,
                               0, 57669}));

  // The engineering mode puts "Advanced" before "&Options" and takes it away again.
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk);
  frame.OnEngineeringMode();
  titles.clear();
  for (QAction* action : frame.menuBar()->actions()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{"&Actions", "&View", "Advanced", "&Options"}));
  frame.OnEngineeringMode();
  EXPECT_EQ(frame.menuBar()->actions().size(), 3);
}

TEST_F(FrameCommandsTest, KeysReachTheirCommands) {
  // Ctrl+Shift+Up is swallowed: the image-comparison command behind it would reset status pane 0.
  frame.SetStatusText(0, "kept");
  QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(frame.StatusPaneText(0), "kept");
  commands().Issue(32915);
  EXPECT_EQ(frame.StatusPaneText(0), "For Help, press F1");

  // Space toggles the animation, Tab reverses it while it runs.
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_TRUE(frame.AnimationRunning());
  commands().OnIdle();
  const int32_t direction = doc.Prefs().bAnimationCyclic;
  QTest::keyClick(view, Qt::Key_Tab);
  EXPECT_EQ(doc.Prefs().bAnimationCyclic, direction == 0 ? -1 : -direction);
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_FALSE(frame.AnimationRunning());

  // Numeric-pad + zooms in, the main keyboard's "=" goes back to actual size.
  MutableView(doc).iZoomPercent = 100;
  commands().OnIdle();
  QTest::keyClick(view, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_GT(doc.View().iZoomPercent, 100);
  commands().OnIdle();
  QTest::keyClick(view, Qt::Key_Equal);
  EXPECT_EQ(doc.View().iZoomPercent, 100);
}

// Space is the animation's key also when a click left the focus on a check box of a pane; text fields
// keep Space, Tab and "=" for typing.
TEST_F(FrameCommandsTest, DockedTextFieldsKeepTheirKeysAClickedCheckBoxLeavesSpace) {
  auto* inverse = qobject_cast<QCheckBox*>(qobject_cast<CNavDlg*>(ImageControl())->Control(kNavInverse));
  ASSERT_NE(inverse, nullptr);
  inverse->setEnabled(true);  // as the pane enables it once a dataset is shown
  for (int click = 0; click < 2; ++click) QTest::mouseClick(inverse, Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), inverse);
  ASSERT_FALSE(inverse->isChecked());
  QTest::keyClick(inverse, Qt::Key_Space);
  EXPECT_TRUE(frame.AnimationRunning());
  EXPECT_FALSE(inverse->isChecked()) << "the check box took the animation's key";
  commands().OnIdle();
  QTest::keyClick(inverse, Qt::Key_Space);
  EXPECT_FALSE(frame.AnimationRunning());

  auto* first = new QLineEdit(ImageControl());
  auto* second = new QLineEdit(ImageControl());
  first->move(0, 300);
  second->move(0, 330);
  first->show();
  second->show();
  QApplication::processEvents();
  first->setFocus();
  commands().OnIdle();
  QTest::keyClick(first, Qt::Key_Space);
  EXPECT_EQ(first->text(), QStringLiteral(" "));
  EXPECT_FALSE(frame.AnimationRunning());
  QTest::keyClick(first, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), second);
  // "=" types into the field instead of changing the zoom.
  MutableView(doc).iZoomPercent = 50;
  QTest::keyClick(second, Qt::Key_Equal);
  EXPECT_EQ(second->text(), QStringLiteral("="));
  EXPECT_EQ(doc.View().iZoomPercent, 50);
}

// A control that does not use a key leaves it to the frame: with a slider of the image-control pane
// focused, "=" and Space still act, and so do the Shift/Ctrl arrows.
TEST_F(FrameCommandsTest, DockedControlsLeaveTheKeysTheyDoNotUse) {
  auto* layout = new QVBoxLayout(ImageControl());
  auto* slider = new QSlider(Qt::Vertical, ImageControl());
  layout->addWidget(slider);
  QApplication::processEvents();
  slider->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), slider);
  MutableView(doc).iZoomPercent = 50;
  commands().OnIdle();
  QTest::keyClick(slider, Qt::Key_Equal);
  EXPECT_EQ(doc.View().iZoomPercent, 100);
  QTest::keyClick(slider, Qt::Key_Space);
  EXPECT_TRUE(frame.AnimationRunning());
  QTest::keyClick(slider, Qt::Key_Space);
  EXPECT_FALSE(frame.AnimationRunning());
  // Ctrl+Shift+Up reaches its swallowing entry instead of the slider.
  const int position = slider->value();
  frame.SetStatusText(0, "kept");
  QTest::keyClick(slider, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(slider->value(), position);
  EXPECT_EQ(frame.StatusPaneText(0), "kept");
}

// The numeric-pad keys act also where the platform's shortcut matching passes them by (X11 reports
// their modifier apart from the key): the key press itself reaches the command.
TEST_F(FrameCommandsTest, NumericPadKeysReachTheirCommandsAsKeyPresses) {
  MutableView(doc).iZoomPercent = 100;
  commands().OnIdle();
  QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier, QStringLiteral("+"));
  QApplication::sendEvent(view, &plus);
  EXPECT_GT(doc.View().iZoomPercent, 100);
  const int32_t zoomed = doc.View().iZoomPercent;
  commands().OnIdle();
  QKeyEvent minus(QEvent::KeyPress, Qt::Key_Minus, Qt::KeypadModifier, QStringLiteral("-"));
  QApplication::sendEvent(view, &minus);
  EXPECT_LT(doc.View().iZoomPercent, zoomed);
  // The main keyboard's minus is no zoom key.
  const int32_t before = doc.View().iZoomPercent;
  commands().OnIdle();
  QKeyEvent plain(QEvent::KeyPress, Qt::Key_Minus, Qt::NoModifier, QStringLiteral("-"));
  QApplication::sendEvent(view, &plain);
  EXPECT_EQ(doc.View().iZoomPercent, before);
}

TEST_F(FrameCommandsTest, OpeningOptionsStopsTheAnimationOpeningActionsDoesNot) {
  frame.StartAnimation();
  ASSERT_TRUE(frame.AnimationRunning());
  emit Menu("&Actions")->aboutToShow();
  EXPECT_TRUE(frame.AnimationRunning());
  EXPECT_TRUE(sleeps.empty());
  emit Menu("&Options")->aboutToShow();
  EXPECT_FALSE(frame.AnimationRunning());
  EXPECT_EQ(sleeps, (std::vector<int>{100}));
  // "Save ...": the series save below the stopping item sees the animation stopped, the single image above it
  // does not.
  frame.StartAnimation();
  QMenu* save = nullptr;
  for (QMenu* popup : Menu("&Actions")->findChildren<QMenu*>())
    if (popup->title() == QStringLiteral("Save ...")) save = popup;
  ASSERT_NE(save, nullptr);
  emit save->aboutToShow();
  EXPECT_FALSE(frame.AnimationRunning());
  EXPECT_FALSE(commands().Action(32857)->isEnabled());
  EXPECT_TRUE(commands().Action(32855)->isEnabled());
}

// The stop the document asks for from inside one of its calls kills the timer but runs nothing that is
// waiting: an event posted before it runs only once the event loop gets it.
TEST_F(FrameCommandsTest, TheHostsStopRunsNoPostedEvent) {
  frame.StartAnimation();
  ASSERT_TRUE(frame.AnimationRunning());
  bool ran = false;
  QMetaObject::invokeMethod(&frame, [&ran] { ran = true; }, Qt::QueuedConnection);
  ASSERT_NE(doc.Host(), nullptr);
  doc.Host()->StopAnimation(0);
  EXPECT_FALSE(frame.AnimationRunning());
  EXPECT_FALSE(ran);
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(ran);
}

TEST_F(FrameCommandsTest, AnIdlePassUpdatesTheToolbar) {
  QAction* open = commands().Action(57601);
  QAction* animation = commands().Action(32799);
  EXPECT_TRUE(open->isEnabled());
  EXPECT_TRUE(animation->isEnabled());
  EXPECT_FALSE(animation->isChecked());
  MutableBusy(doc).ReadingFlag = 2;
  EXPECT_TRUE(open->isEnabled());  // nothing changes between passes
  commands().OnIdle();
  EXPECT_FALSE(open->isEnabled());
  EXPECT_FALSE(animation->isEnabled());
  MutableBusy(doc).ReadingFlag = 0;
  frame.StartAnimation();
  commands().OnIdle();
  EXPECT_TRUE(open->isEnabled());
  EXPECT_TRUE(animation->isChecked());
}

TEST_F(FrameCommandsTest, TheCommandWithoutAFunctionSaysSoAndLeavesTheAnimationRunning) {
  {
    frame.StartAnimation();
    sleeps.clear();
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    EXPECT_TRUE(commands().Issue(32877));
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text, "Sorry! This function is not yet implemented!");
    EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
    EXPECT_EQ(script.Asked()[0].message.buttons, platform::MsgButtons::kOk);
    EXPECT_TRUE(frame.AnimationRunning());
    EXPECT_TRUE(sleeps.empty());
    frame.StopAnimation(0);
  }
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  commands().Issue(32901);
  EXPECT_EQ(script.Asked().at(0).message.text, "No test function available!");
  // Ids without a handler do nothing and say nothing.
  EXPECT_FALSE(commands().Issue(32917));
  // The link command reaches the frame; outside a 3D view it links nothing.
  EXPECT_TRUE(commands().Issue(32928));
  EXPECT_EQ(doc.Link().LinkOn, 0);
}

// "Zoom Volume Dataset" stops a running animation and does nothing more; "Select a VOI to Save ... "
// without a volume loaded for 3D stops it too and then leaves quietly.
TEST_F(FrameCommandsTest, ZoomVolumeAndVoiSaveWithoutVolumeOnlySettleTheAnimation) {
  for (int32_t id : {32899, 32810}) {
    frame.StartAnimation();
    sleeps.clear();
    platform::PromptScript script;
    EXPECT_TRUE(commands().Issue(id)) << id;
    EXPECT_TRUE(script.Asked().empty()) << id;
    EXPECT_FALSE(frame.AnimationRunning()) << id;
    EXPECT_EQ(sleeps, (std::vector<int>{0, 1000})) << id;
  }
}

TEST_F(FrameCommandsTest, AboutDatasetSettlesTheAnimationThenShowsTheDialog) {
  frame.StartAnimation();
  QString shown;
  // Stopping the animation pumps messages: the dialog is closed once it is up.
  testing_support::WhenShown<QDialog> closer(
      [&shown](QDialog& box) {
        shown = box.windowTitle();
        box.close();
      },
      [](QDialog& box) { return box.isModal(); });
  EXPECT_TRUE(commands().Issue(32811));
  EXPECT_EQ(closer.Acted(), 1);
  EXPECT_EQ(shown, QStringLiteral(" About the dataset"));
  EXPECT_FALSE(frame.AnimationRunning());
  EXPECT_EQ(sleeps, (std::vector<int>{0, 1000}));
}

TEST_F(FrameCommandsTest, PaneAndBarToggles) {
  commands().Issue(32793);
  EXPECT_TRUE(frame.IsPaneVisible(FramePane::kProfile));
  commands().Issue(32793);
  EXPECT_FALSE(frame.IsPaneVisible(FramePane::kProfile));
  commands().Issue(59392);
  EXPECT_FALSE(commands().ToolBar()->isVisible());
  emit Menu("&View")->aboutToShow();
  EXPECT_FALSE(commands().Action(59392)->isChecked());
  commands().Issue(59392);
  emit Menu("&View")->aboutToShow();
  EXPECT_TRUE(commands().Action(59392)->isChecked());
  doc.SetEngineeringMode(true);
  commands().Issue(32881);
  EXPECT_TRUE(doc.ThermalShiftOn());
}

}  // namespace
