#include "app/viewing_preferences.h"

#include <algorithm>
#include <cmath>

#include "document/pallaskop_doc.h"
#include "platform/numbers.h"

ViewingValues ReadViewingValues(const CPallaskopDoc& doc) {
  ViewingValues v;
  v.crossHair = doc.iCrossHairType;
  v.showFrame = doc.bShowImageFrame;
  v.viewLabels = doc.iViewLabels;
  v.altLayout = doc.bAlternativeLayout;
  v.averaging = doc.iProfileHalfWidth;
  v.linear = doc.bProfileBilinear;
  v.kernel = doc.iSmoothKernel;
  v.kernelSize = doc.iSmoothSize;
  v.passes = doc.iSmoothPasses;
  v.threshold = doc.fSmoothThreshold;
  v.fps = doc.nAnimationFps;
  v.direction = doc.bAnimationCyclic;
  v.axis = doc.iAnimationAxis;
  v.avoidSluggish = doc.bAvoidSluggishSliders;
  v.shadow3D = doc.bShadow3D;
  v.autoGL = doc.bAutoGLWindow;
  v.refShadow = doc.bShowRefShadow;
  v.noHandMode = doc.bNoAutoHandMode;
  v.rotationStep = doc.fViewRotationStep;
  return v;
}

void StoreViewingValues(const ViewingValues& v, CPallaskopDoc& doc) {
  doc.iCrossHairType = v.crossHair;
  doc.bShowImageFrame = v.showFrame;
  doc.iViewLabels = v.viewLabels;
  doc.bAlternativeLayout = v.altLayout;
  doc.iProfileHalfWidth = v.averaging;
  doc.bProfileBilinear = v.linear;
  doc.iSmoothKernel = v.kernel;
  doc.iSmoothSize = v.kernelSize;
  doc.iSmoothPasses = v.passes;
  doc.fSmoothThreshold = v.threshold;
  doc.nAnimationFps = uint8_t(v.fps);
  doc.bAnimationCyclic = v.direction;
  doc.iAnimationAxis = uint8_t(v.axis);
  doc.bAvoidSluggishSliders = v.avoidSluggish;
  doc.bShadow3D = v.shadow3D;
  doc.bAutoGLWindow = v.autoGL;
  doc.bShowRefShadow = v.refShadow;
  doc.bNoAutoHandMode = v.noHandMode;
  doc.fViewRotationStep = v.rotationStep;
}

ViewingState ReadViewingState(const CPallaskopDoc& doc) {
  ViewingState s;
  s.volumeLoaded = doc.b3DLoaded != 0;
  s.mode = doc.ViewingMode;
  s.coronalShown = doc.bShowCoronal != 0;
  s.sagittalShown = doc.bShowSagittal != 0;
  s.frameCount = doc.nBins;
  s.volumeWidth = doc.iVolWidth;
  s.volumeHeight = doc.iVolHeight;
  s.imageWidth = doc.iWidth2D;
  s.imageHeight = doc.iHeight2D;
  return s;
}

std::array<std::string, kCrossHairItems> CrossHairItemTexts() {
  std::array<std::string, kCrossHairItems> items{"No cross-hair", "Full cross-hair", "Mini cross-hair"};
  for (int i = 1; i <= 10; ++i) items[size_t(i + 2)] = platform::FormatC("Hollow cross(%d)", i);
  items[13] = "Hollow cross(max)";
  return items;
}

int CrossHairItem(int32_t kind) {
  if (kind >= 0 && kind <= 2) return kind;
  if (kind >= 10 && kind <= 20) return kind - 7;
  return 1;
}

int32_t CrossHairKind(int item) { return item <= 2 ? item : item + 7; }

int32_t AveragingLimit(const ViewingState& state) {
  int32_t larger = 0;
  if (state.volumeLoaded) larger = std::max(state.volumeWidth, state.volumeHeight);
  else if (state.mode == 1) larger = std::max(state.imageWidth, state.imageHeight);
  else return 500;
  return std::max(larger / 2, 50);
}

std::array<bool, 4> AxisEnabled(const ViewingState& state) {
  return {true, state.volumeLoaded && state.coronalShown, state.volumeLoaded && state.sagittalShown,
          state.frameCount > 1};
}

int32_t ShownAxis(int32_t stored, const std::array<bool, 4>& enabled) {
  return stored >= 1 && stored <= 3 && enabled[size_t(stored)] ? stored : 0;
}

bool KernelTakesSize(int32_t kernel) { return kernel == 0 || kernel == 1 || kernel == 4; }

float ReadRotationStep(const std::string& text, bool& invalid) {
  const double value = platform::ParseDecimal(text);
  invalid = !(value >= 1e-6) || !std::isfinite(value);
  return invalid ? 1.0f : float(value);
}

ViewingValues DialogStartValues(const ViewingValues& doc, const ViewingState& state) {
  ViewingValues v = doc;
  v.averaging = std::min(doc.averaging, AveragingLimit(state));
  v.direction = doc.direction != 0 ? 1 : 0;
  return v;
}

namespace {

bool ProfileGroupChanged(const ViewingValues& a, const ViewingValues& b) {
  return a.averaging != b.averaging || a.linear != b.linear || a.crossHair != b.crossHair ||
         a.showFrame != b.showFrame || a.viewLabels != b.viewLabels;
}

bool SmoothingGroupChanged(const ViewingValues& a, const ViewingValues& b) {
  return a.kernel != b.kernel || a.passes != b.passes || a.kernelSize != b.kernelSize ||
         std::fabs(double(a.threshold) - double(b.threshold)) > 1e-6;
}

}  // namespace

ViewingApplyPlan PlanViewingApply(const ViewingValues& opened, const ViewingValues& result, const ViewingValues& doc,
                                  const ViewingState& state) {
  ViewingApplyPlan plan;
  ViewingValues& s = plan.stored;
  s = doc;
  const bool hasData = state.HasData();
  const bool navChanged = result.autoGL != opened.autoGL;
  const bool refChanged = result.refShadow != opened.refShadow;
  bool marked = false;

  if (s.direction != result.direction) s.direction = result.direction;
  s.fps = uint8_t(result.fps);
  s.axis = uint8_t(result.axis);

  if (navChanged) s.autoGL = result.autoGL;
  s.shadow3D = result.shadow3D;
  s.avoidSluggish = result.avoidSluggish;
  if (refChanged && hasData) {
    s.refShadow = result.refShadow;
    plan.loadSpr = true;
    plan.dropSpr = result.refShadow == 0;
    marked = result.refShadow != 0;
  }
  s.noHandMode = result.noHandMode;

  const bool profileStored = ProfileGroupChanged(opened, result);
  if (profileStored) {
    s.averaging = result.averaging;
    s.linear = result.linear;
    s.crossHair = result.crossHair;
    s.showFrame = result.showFrame;
    s.viewLabels = result.viewLabels;
  }
  if (SmoothingGroupChanged(opened, result)) {
    s.kernel = result.kernel;
    s.passes = result.passes;
    s.kernelSize = result.kernelSize;
    s.threshold = result.threshold;
    if (hasData) marked = true;
  }
  // Half the last digit the dialog shows ("%.6f"): every step the user can type is kept.
  if (std::fabs(double(result.rotationStep) - double(doc.rotationStep)) > 5e-7) s.rotationStep = result.rotationStep;

  if (!marked && state.mode != 1 && navChanged && result.autoGL != 0 && state.volumeLoaded && state.coronalShown &&
      state.sagittalShown) {
    plan.showNavigator = true;
    marked = true;
  }
  if (result.altLayout != opened.altLayout) {
    s.altLayout = result.altLayout;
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

bool ApplyImmediate(ViewingImmediate control, int32_t value, ViewingValues& dialog, const ViewingState& state,
                    ViewingTarget& target) {
  int32_t* field = nullptr;
  switch (control) {
    case ViewingImmediate::kCrossHair: field = &dialog.crossHair; break;
    case ViewingImmediate::kShowFrame: field = &dialog.showFrame; break;
    case ViewingImmediate::kViewLabels: field = &dialog.viewLabels; break;
    case ViewingImmediate::kAltLayout: field = &dialog.altLayout; break;
  }
  if (*field == value) return false;
  *field = value;
  target.StoreImmediate(dialog.crossHair, dialog.showFrame, dialog.viewLabels, dialog.altLayout);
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
