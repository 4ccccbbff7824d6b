// What InstallUiServices gives the toolkit-free layers: the progress dialog behind every progress window,
// and the value dialog behind AskValues(request).
#include "ui/ui_services.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/message_pump.h"
#include "platform/prompts.h"
#include "qt_drive.h"
#include "ui/ask_value_dlg.h"

namespace {

// SetUp installs the real dialogs for each test of this fixture. TearDown empties both makers
// again so tests elsewhere do not open these windows.
class UiServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallUiServices(); }
  void TearDown() override {
    platform::SetProgressWindowMaker({});
    platform::SetValuePromptDialog({});
  }

  // Returns the first visible top-level QDialog, or null; this is how the tests see whether a
  // progress or value window is on screen.
  static QDialog* VisibleDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) return dialog;
    return nullptr;
  }
};

// With a zero delay, the dialog shows as soon as Show is called, parented to the owner and
// carrying the title, the text and the given stop label. A stop click makes PumpAndCancelled true
// from then on, and leaving the scope destroys the window, which both hides it and ends the long
// operation.
TEST_F(UiServicesTest, AProgressWindowIsTheProgressDialogWithItsStopButton) {
  QWidget owner;
  owner.setGeometry(100, 50, 800, 600);
  owner.show();
  {
    const auto progress = platform::MakeProgressWindow({&owner, "Skip", std::chrono::milliseconds(0)});
    // Hidden, it already marks a long operation (a read that shows no progress still defers rotations).
    EXPECT_TRUE(platform::LongOperationRunning());
    EXPECT_EQ(VisibleDialog(), nullptr);
    progress->SetTitle("Check integrity");
    progress->Show();
    progress->SetText("Check dataset integrity: 40% done");
    progress->SetPercent(40);
    QDialog* dialog = VisibleDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), &owner);
    EXPECT_EQ(dialog->windowTitle(), "Check integrity");
    EXPECT_EQ(dialog->findChild<QLineEdit*>()->text(), "Check dataset integrity: 40% done");
    QPushButton* stop = dialog->findChild<QPushButton*>();
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), "Skip");
    EXPECT_FALSE(progress->PumpAndCancelled());
    stop->click();
    EXPECT_TRUE(progress->PumpAndCancelled());
    EXPECT_TRUE(progress->PumpAndCancelled()) << "a stop stays";
  }
  EXPECT_FALSE(platform::LongOperationRunning());
  EXPECT_EQ(VisibleDialog(), nullptr);
}

// A window asked for appears only at the first pump after its delay, with what was set meanwhile; an
// operation that ends sooner never maps, lays out or paints one.
TEST_F(UiServicesTest, AProgressWindowAppearsAtTheFirstPumpAfterItsDelay) {
  QWidget owner;
  owner.setGeometry(100, 50, 800, 600);
  owner.show();
  {
    // An hour's delay outlasts the block, so the window is destroyed without ever appearing.
    const auto progress = platform::MakeProgressWindow({&owner, "Skip", std::chrono::hours(1)});
    progress->SetTitle("Check integrity");
    progress->Show();
    progress->SetPercent(50);
    EXPECT_FALSE(progress->PumpAndCancelled());
    EXPECT_EQ(VisibleDialog(), nullptr) << "an operation shorter than the delay shows nothing";
  }
  {
    const auto progress = platform::MakeProgressWindow({&owner, "Skip", std::chrono::milliseconds(1)});
    progress->SetTitle("Check integrity");
    progress->Show();
    progress->SetText("Check dataset integrity: 0% done");
    // Sleeping past the 1 ms delay makes the next pump show the window, and it carries the later
    // of the two texts.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    progress->SetText("Check dataset integrity: 60% done");
    EXPECT_FALSE(progress->PumpAndCancelled());
    QDialog* dialog = VisibleDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Check integrity");
    EXPECT_EQ(dialog->findChild<QLineEdit*>()->text(), "Check dataset integrity: 60% done");
    dialog->findChild<QPushButton*>()->click();
    EXPECT_TRUE(progress->PumpAndCancelled());
  }
  EXPECT_EQ(VisibleDialog(), nullptr);
}

// AskValues opens the value dialog for the request and writes what the user typed back into
// request.value: the second field becomes 7.5 while the first keeps 1.000.
TEST_F(UiServicesTest, AValuePromptShowsTheValueDialogAndReadsItBack) {
  platform::ValuePromptRequest request;
  request.caption = platform::kValuePromptCaption;
  request.message = "The pixel-sizes are unknown. Please fill in accordingly ";
  request.showValue = {true, true, false, false};
  request.label = {"X pixel-size in micron (1.000): ", "Y pixel-size in micron (1.000): ", "", ""};
  request.value = {"1.000", "1.000", "", ""};
  std::string title;
  // Prompts are forced interactive only around this call, so WhenShown's handler acts once on the
  // dialog and later tests get the default again.
  platform::ForceInteractivePrompts(true);
  testing_support::WhenShown<AskValueWindow> user([&](AskValueWindow& window) {
    title = window.windowTitle().toStdString();
    window.ctlValue[1]->setText("7.5");
    window.ctlOk->click();
  });
  const int answer = platform::AskValues(request);
  platform::ForceInteractivePrompts(false);
  EXPECT_EQ(user.Acted(), 1);
  EXPECT_EQ(answer, platform::kIdOk);
  EXPECT_EQ(title, "      User input");
  EXPECT_EQ(request.value[0], "1.000");
  EXPECT_EQ(request.value[1], "7.5");
}

}  // namespace
