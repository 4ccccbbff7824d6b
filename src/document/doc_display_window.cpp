// The display window and the colour scale of the panes: SetIntensityWindow stores the window (within
// 0..65535) and re-applies it to the panes' 16-bit sources; SetColorScale changes palette, limits and
// gamma and brings panes, range texts and navigator in step.
#include <algorithm>
#include <cmath>

#include "document/pallaskop_doc.h"
#include "platform/float_convert.h"

namespace {

bool IsGammaPalette(int32_t colorType) { return colorType == 20 || colorType == 21; }

constexpr DocPane kThreePanes[3] = {DocPane::kTra, DocPane::kCor, DocPane::kSag};

}  // namespace

void CPallaskopDoc::RefreshRangeTexts() {
  std::string texts[4];
  const bool useLimits = annotation.colorBarOption == 0 || annotation.colorBarOption == 2;
  const bool written = FormatDisplayRange(texts[0], texts[1], texts[2], texts[3], useLimits) != 0;
  for (size_t i = 0; i < 4; ++i) annotation.rangeTexts[i] = written ? texts[i].substr(0, 15) : std::string();
}

void CPallaskopDoc::SetIntensityWindow(float low, float high, int32_t apply) {
  CheckNotInHostCall("SetIntensityWindow");
  // A load hands its data's range over (apply 0) before the volume counts as loaded; storing it then
  // is what makes narrow-range data visible on the first load.
  if (!b3DLoaded && ViewingMode != kView2D && apply) return;
  if (!std::isfinite(low) || !std::isfinite(high)) return;
  // Clamped first, so that a window outside the sample range cannot be stored empty or reversed.
  const float clampedLow = std::max(low, 0.0f), clampedHigh = std::min(high, 65535.0f);
  if (!(clampedHigh - clampedLow > 0.5f)) return;
  fWindowLow = clampedLow;
  fWindowHigh = clampedHigh;
  const bool frame = HasFrame();
  const bool view = HasView();
  if (frame) ShowDisplayChange(kDisplayRangeLabel);

  const bool gammaPalette = IsGammaPalette(iColorType);
  const int32_t gamma = gammaPalette ? iGamma : 50;
  if (!apply && !gammaPalette) return;
  double lo = fWindowLow, hi = fWindowHigh;
  if (gammaPalette && (iColorLow != 0 || iColorHigh < 255)) {
    lo = iColorLow * (double(fWindowHigh) - fWindowLow) / 255 + fWindowLow;
    hi = iColorHigh * (double(fWindowHigh) - fWindowLow) / 255 + fWindowLow;
  }
  if (annotation.on2D || annotation.paneOn == 1 || annotation.onViews) RefreshRangeTexts();
  if (!view) return;
  const int32_t low16 = platform::FloatToInt<int32_t>(lo), high16 = platform::FloatToInt<int32_t>(hi);
  const auto applyTo = [&](DocPane pane) {
    if (host_->PaneStateOf(pane).source16 && host_->ApplyContrast(pane, low16, high16, gamma)) host_->RedrawPane(pane, true);
  };
  if (ViewingMode == kView2D) {
    applyTo(DocPane::k2D);
    return;
  }
  if (annotation.paneOn == 1) ShowDisplayChange(kDisplayInfoPane);
  for (DocPane pane : kThreePanes) applyTo(pane);
}

void CPallaskopDoc::SetColorScale(int32_t type, int32_t low, int32_t high, int32_t gamma) {
  CheckNotInHostCall("SetColorScale");
  try {
    const bool view = HasView();
    if (type != -10) {
      iColorType = type;
      if (view) ShowDisplayChange(kDisplayColourType);
    }
    // The gamma midpoint stays within 1..99 percent; 50 is linear.
    if (gamma > 0 && gamma < 100) iGamma = gamma;
    if (low != -1) iColorLow = std::clamp(low, 0, 255);
    if (high != -1) iColorHigh = std::clamp(high, 0, 255);

    // The panes rebuild their colour tables with the type and gamma as asked (-10 and -1 keep theirs).
    const auto recolour = [&](int32_t panes) {
      paneColourScale = {panes, type, gamma};
      ShowDisplayChange(kDisplayPalette);
    };
    if (b3DLoaded) {
      SetIntensityWindow(fWindowLow, fWindowHigh, 1);
      if (view) recolour(kRefreshAll);
      if (annotation.paneOn == 1) RefreshRangeTexts();
      if (view) {
        for (DocPane pane : kThreePanes) host_->RedrawPane(pane, false);
        ShowDisplayChange(kDisplayInfoPane);
      }
      if (view && HasFrame()) ShowDisplayChange(kDisplayNavigatorScene);
    }
    if (ViewingMode == kView2D) {
      SetIntensityWindow(fWindowLow, fWindowHigh, 1);
      if (view) {
        recolour(kPaneMask2D);
        host_->RedrawPane(DocPane::k2D, true);
      }
    }
  } catch (...) {
  }
}
