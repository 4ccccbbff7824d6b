// A long operation that asks the user three things, answered in advance: a confirmed stop that is
// declined, one that is accepted, and what to do with the part already done.
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>

#include "platform/qt/prompt_service.h"
#include "ui/ask_value_dlg.h"
#include "ui/sim_prog_dlg.h"

namespace {

// Collects what the operation did and what the final prompt returned; keepPart and outputName stay
// false and empty unless that prompt ends with OK.
struct OperationResult {
  int imagesDone = 0;
  bool keepPart = false;
  std::string outputName;
  std::string reasons;
};

// Works through `images` units behind a progress dialog; `stopAt` lists the units at which the user
// presses Stop.
OperationResult RunSaveSeries(QWidget* mainWindow, int images, std::initializer_list<int> stopAt) {
  OperationResult result;
  CSimProgDlg progress;
  // With bConfirmStop set, a Stop click alone does not end the run: the next pump asks "Do you
  // really want to cancel?" and reports a stop only if the answer is yes.
  progress.bConfirmStop = 1;
  progress.Create(CSimProgDlg::kTemplateId, mainWindow);
  progress.PlaceProgressDialog(0);
  progress.SetWindowText("Saving series");
  progress.ShowWindow();
  // The stop for unit i is clicked before that unit's pump, so an accepted stop at 6 ends the loop
  // with units 0 to 5 counted, giving imagesDone 6.
  for (int i = 0; i < images; ++i) {
    for (int stop : stopAt)
      if (stop == i) progress.ctlStop->click();
    if (progress.PumpMessages()) {
      result.reasons += "\nUser interruption. ";
      break;
    }
    ++result.imagesDone;
    // Integer division after counting the unit: unit 5 of 10 gives 100 * 6 / 10 = 60.
    progress.SetText(" Busy at image " + std::to_string(i) + " ..... " + std::to_string(100 * (i + 1) / images) + "% done");
    progress.SetProgressPercent(100 * (i + 1) / images);
  }
  // The value prompt appears only for an interrupted run.
  if (result.imagesDone < images) {
    CAskValueDlg ask;
    ask.sCaption = "Partial series";
    ask.sMessage = "Saved " + std::to_string(result.imagesDone) + " of " + std::to_string(images) + " images.";
    ask.bShowValue[0] = 1;
    ask.sLabel[0] = "Name of the partial series";
    ask.sValue[0] = "series_part";
    ask.bShowCheck[0] = 1;
    ask.sCheckText[0] = "Keep the saved images";
    if (ask.DoModal() == platform::kIdOk) {
      result.keepPart = ask.iCheck[0] != 0;
      result.outputName = ask.sValue[0];
    }
  }
  return result;
}

TEST(ThreePrompts, AnOperationAsksWhatItShouldAndTakesTheQueuedAnswers) {
  QWidget mainWindow;
  mainWindow.resize(640, 480);
  platform::PromptScript script;
  // Answers are consumed in order: No declines the stop at unit 3, Yes accepts the one at 6, and
  // the value prompt returns OK with the name series_a and the check set.
  script.AnswerMessage(platform::kIdNo).AnswerMessage(platform::kIdYes).AnswerValues(platform::kIdOk, {"series_a"}, {1});

  const OperationResult result = RunSaveSeries(&mainWindow, 10, {3, 6});

  EXPECT_EQ(result.imagesDone, 6) << "the first stop was declined, the second accepted";
  EXPECT_EQ(result.reasons, "\nUser interruption. ");
  EXPECT_TRUE(result.keepPart);
  EXPECT_EQ(result.outputName, "series_a");

  ASSERT_EQ(script.Asked().size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(script.Asked()[i].kind, platform::PromptKind::kMessageBox);
    EXPECT_EQ(script.Asked()[i].message.text, "Do you really want to cancel?");
    EXPECT_EQ(script.Asked()[i].message.title, "Attention");
  }
  const platform::ValuePromptRequest& values = script.Asked()[2].values;
  EXPECT_EQ(values.caption, "Partial series");
  EXPECT_EQ(values.message, "Saved 6 of 10 images.");
  EXPECT_EQ(values.label[0], "Name of the partial series");
  EXPECT_EQ(values.checkText[0], "Keep the saved images");
  EXPECT_TRUE(script.Failures().empty());
}

}  // namespace
