// SetPointOfInterest and StepAnimation: every navigation of the three views ends here. The point and
// the bin change only when the views were cut; the panes, the image-control pane, the navigator, the
// link record and the distance read-out follow.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dataset/file_names.h"
#include "document/distance_geometry.h"
#include "document/pallaskop_doc.h"
#include "document/slice_source.h"
#include "document/view_rotation.h"
#include "voi_export/model/poi_record.h"
#include "voi_export/model/voi_run_plan.h"

namespace {

// Width, rows and slices of the source the views are cut from; zeros without one.
void SourceLimits(CPallaskopDoc& doc, int32_t& width, int32_t& rows, int32_t& slices) {
  const SliceSource source = ViewSliceSource(doc, 0);
  width = source.IsValid() ? source.rowLength / (source.IsRam() ? source.channels : 1) : 0;
  rows = source.rows;
  slices = LoadedRows(doc, source);
}

int32_t ClampTo(int32_t value, int32_t count) { return count > 0 ? std::clamp(value, 0, count - 1) : value; }

}  // namespace

std::string DistanceReadout(const CPallaskopDoc& doc) {
  if (doc.View().distancePoints.empty()) return {};
  if (doc.Dataset().ViewingMode == kView3DVoi && IsFrameRotated(doc.View().orient)) return {};
  const DistancePoint& p0 = doc.View().distancePoints.front();
  const DistancePoint here =
      ToFullResolution({doc.View().iPoiX, doc.View().iPoiY, doc.View().iPoiZ}, DistancePointGeometry(doc));
  const double d = DistanceMicrons(here, p0, DistancePixelScale(doc));
  char text[160];
  std::snprintf(text, sizeof text, "(%d,%d,%d)->(%d,%d,%d): %.3f%s", p0.x, p0.y, p0.z, here.x, here.y, here.z,
                d > 1000 ? d / 1000 : d, d > 1000 ? "mm" : "um");
  return text;
}

int32_t CPallaskopDoc::SetPointOfInterest(int32_t x, int32_t y, int32_t z, int32_t redraw, int32_t bin,
                                          int32_t broadcast) {
  CheckNotInHostCall("SetPointOfInterest");
  if (WorkerBusy.load() != 0 || !b3DLoaded) return 0;
  const bool frame = HasFrame();
  const bool view = HasView();

  // The point, kept within the volume the views are cut from (a peer's record or a caller may be off).
  if (x < 0) x = iPoiX;
  if (y < 0) y = iPoiY;
  if (z < 0) z = iPoiZ;
  int32_t width = 0, rows = 0, slices = 0;
  SourceLimits(*this, width, rows, slices);
  x = ClampTo(x, width), y = ClampTo(y, rows), z = ClampTo(z, slices);

  const int32_t oldFrame = iCurFrame;
  if (nBins <= 1) bin = 0;
  const bool binChanged = bin < nBins && bin != iCurFrame;
  if (!binChanged) bin = iCurFrame;
  bool memorySwitched = false;
  if (binChanged) {
    if (RamSliceSource(*this).IsValid()) {
      iCurFrame = bin;
      std::string messages;
      memorySwitched = LoadVolumeIntoMemory(messages, 1) != 0;
      if (!memorySwitched) {
        orient.ResetFrame();
        iCurFrame = oldFrame;
      }
    }
    InvalidateViews(kRefreshAll);
  }
  if (IsFrameRotated(orient)) {
    InvalidateViews(kRefreshAll);
  } else if (ViewsToRefresh == 0 && x == iPoiX && y == iPoiY && z == iPoiZ) {
    return 0;
  }
  const int32_t cutBin = bin < nBins ? bin : 0;
  UpdateLinkRecord(x, y, z, std::max(GateOfHeldBin(cutBin), 0), broadcast != 0);

  WorkerBusy.exchange(1);
  // A stop asked from here on (a right-button release on the panes while busy) ends the cut.
  InterruptFlag.exchange(0);
  LockViewInput(true);
  const bool tra = (ViewsToRefresh & 1) || z != iPoiZ;
  const bool cor = bShowCoronal && view && host_->PaneStateOf(DocPane::kCor).hasImage && ((ViewsToRefresh & 2) || y != iPoiY);
  const bool sag =
      bShowSagittal && view && host_->PaneStateOf(DocPane::kSag).hasImage && ((ViewsToRefresh & 4) || x != iPoiX);
  bool ok = false;
  try {
    ok = UpdateOrthoViewsParallel(uint16_t(x), uint16_t(y), uint16_t(z), tra, cor, sag, uint8_t(cutBin)) != 0;
  } catch (...) {
    ok = false;
  }
  if (ok) {
    const bool reloadSide = bShowRefShadow && nBinsTotal > 1 && bin != oldFrame && bin < nBinsTotal;
    iPoiX = x, iPoiY = y, iPoiZ = z;
    iCurFrame = cutBin;
    if (binChanged) ShowBinChange();
    const int32_t mask = (tra ? 1 : 0) | (cor ? 2 : 0) | (sag ? 4 : 0);
    Notify([mask](IDocumentEvents& s) { s.SlicesCut(mask); });
    if (reloadSide) LoadSprImage(0);
  } else if (memorySwitched) {
    // The memory volume holds the new bin now, whatever the cut did: title and labels follow it.
    ShowBinChange();
  }
  WorkerBusy.exchange(0);
  LockViewInput(false);
  if (ok) ViewsToRefresh = 0;

  // The image-control pane's positions, the view's selection status and redraw and the navigator follow
  // the event; a distance read-out replaces the selection status.
  if (frame) {
    const std::string distance = DistanceReadout(*this);
    if (distance.size() >= 3) host_->SetStatusText(2, distance);
  }
  Notify([ok, redraw](IDocumentEvents& s) { s.PointMoved(ok, redraw != 0); });
  if (ok) RecordPointInLog();
  return ok ? 1 : 0;
}

bool CPallaskopDoc::RecordPointInLog() const {
  if (!b3DLoaded || ReadingFlag.load() != 0 || ViewingMode != kView3D) return false;
  PoiRecordInput in;
  in.point[0] = iPoiX, in.point[1] = iPoiY, in.point[2] = iPoiZ;
  in.downsampling[0] = iResizeX, in.downsampling[1] = iResizeY, in.downsampling[2] = iResizeZ;
  in.firstSequence = iSeqFirst;
  in.sequenceStep = iSeqStep;
  in.rotated = IsFrameRotated(orient);
  if (in.rotated)
    in.anglesValid = orient.GetEulerAngles(in.angles[0], in.angles[1], in.angles[2], true);
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &in.time);
  return RecordPoi(voi::SourceLogName(sFileName, nSeqDigits), in);
}

void CPallaskopDoc::UpdateLinkRecord(int32_t x, int32_t y, int32_t z, int32_t gate, bool broadcast) {
  if (!LinkOn || linkOwn.SessionCode <= 100 || linkOwn.dimensions[0] <= 1) return;
  WriteLinkPosition(x, y, z, gate);
  if (broadcast) Notify([](IDocumentEvents& s) { s.LinkRecordReady(); });
}

void CPallaskopDoc::Subscribe(IDocumentEvents* subscriber) {
  if (subscriber && std::find(subscribers_.begin(), subscribers_.end(), subscriber) == subscribers_.end())
    subscribers_.push_back(subscriber);
}

void CPallaskopDoc::Unsubscribe(IDocumentEvents* subscriber) {
  subscribers_.erase(std::remove(subscribers_.begin(), subscribers_.end(), subscriber), subscribers_.end());
}

void CPallaskopDoc::LockViewInput(bool lock) {
  Notify([lock](IDocumentEvents& s) { s.BusyChanged(lock); });
}

// The dataset's file follows the bin shown, named after its gate (held bin k is gate k only in a set
// with no gate missing before it), and the title and the annotation's name follow the file.
void CPallaskopDoc::ShowBinChange() {
  const int32_t bin = iCurFrame;
  Notify([bin](IDocumentEvents& s) { s.BinChanged(bin); });
  if (!NameFileAfterGateShown()) return;
  if (HasFrame()) {
    host_->SetFrameTitle("Pallaskop - " + GetFilePrefix(sFileName, int8_t(nSeqDigits)));
  }
  UpdateAnnotationInfo(false, true);
}

std::array<float, 3> CPallaskopDoc::NavigatorPixelSizes() const {
  // A VOI is cut at full resolution; the whole volume as it was down-sampled.
  if (ViewingMode == kView3DVoi) return {fPixelSizeX, fPixelSizeY, fPixelSizeZ};
  return {float(iResizeX) * fPixelSizeX, float(iResizeY) * fPixelSizeY, float(iResizeZ) * fPixelSizeZ};
}

void CPallaskopDoc::StepAnimation(int32_t axis, int32_t n, int32_t redraw, int32_t reset) {
  CheckNotInHostCall("StepAnimation");
  if (!b3DLoaded || WorkerBusy.load() != 0 || ReadingFlag.load() != 0) return;
  try {
    if (axis == 3 && nBins <= 1) return;
    int32_t value = iPoiZ, limit = iSlicesLoaded, mask = kRefreshTra;
    if (axis == 1) value = iPoiY, limit = iVolHeight, mask = kRefreshCor;
    else if (axis == 2) value = iPoiX, limit = iVolWidth, mask = kRefreshSag;
    else if (axis == 3) value = iCurFrame, limit = nBins, mask = kRefreshAll;
    if (limit < 1) return;
    if (reset) {
      value = 0;
    } else {
      int32_t& d = bAnimationCyclic;
      if (d > 0 && value + n >= limit) d = -1;
      else if (d < 0 && value - n < 0) d = 1;
      value = d != 0 ? d * n + value : (value + n) % limit;
      value = std::clamp(value, 0, limit - 1);
    }
    InvalidateViews(mask);
    const int32_t draw = reset ? 1 : redraw;
    switch (axis) {
      case 1: SetPointOfInterest(-1, value, -1, draw, 255, 0); break;
      case 2: SetPointOfInterest(value, -1, -1, draw, 255, 0); break;
      case 3: SetPointOfInterest(-1, -1, -1, draw, value, 0); break;
      default: SetPointOfInterest(-1, -1, value, draw, 255, 0); break;
    }
  } catch (...) {
  }
}
