/*
 * Tests the viewing-preferences logic both on its own and through its dialog. Helpers map
 * cross-hair kinds to combo items, bound the averaging size and pick the enabled animation axes.
 * PlanViewingApply compares the opened, edited and document preferences against the data state and
 * yields a plan, which RunViewingApply plays against a ViewingTarget. RecordingTarget writes each
 * call down as text, so a test asserts both which refreshes ran and their order. The dialog tests
 * cover controls that act at once, the median threshold prompts, reading controls back on OK, and
 * the command that stores the result in a document.
 */
#include "app/viewing_preferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/option_dlg.h"
#include "document/pallaskop_doc.h"
#include "platform/qt/prompt_service.h"

namespace {

class RecordingTarget : public ViewingTarget {
 public:
  void ApplyDisplaySettings(int32_t flag) override { calls.push_back("Apply " + std::to_string(flag)); }
  void LayoutPanes() override { calls.push_back("Layout"); }
  void RefreshViews() override { calls.push_back("RefreshViews"); }
  void InvalidateNavigator() override { calls.push_back("InvalidateNavigator"); }
  void LoadSprImage(bool drop) override { calls.push_back(drop ? "DropSpr" : "LoadSpr"); }
  void ShowNavigatorPane() override { calls.push_back("ShowNavigator"); }
  void SavePreferences() override { calls.push_back("Save"); }
  // Recorded as the four values in argument order, so "Store 11 1 0 0" is cross-hair kind 11,
  // showFrame 1, view labels 0 and the single layout.
  void StoreImmediate(int32_t crossHair, int32_t showFrame, int32_t viewLabels, int32_t altLayout) override {
    calls.push_back("Store " + std::to_string(crossHair) + " " + std::to_string(showFrame) + " " +
                    std::to_string(viewLabels) + " " + std::to_string(altLayout));
  }
  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST(ViewingPreferences, CrossHairItemsAndKinds) {
  EXPECT_EQ(CrossHairItemTexts()[3], "Hollow cross(1)");
  EXPECT_EQ(CrossHairItemTexts()[13], "Hollow cross(max)");
  // Kinds 10 to 20 map to items 3 to 13, that is kind minus 7; 0, 1 and 2 are their own items; the
  // other kinds tried here (7, 21 and -1) show item 1.
  const std::pair<int32_t, int> shown[] = {{0, 0}, {1, 1}, {2, 2}, {7, 1}, {10, 3}, {20, 13}, {21, 1}, {-1, 1}};
  for (const auto& [kind, item] : shown) EXPECT_EQ(CrossHairItem(kind), item) << kind;
  // CrossHairKind runs the other way, from item to kind: item 3 gives kind 10 and item 13 gives
  // kind 20.
  EXPECT_EQ(CrossHairKind(2), 2);
  EXPECT_EQ(CrossHairKind(3), 10);
  EXPECT_EQ(CrossHairKind(13), 20);
}

TEST(ViewingPreferences, AveragingLimitsAndAxisButtons) {
  ViewingState none;
  // The rows fit half the larger side, never under 50, and 500 with nothing loaded: 100 by 60
  // gives 50; 60 by 60 would give 30 and is raised to 50; 2000 by 1000 gives 1000.
  EXPECT_EQ(AveragingLimit(none), 500);
  ViewingState image;
  image.mode = 1;
  image.imageWidth = 100;
  image.imageHeight = 60;
  EXPECT_EQ(AveragingLimit(image), 50);
  image.imageWidth = 60;
  EXPECT_EQ(AveragingLimit(image), 50);  // at least 50
  ViewingState volume;
  volume.volumeLoaded = true;
  volume.mode = 2;
  volume.volumeWidth = 2000;
  volume.volumeHeight = 1000;
  EXPECT_EQ(AveragingLimit(volume), 1000);

  // Without data only axis 0 is enabled; with the coronal view shown and 3 frames, axes 1 and 3
  // join it, while axis 2 stays off because the sagittal view is not shown.
  EXPECT_EQ(AxisEnabled(none), (std::array<bool, 4>{true, false, false, false}));
  EXPECT_EQ(ShownAxis(2, AxisEnabled(none)), 0);
  volume.coronalShown = true;
  volume.frameCount = 3;
  const std::array<bool, 4> enabled = AxisEnabled(volume);
  EXPECT_EQ(enabled, (std::array<bool, 4>{true, true, false, true}));
  // ShownAxis keeps an enabled request and falls back to axis 0 for a disabled one.
  EXPECT_EQ(ShownAxis(1, enabled), 1);
  EXPECT_EQ(ShownAxis(2, enabled), 0);
  EXPECT_EQ(ShownAxis(3, enabled), 3);
}

// A loaded 200 by 200 volume with both side views shown, the state in which the volume-only steps
// such as ShowNavigator and Apply 1 occur.
ViewingState Volume() {
  ViewingState s;
  s.volumeLoaded = true;
  s.mode = 2;
  s.coronalShown = s.sagittalShown = true;
  s.volumeWidth = s.volumeHeight = 200;
  return s;
}

// The values the cases start from: the single layout and 15 frames per second.
Preferences Start() {
  Preferences p;
  p.bAlternativeLayout = 0;
  p.nAnimationFps = 15;
  return p;
}

// opened holds the preferences the dialog started from, doc the document's current ones and result
// what the dialog returned; change edits them before planning, calls is the exact target sequence
// expected, and check inspects plan.stored.
struct PlanCase {
  const char* name;
  ViewingState state;
  std::function<void(Preferences& opened, Preferences& doc, Preferences& result)> change;
  Calls calls;
  std::function<void(const Preferences& stored)> check;
};

TEST(ViewingPreferences, ApplyPlanStoresWithTheLeastRefresh) {
  ViewingState image;
  image.mode = 1;
  const ViewingState none;
  // Across the rows the order is the same: reference-image, navigator and layout steps come before
  // Apply, RefreshViews comes after it, and Save comes last; Apply 1 appears only when the profile
  // group changes with a volume.
  const PlanCase cases[] = {
      {"speed only", Volume(), [](Preferences&, Preferences&, Preferences& r) { r.nAnimationFps = 25; }, {"Apply 0", "Save"},
       [](const Preferences& s) { EXPECT_EQ(s.nAnimationFps, 25); }},
      {"a backward direction becomes 1 when ticked", none,
       [](Preferences&, Preferences& d, Preferences& r) { d.bAnimationCyclic = -1; r.bAnimationCyclic = 1; }, {"Apply 0", "Save"},
       [](const Preferences& s) { EXPECT_EQ(s.bAnimationCyclic, 1); }},
      {"unticked stops going back and forth", none,
       [](Preferences&, Preferences& d, Preferences& r) { d.bAnimationCyclic = -1; r.bAnimationCyclic = 0; }, {"Apply 0", "Save"},
       [](const Preferences& s) { EXPECT_EQ(s.bAnimationCyclic, 0); }},
      {"reference image on, with data", image, [](Preferences& o, Preferences& d, Preferences& r) { o.bShowRefShadow = d.bShowRefShadow = r.bShowRefShadow = 0; r.bShowRefShadow = 1; },
       {"LoadSpr", "Apply 0", "RefreshViews", "Save"}, [](const Preferences& s) { EXPECT_EQ(s.bShowRefShadow, 1); }},
      {"reference image off drops it without a refresh", image,
       [](Preferences&, Preferences&, Preferences& r) { r.bShowRefShadow = 0; }, {"DropSpr", "Apply 0", "Save"},
       [](const Preferences& s) { EXPECT_EQ(s.bShowRefShadow, 0); }},
      {"reference image without data is not stored", none, [](Preferences&, Preferences&, Preferences& r) { r.bShowRefShadow = 0; },
       {"Apply 0", "Save"}, [](const Preferences& s) { EXPECT_EQ(s.bShowRefShadow, 1); }},
      {"profile group with a volume", Volume(), [](Preferences&, Preferences&, Preferences& r) { r.iProfileHalfWidth = 9; },
       {"Apply 1", "Save"},
       [](const Preferences& s) {
         EXPECT_EQ(s.iProfileHalfWidth, 9);
         EXPECT_EQ(s.iCrossHairType, 1);
       }},
      {"profile group in 2D", image, [](Preferences&, Preferences&, Preferences& r) { r.bProfileBilinear = 1; }, {"Apply 0", "Save"},
       [](const Preferences& s) { EXPECT_EQ(s.bProfileBilinear, 1); }},
      {"a stored cross-hair 7 is written as 1", none,
       [](Preferences& o, Preferences& d, Preferences& r) { o.iCrossHairType = d.iCrossHairType = 7; r.iCrossHairType = 1; }, {"Apply 0", "Save"},
       [](const Preferences& s) { EXPECT_EQ(s.iCrossHairType, 1); }},
      {"smoothing with data refreshes", Volume(), [](Preferences&, Preferences&, Preferences& r) { r.iSmoothKernel = 3; },
       {"Apply 0", "RefreshViews", "Save"}, [](const Preferences& s) { EXPECT_EQ(s.iSmoothKernel, 3); }},
      {"smoothing without data only stores", none, [](Preferences&, Preferences&, Preferences& r) { r.iSmoothPasses = 4; },
       {"Apply 0", "Save"}, [](const Preferences& s) { EXPECT_EQ(s.iSmoothPasses, 4); }},
      {"a threshold within 1e-6 is no change", Volume(),
       [](Preferences&, Preferences&, Preferences& r) { r.fSmoothThreshold = 0.0200005f; }, {"Apply 0", "Save"},
       [](const Preferences& s) { EXPECT_EQ(s.fSmoothThreshold, 0.02f); }},
      {"a small rotation step is kept", Volume(), [](Preferences&, Preferences&, Preferences& r) { r.fViewRotationStep = 1.0005f; },
       {"Apply 0", "Save"}, [](const Preferences& s) { EXPECT_EQ(s.fViewRotationStep, 1.0005f); }},
      {"the smallest typed step is kept", none,
       [](Preferences&, Preferences& d, Preferences& r) { d.fViewRotationStep = r.fViewRotationStep = 0.000001f; r.fViewRotationStep = 0.000002f; },
       {"Apply 0", "Save"}, [](const Preferences& s) { EXPECT_EQ(s.fViewRotationStep, 0.000002f); }},
      {"navigator on with both side views", Volume(), [](Preferences&, Preferences&, Preferences& r) { r.bAutoGLWindow = 1; },
       {"ShowNavigator", "Apply 0", "RefreshViews", "Save"}, [](const Preferences& s) { EXPECT_EQ(s.bAutoGLWindow, 1); }},
      {"navigator on in 2D is only stored", image, [](Preferences&, Preferences&, Preferences& r) { r.bAutoGLWindow = 1; },
       {"Apply 0", "Save"}, [](const Preferences& s) { EXPECT_EQ(s.bAutoGLWindow, 1); }},
      {"alternative layout", none,
       [](Preferences&, Preferences& d, Preferences& r) { d.bAlternativeLayout = 1; r.bAlternativeLayout = 1; },
       {"Layout", "Apply 0", "RefreshViews", "Save"}, [](const Preferences& s) { EXPECT_EQ(s.bAlternativeLayout, 1); }},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    Preferences opened = Start(), doc = Start(), result = Start();
    // Set equal in all three, so only the profile row sees a change here.
    opened.iProfileHalfWidth = doc.iProfileHalfWidth = result.iProfileHalfWidth = 3;
    c.change(opened, doc, result);
    const ViewingApplyPlan plan = PlanViewingApply(opened, result, doc, c.state);
    RecordingTarget target;
    RunViewingApply(plan, target);
    EXPECT_EQ(target.calls, c.calls);
    c.check(plan.stored);
  }
}

TEST(ViewingPreferences, RotationStepText) {
  bool invalid = false;
  EXPECT_EQ(ReadRotationStep("0.5", invalid), 0.5f);
  EXPECT_FALSE(invalid);
  // Text that is not a number, zero, a negative, a step as small as 1e-7, empty text and a value
  // too large for a float each give 1 with invalid set.
  for (const char* text : {"abc", "0", "-2", "0.0000001", "", "1e39"}) {
    EXPECT_EQ(ReadRotationStep(text, invalid), 1.0f) << text;
    EXPECT_TRUE(invalid) << text;
  }
}

// Each test starts from the single layout at 15 frames per second over the 200 by 200 volume, with
// a fresh recorder.
class ViewingDialogTest : public ::testing::Test {
 protected:
  RecordingTarget target;
  Preferences start = Start();
  ViewingState volume = Volume();
};

TEST_F(ViewingDialogTest, ImmediateControlsChangeTheDocumentAtOnce) {
  COptionDlg dialog(start, volume, target);
  EXPECT_EQ(dialog.cmbCrossHair->currentText(), "Full cross-hair");
  EXPECT_TRUE(target.calls.empty());
  dialog.cmbCrossHair->setCurrentIndex(4);  // Hollow cross(2)
  // Item 4 is kind 11; with data, the change is stored and applied with flag 1 at once, not on OK.
  EXPECT_EQ(target.calls, (Calls{"Store 11 1 0 0", "Apply 1"}));
  target.calls.clear();
  dialog.OnCrossHairChanged();  // the same value again: nothing
  dialog.chkFrame->click();
  dialog.cmbViewLabels->setCurrentIndex(2);
  EXPECT_EQ(target.calls, (Calls{"Store 11 0 0 0", "Apply 1", "Store 11 0 2 0", "Apply 1"}));
  target.calls.clear();
  dialog.chkAltLayout->click();
  // The layout box also lays the panes out again and, with data, refreshes the views after Apply
  // 0.
  EXPECT_EQ(target.calls, (Calls{"Store 11 0 2 1", "Layout", "Apply 0", "RefreshViews"}));

  RecordingTarget empty;
  COptionDlg noData(start, ViewingState{}, empty);
  noData.cmbCrossHair->setCurrentIndex(0);
  noData.chkAltLayout->click();
  // Without data a cross-hair change is only stored, and the layout change ends with
  // InvalidateNavigator instead of RefreshViews.
  EXPECT_EQ(empty.calls, (Calls{"Store 0 1 0 0", "Store 0 1 0 1", "Layout", "Apply 0", "InvalidateNavigator"}));
}

TEST_F(ViewingDialogTest, SelectiveMedianThresholdPrompts) {
  const std::string question = "Selective Median filtering with threshold 0.020000 \nDo you want to modify?";
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdNo);
    COptionDlg dialog(start, volume, target);
    // Choosing kernel item 4 opens the threshold question; answering No keeps 0.02 and still
    // enables the size box.
    dialog.cmbKernel->setCurrentIndex(4);
    dialog.OnKernelChanged();
    EXPECT_TRUE(dialog.spnKernelSize->isEnabled());
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text, question);
    EXPECT_EQ(script.Asked()[0].message.title, "Attention");
    dialog.accept();
    EXPECT_EQ(dialog.Result().fSmoothThreshold, 0.02f);
  }
  {
    // The same value asks again; a new one is taken and announced.
    platform::PromptScript script;
    // The first value, equal to the current 0.020, is asked for again; 0.05 is taken, and the
    // fourth prompt announces it as 5.0%.
    script.AnswerMessage(platform::kIdYes).AnswerValues(platform::kIdOk, {"0.020"}).AnswerValues(platform::kIdOk, {"0.05"});
    script.AnswerMessage(platform::kIdOk);
    COptionDlg dialog(start, volume, target);
    dialog.cmbKernel->setCurrentIndex(4);
    dialog.OnKernelChanged();
    ASSERT_EQ(script.Asked().size(), 4u);
    EXPECT_EQ(script.Asked()[1].values.caption, "Input a threshold in difference");
    EXPECT_EQ(script.Asked()[1].values.message, "Note: diff = (value-mean)/mean, e.g., 0.02 means 2% ");
    EXPECT_EQ(script.Asked()[1].values.label[0], "Threshold (org: 0.020, cur: 0.020)");
    EXPECT_EQ(script.Asked()[1].values.value[0], "0.020");
    EXPECT_EQ(script.Asked()[3].message.text,
              "The threshold of selective Median filter is set at 5.0%Any pixel with a difference relative to its "
              "neighbors above this threshold will be replaced by its median value.");
    dialog.accept();
    EXPECT_EQ(dialog.Result().fSmoothThreshold, 0.05f);
  }
  {
    // Cancel ends the prompt and keeps the threshold.
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdYes).AnswerValues(platform::kIdOk, {"0.020"}).Cancel(platform::PromptKind::kValues);
    COptionDlg dialog(start, volume, target);
    dialog.cmbKernel->setCurrentIndex(4);
    dialog.OnKernelChanged();
    EXPECT_EQ(script.Asked().size(), 3u);
    dialog.accept();
    EXPECT_EQ(dialog.Result().fSmoothThreshold, 0.02f);
  }
}

TEST_F(ViewingDialogTest, OkReadsBackTheControls) {
  start.iSmoothKernel = 0;
  start.iSmoothSize = 7;
  COptionDlg dialog(start, volume, target);
  dialog.cmbKernel->setCurrentIndex(3);  // Gaussian(5x5)
  dialog.OnKernelChanged();
  EXPECT_FALSE(dialog.spnKernelSize->isEnabled());
  dialog.spnKernelSize->setValue(9);  // not read for a kernel without a size
  dialog.radAxis[2]->setChecked(true);
  dialog.spnFps->setValue(30);
  // Each invalid text is reported once on accept, and the result's step falls back to 1; accept
  // runs more than once on the same dialog and reads the controls again each time.
  for (const char* text : {"abc", "0"}) {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    dialog.edtRotationStep->setText(text);
    dialog.accept();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text,
              "Invalid value for rot. step in deg. Return to default value of 1 deg/step.");
    EXPECT_EQ(dialog.Result().fViewRotationStep, 1.0f);
  }
  // The size stays at the start value 7 because Gaussian(5x5) disables the size box, and axis 2 is
  // enabled because the volume shows its sagittal view.
  EXPECT_EQ(dialog.Result().iSmoothKernel, 3);
  EXPECT_EQ(dialog.Result().iSmoothSize, 7);
  EXPECT_EQ(dialog.Result().iAnimationAxis, 2);
  EXPECT_EQ(dialog.Result().nAnimationFps, 30);
}

TEST(ViewingPreferencesCommand, StoresTheDialogsResult) {
  CPallaskopDoc doc;
  doc.EditPrefs([&](Preferences& p) {
    p.iCrossHairType = 7;
    p.iAnimationAxis = 2;
    p.fViewRotationStep = 1.0f;
    p.nAnimationFps = 10;
  });
  RecordingTarget target;
  // The runner stands in for the user, drives the dialog and returns its result code; the document
  // has no data, so the stored kind 7 shows as item 1 and is written back as 1, and the stored
  // axis 2 falls back to 0.
  const bool ok = RunViewingPreferencesDialog(doc, target, nullptr, [](COptionDlg& dialog) {
    EXPECT_EQ(dialog.cmbCrossHair->currentText(), "Full cross-hair");
    EXPECT_TRUE(dialog.radAxis[0]->isChecked());  // COR and SAG disabled without data
    EXPECT_FALSE(dialog.radAxis[2]->isEnabled());
    EXPECT_EQ(dialog.spnAveraging->maximum(), 500);
    EXPECT_EQ(dialog.edtRotationStep->text(), "1.000000");
    dialog.edtRotationStep->setText("1.0005");
    dialog.accept();
    return dialog.result();
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(doc.Prefs().iCrossHairType, 1);
  EXPECT_EQ(doc.Prefs().iAnimationAxis, 0);
  EXPECT_EQ(doc.Prefs().fViewRotationStep, 1.0005f);
  EXPECT_EQ(doc.Prefs().nAnimationFps, 10);
  // With no data, these changes need only Apply 0 and Save.
  EXPECT_EQ(target.calls, (Calls{"Apply 0", "Save"}));

  // Closing the window cancels: nothing is stored.
  RecordingTarget cancelled;
  EXPECT_FALSE(RunViewingPreferencesDialog(doc, cancelled, nullptr, [](COptionDlg& dialog) {
    dialog.spnFps->setValue(3);
    dialog.reject();
    return dialog.result();
  }));
  EXPECT_EQ(doc.Prefs().nAnimationFps, 10);
  EXPECT_TRUE(cancelled.calls.empty());
}

}  // namespace
