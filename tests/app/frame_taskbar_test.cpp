// The main window's taskbar entry follows the program's own progress windows (the ones the document, the
// VOI saves and the other toolkit-free layers get), with the desktop's taskbar replaced by a recording
// stand-in: the main frame owns the entry while it exists.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "platform/progress_window.h"
#include "platform/prompts.h"
#include "platform/qt/taskbar_progress.h"
#include "taskbar_recorder.h"
#include "test_support.h"
#include "ui/ui_services.h"

namespace {

using testing_support::TaskbarRecorder;

class FrameTaskbarTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallUiServices(); }
  void TearDown() override {
    platform::SetProgressWindowMaker({});
    platform::SetValuePromptDialog({});
  }

  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  TaskbarRecorder taskbar;
};

// Presses the Stop button of the progress dialog over `owner`, shown or still waiting to appear.
void PressStop(QWidget& owner) {
  for (QDialog* dialog : owner.findChildren<QDialog*>())
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
      if (button->text() == "Stop") button->click();
}

TEST_F(FrameTaskbarTest, AProgressWindowShowsOnTheMainWindowsEntryAndAsksForAttentionAtTheEndOfALongRun) {
  struct Case {
    int percent;
    bool stop;
    bool flash;
  };
  const Case cases[] = {{40, false, true}, {10, false, false}, {11, false, true}, {90, true, false}};
  {
    CMainFrame frame;
    ASSERT_EQ(platform::MainTaskbarOwner(), &frame);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.percent);
      taskbar.Clear();
      {
        // As the document asks for one: over the main window, appearing after the usual delay.
        platform::ProgressRequest request;
        request.owner = &frame;
        const auto progress = platform::MakeProgressWindow(request);
        progress->SetTitle("Loading");
        progress->Show();
        progress->SetPercent(c.percent);
        if (c.stop) PressStop(frame);
        EXPECT_EQ(progress->PumpAndCancelled(), c.stop);
      }
      ASSERT_EQ(taskbar.Objects().size(), 1u);
      std::vector<std::string> expected = {"normal", "value 0/100", "value " + std::to_string(c.percent) + "/100"};
      if (c.flash) expected.push_back("flash");
      expected.insert(expected.end(), {"none", "released"});
      EXPECT_EQ(taskbar.Objects()[0], expected);
      EXPECT_EQ(taskbar.Window(), &frame);
      EXPECT_EQ(frame.pTaskbarList, nullptr) << "the entry's object lives as long as its progress window";
    }
  }
  EXPECT_EQ(platform::MainTaskbarOwner(), nullptr) << "a closed main window owns no taskbar entry";
  taskbar.Clear();
  platform::MakeProgressWindow({})->SetPercent(50);
  EXPECT_TRUE(taskbar.Objects().empty()) << "without a main window nothing reaches a taskbar";
}

}  // namespace
