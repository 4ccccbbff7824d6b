// The registration dialogs as the 2D pane uses them: the options dialog's 2D form, the view kind and
// keep/load choices, and the data information of a 2D source with its pixel-size change.
#include "registration/reg_option_dlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "platform/prompts.h"
#include "test_support.h"

namespace {

// With threeD at 0, the 3D-only controls stay disabled and their entries are not checked on
// accept.
TEST(RegOptionDialog, TheTwoDimensionalFormChecksOnlyItsOwnEntries) {
  CRegOptionDlg dialog;
  dialog.options.threeD = 0;
  dialog.options.shiftRange = 20;
  dialog.OnInitDialog();
  for (QWidget* w : std::initializer_list<QWidget*>{dialog.viewKind, dialog.strategy, dialog.range3D, dialog.keepLoad,
                                                    dialog.iterations, dialog.previewDimension})
    EXPECT_FALSE(w->isEnabled());
  EXPECT_TRUE(dialog.shiftRange->isEnabled());
  EXPECT_EQ(dialog.shiftRange->text(), "20");
  dialog.resize(380, 540);
  dialog.show();
  dialog.grab().save(QString::fromStdString(testing_support::ScreenshotPath("reg_option_dlg_2d.png")));
  // Blanking disabled entries shows that accept() still succeeds when they hold no number.
  dialog.iterations->setText("");
  dialog.previewDimension->setText("");
  // The scaling step is typed as a percentage and stored divided by 100: "0.5" becomes 0.005.
  dialog.scalingStep->setText("0.5");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FLOAT_EQ(dialog.options.scalingStep, 0.005f);
}

TEST(RegOptionDialog, ViewKindAppliesAtOnceAndKeepLoadExplains) {
  CRegOptionDlg dialog;
  dialog.OnInitDialog();
  std::vector<int> applied;
  dialog.applyViewKind = [&applied](int kind) { applied.push_back(kind); };
  // Emitting activated() directly stands in for the user picking entry 1.
  emit dialog.viewKind->activated(1);
  dialog.reject();
  EXPECT_EQ(applied, std::vector<int>{1});  // also when the dialog is then cancelled
  // The script answers the next message box with OK, so no real box blocks the test.
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  // Keep/load choice 2 shows the "Attention" explanation once and is stored in the options.
  emit dialog.keepLoad->activated(2);
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.title, "Attention");
  EXPECT_EQ(script.Asked()[0].message.text.substr(0, 50), "Keep/Load transform parameters and VOI at default ");
  EXPECT_EQ(dialog.options.keepLoadOption, 2);
}

TEST(RegDataInfoDialog, RowsAndPixelSizesOfATwoDimensionalSource) {
  reg3d::DataInfoSource source;
  source.threeD = false;
  source.target.present = true;
  source.target.name = "tar.png";
  source.target.width = 120;
  source.target.height = 80;
  source.target.pixelX = source.target.pixelY = 0.005f;
  CRegDataInfoDlg dialog;
  // The callback captures `source` by reference, so each OnInitDialog or OnModify sees its current
  // state, including the later change to `present`.
  dialog.source = [&source] { return source; };
  dialog.OnInitDialog();
  ASSERT_EQ(dialog.list->rowCount(), 3);
  EXPECT_EQ(dialog.list->item(0, 2)->text(), "tar.png");
  EXPECT_EQ(dialog.list->item(0, 3)->text(), "- not loaded -");
  EXPECT_EQ(dialog.list->item(1, 1)->text(), "- not loaded -");
  // The stored pixel size is shown multiplied by 1000 with three decimals: 0.005 appears as "5.000
  // x 5.000".
  EXPECT_EQ(dialog.list->item(2, 2)->text(), "5.000 x 5.000");
  EXPECT_EQ(dialog.note->text(), "");
  dialog.resize(600, 220);
  dialog.show();
  dialog.grab().save(QString::fromStdString(testing_support::ScreenshotPath("reg_data_info_dlg_2d.png")));
  {
    // A size that is no number asks again; then 4.5 um for the target.
    platform::PromptScript script;
    // The first answer's "abc" is not a number, so OnModify asks again and takes the second
    // answer's 4.5.
    script.AnswerValues(platform::kIdOk, {"", "abc"});
    script.AnswerValues(platform::kIdOk, {"", "4.5"});
    dialog.OnModify();
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[0].values.value[0], "--Not loaded--");
    // The prompt is pre-filled with the current size at six decimals, unscaled.
    EXPECT_EQ(script.Asked()[0].values.value[1], "5.000000");
    EXPECT_EQ(script.Asked()[0].values.message, "Images will be reloaded after pixel size modification.");
  }
  // A valid answer accepts the dialog, sets modifyFlag to 1 and keeps the typed 4.5 unscaled in
  // newTarget.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.modifyFlag, 1);
  EXPECT_FLOAT_EQ(dialog.newTarget, 4.5f);
  source.target.present = false;
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  // With no image present, OnModify asks for no sizes and only shows this message.
  dialog.OnModify();
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text, "No image is loaded. \nNothing to modify.");
}

}  // namespace
