// The main window's taskbar entry follows the program's own progress windows: a load for 3D viewing in
// the real frame and document, with the desktop's taskbar replaced by a recording stand-in.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <gtest/gtest.h>

#include <string>

#include "../document/volume_fixtures.h"
#include "frame_session.h"
#include "platform/progress_window.h"
#include "platform/qt/taskbar_progress.h"
#include "qt_drive.h"
#include "taskbar_recorder.h"
#include "test_support.h"
#include "ui/ui_services.h"

namespace {

using testing_support::TaskbarRecorder;

class FrameTaskbarTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallUiServices(); }
  void TearDown() override { platform::SetProgressWindowMaker({}); }

  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  testing_support::TempDir data;
  TaskbarRecorder taskbar;
};

uint16_t Ramp(int x, int y, int z) { return uint16_t((5 * x + 3 * y + 7 * z) % 256); }

TEST_F(FrameTaskbarTest, ALoadShowsItsProgressOnTheMainWindowAndAsksForAttentionUnlessStopped) {
  const volume_fixtures::Series series = volume_fixtures::WriteTiffSeries(data.Path(), "vol_rec", 24, 16, 12, 1, Ramp);
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "to its end");
    taskbar.Clear();
    frame_session::Session session(data.Path());
    ASSERT_EQ(platform::MainTaskbarOwner(), &session.frame);
    bool pressed = false;
    // The user presses Stop in the first progress window, from the operation's own pump.
    testing_support::AtEveryPump press([&] {
      if (!stop || pressed) return;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(top))
          for (QPushButton* button : top->findChildren<QPushButton*>())
            if (button->text() == "Stop" && button->isEnabled()) {
              button->click();
              pressed = true;
              return;
            }
    });
    platform::PromptScript script;
    if (stop) script.AnswerMessage(platform::kIdOk);
    session.Open(series.first, 1, 4);
    EXPECT_EQ(pressed, stop);

    ASSERT_FALSE(taskbar.Objects().empty()) << "no progress window reached the taskbar";
    EXPECT_EQ(taskbar.Window(), &session.frame);
    bool flashed = false;
    for (const TaskbarRecorder::Calls& calls : taskbar.Objects()) {
      SCOPED_TRACE(testing::PrintToString(calls));
      ASSERT_GE(calls.size(), 4u);
      EXPECT_EQ(calls[0], "normal");
      EXPECT_EQ(calls[1], "value 0/100");
      EXPECT_EQ(calls[calls.size() - 2], "none") << "the progress ends with its window";
      EXPECT_EQ(calls.back(), "released");
      if (TaskbarRecorder::Has(calls, "flash")) {
        flashed = true;
        EXPECT_GT(TaskbarRecorder::LastValue(calls), 10);
        EXPECT_EQ(calls[calls.size() - 3], "flash");
      }
    }
    EXPECT_EQ(flashed, !stop) << "a run that ends above 10 asks for attention, a stopped one never";
    EXPECT_EQ(session.frame.pTaskbarList, nullptr);
  }
  EXPECT_EQ(platform::MainTaskbarOwner(), nullptr) << "a closed main window owns no taskbar entry";
}

}  // namespace
