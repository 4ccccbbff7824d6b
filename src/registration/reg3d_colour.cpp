// The 3D registration pane's colour controls for the shown channel: the palette list and "Inverse", the
// colour bar, the histogram with its range markers, and the two-dimensional colour scale of the fusion.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>

#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"
#include "platform/numbers.h"
#include "platform/prompts.h"
#include "registration/reg3d_dlg.h"
#include "registration/reg_colour_controls.h"
#include "ui/color_scale.h"
#include "ui/color_scale_2d.h"
#include "ui/curve_win.h"

namespace {

constexpr int kIdColourBar = 1114;
constexpr int kIdHistogram = 1150;
constexpr int kIdColourScale2D = 1152;

}  // namespace

// Builds the colour controls in the widget that holds the palette list. When that widget's layout
// is a grid, the bar spans four columns of a new bottom row, and the histogram (three columns) and
// the 2D scale (fourth column) sit on the row below. With any other layout the controls are
// created but not placed. The palette list and "Inverse" both lead to OnColorMapChange.
void C3DRegDlg::BuildColourControls() {
  QWidget* display = palette_->parentWidget();
  colour_ = new RegistrationColourControls(this, display, kIdColourBar, kIdHistogram, kIdColourScale2D);
  if (auto* grid = qobject_cast<QGridLayout*>(display->layout())) {
    const int row = grid->rowCount();
    grid->addWidget(colour_->bar, row, 0, 1, 4);
    grid->addWidget(colour_->histogram, row + 1, 0, 1, 3);
    grid->addWidget(colour_->scale2D, row + 1, 3);
  }
  colour_->colourScaleChanged = [this](int32_t w, int32_t l) { OnUpdateColorScale(w, l); };
  colour_->manualContrastAsked = [this](int32_t w) { OnChangeColorScale(w); };
  colour_->markersMoved = [this](int32_t w, int32_t l) { OnCurveMinMax(w, l); };
  colour_->histogramDoubleClicked = [this] { OnHistogramDblClk(); };
  connect(palette_, &QComboBox::activated, this, [this](int) { OnColorMapChange(); });
  connect(inverse_, &QCheckBox::clicked, this, [this] { OnColorMapChange(); });
}

// Gives a channel only in display mode 0 (target) or 1 (reference) with that side loaded. In
// fusion mode 2, or any other mode, it returns null, so every handler below does nothing.
reg3d::RegChannel* C3DRegDlg::ShownChannel() {
  const int mode = session_.displayMode;
  if (mode != 0 && mode != 1) return nullptr;
  const reg3d::RegSideData& d = session_.side[size_t(mode == 0 ? reg3d::kTarget : reg3d::kReference)];
  return d.Loaded() ? d.Channel(session_.displayChannel) : nullptr;
}

// Clears and hides first, so a state without palette controls leaves an empty histogram. "Inverse"
// and the palette list are then set from the type the bar reports back, not from c.paletteType. A
// negative index leaves the list's selection as it was.
void C3DRegDlg::ShowColourControls(const reg3d::ControlState& c) {
  colour_->SetPaletteShown(c.paletteControls);
  colour_->ClearHistogram();
  colour_->scale2D->setVisible(c.fusionScale);
  if (!c.paletteControls) return;
  colour_->ShowBar(c.paletteType, c.barLow, c.barHigh, c.gamma);
  const ColorScaleType type = colour_->bar->CurrentType();
  inverse_->setChecked(CColorScale::IsInvertedColorType(type));
  if (const int index = CColorScale::ColorTypeToIndex(type); index >= 0) palette_->setCurrentIndex(index);
  if (!c.histogramEnabled) {
    colour_->histogram->setEnabled(false);
    return;
  }
  // The histogram data are copied element by element into float vectors before they are shown.
  const std::vector<float> x(c.histogramX.begin(), c.histogramX.end());
  const std::vector<float> y(c.histogramY.begin(), c.histogramY.end());
  colour_->ShowHistogram(x, y, 0, c.markerMin, c.markerMax);
}

// The list index and "Inverse" together give one palette code. Only codes from -2 to 24 are
// stored; any other code keeps the old palette, but the bar and view are still redrawn.
void C3DRegDlg::OnColorMapChange() {
  reg3d::RegChannel* ch = ShownChannel();
  if (!ch) return;
  const ColorScaleType code = CColorScale::IndexToColorType(palette_->currentIndex(), inverse_->isChecked());
  if (code >= -2 && code <= 24) ch->display.paletteType = code;
  colour_->ShowBar(ch->display.paletteType, ch->display.barLow, ch->display.barHigh, ch->display.gamma);
  ShowInMainView(reg3d::kKeepMode, -1, false, true, true);
}

void C3DRegDlg::OnUpdateColorScale(int32_t w, int32_t l) {
  reg3d::RegChannel* ch = ShownChannel();
  if (!ch) return;
  reg3d::ApplyColourScaleMessage(w, l, ch->display);
  ShowInMainView(reg3d::kKeepMode, -1, false, true, true);
}

// Only w == 1 opens the prompt. The prompt is asked again until the values pass or the user
// cancels. For example, 10.9 and 11.2 are stored as 10 and 11, while 300 or a low of 100 with a
// high of 50 is refused.
void C3DRegDlg::OnChangeColorScale(int32_t w) {
  reg3d::RegChannel* ch = ShownChannel();
  if (w != 1 || !ch) return;
  platform::ValuePromptRequest request;
  request.caption = "Adjust manually the display contrast";
  request.message = "Contrast is defined by [low, high] (value: 0...255)";
  request.showValue = {true, true, false, false};
  request.label[0] = platform::FormatC("Low limit(%d)", ch->display.barLow);
  request.label[1] = platform::FormatC("High limit(%d)", ch->display.barHigh);
  request.value[0] = platform::FormatC("%d", ch->display.barLow);
  request.value[1] = platform::FormatC("%d", ch->display.barHigh);
  while (platform::AskValues(request) == platform::kIdOk) {
    const double low = platform::ParseDecimal(request.value[0]), high = platform::ParseDecimal(request.value[1]);
    // Checked as stored, in whole numbers: 0.5 and 0.7 would make an empty bar.
    if (!(low >= 0 && low <= 255 && high >= 0 && high <= 255) || !(int32_t(low) < int32_t(high))) continue;
    ch->display.barLow = int32_t(low);
    ch->display.barHigh = int32_t(high);
    colour_->ShowBar(ch->display.paletteType, ch->display.barLow, ch->display.barHigh, ch->display.gamma);
    ShowInMainView(reg3d::kKeepMode, -1, false, true, true);
    return;
  }
}

// Needs both a shown channel and a range read from the curve. The new min/max depend on the
// image's element kind, and the list is refilled so its [Min...Max] column follows.
void C3DRegDlg::OnCurveMinMax(int32_t w, int32_t l) {
  reg3d::RegChannel* ch = ShownChannel();
  double x0 = 0, x1 = 0;
  if (!ch || !colour_->CurveRange(x0, x1)) return;
  reg3d::ApplyCurveMinMax(x0, x1, w, l, ch->image.dscp.elementKind, ch->display);
  FillDatasetList(reg3d::kKeepMode, -1, false, nullptr, false, false);
  ShowInMainView(reg3d::kKeepMode, -1, false, true, true);
}

// The double-click toggles the logarithmic histogram only in document viewing modes 5 and 7; in
// any other mode it is ignored.
void C3DRegDlg::OnHistogramDblClk() {
  const CPallaskopDoc* doc = documentAdapter_.Document();
  if (!doc || (doc->Dataset().ViewingMode != 5 && doc->Dataset().ViewingMode != 7)) return;
  colour_->ToggleLogScale();
}

// The range pairs are copied only when the session gives them. The axis palettes are rebuilt only
// when both sides have a channel 0 and the variant is 0 or 1. The blend percentage becomes a
// fraction, for example 40 gives 0.4, with a factor of 2 for variant 0 and 1 otherwise.
void C3DRegDlg::ShowFusionScale() {
  const reg3d::FusionScaleState f = session_.FusionScale();
  CColorScale2D& scale = *colour_->scale2D;
  if (f.reference) std::tie(scale.nRefLow, scale.nRefHigh) = *f.reference;
  if (f.target) std::tie(scale.nTarLow, scale.nTarHigh) = *f.target;
  const int variant = session_.fusionVariant;
  const reg3d::RegChannel* r = session_.side[reg3d::kReference].Channel(0);
  const reg3d::RegChannel* t = session_.side[reg3d::kTarget].Channel(0);
  if (r && t && variant <= 1) {
    const bool sameType = r->display.paletteType == t->display.paletteType;
    auto axis = [&](CDib& dib, const reg3d::RegChannel& ch, int32_t plainType) {
      const uint32_t c = ch.display.colour;
      // The low byte goes first, then bits 8–15, then bits 16–23, and the fourth byte is 0; for
      // example, 0x123456 gives {0x56, 0x34, 0x12, 0}.
      const RgbQuad colour{uint8_t(c & 0xFF), uint8_t(c >> 8 & 0xFF), uint8_t(c >> 16 & 0xFF), 0};
      // In variant 0, each axis uses the channel's range, gamma and colour, and uses type 18 when
      // both sides share a palette type. In variant 1, each axis uses a fixed type (0 for the
      // reference, 1 for the target) over 0–255 with no colour.
      if (variant == 0)
        dib.Create({4, 4}, 8, sameType ? 18 : ch.display.paletteType, ch.display.barLow, ch.display.barHigh, -1, -1,
                   ch.display.gamma, 0, &colour);
      else
        dib.Create({4, 4}, 8, plainType, 0, 255, -1, -1, ch.display.gamma, 0, nullptr);
    };
    axis(scale.dibPalRef, *r, 0);
    axis(scale.dibPalTar, *t, 1);
  }
  for (size_t i = 0; i < 4; ++i) scale.sLabel[i] = f.labels[i];
  scale.SetBlendMode(variant, float(session_.blendPercent) * 0.01f, variant == 0 ? 2.0f : 1.0f, true, true);
}
