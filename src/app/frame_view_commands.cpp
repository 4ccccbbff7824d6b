/*
 * Turns the frame's rotate, shift, view-toggle and overlay commands into calls on the document and
 * on the frame side. The routing functions are pure: from the viewing mode, the highlighted panes
 * and the registration panes' visibility, they choose what a key acts on. FrameViewCommands then
 * applies that route through side_. Every command returns at once without a document. Rotate and
 * shift also need a view and stop the animation with delay 100 before routing. The overlay command
 * builds a request from the document's set-up, runs the dialog, then writes the set-up back before
 * recognising the primary again.
 */
#include "app/frame_view_commands.h"

#include <algorithm>
#include <cmath>

#include "dataset/recognition.h"
#include "document/document_host.h"
#include "document/pallaskop_doc.h"
#include "platform/float_convert.h"

// ---- routing --------------------------------------------------------------------------------------

int32_t RotationAmount(float stepDegrees) { return platform::RoundToInt<int32_t>(stepDegrees * 1000.0f); }

// Left is positive and right negative, and the ten-fold kinds multiply the amount. For example,
// amount 1500 gives 15000 for kLeft10 and -15000 for kRight10. An unlisted kind gives 0.
int32_t RotationAngle(RotateKind kind, int32_t amount) {
  switch (kind) {
    case RotateKind::kLeft: return amount;
    case RotateKind::kRight: return -amount;
    case RotateKind::kLeft10: return 10 * amount;
    case RotateKind::kRight10: return -10 * amount;
  }
  return 0;
}

// The 3D modes act only with a highlighted pane, and the first one in the order transaxial,
// coronal, sagittal sets the route. The 2D modes always act with one fixed route. Any other mode
// gives the empty route, which OnRotate ignores.
RotationRoute RouteRotation(int32_t mode, bool tra, bool cor, bool sag) {
  switch (mode) {
    case kView3D:
    case kView3DVoi:
    case kView3DReg:
    case kView3DFusion:
      if (tra) return {true, 0, 0};
      if (cor) return {true, 100, 0};
      if (sag) return {true, 200, 0};
      return {};
    case kView2D:
    case kView2DReg:
    case kView2DFusion: return {true, 0, 3};
    default: return {};
  }
}

namespace {

// Horizontal keys move along X on transaxial or coronal and along Z on sagittal. Vertical keys
// move along Y on transaxial or sagittal and along Z on coronal. Right and Up take the positive
// target.
ShiftRoute Route3DShift(ShiftKey key, bool tra, bool cor, bool sag) {
  const bool horizontal = key == ShiftKey::kLeft || key == ShiftKey::kRight;
  const bool positive = key == ShiftKey::kRight || key == ShiftKey::kUp;
  auto pick = [&](ShiftTarget neg, ShiftTarget pos) { return ShiftRoute{positive ? pos : neg}; };
  if (horizontal) {
    // Tested in the order transaxial, coronal, sagittal.
    if (tra || cor) return pick(ShiftTarget::kReg3DXNeg, ShiftTarget::kReg3DXPos);
    if (sag) return pick(ShiftTarget::kReg3DZNeg, ShiftTarget::kReg3DZPos);
    return {};
  }
  // Up and down test transaxial, sagittal, then coronal.
  if (tra || sag) return pick(ShiftTarget::kReg3DYNeg, ShiftTarget::kReg3DYPos);
  if (cor) return pick(ShiftTarget::kReg3DZNeg, ShiftTarget::kReg3DZPos);
  return {};
}

}  // namespace

// The first matching rule wins. Plain 2D always shifts the comparison image, with Left giving dx 1
// and Up giving dy -1. 2D registration or fusion shifts only while the 2D registration pane shows,
// and 3D likewise needs its own pane. Everything else gives the empty route.
ShiftRoute RouteShift(int32_t mode, ShiftKey key, bool tra, bool cor, bool sag, bool registration2DVisible,
                      bool registration3DVisible) {
  if (mode == kView2D) {
    switch (key) {
      case ShiftKey::kLeft: return {ShiftTarget::kComparison, 1, 0};
      case ShiftKey::kRight: return {ShiftTarget::kComparison, -1, 0};
      case ShiftKey::kUp: return {ShiftTarget::kComparison, 0, -1};
      case ShiftKey::kDown: return {ShiftTarget::kComparison, 0, 1};
    }
  }
  if ((mode == kView2DReg || mode == kView2DFusion) && registration2DVisible) {
    switch (key) {
      case ShiftKey::kLeft: return {ShiftTarget::kReg2DXNeg};
      case ShiftKey::kRight: return {ShiftTarget::kReg2DXPos};
      case ShiftKey::kUp: return {ShiftTarget::kReg2DYPos};
      case ShiftKey::kDown: return {ShiftTarget::kReg2DYNeg};
    }
  }
  if ((mode == kView3DReg || mode == kView3DFusion) && registration3DVisible) return Route3DShift(key, tra, cor, sag);
  return {};
}

// For example, sequence 7 with zoom 2 and shift 1 gives ceil((7 - 1) / 2 - 0.5) = ceil(2.5) = 3,
// and the dialog maps 3 back to trunc(3 x 2 + 1 + 0.5) = 7. A zoom that is not finite or not above
// 0 counts as 1, a non-finite shift counts as 0, and results below 0 become 0.
int32_t OverlayDialogSlice(int32_t sequenceNumber, float zoomZ, float shiftZ) {
  if (sequenceNumber < 0) return -1;
  const float scale = std::isfinite(zoomZ) && zoomZ > 0.0f ? zoomZ : 1.0f;
  const float shift = std::isfinite(shiftZ) ? shiftZ : 0.0f;
  // The dialog shows primary slice trunc(slice x zoom + shift + 0.5), rounding halves up; the nearest
  // slice back rounds halves down, so that a slice the dialog chose comes back unchanged.
  const float slice = std::ceil((static_cast<float>(sequenceNumber) - shift) / scale - 0.5f);
  return std::max(platform::FloatToInt<int32_t>(slice), 0);
}

// ---- the commands ---------------------------------------------------------------------------------

void FrameViewCommands::OnRotate(RotateKind kind) {
  // The animation is stopped even when the route then turns out empty.
  if (!doc_ || !side_.HasView()) return;
  side_.StopAnimation(100);
  const RotationRoute route =
      RouteRotation(doc_->Dataset().ViewingMode, side_.Highlighted(0), side_.Highlighted(1), side_.Highlighted(2));
  if (!route.act) return;
  // The route's step in degrees becomes thousandths and then a signed angle; a 2.5 degree step
  // with kRight10 gives -25000.
  side_.RotateImageView(RotationAngle(kind, RotationAmount(side_.RotationStep(route.stepPane))), route.paneCode);
}

void FrameViewCommands::OnShift(ShiftKey key) {
  if (!doc_ || !side_.HasView()) return;
  side_.StopAnimation(100);
  const ShiftRoute route =
      RouteShift(doc_->Dataset().ViewingMode, key, side_.Highlighted(0), side_.Highlighted(1), side_.Highlighted(2),
                 side_.IsPaneVisible(FramePane::kRegistration2D), side_.IsPaneVisible(FramePane::kRegistration3D));
  if (route.target == ShiftTarget::kComparison)
    side_.ShiftComparisonImage(route.dx, route.dy);
  else if (route.target != ShiftTarget::kNone)
    side_.ShiftRegistration(route.target);
}

void FrameViewCommands::ToggleView(bool coronal) {
  if (!doc_ || !side_.HasView()) return;
  CPallaskopDoc& doc = *doc_;
  // A document that does not settle leaves the preference unchanged.
  if (!doc.InterruptAndWait(3, 1)) return;
  // `other` is the opposite side pane's preference; `shown` is true when the toggled pane has just
  // been switched on.
  const int32_t other = coronal ? doc.Prefs().bShowSagittal : doc.Prefs().bShowCoronal;
  const bool shown = (coronal ? doc.Prefs().bShowCoronal : doc.Prefs().bShowSagittal) == 0;
  doc.EditPrefs([&](Preferences& p) { (coronal ? p.bShowCoronal : p.bShowSagittal) = shown ? 1 : 0; });
  const int32_t mode = doc.Dataset().ViewingMode;
  if ((mode == kView3D || mode == kView3DVoi) && doc.Dataset().b3DLoaded) {
    if (shown) {
      doc.InvalidateViews(coronal ? kRefreshCor : kRefreshSag);
      // The navigator opens by itself only when both side panes are now on and the
      // automatic-window preference is set.
      if (doc.Prefs().bAutoGLWindow && other) side_.ShowPane(FramePane::kNavigation3D, true);
      side_.SetPointOfInterest(doc.View().iPoiX, doc.View().iPoiY, doc.View().iPoiZ, 0, 255, 0);
    } else if (side_.IsPaneVisible(FramePane::kNavigation3D)) {
      side_.ShowPane(FramePane::kNavigation3D, false);
    }
  } else if (mode == kView3DReg || mode == kView3DFusion) {
    // In the 3D registration modes, the change is handed to the frame side instead of redrawing
    // here.
    side_.Registration3DViewChanged(shown);
  }
  // The panes are laid out again in every mode once the preference has flipped.
  side_.LayoutPanes();
}

void FrameViewCommands::OnToggleNavigator3D() {
  if (!doc_) return;
  CPallaskopDoc& doc = *doc_;
  // Toggling needs a loaded 3D volume outside 2D mode, both side panes shown, and no read running.
  if (doc.Dataset().ViewingMode == kView2D || !doc.Dataset().b3DLoaded || !doc.Prefs().bShowCoronal ||
      !doc.Prefs().bShowSagittal || doc.Busy().ReadingFlag.load() != 0)
    return;
  const bool show = !side_.IsPaneVisible(FramePane::kNavigation3D);
  side_.ShowPane(FramePane::kNavigation3D, show);
  if (show) {
    doc.InvalidateViews(kRefreshTra);
    side_.SetPointOfInterest(doc.View().iPoiX, doc.View().iPoiY, doc.View().iPoiZ, 0, 255, 0);
    side_.Invalidate();
  } else {
    side_.ResetNavigator(false);
  }
}

void FrameViewCommands::OnToggleProfileWindow() {
  // Any failed condition hides the pane, so the command also closes a pane that is visible.
  const bool show = doc_ && doc_->Jobs().WorkerBusy.load() == 0 && doc_->Dataset().ViewingMode != kViewNone &&
                    !side_.IsPaneVisible(FramePane::kProfile);
  side_.ShowPane(FramePane::kProfile, show);
}

void FrameViewCommands::OnToggleSingleVoi() {
  if (!doc_ || !side_.HasView()) return;
  CPallaskopDoc& doc = *doc_;
  // Only a loaded volume in plain 3D mode, or a 2D view, toggles. A state of 0 or below turns the
  // single VOI on (1), and anything above turns it off.
  if (!((doc.Dataset().b3DLoaded && doc.Dataset().ViewingMode == kView3D) || doc.Dataset().ViewingMode == kView2D))
    return;
  doc.SetRoiState(doc.View().iRoiState <= 0 ? 1 : 0);
  side_.ApplyDisplaySettings();
  side_.UpdateSelectionStatus(0);
}

// Recognition clears its outputs first: it works on copies, so that a dataset whose files went away
// meanwhile keeps its description.
void FrameViewCommands::IdentifyPrimaryAgain(CPallaskopDoc& doc) {
  DatasetInfo info = doc.Dataset().dsInfoOrig;
  AcquisitionRecord acquisition = doc.Dataset().acqRecord;
  ReconstructionRecord reconstruction = doc.Dataset().recRecord;
  // A failed recognition leaves the document's description as it was.
  if (!side_.IdentifyDataset(doc.Dataset().sFileName, static_cast<int8_t>(doc.Dataset().nSeqDigits), info, acquisition,
                             reconstruction))
    return;
  doc.SetRecognition(info, acquisition, reconstruction);
}

void FrameViewCommands::OnOverlayOptions() {
  // Only an overlay dataset has these options.
  if (!doc_ || !doc_->Dataset().bOverlay) return;
  CPallaskopDoc& doc = *doc_;
  side_.SettleAnimation();
  if (side_.IsPaneVisible(FramePane::kNavigation3D)) {
    side_.ShowPane(FramePane::kNavigation3D, false);
    side_.ResetNavigator(false);
  }
  IOverlayOptionsDialog* dialog = side_.OverlayDialog();
  if (!dialog) {
    side_.ShowNotAvailable();
    return;
  }
  OverlayOptionsRequest request;
  // Without a stored set-up the request keeps its defaults. The primary path is sent only when the
  // set-up has primary bytes.
  if (doc.Dataset().pOverlaySetup) request.setup = *doc.Dataset().pOverlaySetup;
  if (request.setup.PrimaryBytes != 0) request.primaryPath = doc.Dataset().sFileName;
  // The layer count is limited to 0..kMaxOverlayLayers. Layers past nLayerColors get colour 0,
  // which FrameOverlayOptions treats as keeping its own colour.
  const int32_t layers = std::clamp<int32_t>(request.setup.NrSecondary, 0, kMaxOverlayLayers);
  for (int32_t i = 0; i < layers; ++i) {
    request.layerNames.push_back(doc.Dataset().sSecondaryNames[size_t(i)]);
    request.layerLabels.push_back(doc.Dataset().sChannelLabels[size_t(i)]);
    request.layerColours.push_back(i < doc.Dataset().nLayerColors ? uint32_t(doc.Dataset().pLayerColors[size_t(i)]) : 0u);
  }
  request.loaded3D = doc.Dataset().b3DLoaded != 0;
  request.currentSlice = OverlayDialogSlice(doc.View().iCurSeq, request.setup.ZoomZ, request.setup.ShiftZ);
  OverlayOptionsResult result;
  const bool accepted = dialog->Run(request, result);
  // The document goes on with the primary the dialog ended with, so that the title names it and the next
  // run of the dialog gets it back.
  if (accepted)
    doc.SetOverlaySetup(result.setup, !result.answer.primary.empty() ? result.answer.primary
                                      : request.layerNames.empty()   ? std::string()
                                                                     : request.layerNames.front());
  // Recognition runs again whether or not the dialog was accepted.
  IdentifyPrimaryAgain(doc);
  if (!accepted) return;
  // A loaded 3D volume is loaded for 3D again under the new set-up. Otherwise the 2D view moves to
  // the slice PrimarySliceOf derives from the dialog's slice, and the title is refreshed.
  if (doc.Dataset().b3DLoaded) {
    side_.LoadFor3D();
    return;
  }
  doc.SetCurrentImage(PrimarySliceOf(result.setup, result.answer.currentSlice, doc.View().iCurSeq));
  side_.UpdateTitle(1, doc.View().iCurSeq, 0, 0, -1, 1);
}
