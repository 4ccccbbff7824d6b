#include "registration/model/reg3d_runs.h"

#include <algorithm>
#include <cstdlib>

#include "platform/numbers.h"

namespace reg3d {

const char* const kVoiBeyondMessage =
    "One or more edges of the VOI are beyond the display box.\nFor registration, please make sure that the VOI "
    "stays inside.";

const char* ViewName(int view) {
  static const char* const kNames[3] = {"X-Y (TRA)", "X-Z (COR)", "Z-Y (SAG)"};
  return view >= 0 && view < 3 ? kNames[view] : "";
}

const char* ViewNameShort(int view) {
  static const char* const kNames[3] = {"X-Y(TRA)", "X-Z(COR)", "Z-Y(SAG)"};
  return view >= 0 && view < 3 ? kNames[view] : "";
}

Region2D PaneVoiBox(const PaneVoi& pane) {
  const IRect& r = pane.rect;
  return {r.left, pane.height - r.bottom, r.right - r.left, r.bottom - r.top};
}

Region2D ViewRegion(const PaneVoi& pane) {
  Region2D box = PaneVoiBox(pane);
  box.x0 = std::max(box.x0, 0);
  box.y0 = std::max(box.y0, 0);
  if (box.x0 + box.width > pane.width) box.width = pane.width - box.x0;
  if (box.y0 + box.height > pane.height) box.height = pane.height - box.y0;
  return box;
}

Region3D True3DRegion(const PaneVoi& xy, const PaneVoi& xz) {
  const Region2D a = PaneVoiBox(xy);
  const Region2D b = PaneVoiBox(xz);
  return {std::max(a.x0, 0), std::max(a.y0, 0), std::max(b.y0, 0), a.width, a.height, b.height};
}

std::string VoiNotVisibleMessage(const std::array<PaneVoi, 3>& panes) {
  static const char* const kPaneNames[3] = {"TRA(X-Y)", "COR(X-Z)", "SAG(Z-Y)"};
  bool hidden = false;
  const char* names[3];
  for (int v = 0; v < 3; ++v) {
    const bool off = panes[size_t(v)].visible < 1;
    hidden |= off;
    names[v] = off ? kPaneNames[v] : "";
  }
  if (!hidden) return {};
  return platform::FormatC("VOI is not visible on view: %s %s %s", names[0], names[1], names[2]) +
         "\nPlease make sure that VOI is visible on all views."
         "\nThis can be done by placing the cross-hair inside the VOI (double-click)."
         "\nOr moving the VOI such that the cross-hair is inside."
         "\nPlease also check that the VOI does not go beyond the display box.";
}

bool VoiBeyondDisplayBox(const PaneVoi& xy, const PaneVoi& xz) {
  const Region2D a = PaneVoiBox(xy);
  const Region2D b = PaneVoiBox(xz);
  // Sums in 64 bits: a rectangle is the user's, its edges may be anywhere.
  const auto beyond = [](int32_t origin, int32_t size, int32_t limit) {
    return origin < 0 || int64_t(origin) + size > limit;
  };
  return beyond(a.x0, a.width, xy.width) || beyond(a.y0, a.height, xy.height) || beyond(b.y0, b.height, xz.height);
}

std::vector<int> Pseudo3DViewOrder(const std::array<int32_t, 4>& settings) {
  std::vector<int> order;
  for (size_t k = 1; k < 4; ++k) {
    const int32_t v = settings[k];
    if (v < 0 || v > 2 || (k > 1 && v == settings[k - 1])) break;
    order.push_back(v);
  }
  return order;
}

int32_t Pseudo3DPercent(int position, int iteration, int iterations) {
  if (iterations <= 0) return 0;
  return int32_t((int64_t(position) + 3 * int64_t(iteration)) * 100 / (3 * int64_t(iterations)));
}

Pseudo3DOutcome RunPseudo3D(RegTransform& transform, const std::atomic<int32_t>& cancel,
                            const std::array<int32_t, 4>& settings, const Pseudo3DHooks& hooks) {
  Pseudo3DOutcome out;
  const int iterations = settings[0];
  const std::vector<int> order = Pseudo3DViewOrder(settings);
  RegTransform saved = transform;
  double previousMean = 0;
  for (int i = 0; i < iterations; ++i) {
    double sum = 0;
    int succeeded = 0;
    for (size_t k = 0; k < order.size(); ++k) {
      if (cancel.load() != 0) break;
      const std::string text =
          platform::FormatC("Pseudo-3D registration: %s view, iteration %d/%d.", ViewName(order[k]), i + 1, iterations);
      if (hooks.progress) hooks.progress(text, Pseudo3DPercent(int(k), i, iterations));
      double cost = 0;
      if (hooks.registerView(order[k], cost) == 0) {
        sum += cost;
        ++succeeded;
      }
    }
    if (cancel.load() != 0) break;
    if (succeeded < 2) {
      out.code = 1;
      break;
    }
    const double mean = sum / succeeded;
    if (i > 0) {
      // A mean that did not fall: the iteration before was better.
      if (!(previousMean > mean)) {
        transform = saved;
        if (hooks.restored) hooks.restored();
        break;
      }
      if (previousMean > 1e-6 && (previousMean - mean) / previousMean < 0.01) break;
    }
    saved = transform;
    if (mean < 1e-6) break;
    previousMean = mean;
  }
  out.cancelled = cancel.load() != 0;
  out.stateText = out.cancelled     ? "Pseudo-3D registration: cancelled. "
                  : out.code != 0 ? "Pseudo-3D registration: failed "
                                  : "Pseudo-3D registration: done ";
  if (out.cancelled) out.code = 0;
  return out;
}

std::string True3DProgressText(int32_t iteration, int32_t costCell, int32_t percent) {
  std::string diff;
  if (costCell == 2147483647) diff = ">2147483.647";
  else if (costCell > 0) diff = platform::FormatC("%.3f", double(costCell) * 0.001);
  else diff = iteration > 0 || percent > 0 ? "<0.001" : "...";
  return platform::FormatC("3D registration: busy at iter. %d (max 200), diff.: %s.", iteration, diff.c_str());
}

std::string True3DDoneText(const RegTransform& t, int32_t iterations, double cost) {
  return platform::FormatC(
      "True 3D registration: %.3f, %.3f, %.3f in pixel, %.3f, %.3f, %.3f in deg. Done in %d iterations, diff: %.6f. ",
      double(t.shiftX), double(t.shiftY), double(t.shiftZ), double(t.alpha), double(t.beta), double(t.gamma),
      iterations, cost);
}

}  // namespace reg3d
