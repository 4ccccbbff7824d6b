/*
 * Tests the value-asking dialog at three levels. The first level is the pure layout function
 * `CompactAskValueLayout`, which moves check boxes, OK and Cancel up under whatever rows and boxes
 * are shown. The second is the Qt window from `CAskValueDlg::MakeWindow`, checked for visibility,
 * texts, focus, box exclusion and what OK and Cancel write back. The third is `DoModal` through
 * the prompt service, answered by a `PromptScript` or run interactively. Layout tests start from
 * `TemplateLike`, window tests from `TwoRowsTwoBoxes`. Layout rectangles end at their bottom
 * value, while `QRect::bottom()` is the last pixel inside, hence the `+ 1` in the window tests.
 */
#include "ui/ask_value_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <string>

#include "platform/qt/prompt_service.h"
#include "qt_drive.h"

namespace {

// ---- Layout rules, on a geometry like the template's --------------------------------------------------

AskValueGeometry TemplateLike() {
  // Value rows start 57 pixels apart and are 23 high; check boxes start 21 apart and are 16 high;
  // OK and Cancel share the band 361..384 at the bottom.
  AskValueGeometry g;
  g.message = {88, 6, 361, 44};
  const int32_t valueTop[4] = {73, 130, 187, 244};
  for (size_t i = 0; i < 4; ++i) g.valueEdit[i] = {195, valueTop[i], 361, valueTop[i] + 23};
  const int32_t checkTop[4] = {273, 294, 315, 336};
  for (size_t i = 0; i < 4; ++i) g.checkBox[i] = {88, checkTop[i], 361, checkTop[i] + 16};
  g.ok = {195, 361, 270, 384};
  g.cancel = {286, 361, 361, 384};
  g.clientHeight = 404;
  return g;
}

// Empty braces for either array mean nothing of that kind is shown.
AskValueShown Shown(std::array<bool, 4> rows, std::array<bool, 4> checks, bool hideCancel = false) {
  return AskValueShown{rows, checks, hideCancel};
}

// Row 1 spans 73..96, so OK starts at 96 + 8 = 104 and ends 24 lower at 128.
TEST(AskValueLayout, OneRowPutsOkAndCancelEightPixelsBelowItsValue) {
  AskValueGeometry g = TemplateLike();
  ASSERT_TRUE(CompactAskValueLayout(g, Shown({true, false, false, false}, {})));
  EXPECT_EQ(g.ok.top, 73 + 23 + 8);
  EXPECT_EQ(g.ok.bottom - g.ok.top, 24);
  EXPECT_EQ(g.cancel.top, g.ok.top);
  EXPECT_EQ(g.cancel.bottom, g.ok.bottom);
  EXPECT_EQ(g.ok.left, 195) << "left edges and widths never change";
  EXPECT_EQ(g.ok.right, 270);
  // The window ends 40 pixels below OK including its frame.
  EXPECT_EQ(g.clientHeight + kAskValueFrameHeight, g.ok.bottom + 40);
}

// A false result means nothing had to move, so the template geometry is left exactly as it was.
TEST(AskValueLayout, EverythingShownMovesNothing) {
  AskValueGeometry g = TemplateLike();
  EXPECT_FALSE(CompactAskValueLayout(g, Shown({true, true, true, true}, {true, true, true, true})));
  EXPECT_EQ(g.ok.top, 361);
  EXPECT_EQ(g.clientHeight, 404);
}

// With all four rows shown the boxes keep their places; only OK rises to under box 2, at 294 + 16
// + 8 = 318.
TEST(AskValueLayout, FourRowsKeepTheBoxesAndOkMovesUnderTheLastShownBox) {
  AskValueGeometry g = TemplateLike();
  ASSERT_TRUE(CompactAskValueLayout(g, Shown({true, true, true, true}, {true, true, false, false})));
  EXPECT_EQ(g.checkBox[0].top, 273);
  EXPECT_EQ(g.checkBox[1].top, 294);
  EXPECT_EQ(g.ok.top, 294 + 16 + 8);
}

// Rows 1-2 end at 153, so box 1 spans 161..177, box 2 185..201, box 3 209..225, and OK starts at
// 233.
TEST(AskValueLayout, BoxesFollowTheLastRowEightPixelsApart) {
  AskValueGeometry g = TemplateLike();
  ASSERT_TRUE(CompactAskValueLayout(g, Shown({true, true, false, false}, {true, true, true, false}, true)));
  EXPECT_EQ(g.checkBox[0].top, 130 + 23 + 8);
  EXPECT_EQ(g.checkBox[1].top, g.checkBox[0].bottom + 8);
  EXPECT_EQ(g.checkBox[2].top, g.checkBox[1].bottom + 8);
  EXPECT_EQ(g.checkBox[2].bottom - g.checkBox[2].top, 16) << "heights are kept";
  EXPECT_EQ(g.ok.top, g.checkBox[2].bottom + 8);
  EXPECT_EQ(g.cancel.top, 361) << "a hidden Cancel stays where it was";
}

// With no rows the message is the reference: box 1 at 44 + 8 = 52, OK at 52 + 16 + 8 = 76.
TEST(AskValueLayout, NoRowsPlacesTheBoxesUnderTheMessage) {
  AskValueGeometry g = TemplateLike();
  ASSERT_TRUE(CompactAskValueLayout(g, Shown({}, {true, false, false, false})));
  EXPECT_EQ(g.checkBox[0].top, 44 + 8);
  EXPECT_EQ(g.ok.top, g.checkBox[0].bottom + 8);
}

// A hidden middle row or box must not make later shown ones overlap the boxes or OK.
TEST(AskValueLayout, HiddenMiddleRowsAndBoxesStillCountSoNothingOverlaps) {
  // Each case hides something in the middle, e.g. rows 1 and 3 shown, which puts row 3's bottom at
  // 210 and so OK at 218.
  struct Case {
    std::array<bool, 4> rows, checks;
  };
  const Case cases[] = {
      {{true, false, true, false}, {}},
      {{true, false, true, false}, {true, false, false, false}},
      {{false, true, false, true}, {true, false, false, false}},
      {{true, false, false, false}, {true, false, true, false}},
      {{false, false, false, false}, {false, true, false, true}},
  };
  for (const Case& c : cases) {
    AskValueGeometry g = TemplateLike();
    CompactAskValueLayout(g, Shown(c.rows, c.checks));
    // Tracks the bottom of the lowest shown control so far, beginning with the message.
    int32_t lowest = g.message.bottom;
    for (size_t i = 0; i < 4; ++i) {
      if (c.rows[i]) lowest = std::max(lowest, g.valueEdit[i].bottom);
    }
    // Boxes are checked in order, each compared with whatever shown control lies directly above
    // it.
    for (size_t i = 0; i < 4; ++i) {
      if (!c.checks[i]) continue;
      // Boxes under row 4 keep their places; all others are moved 8 pixels under what is above.
      if (c.rows[3])
        EXPECT_GT(g.checkBox[i].top, lowest) << "box " << i + 1 << " overlaps what is above it";
      else
        EXPECT_EQ(g.checkBox[i].top, lowest + 8) << "box " << i + 1;
      // Each shown box becomes the reference for the next box and finally for OK.
      lowest = g.checkBox[i].bottom;
    }
    EXPECT_EQ(g.ok.top, lowest + 8);
  }
}

// ---- The dialog window -----------------------------------------------------------------------------------

CAskValueDlg TwoRowsTwoBoxes() {
  // Rows 3-4 and boxes 3-4 are hidden but carry values, with box 3 checked, so tests can see that
  // hidden entries come back untouched; box 2 has no text and shows its default.
  CAskValueDlg ask;
  ask.sCaption = "Zoom Volume Dataset";
  ask.sMessage = "Enter the zoom factors";
  ask.bShowValue = {1, 1, 0, 0};
  ask.sLabel = {"Factor X", "Factor Y", "unused", "unused"};
  ask.sValue = {"1.5", "2", "three", "four"};
  ask.bShowCheck = {1, 1, 0, 0};
  ask.sCheckText[0] = "Keep aspect";
  ask.iCheck = {1, 0, 1, 0};
  return ask;
}

TEST(AskValueDlg, ShowsTheAskedRowsBoxesAndTexts) {
  CAskValueDlg ask = TwoRowsTwoBoxes();
  auto window = ask.MakeWindow(nullptr);
  window->show();
  EXPECT_EQ(window->windowTitle(), "Zoom Volume Dataset");
  EXPECT_EQ(window->ctlMessage->toPlainText(), "Enter the zoom factors");
  // Only the first two rows and boxes are shown, and each row's three controls follow its flag
  // together.
  for (size_t i = 0; i < 4; ++i) {
    const bool row = i < 2;
    EXPECT_EQ(window->ctlValue[i]->isVisible(), row) << i;
    EXPECT_EQ(window->ctlLabel[i]->isVisible(), row) << i;
    EXPECT_EQ(window->ctlNewValue[i]->isVisible(), row) << i;
    EXPECT_EQ(window->ctlCheck[i]->isVisible(), row) << i;
  }
  EXPECT_EQ(window->ctlLabel[1]->text(), "Factor Y");
  EXPECT_EQ(window->ctlValue[0]->text(), "1.5");
  EXPECT_EQ(window->ctlNewValue[0]->text(), "New value:");
  EXPECT_EQ(window->ctlCheck[0]->text(), "Keep aspect");
  EXPECT_EQ(window->ctlCheck[1]->text(), "Check box 2");
  EXPECT_TRUE(window->ctlCheck[0]->isChecked());
  EXPECT_EQ(window->ctlOk->text(), "OK");
  EXPECT_TRUE(window->ctlCancel->isVisible());
  // Compacted: OK under the last box, the window just below OK.
  EXPECT_EQ(window->ctlOk->geometry().top(), window->ctlCheck[1]->geometry().bottom() + 1 + 8);
  // The same rule as the layout test: the window, frame included, ends 40 pixels below OK.
  EXPECT_EQ(window->height(), window->ctlOk->geometry().bottom() + 1 + 40 - kAskValueFrameHeight);
}

// A one-character caption is ignored and the template's title stays; two characters already
// replace it.
TEST(AskValueDlg, ACaptionOfOneCharacterKeepsTheTemplateTitle) {
  CAskValueDlg ask;
  ask.sCaption = "X";
  EXPECT_EQ(ask.MakeWindow(nullptr)->windowTitle(), "      User input");
  ask.sCaption = "XY";
  EXPECT_EQ(ask.MakeWindow(nullptr)->windowTitle(), "XY");
}

// With Cancel hidden, OK copies the edited row 1 and the toggled box 2 back, while hidden rows and
// the checked hidden box 3 return as they went in.
TEST(AskValueDlg, OkReturnsEditedValuesAndChecksAndHiddenRowsAsTheyWentIn) {
  CAskValueDlg ask = TwoRowsTwoBoxes();
  ask.bHideCancel = 1;
  auto window = ask.MakeWindow(nullptr);
  window->show();
  EXPECT_FALSE(window->ctlCancel->isVisible());
  window->ctlValue[0]->setText("0.75");
  window->ctlCheck[1]->click();
  window->ctlOk->click();
  EXPECT_EQ(window->result(), QDialog::Accepted);
  EXPECT_EQ(ask.sValue, (std::array<std::string, 4>{"0.75", "2", "three", "four"}));
  EXPECT_EQ(ask.iCheck, (std::array<int32_t, 4>{1, 1, 1, 0}));
  EXPECT_EQ(ask.sLabel[2], "unused");
}

// Cancel discards the edit and the unchecked box 1; the caller's values stay as set.
TEST(AskValueDlg, CancelKeepsTheCallersValues) {
  CAskValueDlg ask = TwoRowsTwoBoxes();
  auto window = ask.MakeWindow(nullptr);
  window->show();
  window->ctlValue[0]->setText("edited");
  window->ctlCheck[0]->click();
  window->ctlCancel->click();
  EXPECT_EQ(window->result(), QDialog::Rejected);
  EXPECT_EQ(ask.sValue[0], "1.5");
  EXPECT_EQ(ask.iCheck[0], 1);
}

// With `bExclusive12` set, checking one of boxes 1 and 2 clears the other, but unchecking one
// leaves the other alone.
TEST(AskValueDlg, BoxesOneAndTwoExcludeEachOtherOnlyWhenBoxTwoIsShown) {
  CAskValueDlg ask = TwoRowsTwoBoxes();
  ask.bExclusive12 = 1;
  ask.iCheck = {0, 0, 0, 0};
  auto window = ask.MakeWindow(nullptr);
  window->show();
  QCheckBox* one = window->ctlCheck[0];
  QCheckBox* two = window->ctlCheck[1];
  one->click();
  EXPECT_TRUE(one->isChecked());
  two->click();
  EXPECT_TRUE(two->isChecked());
  EXPECT_FALSE(one->isChecked());
  one->click();
  EXPECT_FALSE(two->isChecked());
  one->click();  // clearing a box changes nothing else
  EXPECT_FALSE(one->isChecked());
  EXPECT_FALSE(two->isChecked());

  // Box 2 hidden but pre-checked: checking box 1 must not clear it.
  ask.bShowCheck = {1, 0, 0, 0};
  ask.iCheck = {0, 1, 0, 0};
  auto single = ask.MakeWindow(nullptr);
  single->show();
  single->ctlCheck[0]->click();
  EXPECT_TRUE(single->ctlCheck[1]->isChecked()) << "box 2 hidden: no exclusion";
}

TEST(AskValueDlg, FocusGoesWhereIFocusSaysWhenThatControlIsShown) {
  struct Case {
    int focus;
    int valueRow;  // 1-4, or 0
    int box;       // 1-4, or 0
  };
  // 1 and 2 reach shown rows and 12 reaches box 2; 3 and 13 name hidden controls and 0 and 7 name
  // nothing, so no control takes focus.
  const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 0, 0}, {12, 0, 2}, {13, 0, 0}, {7, 0, 0}};
  for (const Case& c : cases) {
    CAskValueDlg ask = TwoRowsTwoBoxes();  // rows 1-2 and boxes 1-2 shown
    ask.iFocus = c.focus;
    auto window = ask.MakeWindow(nullptr);
    window->show();
    // Lets the focus requested during showing be applied before it is read.
    QApplication::processEvents();
    QWidget* focused = window->focusWidget();
    if (c.valueRow)
      EXPECT_EQ(focused, window->ctlValue[static_cast<size_t>(c.valueRow - 1)]) << "iFocus " << c.focus;
    else if (c.box)
      EXPECT_EQ(focused, window->ctlCheck[static_cast<size_t>(c.box - 1)]) << "iFocus " << c.focus;
    else
      EXPECT_TRUE(focused == nullptr || focused == window.get()) << "iFocus " << c.focus << ": no control";
  }
}

// Focusing rows 2-4 selects their whole text, here "2"; row 1 gets focus without a selection.
TEST(AskValueDlg, FocusOnRowsTwoToFourSelectsTheTextRowOneDoesNot) {
  CAskValueDlg ask = TwoRowsTwoBoxes();
  ask.iFocus = 2;
  auto window = ask.MakeWindow(nullptr);
  window->show();
  EXPECT_EQ(window->ctlValue[1]->selectedText(), "2");
  ask.iFocus = 1;
  auto first = ask.MakeWindow(nullptr);
  first->show();
  EXPECT_FALSE(first->ctlValue[0]->hasSelectedText());
}

// The window-level form of the hidden-middle-row rule: box 1 starts below row 3, OK below box 1,
// and OK stays inside the window.
TEST(AskValueDlg, HiddenMiddleRowLeavesNoOverlapInTheWindow) {
  CAskValueDlg ask;
  ask.bShowValue = {1, 0, 1, 0};
  ask.bShowCheck = {1, 0, 0, 0};
  auto window = ask.MakeWindow(nullptr);
  window->show();
  const QRect row3 = window->ctlValue[2]->geometry();
  const QRect box1 = window->ctlCheck[0]->geometry();
  const QRect ok = window->ctlOk->geometry();
  EXPECT_FALSE(box1.intersects(row3));
  EXPECT_FALSE(ok.intersects(row3));
  EXPECT_FALSE(ok.intersects(box1));
  EXPECT_GT(box1.top(), row3.bottom());
  EXPECT_LE(ok.bottom(), window->height());
}

// ---- Through the prompt service --------------------------------------------------------------------------

TEST(AskValueDlg, DoModalIsAnsweredByTheScriptAndRecordsWhatWasAsked) {
  platform::PromptScript script;
  // Answers are used in order: the first call gets OK with new values and checks, the second gets
  // Cancel with values that must not be written back.
  script.AnswerValues(platform::kIdOk, {"0.5", "3"}, {0, 1}).AnswerValues(platform::kIdCancel, {"9", "9"});
  CAskValueDlg ask = TwoRowsTwoBoxes();
  ASSERT_EQ(ask.DoModal(), platform::kIdOk);
  EXPECT_EQ(ask.sValue[0], "0.5");
  EXPECT_EQ(ask.sValue[1], "3");
  EXPECT_EQ(ask.iCheck[1], 1);
  // The Cancel answer's "9" values are ignored, so the first answer's values remain.
  ASSERT_EQ(ask.DoModal(), platform::kIdCancel);
  EXPECT_EQ(ask.sValue[0], "0.5");

  // The first recorded request shows the dialog as it was asked, before any answer changed `ask`.
  const platform::ValuePromptRequest& asked = script.Asked()[0].values;
  EXPECT_EQ(asked.caption, "Zoom Volume Dataset");
  EXPECT_EQ(asked.message, "Enter the zoom factors");
  EXPECT_EQ(asked.label[0], "Factor X");
  EXPECT_EQ(asked.value[0], "1.5") << "recorded as asked, before the answer";
  EXPECT_TRUE(asked.showCheck[1]);
}

TEST(AskValueDlg, InteractiveDoModalRunsTheDialogAndReadsItBack) {
  // Makes `DoModal` show the real window; `WhenShown` runs the lambda once an `AskValueWindow`
  // appears, acting as the user.
  platform::ForceInteractivePrompts(true);
  CAskValueDlg ask = TwoRowsTwoBoxes();
  ask.iFocus = 1;
  testing_support::WhenShown<AskValueWindow> user([](AskValueWindow& window) {
    window.ctlValue[0]->setText("4.25");
    window.ctlOk->click();
  });
  const int answer = ask.DoModal();
  // Switched back straight after `DoModal`, before any check, so the forced mode does not reach
  // later tests.
  platform::ForceInteractivePrompts(false);
  // The lambda ran exactly once, so a single window was shown.
  EXPECT_EQ(user.Acted(), 1);
  EXPECT_EQ(answer, platform::kIdOk);
  EXPECT_EQ(ask.sValue[0], "4.25");
  EXPECT_EQ(ask.sValue[1], "2");
}

}  // namespace
