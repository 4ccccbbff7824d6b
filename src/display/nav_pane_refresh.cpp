// The upper half of the image-control pane: the full refresh from the document, the colour-map
// controls, smoothing, the display-range button, the contrast prompt and the SPR side image.
#include <algorithm>

#include "display/model/image_pane_model.h"
#include "display/nav_pane_logic.h"
#include "document/pallaskop_doc.h"
#include "document/slice_source.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/qt/prompt_service.h"
#include "ui/ask_value_dlg.h"
#include "ui/color_scale_rules.h"

namespace {

constexpr const char* kAttention = "Attention!";
// The rows are indexed by the axis that ShowAxis takes: 0 T, 1 X, 2 Y, 3 Z.
constexpr int32_t kAxisControls[4][3] = {{kNavLabelT, kNavButtonT, kNavSliderT},
                                         {kNavLabelX, kNavButtonX, kNavSliderX},
                                         {kNavLabelY, kNavButtonY, kNavSliderY},
                                         {kNavLabelZ, kNavButtonZ, kNavSliderZ}};

bool Is2D(const CPallaskopDoc* doc) { return doc && doc->Dataset().ViewingMode == kView2D; }
bool VolumeLoaded(const CPallaskopDoc* doc) { return doc && doc->Dataset().b3DLoaded; }

// Shows or hides the label, button and slider of one axis row together.
void ShowAxis(NavDialogControls& controls, int axis, bool show) {
  for (int32_t id : kAxisControls[axis]) controls.Show(id, show);
}

}  // namespace

std::string FormatRangeLabel(const CPallaskopDoc& doc) {
  float slope = 0, offset = 0;
  const float low = doc.View().fWindowLow, high = doc.View().fWindowHigh;
  // The window's ends are stored values, whatever a memory volume holds. A mapping of slope 0 would show
  // one value for every window: it counts as none.
  const bool mapped = doc.GetSampleMapping(false, &slope, &offset) && slope != 0;
  // With a mapping, attenuation is shown with 3 decimals and Hounsfield with 1. Slope 2, offset
  // -1000 and window 100..600 give "-800.0-200.0".
  if (mapped && (doc.View().ValueUnit == kUnitAttenuation || doc.View().ValueUnit == kUnitHounsfield)) {
    const int decimals = doc.View().ValueUnit == kUnitAttenuation ? 3 : 1;
    return platform::FormatDecimals(double(slope * low + offset), decimals) + "-" +
           platform::FormatDecimals(double(slope * high + offset), decimals);
  }
  // Grey values show the window ends rounded to integers. Any other case, including a physical
  // unit without a mapping, shows "Color image".
  if (doc.View().ValueUnit == kUnitGrey)
    return platform::FormatC("%d-%d", platform::FloatToInt<int32_t>(low), platform::FloatToInt<int32_t>(high));
  return "Color image";
}

std::optional<SprBand> SeriesSprBand(const CPallaskopDoc& doc, float sprPixelSizeZ) {
  const bool twoD = doc.Dataset().ViewingMode == kView2D;
  const float px = twoD ? doc.Dataset().fPixelSize2DX : doc.Dataset().fPixelSizeX,
              py = twoD ? doc.Dataset().fPixelSize2DY : doc.Dataset().fPixelSizeY;
  // The negated comparisons also reject NaN sizes. Without all three sizes there is no band.
  if (!(px > 0) || !(py > 0) || !(sprPixelSizeZ > 0)) return std::nullopt;
  // v is the number of SPR rows per image number. For example, pixel size 0.5 and SPR size 0.25
  // give 2, so images 1..50 map to rows 2..100.
  const double v = double(std::min(px, py)) / sprPixelSizeZ;
  const DatasetInfo& ds = doc.Dataset().dsInfoOrig;
  // The band ends at the last image of the series, whose row is the SPR image's last one for a
  // complete series.
  const int64_t first = twoD ? ds.iMinSeq : ds.iFirstSeq;
  const int64_t last = twoD ? ds.iMaxSeq : ds.iFirstSeq + int64_t(ds.iTotalSeq - 1) * ds.iSeqStep;
  return SprBand{platform::FloatToInt<int32_t>(double(first) * v), platform::FloatToInt<int32_t>(double(last) * v)};
}

int32_t GammaOfColorScaleMessage(int32_t lParam) {
  // The gamma is carried in the high 16 bits of lParam. Only 1..99 is accepted, and -1 means the
  // current gamma is kept.
  const int32_t gamma = lParam >> 16;
  return gamma >= 1 && gamma <= 99 ? gamma : -1;
}

NavVolumeSize PositionVolumeSize(const CPallaskopDoc& doc) {
  // VOI mode navigates inside the VOI's own size. Otherwise the whole volume's size is used.
  if (doc.Dataset().ViewingMode == kView3DVoi)
    return {doc.Dataset().iVoiWidth, doc.Dataset().iVoiHeight, doc.Dataset().iVoiDepth};
  return {doc.Dataset().iVolWidth, doc.Dataset().iVolHeight, doc.Dataset().iNrSlice};
}

NavPaneLogic::NavPaneLogic(NavDialogControls& controls, NavPaneServices& services)
    : controls_(controls), services_(services) {}

// The 0..100 slider ranges hold until SetPositionRanges sets the real ones. A crosshair x of -1
// means no row is marked, and OnSprImageClick checks for this.
void NavPaneLogic::OnInitDialog() {
  controls_.SelectEntry(kNavColourList, 0);
  for (int32_t id : {kNavSliderX, kNavSliderY, kNavSliderZ}) controls_.SetRange(id, 0, 100);
  for (int32_t id : {kNavButtonT, kNavButtonX, kNavButtonY, kNavButtonZ}) controls_.SetText(id, "---");
  controls_.Show(kNavRange, false);
  ImagePaneModel& spr = controls_.SprPane();
  spr.iPaneType = kPaneSide;
  spr.iCrossHairKind = 3;
  spr.bFitImage = 1;
  spr.ptCrossHair.x = -1;
  controls_.Show(kNavSprPane, false);
  RefreshFromDocument();
}

bool NavPaneLogic::ColourFlag() const {
  // In 2D the view's pane state decides colour. A volume is colour only when it is RGB.
  if (Is2D(doc_)) return services_.ViewShowsColour();
  return VolumeLoaded(doc_) && doc_->Dataset().bRgbVolume;
}

bool NavPaneLogic::HistogramShown() const {
  if (Is2D(doc_)) return doc_->Dataset().pHistogram2D != nullptr;
  return VolumeLoaded(doc_) && doc_->Dataset().pHistogram3D != nullptr;
}

void NavPaneLogic::RefreshFromDocument() {
  try {
    const bool twoD = Is2D(doc_), volume = VolumeLoaded(doc_), dataShown = twoD || volume;
    const bool colour = ColourFlag();
    // T appears with two or more bins. The X and Y rows are hidden in 2D.
    ShowAxis(controls_, 0, dataShown && doc_->Dataset().nBins >= 2);
    ShowAxis(controls_, 1, !twoD);
    ShowAxis(controls_, 2, !twoD);
    controls_.SetBarNotifyToDialog();
    CopyBarPalette(colour);
    if (doc_) {
      const ViewState& v = doc_->View();
      // The document's colour scale is loaded into the controls without being written back to the
      // document.
      ApplyColorScale(v.iColorType, v.iColorLow, v.iColorHigh, false, true, v.iGamma);
    }
    controls_.Enable(kNavSliderX, !twoD && volume);
    controls_.Enable(kNavSliderY, !twoD && volume);
    controls_.Enable(kNavSliderZ, twoD ? doc_->Dataset().dsInfoOrig.iFoundSeq > 1 : volume);
    // The smoothing box is synchronised only for grey images, since colour disables it.
    if (!colour && doc_) controls_.SetCheck(kNavSmooth, doc_->View().bSmoothOn != 0);
    if (dataShown) {
      SetPositionRanges();
      // This refreshes the cached range label.
      FormatRangeLabel();
      controls_.Show(kNavRange, HistogramShown());
      // The range button is shown whenever a histogram exists, but it is enabled only while the
      // pane is not busy.
      controls_.Enable(kNavRange, HistogramShown() && !busy_);
    } else {
      for (int32_t id : {kNavLabelT, kNavButtonT, kNavRange}) controls_.Show(id, false);
    }
    EnableColourControls(dataShown, colour);
    MarkSeriesOnSpr();
  } catch (...) {
  }
}

void NavPaneLogic::SetPositionRanges() {
  if (Is2D(doc_)) {
    const DatasetInfo& ds = doc_->Dataset().dsInfoOrig;
    controls_.SetRange(kNavSliderX, 0, 0);
    controls_.SetRange(kNavSliderY, 0, 0);
    // The Z range matches the mirrored position that UpdatePositions2D sets, min + max - current.
    if (ds.iFoundSeq > 1) controls_.SetRange(kNavSliderZ, ds.iMinSeq, ds.iMaxSeq);
    else controls_.SetRange(kNavSliderZ, 0, 0);
  } else {
    const NavVolumeSize size = PositionVolumeSize(*doc_);
    controls_.SetRange(kNavSliderZ, 0, size.depth - 1);
    controls_.SetRange(kNavSliderY, 0, size.height - 1);
    controls_.SetRange(kNavSliderX, 0, size.width - 1);
  }
  // With a single bin the range is 0..0.
  controls_.SetRange(kNavSliderT, 0, doc_->Dataset().nBinsTotal - 1);
}

void NavPaneLogic::EnableColourControls(bool dataShown, bool colour) {
  // Colour images disable the inverse, list and smoothing controls. The colour bar stays enabled
  // whenever data is shown.
  controls_.Enable(kNavInverse, dataShown && !colour);
  controls_.Enable(kNavColourList, dataShown && !colour);
  controls_.Enable(kNavSmooth, dataShown && !colour);
  controls_.Enable(kNavColourBar, dataShown);
  controls_.SetBarKeepRange(colour);
}

// The bar shows the palette the images are shown with: the 2D bitmap's colour table, or the dataset's.
void NavPaneLogic::CopyBarPalette(bool colour) {
  // Grey 2D takes the bitmap's colour table, and a grey volume takes the dataset's palette. Colour
  // images leave the bar's palette unchanged.
  if (Is2D(doc_) && !colour) {
    const CDib* bitmap = services_.ViewBitmap();
    if (bitmap && bitmap->GetPaletteSize() > 0 && bitmap->ColorTable())
      controls_.SetBarPalette(bitmap->GetPaletteSize(), bitmap->ColorTable());
  } else if (VolumeLoaded(doc_) && !doc_->Dataset().bRgbVolume && doc_->Dataset().nPaletteEntries > 0 &&
             doc_->Dataset().pPalette) {
    controls_.SetBarPalette(doc_->Dataset().nPaletteEntries, doc_->Dataset().pPalette.get());
  }
}

void NavPaneLogic::MarkSeriesOnSpr() {
  ImagePaneModel& spr = controls_.SprPane();
  int32_t size[2] = {0, 0};
  const bool hasImage = spr.GetImageSize(size) && size[0] > 0 && size[1] > 0;
  // The pane is shown here whenever an image exists. ShowSprControls applies the preference later.
  controls_.Show(kNavSprPane, hasImage);
  if (!hasImage || !doc_) return;
  const std::optional<SprBand> band = SeriesSprBand(*doc_, spr.fPixelSizeZ);
  // The marker spans the full width between the band's rows. Without a band it is switched off.
  spr.SetMarkerRect(band.has_value(), 0, size[0], band ? band->top : 0, band ? band->bottom : 0, 1);
}

void NavPaneLogic::LockNavControls(bool busy) {
  // busy_ blocks slider and gate moves, the smoothing redraw of a volume, and the range dialog.
  // SPR input is locked while busy.
  busy_ = busy ? 1 : 0;
  controls_.Enable(kNavRange, !busy && doc_ && HistogramShown());
  controls_.LockSprInput(!busy);
}

std::string NavPaneLogic::FormatRangeLabel() {
  // Without a document the last cached label is returned.
  if (doc_) rangeLabel_ = ::FormatRangeLabel(*doc_);
  return rangeLabel_;
}

void NavPaneLogic::ApplyColorScale(ColorScaleType type, int32_t low, int32_t high, bool toDocument, bool toControls,
                                   int32_t gamma) {
  try {
    if (toControls) {
      // A negative low, high or gamma means keep. The controls get the bar's current values, and
      // the document gets -1.
      controls_.SetColorMap(type, low < 0 ? controls_.BarLow() : low, high < 0 ? controls_.BarHigh() : high,
                            gamma < 0 ? -1 : gamma);
      // The inverse box and the list follow the type the bar actually took. The list is changed
      // only when that type has an entry.
      const ColorScaleType shown = controls_.BarType();
      controls_.SetCheck(kNavInverse, IsInvertedColorType(shown));
      if (ColorTypeToIndex(shown) >= 0) controls_.SelectEntry(kNavColourList, ColorTypeToIndex(shown));
    }
    if (toDocument) services_.SetColorScale(type, low < 0 ? -1 : low, high < 0 ? -1 : high, gamma < 0 ? -1 : gamma);
  } catch (...) {
  }
}

void NavPaneLogic::OnColorMapChange(int32_t listIndex, bool inverse) {
  const ColorScaleType type = IndexToColorType(listIndex, inverse);
  // Types below -9 are ignored. Non-negative types keep the bar's current low and high.
  if (type < -9) return;
  // The original data's colours are shown over the full range.
  if (type < 0) ApplyColorScale(type, 0, 255, true, true, -1);
  else ApplyColorScale(type, -1, -1, true, true, -1);
}

void NavPaneLogic::OnSmooth(bool checked) {
  if (!doc_) return;
  // The setting is stored first. A 2D image is reloaded in place with step 0. A volume redraws all
  // views, unless the pane is busy, in which case only the setting is stored.
  doc_->SetSmoothing(checked);
  if (Is2D(doc_)) {
    services_.UpdateTitle(1, doc_->View().iCurSeq, 0, 0, -1, 1);
  } else if (VolumeLoaded(doc_) && !busy_) {
    doc_->InvalidateViews(kRefreshAll);
    services_.SetPointOfInterest(doc_->View().iPoiX, doc_->View().iPoiY, doc_->View().iPoiZ, 1, 255, 0);
  }
}

void NavPaneLogic::OnRange() {
  if (busy_) return;
  services_.StopAnimation(0);
  const bool threeD = doc_ && (doc_->Dataset().ViewingMode == kView3D || doc_->Dataset().ViewingMode == kView3DVoi);
  // An 8-bit in-memory copy of 3D data has a fixed range, so the dialog is refused.
  if (threeD && RamSliceSource(*doc_).IsValid()) {
    platform::MessageBox("3D data is loaded(8-bit) in memory with a pre-defined range: no modification possible.",
                         kAttention);
    return;
  }
  services_.RunDataRangeDialog();
}

void NavPaneLogic::OnCreateSprImage() {
  if (!doc_) return;
  const std::string question = std::string("This function will create a SPR file for navigation purpose. ") +
                               "\nA MIP image will be created along x-axis." +
                               "\nAttention: only meaningful for reconstructed images! " +
                               "\n           result might be corrupted if images contain scales/labels! " +
                               "\nContinue? ";
  if (platform::MessageBox(question, kAttention, platform::MsgButtons::kOkCancel) != platform::kIdOk) return;
  const std::string path = doc_->Dataset().sFileName;
  // A missing file only produces a warning. Creation is still attempted, and its result decides
  // the outcome.
  if (!platform::PathExists(path))
    platform::MessageBox(platform::FormatC("Failed to find given file: %s", path.c_str()), kAttention);
  // A non-zero result counts as success. The pane then loads the image, hides the create button
  // and refreshes.
  if (services_.CreateSprFile(path, doc_->Dataset().nSeqDigits) != 0) {
    services_.LoadSprImage();
    controls_.Show(kNavCreateSpr, false);
    RefreshFromDocument();
    // The new image marks the current slice now, not at the next move.
    UpdatePositionControls(false, -1, -1, Is2D(doc_) ? doc_->View().iCurSeq : -1, -1);
  } else {
    platform::MessageBox(platform::FormatC("Failed to create SPR file for %s", path.c_str()), kAttention);
  }
}

void NavPaneLogic::OnUpdateColorScale(int32_t wParam, int32_t lParam) {
  const ColorScaleUpdate update = DecodeColorScaleUpdate(wParam, lParam);
  // The gamma is taken from lParam separately from the decoded scale.
  ApplyColorScale(update.code, update.low, update.high, true, true, GammaOfColorScaleMessage(lParam));
}

void NavPaneLogic::OnChangeColorScale(int32_t wParam) {
  // Only wParam 1 opens the prompt.
  if (wParam != 1) return;
  CAskValueDlg ask;
  ask.sCaption = "Adjust manually the display contrast";
  ask.sMessage = "Contrast is defined by [low, high] (value: 0...255)";
  const int32_t low = controls_.BarLow(), high = controls_.BarHigh();
  ask.bShowValue[0] = ask.bShowValue[1] = 1;
  ask.sLabel[0] = platform::FormatC("Low limit(%d)", low);
  ask.sLabel[1] = platform::FormatC("High limit(%d)", high);
  ask.sValue[0] = platform::FormatC("%d", low);
  ask.sValue[1] = platform::FormatC("%d", high);
  // The prompt reopens until the entries satisfy 0 <= low < high <= 255 or the user cancels. Low
  // 10 with high 10 is refused. The bar's current type is kept.
  while (ask.DoModal() == platform::kIdOk) {
    const int32_t newLow = platform::ParseInt32(ask.sValue[0]), newHigh = platform::ParseInt32(ask.sValue[1]);
    if (newLow < newHigh && newLow >= 0 && newHigh <= 255) {
      ApplyColorScale(controls_.BarType(), newLow, newHigh, true, true, -1);
      return;
    }
  }
}
