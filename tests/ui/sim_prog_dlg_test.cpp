/*
 * Drives CSimProgDlg through its usage sequence with a recording taskbar object installed through
 * platform::SetTaskbarFactory. The fixture swaps in a factory that logs every taskbar call and
 * restores the previous factory afterwards. Frame stands in for the main window that owns the
 * taskbar object. Start performs creation, StartProgress, placement, title, text and a 0% start.
 * Destroying the dialog ends the run: it may flash, resets the taskbar state and releases the
 * object. The cases also cover text-driven widening, cancelling through Stop, Escape or a
 * confirmed prompt, modal dialogs, a failed Create, a missing taskbar object and a parent that
 * destroys the window.
 */
#include "ui/sim_prog_dlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/qt/prompt_service.h"
#include "platform/qt/window_messages.h"
#include "qt_drive.h"

namespace {

using platform::TaskbarProgress;

// Records what the dialogs do with the taskbar; one log per created object.
struct TaskbarLog {
  // Counts factory calls that returned an object.
  int created = 0;
  // When set, the factory returns null to simulate a failed creation.
  bool failCreation = false;
  // Taskbar calls as strings, in order, so a case can compare the whole sequence at once.
  std::vector<std::string> calls;
};

class RecordingTaskbar : public TaskbarProgress {
 public:
  explicit RecordingTaskbar(TaskbarLog& log) : log_(log) {}
  // Logging the destruction makes the release visible in the sequence.
  ~RecordingTaskbar() override { log_.calls.push_back("released"); }
  void SetState(QWidget*, State state) override {
    // Any state other than kNormal is logged as "none".
    log_.calls.push_back(state == State::kNormal ? "normal" : "none");
  }
  void SetValue(QWidget*, uint64_t completed, uint64_t total) override {
    log_.calls.push_back("value " + std::to_string(completed) + "/" + std::to_string(total));
  }
  void Flash(QWidget*) override { log_.calls.push_back("flash"); }

 private:
  TaskbarLog& log_;
};

// A main window that owns the taskbar object of its progress dialogs, as the main frame does.
class Frame : public QWidget, public platform::TaskbarOwner {
 public:
  // The frame itself is the window whose taskbar entry shows progress.
  QWidget* TaskbarWindow() override { return this; }
};

class SimProgDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous factory is kept so TearDown can put it back for other tests.
    previous_ = platform::SetTaskbarFactory([this]() -> std::unique_ptr<TaskbarProgress> {
      // A failed creation returns before counting, so created counts only real objects.
      if (log.failCreation) return nullptr;
      ++log.created;
      return std::make_unique<RecordingTaskbar>(log);
    });
    // A fixed geometry makes positions and sizes repeatable.
    frame.setGeometry(100, 50, 800, 600);
    frame.show();
  }
  void TearDown() override { platform::SetTaskbarFactory(std::move(previous_)); }

  // Steps 3 and 4 of the protocol.
  void Start(CSimProgDlg& dlg) {
    ASSERT_TRUE(dlg.Create(CSimProgDlg::kTemplateId, &frame));
    ASSERT_TRUE(dlg.StartProgress(&frame, true));
    // Corner 0 centres the dialog over the frame.
    dlg.PlaceProgressDialog(0);
    dlg.SetWindowText("Loading dataset");
    dlg.ShowWindow();
    dlg.SetText(" Busy at image 1 ..... 0% done");
    dlg.SetProgressPercent(0);
  }

  TaskbarLog log;
  Frame frame;

 private:
  platform::TaskbarFactory previous_;
};

TEST_F(SimProgDlgTest, ProtocolShowsTextPercentAndTaskbarProgress) {
  {
    CSimProgDlg dlg;
    Start(dlg);
    ASSERT_TRUE(dlg.HasWindow());
    EXPECT_TRUE(dlg.Window()->isVisible());
    EXPECT_EQ(dlg.Window()->windowTitle(), "Loading dataset");
    EXPECT_EQ(dlg.ctlText->text(), " Busy at image 1 ..... 0% done");
    EXPECT_EQ(dlg.ctlStop->text(), "Stop");
    EXPECT_TRUE(platform::LongOperationRunning());

    // 0 means the run has not been cancelled.
    EXPECT_EQ(dlg.PumpMessages(), 0);
    dlg.SetProgressPercent(40);
    EXPECT_EQ(dlg.ctlProgress->value(), 40);
    // The log below has no entry for 101 or -3.
    dlg.SetProgressPercent(101);  // the bar clamps, the taskbar keeps its value
    EXPECT_EQ(dlg.ctlProgress->value(), 100);
    dlg.SetProgressPercent(-3);
    EXPECT_EQ(dlg.ctlProgress->value(), 0);
    dlg.SetProgressPercent(11);
  }
  // Leaving the scope destroyed the dialog, and with it the long operation ended.
  EXPECT_FALSE(platform::LongOperationRunning());
  EXPECT_EQ(log.created, 1);
  // "normal" and the first "value 0/100" come from StartProgress, and the second from
  // SetProgressPercent(0). Destruction at 11% adds the flash, the reset to "none" and the release.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"normal", "value 0/100", "value 0/100", "value 40/100",
                                                 "value 11/100", "flash", "none", "released"}));
  // The frame's pointer is cleared once the object is released.
  EXPECT_EQ(frame.pTaskbarList, nullptr);
}

// A status line longer than the window widens it: the whole text shows, from its start, the bar and
// Stop follow the new width, and a shorter text later leaves the width as it is.
TEST_F(SimProgDlgTest, ALongStatusLineWidensTheWindowToFit) {
  CSimProgDlg dlg;
  Start(dlg);
  QApplication::processEvents();
  const int width = dlg.Window()->width();
  // These gaps between each control's right edge and the window's must stay the same after
  // widening.
  const int stopGap = width - dlg.ctlStop->geometry().right();
  const int barGap = width - dlg.ctlProgress->geometry().right();
  const QString text = "3D registration: busy at iter. 230 (max 400 in 2 stages), diff.: 12345.678. And some more words.";
  // The text has to be wider than the label for the case to mean anything.
  ASSERT_GT(dlg.ctlText->fontMetrics().horizontalAdvance(text), dlg.ctlText->width());
  dlg.SetText(text.toStdString());
  QApplication::processEvents();
  EXPECT_EQ(dlg.ctlText->text(), text);
  // The cursor at 0 keeps the start of the text in view.
  EXPECT_EQ(dlg.ctlText->cursorPosition(), 0);
  EXPECT_GT(dlg.ctlText->width(), dlg.ctlText->fontMetrics().horizontalAdvance(text));
  EXPECT_GT(dlg.Window()->width(), width);
  EXPECT_EQ(dlg.Window()->width() - dlg.ctlStop->geometry().right(), stopGap);
  EXPECT_EQ(dlg.Window()->width() - dlg.ctlProgress->geometry().right(), barGap);
  const int widened = dlg.Window()->width();
  dlg.SetText("Short");
  // A shorter text does not shrink the window back.
  EXPECT_EQ(dlg.Window()->width(), widened);
}

TEST_F(SimProgDlgTest, EndOfRunFlashesOnlyAboveTenPercentAndNeverWhenCancelled) {
  struct Case {
    int percent;
    bool cancel;
    bool flashes;
  };
  // 10% is not above ten, 11% is, and a cancelled run never flashes even at 100%.
  for (const Case c : {Case{10, false, false}, Case{11, false, true}, Case{100, true, false}}) {
    log.calls.clear();
    {
      CSimProgDlg dlg;
      Start(dlg);
      dlg.SetProgressPercent(c.percent);
      if (c.cancel) dlg.ctlStop->click();
    }
    // Only the flash entry matters here, not the rest of the sequence.
    const bool flashed = std::find(log.calls.begin(), log.calls.end(), "flash") != log.calls.end();
    EXPECT_EQ(flashed, c.flashes) << c.percent << (c.cancel ? " cancelled" : "");
  }
  EXPECT_EQ(log.created, 3) << "each dialog makes a fresh taskbar object, since the last one released it";
}

TEST_F(SimProgDlgTest, StopAndEscapeRaiseTheCancelFlagAndDisableStop) {
  for (const bool escape : {false, true}) {
    CSimProgDlg dlg;
    Start(dlg);
    if (escape) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      // Escape goes to the dialog's window, the same way a key press would.
      QCoreApplication::sendEvent(dlg.Window(), &key);
    } else {
      dlg.ctlStop->click();
    }
    // After the cancel, PumpMessages returns 1.
    EXPECT_EQ(dlg.PumpMessages(), 1) << (escape ? "Escape" : "Stop");
    EXPECT_FALSE(dlg.ctlStop->isEnabled());
    EXPECT_TRUE(dlg.Window()->isVisible()) << "the dialog never closes itself";
    // Closing the window does not hide it.
    dlg.Window()->close();
    EXPECT_TRUE(dlg.Window()->isVisible());
  }
}

// A modal dialog over the main window blocks every window it does not own. A progress window made over
// the main window while the dialog is up (an operation started from the dialog's handler) is still
// pressable and still centred over the main window; one shown before the dialog came up stays blocked,
// and the tests' presser refuses to press its Stop, as a person could not.
TEST_F(SimProgDlgTest, AWindowMadeWhileAModalDialogIsUpTakesStop) {
  // The modal dialog over the frame is shown later by exec().
  QDialog modal(&frame);
  modal.setWindowTitle("Options");
  modal.setGeometry(150, 80, 200, 120);
  // This dialog exists before the modal one comes up, so the modal dialog blocks it.
  CSimProgDlg before;
  Start(before);
  int cancelled = -1;
  QPoint placed;
  ::testing::TestPartResultArray refusals;
  // The action runs once the shown QDialog is the modal one, that is inside modal.exec().
  testing_support::WhenShown<QDialog> act(
      [&](QDialog&) {
        {
          ::testing::ScopedFakeTestPartResultReporter intercept(
              ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &refusals);
          // Trying to press the blocked dialog's Stop records a refusal into refusals instead of
          // failing the case.
          testing_support::StopPresser stop([](const std::string&, int) { return true; });
          before.PumpMessages();
        }
        before.Window()->hide();  // its Stop is not the one pressed next
        CSimProgDlg dlg;
        Start(dlg);
        QApplication::processEvents();
        // Records where this dialog was placed while the modal dialog is up.
        placed = dlg.Window()->pos();
        {
          testing_support::StopPresser stop([](const std::string&, int) { return true; });
          // Here the Stop press succeeds, because the window was made while the modal dialog was
          // up.
          dlg.PumpMessages();
          EXPECT_TRUE(stop.Pressed());
        }
        // The next pump reports the cancel that the press raised.
        cancelled = dlg.PumpMessages();
        // Rejecting ends exec(), so the case continues below.
        modal.reject();
      },
      [&modal](QDialog& shown) { return &shown == &modal; });
  modal.exec();
  ASSERT_EQ(act.Acted(), 1);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(placed, before.Window()->pos()) << "placed over the main window, as the one made before the dialog";
  // Exactly one refusal, from the press on the earlier dialog.
  ASSERT_EQ(refusals.size(), 1);
  EXPECT_NE(std::string(refusals.GetTestPartResult(0).message()).find("cannot be pressed: the modal window \"Options\""),
            std::string::npos)
      << refusals.GetTestPartResult(0).message();
  // The refused press left the earlier dialog running.
  EXPECT_EQ(before.PumpMessages(), 0);
}

TEST_F(SimProgDlgTest, ConfirmedStopAsksWithNoAsDefaultAndOnlyOnce) {
  platform::PromptScript script;
  // The first question is answered No and the second Yes.
  script.AnswerMessage(platform::kIdNo).AnswerMessage(platform::kIdYes);
  CSimProgDlg dlg;
  dlg.bConfirmStop = 1;
  Start(dlg);

  dlg.ctlStop->click();
  // After No, the run continues and Stop stays enabled.
  EXPECT_EQ(dlg.PumpMessages(), 0) << "No keeps the operation running";
  EXPECT_TRUE(dlg.ctlStop->isEnabled());
  dlg.ctlStop->click();
  EXPECT_EQ(dlg.PumpMessages(), 1);
  dlg.OnStop();  // a second stop after the cancellation asks nothing (no answer is left for it)

  // Two questions: none came from the OnStop after the cancel.
  ASSERT_EQ(script.Asked().size(), 2u);
  const platform::MessageBoxRequest& asked = script.Asked()[0].message;
  EXPECT_EQ(asked.text, "Do you really want to cancel?");
  EXPECT_EQ(asked.title, "Attention");
  EXPECT_EQ(asked.buttons, platform::MsgButtons::kYesNo);
  // Default button 2 is the second of Yes and No, that is No.
  EXPECT_EQ(asked.defaultButton, 2);
}

TEST_F(SimProgDlgTest, StopCaptionIsUsedOnlyWithTwoToFifteenCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"S", "Stop"}, {"Sk", "Sk"}, {"Skip this image", "Skip this image"}, {"Skip these files", "Stop"}};
  for (const auto& [caption, shown] : cases) {
    CSimProgDlg dlg;
    dlg.sStopCaption = caption;
    ASSERT_TRUE(dlg.Create(CSimProgDlg::kTemplateId, &frame));
    // Create alone sets the caption: outside 2 to 15 characters the button keeps "Stop".
    EXPECT_EQ(dlg.ctlStop->text().toStdString(), shown) << caption;
  }
}

TEST_F(SimProgDlgTest, HiddenBarGivesTextOnlyProgress) {
  CSimProgDlg dlg;
  dlg.bHideBar = 1;
  Start(dlg);
  // With the bar hidden, only the status text shows progress.
  EXPECT_FALSE(dlg.ctlProgress->isVisible());
  EXPECT_TRUE(dlg.ctlText->isVisible());
}

TEST_F(SimProgDlgTest, FailedCreateLeavesAnObjectThatRunsWithoutDisplayOrStop) {
  CSimProgDlg dlg;
  // 999 is not the dialog's template, so Create fails and there is no window.
  EXPECT_FALSE(dlg.Create(999, &frame));
  EXPECT_FALSE(dlg.HasWindow());
  // StartProgress still succeeds and reaches the taskbar.
  EXPECT_TRUE(dlg.StartProgress(&frame, true));
  dlg.PlaceProgressDialog(0);
  dlg.SetWindowText("x");
  dlg.ShowWindow();
  dlg.SetText("x");
  dlg.SetProgressPercent(50);
  dlg.OnStop();
  // Without a window there is no Stop to press, so the run is never cancelled.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dlg.PumpMessages(), 0);
  EXPECT_FALSE(platform::LongOperationRunning());
  EXPECT_EQ(log.calls, (std::vector<std::string>{"normal", "value 0/100"})) << "only StartProgress reached the taskbar";
}

TEST_F(SimProgDlgTest, WithoutTaskbarObjectEverythingElseWorks) {
  // Every factory call returns null, so the dialog runs without a taskbar object.
  log.failCreation = true;
  CSimProgDlg dlg;
  Start(dlg);
  dlg.SetProgressPercent(60);
  EXPECT_EQ(dlg.ctlProgress->value(), 60);
  dlg.ctlStop->click();
  EXPECT_EQ(dlg.PumpMessages(), 1);
  // Nothing was logged, because no taskbar object exists.
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(SimProgDlgTest, PlacementPutsTheChosenCornerOnTheParentsCorner) {
  CSimProgDlg dlg;
  Start(dlg);
  // Frame geometry includes the window decorations, for both the parent and the dialog.
  const QRect parent = frame.frameGeometry();
  const QSize size = dlg.Window()->frameGeometry().size();
  struct Case {
    int corner;
    QPoint topLeft;
  };
  const Case cases[] = {
      {1, {parent.left(), parent.top() + parent.height() - size.height()}},
      {2, {parent.left() + parent.width() - size.width(), parent.top() + parent.height() - size.height()}},
      {3, {parent.left() + parent.width() - size.width(), parent.top()}},
      {4, parent.topLeft()},
      {0, {parent.left() + parent.width() / 2 - size.width() / 2, parent.top() + parent.height() / 2 - size.height() / 2}},
  };
  for (const Case& c : cases) {
    dlg.PlaceProgressDialog(c.corner);
    EXPECT_EQ(dlg.Window()->frameGeometry().topLeft(), c.topLeft) << "corner " << c.corner;
    // Placing moves the window without resizing it.
    EXPECT_EQ(dlg.Window()->frameGeometry().size(), size);
  }
}

TEST_F(SimProgDlgTest, PumpingDeliversPostedMessagesToOtherWindows) {
  const uint32_t message = platform::RegisterWindowMessage("test_progress_pump");
  int delivered = 0;
  platform::ConnectWindowMessage(&frame, message, [&](platform::WParam, platform::LParam) {
    ++delivered;
    return platform::LResult{0};
  });
  CSimProgDlg dlg;
  Start(dlg);
  platform::PostWindowMessage(&frame, message, 0, 0);
  // Posting queues the message; nothing is delivered until something pumps.
  EXPECT_EQ(delivered, 0);
  // Pumping also delivers messages meant for windows other than the dialog.
  dlg.PumpMessages();
  EXPECT_EQ(delivered, 1);
}

TEST_F(SimProgDlgTest, ParentDestroyingTheWindowFirstLeavesASafeObject) {
  auto parent = std::make_unique<QWidget>();
  CSimProgDlg dlg;
  ASSERT_TRUE(dlg.Create(CSimProgDlg::kTemplateId, parent.get()));
  // Destroying the parent also destroys the dialog's child window.
  parent.reset();
  EXPECT_FALSE(dlg.HasWindow());
  // The dialog notices and clears its control pointers, so later calls find no window.
  EXPECT_EQ(dlg.ctlText, nullptr);
  EXPECT_EQ(dlg.PumpMessages(), 0);
  EXPECT_FALSE(platform::LongOperationRunning());
}

}  // namespace
