// Turning the displayed volume: "Rotate_Image_View" from the panes and the frame, the rotation commands
// and the Euler-angle prompt. The arithmetic is display/model/view_rotation_math.h.
//
// The extraction workers read `orient` while they cut; a change of it that arrives while they run (the
// user-interface thread pumps messages meanwhile) waits until they are joined.
#include <QWidget>

#include "display/model/view_rotation_math.h"
#include "display/pallaskop_view.h"
#include "document/distance_geometry.h"
#include "document/document_host.h"
#include "document/pallaskop_doc.h"
#include "document/view_rotation.h"
#include "platform/numbers.h"
#include "platform/qt/message_pump.h"
#include "platform/qt/prompt_service.h"
#include "ui/ask_value_dlg.h"

namespace {

// True only when the volume is flagged as held in memory and exists, is not empty and has at least
// one slice. A tilted frame is cut only from such a volume.
bool VolumeInMemory(const CPallaskopDoc& d) {
  return d.Dataset().bVolumeInRam && d.Dataset().pVolume && !d.Dataset().pVolume->IsEmpty() &&
         d.Dataset().pVolume->m_depth >= 1;
}

// The rotation geometry in displayed voxels: width, height and slice count as loaded. The y and z
// ratios come from CutRatio of each axis' resize factor and pixel size against those of x.
RotationGeometry DisplayedVolume(const CPallaskopDoc& d) {
  RotationGeometry g;
  g.width = d.Dataset().iVolWidth, g.height = d.Dataset().iVolHeight, g.depth = d.Dataset().iNrSlice;
  g.yRatio = CutRatio(d.Dataset().iResizeY, d.Dataset().fPixelSizeY, d.Dataset().iResizeX, d.Dataset().fPixelSizeX);
  g.zRatio = CutRatio(d.Dataset().iResizeZ, d.Dataset().fPixelSizeZ, d.Dataset().iResizeX, d.Dataset().fPixelSizeX);
  return g;
}

// The reference points carried through a change of frame. They are kept at full resolution: each is
// taken into the loaded volume, turned there and taken back. A point outside the loaded volume stays
// as it is, as do those after the end of the list.
std::vector<DistancePoint> RotateLandmarks(const CPallaskopDoc& d, const OrientationFrame& from,
                                           const OrientationFrame& to, const RotationGeometry& geometry) {
  // A landmark's voxel in the loaded volume, with its index in `points`, so that the turned voxel
  // is written back to the entry it came from.
  struct Voxel {
    int32_t x, y, z;
    size_t index;
  };
  std::vector<DistancePoint> points = d.View().distancePoints;
  const PointGeometry frame = DistancePointGeometry(d);
  std::vector<Voxel> inside;
  // Only the first ListedPointCount entries are tried. One that ToLoadedVolume cannot place is
  // never collected and keeps its coordinates.
  for (size_t i = 0; i < size_t(ListedPointCount(points)); ++i)
    if (const std::optional<VolumeVoxel> v = ToLoadedVolume(points[i], frame)) inside.push_back({v->x, v->y, v->z, i});
  // The overload that takes the voxel list rather than the document turns the collected voxels
  // from one frame to the other. The loop below reads them back.
  RotateLandmarks(inside, from, to, geometry);
  for (const Voxel& v : inside) {
    const DistancePoint back = ToFullResolution({v.x, v.y, v.z}, frame);
    DistancePoint& p = points[v.index];
    p.x = back.x, p.y = back.y, p.z = back.z;
  }
  return points;
}

}  // namespace

// Runs `action` at once unless the document's workers are busy while a long operation runs. In
// that case it is queued with RunWhenNoLongOperation, so `orient` does not change under workers
// still cutting with it.
void CPallaskopView::WhenWorkersJoined(std::function<void()> action) {
  if (doc_ && doc_->Jobs().WorkerBusy.load() != 0 && platform::LongOperationRunning())
    platform::RunWhenNoLongOperation(std::move(action));
  else
    action();
}

// The same deferral as WhenWorkersJoined, with the message's parameters captured by value. A
// deferred rotation answers 0 to the sender, whatever the later call returns.
platform::LResult CPallaskopView::OnRotateImageView(platform::WParam w, platform::LParam l) {
  if (doc_ && doc_->Jobs().WorkerBusy.load() != 0 && platform::LongOperationRunning()) {
    platform::RunWhenNoLongOperation([this, w, l] { RotateImageView(int64_t(w), int64_t(l), nullptr); });
    return 0;
  }
  return RotateImageView(int64_t(w), int64_t(l), nullptr);
}

// An untilted frame, or a volume already in memory, needs nothing. Otherwise the user is asked to
// load the volume from the temp buffer: Cancel gives false, and a failed load shows its messages
// and gives false.
bool CPallaskopView::ConfirmVolumeInMemory(bool tilted) {
  CPallaskopDoc& d = *doc_;
  if (!tilted || VolumeInMemory(d)) return true;
  std::string text = "3D rotation requires data being stored in memory.";
  if (d.Dataset().memMain.BytesPerPixel() == 2)
    text += "\n 16-bit pixels will be converted into 8-bit using current range.";
  text += "\n Load it from temp buffer? ";
  // While the document is busy, the prompt text goes to LoadVolumeIntoMemory itself instead of a
  // message box here, and its result decides.
  if (d.Busy().BusyFlag.load()) return d.LoadVolumeIntoMemory(text, 1) != 0;
  if (platform::MessageBox(text, "Attention!", platform::MsgButtons::kOkCancel, platform::MsgIcon::kNone, 1, this) !=
      platform::kIdOk)
    return false;
  std::string messages;
  if (d.LoadVolumeIntoMemory(messages, 1) != 0) return true;
  platform::MessageBox(messages + "\nFailed loading. No 3D rotation possible.", "Error!", platform::MsgButtons::kOk,
                       platform::MsgIcon::kError, 1, this);
  return false;
}

platform::LResult CPallaskopView::RotateImageView(int64_t wParam, int64_t lParam, const OrientationFrame* replaced) {
  if (!doc_ || !frame_) return 0;
  CPallaskopDoc& d = *doc_;
  // Only a loaded volume, or the 2D, 2D registration or 3D registration mode, can be turned;
  // anything else answers 0 untouched.
  if (!d.Dataset().b3DLoaded && d.Dataset().ViewingMode != kView2D && d.Dataset().ViewingMode != kView2DReg &&
      d.Dataset().ViewingMode != kView3DReg)
    return 0;
  // The frame the displayed slices were cut with: the one a caller replaced, else the current one.
  const OrientationFrame old = replaced ? *replaced : d.View().orient;
  frame_->StopAnimation(0);
  const RotateRequest request = DecodeRotateRequest(wParam, lParam);
  // The start of a drag carries no turn and changes nothing.
  if (request.dragStart) return 0;
  // The registration panes turn their own transforms: the 2D one in its single view, the 3D one in the
  // view the gesture was made in.
  if (d.Dataset().ViewingMode == kView2DReg) {
    // Only view 0 acts here, and only while the 2D registration pane is shown. Every registration
    // branch answers 0.
    if (request.view == 0 && registration_->State(2).visible) {
      if (request.reset) registration_->Reset(2);
      else registration_->Nudge(2, 0, request.angle);
    }
    return 0;
  }
  if (d.Dataset().ViewingMode == kView3DReg) {
    if (registration_->State(3).visible) {
      if (request.reset) registration_->Reset(3);
      else registration_->Nudge(3, request.view, request.angle);
    }
    return 0;
  }

  float angle = request.angle;
  int32_t view = request.view;
  // A reset undoes the accumulated in-plane angle about view 3: with fInPlaneAngle 30 the turn is
  // -30. A turn in view 1 or 2 tilts the frame, so it needs the volume in memory. If that is
  // declined the angle becomes 0, and the rest still runs to refresh the display.
  if (request.reset) {
    angle = -d.View().fInPlaneAngle;
    view = 3;
  } else if ((view == 1 || view == 2) && !ConfirmVolumeInMemory(true)) {
    angle = 0;
  }
  // A frame that a caller tilted but that the paged volume cannot be cut with goes back to the frame it
  // replaced.
  if (replaced && IsFrameTilted(d.View().orient) && !VolumeInMemory(d)) d.SetOrientation(*replaced);
  d.SetInPlaneAngle(AccumulateInPlaneAngle(d.View().fInPlaneAngle, angle));

  const RotationGeometry geometry = DisplayedVolume(d);
  // The frame is turned on a copy and then stored. `old` keeps the frame the current slices were
  // cut with, and the point of interest of a loaded volume is carried from `old` to the new frame.
  OrientationFrame turned = d.View().orient;
  TurnFrame(turned, view, angle);
  d.SetOrientation(turned);
  VoxelPoint poi{d.View().iPoiX, d.View().iPoiY, d.View().iPoiZ};
  if (d.Dataset().b3DLoaded) poi = CarryPointOfInterest(poi, old, d.View().orient, geometry);

  frame_->SetStatusText(2, "");
  platform::LResult result = 0;
  // A single image only refreshes its title and answers 0. A loaded volume turns its landmarks
  // (except in VOI mode), refreshes all views and answers what SetPointOfInterest returns.
  if (d.Dataset().ViewingMode == kView2D) {
    d.UpdateTitle(1, d.View().iCurSeq, 0, 0, -1, 1);
  } else if (d.Dataset().b3DLoaded) {
    if (d.Dataset().ViewingMode != kView3DVoi) {
      d.SetDistancePoints(RotateLandmarks(d, old, d.View().orient, geometry));
      d.Services().voi->FillPointList(d, -1);
    }
    d.InvalidateViews(kRefreshAll);
    result = d.SetPointOfInterest(poi.x, poi.y, poi.z, 1, 255, request.broadcast ? 1 : 0);
  }
  char zoom[32];
  platform::FormatCInto(zoom, sizeof zoom, "Zoom %d%%", d.View().iZoomPercent);
  ShowZoomRotationStatus(zoom, RotationText(d), false, d.View().iZoomPercent, 0);
  return result;
}

// ---- commands ----

int32_t CPallaskopView::HighlightedViewLParam() const {
  // The first highlighted pane, in the order transaxial, coronal, sagittal, as a rotation lParam:
  // 0, 100 or 200. Returns -1 when none is highlighted.
  if (paneTra.Model().bHighlighted) return 0;
  if (paneCor.Model().bHighlighted) return 100;
  if (paneSag.Model().bHighlighted) return 200;
  return -1;
}

bool CPallaskopView::OnRotationCommand(int32_t id) {
  if (frame_) frame_->StopAnimation(100);
  if (!doc_) return true;
  const int32_t mode = doc_->Dataset().ViewingMode;
  if (id == kCmdResetRotation) {
    // The registration panes reset their own transforms.
    if (mode >= 1 && mode <= 3) WhenWorkersJoined([this] { RotateImageView(0, 1, nullptr); });
    else if (mode == 5 || mode == 7) registration_->Reset(3);
    else if (mode == 4 || mode == 6) registration_->Reset(2);
    return true;
  }
  if (id == kCmdRotateAny) {
    WhenWorkersJoined([this] { RotateToEulerAngles(); });
    return true;
  }
  // The turn in thousandths of a degree: 90000 for rotate-left-90, 180000 for rotate-180, and
  // -90000 for any other id.
  const int32_t thousandths = id == kCmdRotateLeft90 ? 90000 : id == kCmdRotate180 ? 180000 : -90000;
  int32_t lParam = 0;
  // In these multi-pane modes the turn goes to the highlighted pane; with none highlighted the
  // command does nothing.
  if (mode == 2 || mode == 3 || mode == 5 || mode == 7) {
    lParam = HighlightedViewLParam();
    if (lParam < 0) return true;
  }
  WhenWorkersJoined([this, thousandths, lParam] { RotateImageView(thousandths, lParam, nullptr); });
  return true;
}

ViewCommandState CPallaskopView::OnUpdateRotationCommand(int32_t id) const {
  ViewCommandState s;
  s.handled = true;
  if (!doc_) return s;
  const CPallaskopDoc& d = *doc_;
  const int32_t mode = d.Dataset().ViewingMode;
  const bool notReading = d.Busy().ReadingFlag.load() < 1;
  const bool volumeOrPlainImage = d.Dataset().b3DLoaded || (mode == kView2D && !d.Dataset().bRgbVolume);
  const bool highlighted = HighlightedViewLParam() >= 0;
  const RegistrationPaneState reg2D = registration_->State(2), reg3D = registration_->State(3);
  const bool registration2DRunning = reg2D.running, registration3DRunning = reg3D.running;
  switch (id) {
    case kCmdResetRotation: {
      float a = 0, b = 0, g = 0;
      d.View().orient.GetEulerAngles(a, b, g, true);
      // An angle counts as turned only when it is strictly between 1e-6 and 360, so 0 and exactly
      // 360 both count as unturned.
      const auto turned = [](float v) { return v > 1e-6f && v < 360.0f; };
      // A registration pane resets its transform when it holds images, is idle and has moved them.
      const auto resettable = [](const RegistrationPaneState& r) { return r.active && !r.running && !r.identity; };
      if (volumeOrPlainImage && notReading && (turned(a) || turned(b) || turned(g))) s.enabled = true;
      else if (mode == 4 || mode == 6) s.enabled = resettable(reg2D);
      else if (mode == 5 || mode == 7) s.enabled = resettable(reg3D);
      break;
    }
    case kCmdRotateAny: s.enabled = notReading && volumeOrPlainImage; break;
    // The fixed turns: multi-pane modes need a highlighted pane, mode 1 needs only an idle reader,
    // and registration modes need an idle registration.
    default:
      if (mode == 2 || mode == 3) s.enabled = highlighted && notReading;
      else if (mode == 5 || mode == 7) s.enabled = highlighted && !registration3DRunning;
      else if (mode == 1) s.enabled = notReading;
      else if (mode == 4 || mode == 6) s.enabled = !registration2DRunning;
  }
  return s;
}

// Shows the current frame as Euler angles in up to four fields. OK stores the typed frame and
// turns through RotateImageView; Cancel changes nothing.
void CPallaskopView::RotateToEulerAngles() {
  if (!doc_) return;
  CPallaskopDoc& d = *doc_;
  const bool single = d.Dataset().ViewingMode == kView2D;
  const EulerPrompt prompt = MakeEulerPrompt(d.View().orient, single);
  CAskValueDlg ask(this);
  ask.sCaption = prompt.caption;
  ask.sMessage = prompt.message;
  for (size_t i = 0; i < prompt.labels.size() && i < 4; ++i) {
    ask.bShowValue[i] = 1;
    ask.sLabel[i] = prompt.labels[i];
    ask.sValue[i] = prompt.values[i];
  }
  if (ask.DoModal() != platform::kIdOk) return;
  const EulerAnswer answer = ReadEulerAnswers({ask.sValue.begin(), ask.sValue.begin() + prompt.values.size()}, single);
  // Kept before SetOrientation because RotateImageView carries the point of interest and the
  // landmarks from this frame. It also goes back to this frame when the new one is tilted but the
  // volume is only paged.
  const OrientationFrame replaced = d.View().orient;
  d.SetOrientation(answer.frame);
  RotateImageView(0, answer.lParam, &replaced);
}
