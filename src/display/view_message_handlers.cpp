// The view's answers to the panes' and the navigator's messages: highlight, point of interest, layer
// shift, zoom request and the profile curve.
#include <cmath>
#include <cstdio>
#include <utility>

#include "display/model/pane_message_codes.h"
#include "display/pallaskop_view.h"
#include "display/pane_profile.h"
#include "document/pallaskop_doc.h"
#include "ui/curve_set.h"
#include "platform/numbers.h"

namespace {

bool SingleImageMode(int32_t mode) { return mode == 1 || mode == 4 || mode == 6; }

}  // namespace

platform::LResult CPallaskopView::OnUpdateHighlightStatus(platform::WParam w, platform::LParam) {
  if (!doc_ || !frame_ || !IsThreePaneMode(doc_->Dataset().ViewingMode)) return 0;
  const int64_t k = int64_t(w % 10);
  CImageWinEx* panes[3] = {&paneTra, &paneCor, &paneSag};
  for (int64_t i = 0; i < 3; ++i) {
    const int32_t on = k == i ? 1 : 0;
    if (panes[i]->Model().bHighlighted != on) {
      panes[i]->Model().bHighlighted = on;
      panes[i]->update();
    }
  }
  return 0;
}

platform::LResult CPallaskopView::OnUpdateImageView(platform::WParam w, platform::LParam l) {
  if (!doc_ || !frame_ || l == 0) return 0;
  const int32_t* xy = reinterpret_cast<const int32_t*>(l);
  const int32_t x = xy[0], y = xy[1], z = static_cast<int32_t>(w);
  // An overlay loaded in 3D (mode 7) is cut from the document's volume, as modes 2 and 3 are.
  const int32_t mode = doc_->CutsOwnVolume() ? 2 : doc_->Dataset().ViewingMode;
  switch (mode) {
    case 2:
    case 3:
      frame_->StopAnimation(0);
      try {
        return doc_->SetPointOfInterest(x, y, z, 1, 255, 1);
      } catch (...) {
        return 0;
      }
    case 5:
    case 7: frame_->ShowRegistrationPoint(x, y, z); return 0;
    default: return 0;
  }
}

platform::LResult CPallaskopView::OnShiftImageView(platform::WParam w, platform::LParam l) {
  if (!doc_ || !frame_) return 0;
  const DecodedShift shift = DecodeShift(w, l);
  if (doc_->Dataset().ViewingMode == 4 && shift.paneType == kPaneXY &&
      frame_->IsPaneVisible(FramePane::kRegistration2D))
    frame_->NudgeRegistration(2, shift.paneType, shift.dx, shift.dy);
  else if (doc_->Dataset().ViewingMode == 5 && frame_->IsPaneVisible(FramePane::kRegistration3D))
    frame_->NudgeRegistration(3, shift.paneType, shift.dx, shift.dy);
  return 0;
}

platform::LResult CPallaskopView::OnModifyZoomAll(platform::WParam, platform::LParam l) {
  if (!doc_ || !frame_) return 0;
  const int64_t n = std::llabs(int64_t(l));
  for (int64_t i = 0; i < n; ++i) OnCommand(l < 0 ? kCmdZoomIn : kCmdZoomOut);
  return 0;
}

CImageWinEx* CPallaskopView::SourcePane(int32_t a) {
  if (a % 10 == 1) return &paneCor;
  if (a % 10 == 2) return &paneSag;
  return SingleImageMode(doc_->Dataset().ViewingMode) ? &pane2D : &paneTra;
}

platform::LResult CPallaskopView::OnUpdateCurveWindow(platform::WParam w, platform::LParam) {
  if (!doc_ || !frame_) return 0;
  try {
    CurveSet* set = frame_->ProfileCurves();
    if (!set || set->aCurves.empty()) return 0;
    CCurve& curve = set->aCurves[0];
    int32_t a = static_cast<int32_t>(w);
    bool shown = frame_->IsPaneVisible(FramePane::kProfile);
    const bool starting = a >= 40 && a < 80;
    if (starting) {
      curve.FreePoints();
      frame_->StopAnimation(0);
      a %= 40;
    }
    if (a >= 20 && a < 40) {
      a %= 20;
      // The re-sample is posted by a paint; when its pane's line has gone since, another pane's line
      // may be the profile now, and the late message must not take it away.
      if (!SourcePane(a)->Model().pKeptLine) return 0;
      if (!shown) {
        curve.FreePoints();
        ClearLine(*SourcePane(a));
      }
    }
    if (a >= 10 && a < 20) {
      curve.FreePoints();
      a %= 10;
      if (shown) frame_->ShowPane(FramePane::kProfile, false);
      shown = false;
    }
    const int32_t n = curve.nPoints;
    bool plot = n > 3;
    if (n <= 3) {
      // A line being started keeps the pane: hiding it clears every pane's line, and so would end the
      // drag that is to fill it.
      if (shown && !starting) frame_->ShowPane(FramePane::kProfile, false);
    } else if (!shown) {
      frame_->ShowPane(FramePane::kProfile, true);
      plot = frame_->IsPaneVisible(FramePane::kProfile);
    }
    if (plot) {
      // The range of what the line's pane sampled, in the unit it sampled in.
      float yLow = 0, yHigh = 255;
      ProfileValueRange(SourcePane(a)->Model(), yLow, yHigh);
      frame_->SetProfileRange(0, float(n - 1), yLow, yHigh, frame_->ProfileFixedRange());
      const ImagePaneModel& m = (a == 1)                                       ? paneCor.Model()
                                : (a == 2)                                     ? paneSag.Model()
                                : (a == 0 && doc_->Dataset().ViewingMode == 1) ? pane2D.Model()
                                                                               : paneTra.Model();
      const double size = std::min(m.fPixelSizeX, m.fPixelSizeY), length = n * size;
      char text[96];
      if (size < 1)
        platform::FormatCInto(text, sizeof text, " %.3fnm (%dpixels)", length * 1000, n);
      else if (size < 50)
        platform::FormatCInto(text, sizeof text, " %.3fum (%dpixels)", length, n);
      else
        platform::FormatCInto(text, sizeof text, " %.3fmm (%dpixels)", length / 1000, n);
      frame_->SetProfileLengthText(text);
    }
    if (a != 0) ClearLine(doc_->Dataset().ViewingMode == 1 ? pane2D : paneTra);
    if (a != 1) ClearLine(paneCor);
    if (a != 2) ClearLine(paneSag);
    frame_->SetProfileLegend(frame_->ProfileStatisticsOption());
  } catch (...) {
  }
  return 0;
}
