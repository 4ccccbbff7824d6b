/*
 * Translates between the document's preferences and the viewing dialog, then plans how the
 * dialog's result is applied. Reading the state and the start values come first. On OK,
 * PlanViewingApply compares the values the dialog opened with against the result to decide which
 * groups to store and how much to refresh. RunViewingApply carries that plan out through a
 * ViewingTarget. The four immediate controls go through ApplyImmediate while the dialog is still
 * open.
 */
#include "app/viewing_preferences.h"

#include <algorithm>
#include <cmath>

#include "document/pallaskop_doc.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"

ViewingState ReadViewingState(const CPallaskopDoc& doc) {
  ViewingState s;
  s.volumeLoaded = doc.Dataset().b3DLoaded != 0;
  s.mode = doc.Dataset().ViewingMode;
  s.coronalShown = doc.Prefs().bShowCoronal != 0;
  s.sagittalShown = doc.Prefs().bShowSagittal != 0;
  s.frameCount = doc.Dataset().nBins;
  s.volumeWidth = doc.Dataset().iVolWidth;
  s.volumeHeight = doc.Dataset().iVolHeight;
  s.imageWidth = doc.Dataset().iWidth2D;
  s.imageHeight = doc.Dataset().iHeight2D;
  return s;
}

std::array<std::string, kCrossHairItems> CrossHairItemTexts() {
  std::array<std::string, kCrossHairItems> items{"No cross-hair", "Full cross-hair", "Mini cross-hair"};
  // Items 3 to 12 hold the hollow crosses 1 to 10; item 13 is the largest.
  for (int i = 1; i <= 10; ++i) items[size_t(i + 2)] = platform::FormatC("Hollow cross(%d)", i);
  items[13] = "Hollow cross(max)";
  return items;
}

int CrossHairItem(int32_t kind) {
  if (kind >= 0 && kind <= 2) return kind;
  // Kinds 10 to 20 map to items 3 to 13: kind 10 gives item 3 and kind 20 gives item 13.
  // CrossHairKind below adds the 7 back.
  if (kind >= 10 && kind <= 20) return kind - 7;
  return 1;
}

int32_t CrossHairKind(int item) { return item <= 2 ? item : item + 7; }

int32_t AveragingLimit(const ViewingState& state) {
  int32_t larger = 0;
  if (state.volumeLoaded) larger = std::max(state.volumeWidth, state.volumeHeight);
  else if (state.mode == 1) larger = std::max(state.imageWidth, state.imageHeight);
  else return 500;
  // Example: an 80 x 60 volume gives 40, raised to 50; a 2000 x 1500 image gives 1000.
  return std::max(larger / 2, 50);
}

std::array<bool, 4> AxisEnabled(const ViewingState& state) {
  return {true, state.volumeLoaded && state.coronalShown, state.volumeLoaded && state.sagittalShown,
          state.frameCount > 1};
}

int32_t ShownAxis(int32_t stored, const std::array<bool, 4>& enabled) {
  // A stored axis outside 1..3 or one whose button is disabled shows as 0 (TRA).
  return stored >= 1 && stored <= 3 && enabled[size_t(stored)] ? stored : 0;
}

bool KernelTakesSize(int32_t kernel) { return kernel == 0 || kernel == 1 || kernel == 4; }

float ReadRotationStep(const std::string& text, bool& invalid) {
  const double value = platform::ParseDecimal(text);
  // The negated comparison also rejects NaN and any non-number that ParseDecimal turns into a
  // value below 1e-6.
  invalid = !(value >= 1e-6) || !platform::FitsFloat(value);  // stored as a float
  return invalid ? 1.0f : float(value);
}

Preferences DialogStartValues(const Preferences& doc, const ViewingState& state) {
  Preferences v = doc;
  v.iProfileHalfWidth = std::min(doc.iProfileHalfWidth, AveragingLimit(state));
  // Any non-zero cyclic flag becomes exactly 1, so it compares equal to the checkbox's value read
  // back.
  v.bAnimationCyclic = doc.bAnimationCyclic != 0 ? 1 : 0;
  return v;
}

namespace {

bool ProfileGroupChanged(const Preferences& a, const Preferences& b) {
  return a.iProfileHalfWidth != b.iProfileHalfWidth || a.bProfileBilinear != b.bProfileBilinear ||
         a.iCrossHairType != b.iCrossHairType || a.bShowImageFrame != b.bShowImageFrame ||
         a.iViewLabels != b.iViewLabels;
}

bool SmoothingGroupChanged(const Preferences& a, const Preferences& b) {
  return a.iSmoothKernel != b.iSmoothKernel || a.iSmoothPasses != b.iSmoothPasses || a.iSmoothSize != b.iSmoothSize ||
         std::fabs(double(a.fSmoothThreshold) - double(b.fSmoothThreshold)) > 1e-6;
}

}  // namespace

ViewingApplyPlan PlanViewingApply(const Preferences& opened, const Preferences& result, const Preferences& doc,
                                  const ViewingState& state) {
  ViewingApplyPlan plan;
  Preferences& s = plan.stored;
  // The plan starts from the document's current values, because the immediate controls have
  // already written theirs there.
  s = doc;
  const bool hasData = state.HasData();
  const bool navChanged = result.bAutoGLWindow != opened.bAutoGLWindow;
  const bool refChanged = result.bShowRefShadow != opened.bShowRefShadow;
  bool marked = false;

  if (s.bAnimationCyclic != result.bAnimationCyclic) s.bAnimationCyclic = result.bAnimationCyclic;
  s.nAnimationFps = uint8_t(result.nAnimationFps);
  s.iAnimationAxis = uint8_t(result.iAnimationAxis);

  if (navChanged) s.bAutoGLWindow = result.bAutoGLWindow;
  s.bShadow3D = result.bShadow3D;
  s.bAvoidSluggishSliders = result.bAvoidSluggishSliders;
  // The reference shadow is only taken over when data is loaded; without data the document keeps
  // its old value and no side image is loaded.
  if (refChanged && hasData) {
    s.bShowRefShadow = result.bShowRefShadow;
    plan.loadSpr = true;
    plan.dropSpr = result.bShowRefShadow == 0;
    marked = result.bShowRefShadow != 0;
  }
  s.bNoAutoHandMode = result.bNoAutoHandMode;

  // All five profile values are stored together, and only when one of them differs from what the
  // dialog opened with.
  const bool profileStored = ProfileGroupChanged(opened, result);
  if (profileStored) {
    s.iProfileHalfWidth = result.iProfileHalfWidth;
    s.bProfileBilinear = result.bProfileBilinear;
    s.iCrossHairType = result.iCrossHairType;
    s.bShowImageFrame = result.bShowImageFrame;
    s.iViewLabels = result.iViewLabels;
  }
  if (SmoothingGroupChanged(opened, result)) {
    s.iSmoothKernel = result.iSmoothKernel;
    s.iSmoothPasses = result.iSmoothPasses;
    s.iSmoothSize = result.iSmoothSize;
    s.fSmoothThreshold = result.fSmoothThreshold;
    if (hasData) marked = true;
  }
  // Half the last digit the dialog shows ("%.6f"): every step the user can type is kept.
  if (std::fabs(double(result.fViewRotationStep) - double(doc.fViewRotationStep)) > 5e-7)
    s.fViewRotationStep = result.fViewRotationStep;

  // The navigator pane is only shown when nothing has asked for a refresh yet. It also needs
  // auto-navigation newly switched on, a loaded volume outside 2D mode, and both the coronal and
  // sagittal views shown.
  if (!marked && state.mode != 1 && navChanged && result.bAutoGLWindow != 0 && state.volumeLoaded &&
      state.coronalShown && state.sagittalShown) {
    plan.showNavigator = true;
    marked = true;
  }
  // A layout change always lays out and refreshes. Any other marked change refreshes. Otherwise
  // the display settings are applied with flag 1 only when profile values changed with a volume
  // loaded, and with 0 in every other case.
  if (result.bAlternativeLayout != opened.bAlternativeLayout) {
    s.bAlternativeLayout = result.bAlternativeLayout;
    plan.layout = true;
    plan.refresh = true;
  } else if (marked) {
    plan.refresh = true;
  } else {
    plan.applyFlag = profileStored && hasData ? (state.volumeLoaded ? 1 : 0) : 0;
  }
  return plan;
}

void RunViewingApply(const ViewingApplyPlan& plan, ViewingTarget& target) {
  // The order is the side image, then the navigator, then the layout before the refresh.
  // Preferences are saved last in every case.
  if (plan.loadSpr) target.LoadSprImage(plan.dropSpr);
  if (plan.showNavigator) target.ShowNavigatorPane();
  if (plan.layout) target.LayoutPanes();
  if (plan.refresh) {
    target.ApplyDisplaySettings(0);
    target.RefreshViews();
  } else {
    target.ApplyDisplaySettings(plan.applyFlag);
  }
  target.SavePreferences();
}

bool ApplyImmediate(ViewingImmediate control, int32_t value, Preferences& dialog, const ViewingState& state,
                    ViewingTarget& target) {
  int32_t* field = nullptr;
  switch (control) {
    case ViewingImmediate::kCrossHair: field = &dialog.iCrossHairType; break;
    case ViewingImmediate::kShowFrame: field = &dialog.bShowImageFrame; break;
    case ViewingImmediate::kViewLabels: field = &dialog.iViewLabels; break;
    case ViewingImmediate::kAltLayout: field = &dialog.bAlternativeLayout; break;
  }
  if (*field == value) return false;
  *field = value;
  // All four immediate values are stored together, so the document always holds the dialog's
  // current set.
  target.StoreImmediate(dialog.iCrossHairType, dialog.bShowImageFrame, dialog.iViewLabels, dialog.bAlternativeLayout);
  // The three non-layout controls re-apply the display settings only with a volume loaded. A 2D
  // view is left as it is.
  if (control != ViewingImmediate::kAltLayout) {
    if (state.volumeLoaded) target.ApplyDisplaySettings(1);
    return true;
  }
  target.LayoutPanes();
  target.ApplyDisplaySettings(0);
  // The views are cut again only with a volume; the navigator follows the new layout either way.
  if (state.volumeLoaded) target.RefreshViews();
  else target.InvalidateNavigator();
  return true;
}
