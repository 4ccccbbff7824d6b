// The lower half of the image-control pane: the X, Y, Z and T sliders and buttons, the quick-navigation
// prompt and the click on the SPR side image. Every move goes through the document (UpdateTitle in 2D,
// SetPointOfInterest for a volume), whose PointMoved (or host call UpdatePositionControls) sets the
// controls; setting them never calls the document back.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "display/model/image_pane_model.h"
#include "display/nav_pane_logic.h"
#include "document/pallaskop_doc.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/qt/prompt_service.h"
#include "ui/ask_value_dlg.h"

namespace {

// A null document is neither 2D nor a loaded volume, so a caller that has seen either test return
// true may dereference doc_ afterwards.
bool Is2D(const CPallaskopDoc* doc) { return doc && doc->Dataset().ViewingMode == kView2D; }
bool VolumeLoaded(const CPallaskopDoc* doc) { return doc && doc->Dataset().b3DLoaded; }
// Both ends are inclusive, so Within(4, 0, 4) is true and Within(5, 0, 4) is false. The 64-bit
// parameters let callers pass file numbers and converted coordinates without narrowing them first.
bool Within(int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; }
// The cast to long long keeps the %lld format and its argument matched whatever type int64_t is on
// the platform.
std::string Number(int64_t v) { return platform::FormatC("%lld", static_cast<long long>(v)); }

// Truncation that takes a value a rounding error below an integer as that integer, so that converting
// a slice to its SPR row and back gives the slice again.
int32_t TruncNear(double v) { return platform::FloatToInt<int32_t>(v + (v >= 0 ? 1e-6 : -1e-6)); }

// x / d rounded toward minus infinity (a file number below the first one lies before slice 0).
int64_t FloorDiv(int64_t x, int64_t d) { return x / d - ((x % d != 0) && ((x < 0) != (d < 0)) ? 1 : 0); }

// The file number a volume slice z shows and its inverse; nothing when the step is not above 0.
int64_t FileNumberOfSlice(const CPallaskopDoc& doc, int32_t z) {
  // In VOI mode the VOI origin is added to the slice index and down-sampling is not applied. For
  // example, first 100, step 2, origin 10 and z 3 give 100 + 13 * 2 = 126.
  if (doc.Dataset().ViewingMode == kView3DVoi)
    return doc.Dataset().iSeqFirst + (int64_t(z) + doc.Dataset().iVoiOriginZ) * doc.Dataset().iSeqStep;
  // In the full volume each slice stands for iResizeZ files. For example, first 100, step 2,
  // iResizeZ 3 and z 4 give 100 + 4 * 2 * 3 = 124.
  return doc.Dataset().iSeqFirst + int64_t(z) * doc.Dataset().iSeqStep * doc.Dataset().iResizeZ;
}

}  // namespace

// ---- UpdatePositionControls ----------------------------------------------------------------------

void NavPaneLogic::UpdatePositionControls(bool setSliders, int32_t x, int32_t y, int32_t z, int32_t bin) {
  // Every exception is swallowed here, so a failing refresh leaves the controls partly updated
  // instead of unwinding into the caller.
  try {
    const bool twoD = Is2D(doc_);
    // A volume that is still being read counts as present, so the colour controls and X/Y sliders
    // are enabled during reading. OnVScroll still ignores the sliders until ReadingFlag clears.
    const bool volume = VolumeLoaded(doc_) || (doc_ && doc_->Busy().ReadingFlag.load() != 0);
    EnableColourControls(volume || twoD, ColourFlag());
    controls_.Enable(kNavSliderX, volume && !twoD);
    controls_.Enable(kNavSliderY, volume && !twoD);
    // In 2D the Z slider steps through the images of a series, so it is enabled only when more
    // than one image was found.
    controls_.Enable(kNavSliderZ, twoD ? doc_->Dataset().dsInfoOrig.iFoundSeq > 1 : volume);
    const bool showT = (VolumeLoaded(doc_) || twoD) && doc_->Dataset().nBins >= 2;
    for (int32_t id : {kNavLabelT, kNavButtonT, kNavSliderT}) controls_.Show(id, showT);

    // The value -1 means that no SPR position is known. Only the branches that can compute a
    // position set it, so MarkSprPosition runs only after one of them has.
    double sprPosition = -1;
    if (twoD) {
      UpdatePositions2D(setSliders, sprPosition);
    } else if (VolumeLoaded(doc_)) {
      UpdatePositionsVolume(setSliders, x, y, z, bin, sprPosition);
    } else {
      for (int32_t id : {kNavButtonT, kNavButtonX, kNavButtonY, kNavButtonZ}) controls_.SetText(id, "---");
    }
    // SPR visibility is worked out again on every update, because the preference or the loaded SPR
    // image may have changed since the last one.
    ShowSprControls();
    if (sprPosition >= 0) MarkSprPosition(sprPosition);
  } catch (...) {
  }
}

void NavPaneLogic::UpdatePositions2D(bool setSliders, double& sprPosition) {
  const DatasetInfo& ds = doc_->Dataset().dsInfoOrig;
  controls_.SetText(kNavButtonX, "---");
  controls_.SetText(kNavButtonY, "---");
  // A negative current image number is shown and used as 0.
  const int32_t current = std::max(doc_->View().iCurSeq, 0);
  // A single image shows its number too, so that the button never keeps an earlier dataset's.
  controls_.SetText(kNavButtonZ, Number(current));
  if (ds.iFoundSeq > 1) {
    // The slider is mirrored: position = max + min - current. With images 1..50 and current 10 the
    // position is 41. OnVScroll applies the same formula to turn the position back into 10.
    if (setSliders) controls_.SetPos(kNavSliderZ, ds.iMaxSeq + ds.iMinSeq - current);
    const float pixelSize = std::min(doc_->Dataset().fPixelSize2DX, doc_->Dataset().fPixelSize2DY);
    // This is a physical distance along the series. MarkSprPosition divides it by the SPR image's
    // pixel size to find the row to mark.
    if (pixelSize > 0) sprPosition = double(current) * pixelSize;
  }
  const int32_t bins = doc_->Dataset().nBinsTotal;
  // With a single gate the T button shows "---" and the T slider's range and position stay as they
  // were.
  if (bins <= 1) {
    controls_.SetText(kNavButtonT, "---");
    return;
  }
  controls_.SetRange(kNavSliderT, 0, bins - 1);
  controls_.SetText(kNavButtonT, Number(doc_->View().iCurFrame));
  // The T slider is mirrored as well: with 8 bins and frame 2 the position is 5.
  if (setSliders) controls_.SetPos(kNavSliderT, bins - 1 - doc_->View().iCurFrame);
}

void NavPaneLogic::UpdatePositionsVolume(bool setSliders, int32_t x, int32_t y, int32_t z, int32_t bin,
                                         double& sprPosition) {
  CPallaskopDoc& d = *doc_;
  const NavVolumeSize size = PositionVolumeSize(d);
  // Callers pass -1 for a coordinate they do not know. Any coordinate outside the volume falls
  // back to the document's point of interest.
  if (!Within(x, 0, size.width - 1)) x = d.View().iPoiX;
  if (!Within(y, 0, size.height - 1)) y = d.View().iPoiY;
  if (!Within(z, 0, size.depth - 1)) z = d.View().iPoiZ;
  // The bin is mapped to the gate it holds. If that bin has no gate, the current frame's gate is
  // used. A gate outside 0..nBinsTotal-1 shows "---" and leaves the T slider alone.
  int32_t gate = d.GateOfHeldBin(bin);
  if (gate < 0) gate = d.GateOfHeldBin(d.View().iCurFrame);
  const bool gateShown = Within(gate, 0, d.Dataset().nBinsTotal - 1);
  if (setSliders) {
    // The sliders are mirrored: with depth 120, slice 0 sits at position 119.
    controls_.SetPos(kNavSliderZ, size.depth - 1 - z);
    controls_.SetPos(kNavSliderY, size.height - 1 - y);
    controls_.SetPos(kNavSliderX, size.width - 1 - x);
    if (gateShown) controls_.SetPos(kNavSliderT, d.Dataset().nBinsTotal - 1 - gate);
  }
  controls_.SetText(kNavButtonT, gateShown ? Number(gate) : "---");
  const int64_t number = FileNumberOfSlice(d, z);
  controls_.SetText(kNavButtonZ, Number(number));
  // fPixelSizeZ / iSeqStep is the distance for one file number. With fPixelSizeZ 2, step 2 and
  // file 124 the SPR position is 124.
  if (d.Dataset().iSeqStep > 0 && d.Dataset().fPixelSizeZ > 0)
    sprPosition = double(number) * (double(d.Dataset().fPixelSizeZ) / d.Dataset().iSeqStep);
  const bool voi = d.Dataset().ViewingMode == kView3DVoi;
  // The X and Y buttons show original-image coordinates. VOI mode adds the origin, and the full
  // volume multiplies by the down-sampling factor, so x 10 with iResizeX 2 shows 20.
  controls_.SetText(kNavButtonX,
                    Number(voi ? int64_t(x) + d.Dataset().iVoiOriginX : int64_t(x) * d.Dataset().iResizeX));
  controls_.SetText(kNavButtonY,
                    Number(voi ? int64_t(y) + d.Dataset().iVoiOriginY : int64_t(y) * d.Dataset().iResizeY));
}

void NavPaneLogic::ShowSprControls() {
  ImagePaneModel& spr = controls_.SprPane();
  int32_t size[2] = {0, 0};
  // An SPR image counts only when both of its dimensions are positive.
  const bool hasImage = spr.GetImageSize(size) && size[0] > 0 && size[1] > 0;
  const bool wanted = doc_ && doc_->Prefs().bShowRefShadow;
  controls_.Show(kNavSprPane, wanted && hasImage);
  const DatasetInfo* ds = doc_ ? &doc_->Dataset().dsInfoOrig : nullptr;
  // The create button is offered only when the preference asks for SPR, no image is loaded yet,
  // the series has more than 20 images and the dataset type is within 20..30.
  controls_.Show(kNavCreateSpr, wanted && !hasImage && ds->iTotalSeq > 20 && Within(ds->iDatasetType, 20, 30));
}

void NavPaneLogic::MarkSprPosition(double position) {
  ImagePaneModel& spr = controls_.SprPane();
  int32_t size[2] = {0, 0};
  // The negated comparison also rejects a NaN pixel size.
  if (!spr.GetImageSize(size) || size[0] <= 0 || !(spr.fPixelSizeZ > 0)) return;
  // TruncNear maps a quotient such as 247.9999999 to row 248. Setting x to 0 marks the crosshair
  // as placed, and OnSprImageClick relies on this to recognise the marked row.
  spr.ptCrossHair = IPoint{0, TruncNear(position / spr.fPixelSizeZ)};
  controls_.RedrawSpr(true);
}

// ---- the sliders ---------------------------------------------------------------------------------

int32_t NavPaneLogic::CurrentGate() const {
  // In 2D the frame is the gate. In a volume the current held bin is mapped to its gate, and a bin
  // without a gate counts as gate 0.
  if (Is2D(doc_)) return doc_->Dataset().nBinsTotal > 1 ? doc_->View().iCurFrame : 0;
  return std::max(doc_->GateOfHeldBin(doc_->View().iCurFrame), 0);
}

void NavPaneLogic::OnVScroll(int32_t sliderId, int32_t code, int32_t position) {
  // Moves are ignored while a dataset is being read.
  if (!doc_ || doc_->Busy().ReadingFlag.load() != 0) return;
  const bool twoD = Is2D(doc_);
  if (!twoD && !VolumeLoaded(doc_)) return;
  // Animation is stopped first so that it cannot move the view away from the slider's new
  // position.
  services_.StopAnimation(0);
  // With sluggish sliders avoided, a drag or a jump to an end waits for the end of tracking.
  const bool actNow = !doc_->Prefs().bAvoidSluggishSliders || Within(code, 0, 4) || code == kScrollEndScroll;
  // The 2D Z slider is handled before the actNow test, so it follows a drag even when sluggish
  // sliders are avoided.
  if (sliderId == kNavSliderZ && twoD) {
    const DatasetInfo& ds = doc_->Dataset().dsInfoOrig;
    // This reverses the mirror: with images 1..50, position 41 gives image 10.
    const int32_t number = ds.iMaxSeq + ds.iMinSeq - position;
    if (Within(number, ds.iMinSeq, ds.iMaxSeq) && number != doc_->View().iCurSeq)
      services_.UpdateTitle(1, number, number > doc_->View().iCurSeq ? 1 : -1, 0, -1, 1);
    // The projection service is told the image shown even when no move was made.
    services_.ImageNumberShown(doc_->View().iCurSeq);
  } else if (!actNow) {
    return;
  } else if (sliderId == kNavSliderT) {
    // Positions at or beyond nBinsTotal are ignored.
    if (doc_->Dataset().nBinsTotal > 1 && position < doc_->Dataset().nBinsTotal) ScrollGate(position);
  } else if (!twoD && (sliderId == kNavSliderX || sliderId == kNavSliderY || sliderId == kNavSliderZ)) {
    ScrollVolumeAxis(sliderId, position);
  }
}

void NavPaneLogic::ScrollVolumeAxis(int32_t sliderId, int32_t position) {
  CPallaskopDoc& d = *doc_;
  const NavVolumeSize size = PositionVolumeSize(d);
  const int32_t n = sliderId == kNavSliderX ? size.width : sliderId == kNavSliderY ? size.height : size.depth;
  const ViewState& v = d.View();
  const int32_t current = sliderId == kNavSliderX ? v.iPoiX : sliderId == kNavSliderY ? v.iPoiY : v.iPoiZ;
  if (!Within(position, 0, n - 1)) return;
  // This reverses the mirror: with n 120, position 119 gives 0.
  const int32_t value = n - position - 1;
  if (value == current) return;
  // While the pane is busy, or a worker is busy during a Z move, the slider snaps back to the
  // shown position instead of pointing at a slice that is not displayed.
  if (busy_ || (sliderId == kNavSliderZ && d.Jobs().WorkerBusy.load() != 0)) {
    controls_.SetPos(sliderId, n - 1 - current);
    return;
  }
  // Only the moved axis changes. The other coordinates and the current frame stay as they are.
  MoveTo(sliderId == kNavSliderX ? value : d.View().iPoiX, sliderId == kNavSliderY ? value : d.View().iPoiY,
         sliderId == kNavSliderZ ? value : d.View().iPoiZ, d.View().iCurFrame);
}

void NavPaneLogic::ScrollGate(int32_t position) {
  CPallaskopDoc& d = *doc_;
  // The T slider is mirrored: with 8 bins, position 5 gives gate 2.
  const int32_t bins = d.Dataset().nBinsTotal, gate = bins - position - 1, current = CurrentGate();
  if (Is2D(doc_)) {
    // In 2D the gate is the frame itself. UpdateTitle is told to step over bins toward it.
    if (gate != current) services_.UpdateTitle(1, d.View().iCurSeq, gate > current ? 1 : -1, 1, gate, 1);
    return;
  }
  // The first held bin whose gate is at least the chosen one, else the last held bin.
  int32_t chosen = 0;
  // Each binPresent entry holds a held bin's gate plus one, and 0 ends the list. With entries {1,
  // 3, 5, 0} and gate 3, bin 1 holds gate 2 and is skipped, and bin 2, which holds gate 4, is
  // chosen.
  if (d.Dataset().nBins > 1 && gate < bins && d.Dataset().binPresent[0] != 0) {
    chosen = d.Dataset().nBins - 1;
    for (int32_t k = 0; k < d.Dataset().nBins && k < kMaxBins && d.Dataset().binPresent[size_t(k)] != 0; ++k)
      if (d.Dataset().binPresent[size_t(k)] - 1 >= gate) {
        chosen = k;
        break;
      }
  }
  // If nothing would change, or the pane is busy, the slider returns to the current gate.
  if (chosen == d.View().iCurFrame || busy_) {
    controls_.SetPos(kNavSliderT, bins - 1 - current);
    return;
  }
  MoveTo(d.View().iPoiX, d.View().iPoiY, d.View().iPoiZ, chosen);
}

void NavPaneLogic::MoveTo(int32_t x, int32_t y, int32_t z, int32_t bin) {
  // Status pane 3 is cleared before each move.
  services_.SetStatusText(3, "");
  services_.SetPointOfInterest(x, y, z, 1, bin, 1);
}

// ---- quick navigation ----------------------------------------------------------------------------

void NavPaneLogic::QuickNavigate(int32_t axis) {
  if (Is2D(doc_)) QuickNavigate2D(axis);
  else if (VolumeLoaded(doc_)) QuickNavigateVolume(axis);
}

void NavPaneLogic::QuickNavigate2D(int32_t axis) {
  CPallaskopDoc& d = *doc_;
  const DatasetInfo& ds = d.Dataset().dsInfoOrig;
  const int32_t bins = d.Dataset().nBinsTotal;
  // The T row appears only when there is more than one gate.
  const bool tRow = bins > 1;
  CAskValueDlg ask;
  ask.sCaption = "Quick navigation to a specific image";
  ask.sMessage = platform::FormatC("Dataset loaded: [%d, %d] of %d X %d", ds.iMinSeq, ds.iMaxSeq, d.Dataset().iWidth2D,
                                   d.Dataset().iHeight2D);
  if (ds.iSeqStep > 1) ask.sMessage += platform::FormatC(". Seq. step: %d", ds.iSeqStep);
  if (tRow) ask.sMessage += platform::FormatC(". #Gates: %d", bins);
  ask.bShowValue[0] = 1;
  ask.sLabel[0] = "Load image Z(sequence number): ";
  ask.sValue[0] = Number(d.View().iCurSeq);
  if (tRow) {
    ask.bShowValue[1] = 1;
    ask.sLabel[1] = "Load image T(gate number): ";
    ask.sValue[1] = Number(d.View().iCurFrame);
  }
  ask.iFocus = axis == kNavAxisT && tRow ? 2 : 1;
  if (ask.DoModal() != platform::kIdOk) return;

  const int32_t number = platform::ParseInt32(ask.sValue[0]);
  const int32_t gate = tRow ? platform::ParseInt32(ask.sValue[1]) : -1;
  std::string error;
  // Both checks add to one message, so a bad image number and a bad gate are reported together.
  if (!Within(number, ds.iMinSeq, ds.iMaxSeq))
    error = platform::FormatC("Invalid image sequence: %d. Should be within range [%d, %d].", number, ds.iMinSeq,
                              ds.iMaxSeq);
  if (tRow && !Within(gate, 0, bins - 1))
    error += platform::FormatC("\nInvalid gate index: %d. Should be within range [%d, %d).", gate, 0, bins);
  if (!error.empty()) {
    // The Z button is reset to the current image so that no rejected value stays on it.
    controls_.SetText(kNavButtonZ, Number(d.View().iCurSeq));
    platform::MessageBox(error + "\nIgnore editing. ", "Attention!");
    return;
  }
  // Without a T row the image is reloaded even when the number has not changed. With a T row, a
  // move happens only when the image or the gate differs. Without a T row the gate is -1.
  if (!tRow || number != d.View().iCurSeq || gate != d.View().iCurFrame)
    services_.UpdateTitle(1, number, number > d.View().iCurSeq ? 1 : -1, 0, gate, 1);
  services_.ImageNumberShown(d.View().iCurSeq);
}

void NavPaneLogic::QuickNavigateVolume(int32_t axis) {
  CPallaskopDoc& d = *doc_;
  const DatasetInfo& ds = d.Dataset().dsInfoOrig;
  // The T row is shown only when the current frame is a valid held bin.
  const bool tRow = d.Dataset().nBins > 1 && Within(d.View().iCurFrame, 0, d.Dataset().nBins - 1);
  const bool voi = d.Dataset().ViewingMode == kView3DVoi;
  const int64_t step = d.Dataset().iSeqStep, first = d.Dataset().iSeqFirst;
  CAskValueDlg ask;
  ask.sCaption = "Quick navigation to a specific point";
  ask.sMessage = platform::FormatC("Dataset loaded: [%d, %d, +%d] of %d X %d", ds.iFirstSeq,
                                   ds.iFirstSeq + (ds.iTotalSeq - 1) * ds.iSeqStep, ds.iSeqStep,
                                   d.Dataset().imgInfo.biWidth, std::abs(d.Dataset().imgInfo.biHeight));
  if (d.Dataset().iResizeX > 1 || d.Dataset().iResizeY > 1 || d.Dataset().iResizeZ > 1)
    ask.sMessage +=
        platform::FormatC(". Resized: (%d, %d, %d)", d.Dataset().iResizeX, d.Dataset().iResizeY, d.Dataset().iResizeZ);
  if (tRow) ask.sMessage += platform::FormatC(". #Gates: %d", int32_t(d.Dataset().nBins));
  static const char* const kLabels[4] = {"Move to horizontal position X: ", "Move to vertical position Y: ",
                                         "Move to axial position Z: ", "Load image T(gate number): "};
  // The prompt's values are in the units the buttons show: original-pixel X and Y, the file number
  // for Z, and the gate for T.
  const int64_t values[4] = {
      voi ? int64_t(d.View().iPoiX) + d.Dataset().iVoiOriginX : int64_t(d.View().iPoiX) * d.Dataset().iResizeX,
      voi ? int64_t(d.View().iPoiY) + d.Dataset().iVoiOriginY : int64_t(d.View().iPoiY) * d.Dataset().iResizeY,
      FileNumberOfSlice(d, d.View().iPoiZ), CurrentGate()};
  for (size_t row = 0; row < 4; ++row) {
    // The X, Y and Z rows are always shown. The T row is shown only with several bins.
    ask.bShowValue[row] = row < 3 || tRow;
    ask.sLabel[row] = kLabels[row];
    ask.sValue[row] = Number(values[row]);
  }
  ask.iFocus = Within(axis, kNavAxisX, kNavAxisZ) || (axis == kNavAxisT && tRow) ? axis : 0;
  if (ask.DoModal() != platform::kIdOk) return;

  const int64_t X = platform::ParseInt32(ask.sValue[0]), Y = platform::ParseInt32(ask.sValue[1]);
  const int64_t Z = platform::ParseInt32(ask.sValue[2]);
  const NavVolumeSize size = PositionVolumeSize(d);
  // A step or down-sampling factor not above 0 leaves no slice to convert to: the entry stays unused.
  const int64_t zDivisor = voi ? step : step * d.Dataset().iResizeZ;
  // For example, first 100, step 2, iResizeZ 3 and Z 125 give FloorDiv(25, 6) = 4. Z 98 gives
  // FloorDiv(-2, 6) = -1, which is out of range. In VOI mode, Z 126 with origin 10 gives 13 - 10 =
  // 3.
  const int64_t z = zDivisor > 0 ? FloorDiv(Z - first, zDivisor) - (voi ? d.Dataset().iVoiOriginZ : 0) : -1;
  // X 21 with iResizeX 2 gives 10. In VOI mode the origin is subtracted instead.
  const int64_t x = voi                        ? X - d.Dataset().iVoiOriginX
                    : d.Dataset().iResizeX > 0 ? FloorDiv(X, d.Dataset().iResizeX)
                                               : -1;
  const int64_t y = voi                        ? Y - d.Dataset().iVoiOriginY
                    : d.Dataset().iResizeY > 0 ? FloorDiv(Y, d.Dataset().iResizeY)
                                               : -1;
  // A coordinate outside the volume keeps the current one instead of rejecting the entry. Only an
  // unheld gate cancels the move.
  const int32_t newX = Within(x, 0, size.width - 1) ? int32_t(x) : d.View().iPoiX;
  const int32_t newY = Within(y, 0, size.height - 1) ? int32_t(y) : d.View().iPoiY;
  const int32_t newZ = Within(z, 0, size.depth - 1) ? int32_t(z) : d.View().iPoiZ;
  // The T row takes a gate, as it shows one; a gate not held cannot be shown.
  int32_t bin = 0;
  if (tRow) {
    const int32_t gate = platform::ParseInt32(ask.sValue[3]);
    // A negative result means the gate is not held. The message then lists the gates that are
    // held, and nothing moves.
    bin = d.HeldBinOfGate(gate);
    if (bin < 0) {
      platform::MessageBox(platform::FormatC("\nGate %d is not loaded. Gates loaded: %s.", gate,
                                             d.GatesHeldText().c_str()) +
                               "\nIgnore editing. ",
                           "Attention!");
      return;
    }
  }
  services_.SetStatusText(3, "");
  services_.SetPointOfInterest(newX, newY, newZ, 1, bin, 1);
}

// ---- the SPR image -------------------------------------------------------------------------------

void NavPaneLogic::OnSprImageClick(int32_t row) {
  try {
    if (!doc_) return;
    services_.StopAnimation(0);
    CPallaskopDoc& d = *doc_;
    const ImagePaneModel& spr = controls_.SprPane();
    // The row the current slice is marked on stays where it is, whatever slice its start maps to.
    if (spr.ptCrossHair.x >= 0 && row == spr.ptCrossHair.y) return;
    // The clicked row is turned into a distance along the series using the SPR image's Y pixel
    // size.
    const double p = double(row) * spr.fPixelSizeY;
    // The bin is passed to the control refresh only when there are several bins. Otherwise -1 is
    // passed.
    const int32_t bin = d.Dataset().nBinsTotal > 1 ? d.View().iCurFrame : -1;
    if (Is2D(doc_) && d.Dataset().dsInfoOrig.iFoundSeq > 1) {
      const double size = std::min(d.Dataset().fPixelSize2DX, d.Dataset().fPixelSize2DY);
      if (!(size > 0)) return;
      // For example, row 248 at 0.5 gives 124. With an image pixel size of 1.0 that is image 124.
      const int32_t number = TruncNear(p / size);
      // Clicks on the current image, or outside the series, are ignored.
      if (number == d.View().iCurSeq || !Within(number, d.Dataset().dsInfoOrig.iMinSeq, d.Dataset().dsInfoOrig.iMaxSeq))
        return;
      services_.UpdateTitle(1, number, 1, 0, -1, 1);
      // The controls are updated at once. The 2D update reads the image number back from the
      // document's view.
      UpdatePositionControls(true, -1, -1, number, bin);
    } else if (VolumeLoaded(doc_)) {
      const int64_t step = d.Dataset().iSeqStep;
      if (step <= 0 || !(d.Dataset().fPixelSizeZ > 0)) return;
      // The distance is turned into a file number. With fPixelSizeZ 2, step 2 and distance 124, s
      // is 124.
      const double s = p / (double(d.Dataset().fPixelSizeZ) / double(step)), f = d.Dataset().iSeqFirst;
      const bool voi = d.Dataset().ViewingMode == kView3DVoi;
      int32_t z = 0, held = 0;
      if (voi) {
        // For example, (124 - 100) / 2 - 10 gives slice 2.
        z = TruncNear((s - f) / double(step) - d.Dataset().iVoiOriginZ);
        held = d.Dataset().iVoiSlicesLoaded;
      } else {
        if (d.Dataset().iResizeZ <= 0) return;
        // For example, (124 - 100) / (3 * 2) gives slice 4.
        z = TruncNear((s - f) / (double(d.Dataset().iResizeZ) * double(step)));
        held = PositionVolumeSize(d).depth;
      }
      // The bound is the number of slices actually held: the loaded VOI slices, or the volume's
      // depth.
      if (z == d.View().iPoiZ || !Within(z, 0, held - 1)) return;
      // In 2D mode the slice index is passed to UpdateTitle as the image number. Otherwise
      // SetPointOfInterest keeps X and Y and moves only Z.
      if (Is2D(doc_)) services_.UpdateTitle(1, z, 1, 0, -1, 1);
      else services_.SetPointOfInterest(d.View().iPoiX, d.View().iPoiY, z, 1, 255, 0);
      // The sliders are set at once from the clicked slice instead of waiting for the document's
      // callback.
      UpdatePositionControls(true, d.View().iPoiX, d.View().iPoiY, z, bin);
    }
  } catch (...) {
  }
}
