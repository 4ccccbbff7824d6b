/*
 * Converts the VOI rectangles of the three panes into the regions that registration runs compare,
 * checks that the VOI is drawn and stays inside its panes, and drives the pseudo-3D loop through a
 * registrar handed in for each view. PaneVoiBox is the base conversion, and ViewRegion,
 * True3DRegion and VoiBeyondDisplayBox all build on it. SearchTrue3D and SearchView follow one
 * sequence: initialize a rigid engine, set its active region, call InitSearch with start, fixed
 * flags and bounds, then pass a RegistrationRun to the driver's run. Engine results are read only
 * when that run succeeds. SearchTrue3D reads and writes the session's transform, dividing and
 * multiplying the shifts by the session's ratios.
 */
#include "registration/model/reg3d_runs.h"

#include <algorithm>
#include <cstdlib>

#include "platform/float_convert.h"

#include "imaging/volume_buffer.h"
#include "platform/numbers.h"
#include "registration/engine/rigid_reg.h"
#include "registration/engine/rigid_reg3d.h"
#include "registration/model/reg3d_session.h"

namespace reg3d {

const char* const kVoiBeyondMessage =
    "One or more edges of the VOI are beyond the display box.\nFor registration, please make sure that the VOI "
    "stays inside.";

// An out-of-range view gives an empty string rather than null, so the result can go straight into
// a %s format, as RunPseudo3D does.
const char* ViewName(int view) {
  static const char* const kNames[3] = {"X-Y (TRA)", "X-Z (COR)", "Z-Y (SAG)"};
  return view >= 0 && view < 3 ? kNames[view] : "";
}

const char* ViewNameShort(int view) {
  static const char* const kNames[3] = {"X-Y(TRA)", "X-Z(COR)", "Z-Y(SAG)"};
  return view >= 0 && view < 3 ? kNames[view] : "";
}

// Flips the vertical axis. With a pane height of 100 and a rect from top 10 to bottom 30, the
// result is y0 70 and height 20, which covers upward rows 70 to 89.
Region2D PaneVoiBox(const PaneVoi& pane) {
  const IRect& r = pane.rect;
  return {r.left, pane.height - r.bottom, r.right - r.left, r.bottom - r.top};
}

Region2D ViewRegion(const PaneVoi& pane) {
  Region2D box = PaneVoiBox(pane);
  // Only the origin is moved onto the image here; the extent is then cut at the far edges. With a
  // pane width of 100 and a box at x0 90 with width 20, the width becomes 10.
  box.x0 = std::max(box.x0, 0);
  box.y0 = std::max(box.y0, 0);
  if (box.x0 + box.width > pane.width) box.width = pane.width - box.x0;
  if (box.y0 + box.height > pane.height) box.height = pane.height - box.y0;
  return box;
}

Region3D True3DRegion(const PaneVoi& xy, const PaneVoi& xz) {
  const Region2D a = PaneVoiBox(xy);
  const Region2D b = PaneVoiBox(xz);
  // The depth axis comes only from the X-Z pane's vertical extent (its y0 and height), and the X-Z
  // pane's horizontal extent is not read.
  return {std::max(a.x0, 0), std::max(a.y0, 0), std::max(b.y0, 0), a.width, a.height, b.height};
}

std::string VoiNotVisibleMessage(const std::array<PaneVoi, 3>& panes) {
  static const char* const kPaneNames[3] = {"TRA(X-Y)", "COR(X-Z)", "SAG(Z-Y)"};
  bool hidden = false;
  const char* names[3];
  for (int v = 0; v < 3; ++v) {
    // A visible value below 1 counts as not drawn.
    const bool off = panes[size_t(v)].visible < 1;
    hidden |= off;
    // Visible panes give empty names, so the message lists only the hidden ones; if only COR is
    // hidden, the list reads " COR(X-Z) " with the spaces left by the others.
    names[v] = off ? kPaneNames[v] : "";
  }
  // An empty result means every pane is drawn, and the caller may go on.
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
    // A box is beyond its image when it starts at a negative coordinate or ends past the limit.
    return origin < 0 || int64_t(origin) + size > limit;
  };
  // The X-Z pane contributes only its vertical extent, which is the z range that True3DRegion
  // takes from it.
  return beyond(a.x0, a.width, xy.width) || beyond(a.y0, a.height, xy.height) || beyond(b.y0, b.height, xz.height);
}

// Only a repeat of the directly preceding entry ends the list. {n, 0, 2, 2} gives {0, 2}, {n, 1,
// 5, 0} gives {1}, and {n, 0, 1, 0} gives {0, 1, 0}.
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
  // Always counts three positions per iteration, whatever the length of the order. Position 2 of
  // iteration 1 of 3 gives (2 + 3) * 100 / 9 = 55. The 64-bit products keep large counts from
  // overflowing.
  return int32_t((int64_t(position) + 3 * int64_t(iteration)) * 100 / (3 * int64_t(iterations)));
}

Pseudo3DOutcome RunPseudo3D(RegTransform& transform, const std::atomic<int32_t>& cancel,
                            const std::array<int32_t, 4>& settings, const Pseudo3DHooks& hooks) {
  Pseudo3DOutcome out;
  // An iteration count of zero or below skips the loop, and the outcome is then "done" with code
  // 0.
  const int iterations = settings[0];
  const std::vector<int> order = Pseudo3DViewOrder(settings);
  // saved always holds the transform as it stood after the last accepted iteration, which is what
  // a worse iteration falls back to.
  RegTransform saved = transform;
  double previousMean = 0;
  for (int i = 0; i < iterations; ++i) {
    double sum = 0;
    int succeeded = 0;
    for (size_t k = 0; k < order.size(); ++k) {
      // A cancel stops the current iteration between views; the check after the inner loop then
      // leaves the outer loop too.
      if (cancel.load() != 0) break;
      const std::string text =
          platform::FormatC("Pseudo-3D registration: %s view, iteration %d/%d.", ViewName(order[k]), i + 1, iterations);
      if (hooks.progress) hooks.progress(text, Pseudo3DPercent(int(k), i, iterations));
      double cost = 0;
      // Failed and interrupted views both just add no cost, so only successful views count toward
      // the mean.
      if (hooks.registerView(order[k], cost) == 0) {
        sum += cost;
        ++succeeded;
      }
    }
    if (cancel.load() != 0) break;
    // At least two successful views are needed per iteration. An order of one view, or an empty
    // order, therefore always ends in failure with code 1.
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
      // A relative drop below 1 % ends the loop while keeping this iteration's transform; 2.0
      // followed by 1.99 is a 0.5 % drop. The 1e-6 guard keeps the division away from a zero mean.
      if (previousMean > 1e-6 && (previousMean - mean) / previousMean < 0.01) break;
    }
    saved = transform;
    // A mean this close to zero leaves nothing to improve, so the loop stops after accepting the
    // iteration.
    if (mean < 1e-6) break;
    previousMean = mean;
  }
  // A cancel takes precedence over a failure: the text says cancelled and the code is reset to 0.
  // Each text ends with a space so more text can be appended.
  out.cancelled = cancel.load() != 0;
  out.stateText = out.cancelled     ? "Pseudo-3D registration: cancelled. "
                  : out.code != 0 ? "Pseudo-3D registration: failed "
                                  : "Pseudo-3D registration: done ";
  if (out.cancelled) out.code = 0;
  return out;
}

namespace {

// A channel volume as the 3D engine reads it: one sample per voxel, rows packed.
template <class Sample>
bool WrapChannel(const Image3D& image, VolumeBuffer& out) {
  // Fails when the channel has no memory. Otherwise the engine sees width x height x NrSlice
  // samples in the channel's own storage.
  const ImgDscp& v = image.dscp;
  return image.pMemory != nullptr &&
         out.WrapVolumeMemory<Sample>(image.pMemory, v.width, v.height, v.NrSlice, 1, 1) != 0;
}

}  // namespace

int32_t SearchTrue3D(Reg3DSession& session, const Region3D& box, const SearchDriver& driver, std::string& messages,
                     True3DSearchResult& result) {
  // Only channel 0 of each side is registered; a missing channel returns 1 without adding a
  // message.
  const RegChannel* t0 = session.side[kTarget].Channel(0);
  const RegChannel* r0 = session.side[kReference].Channel(0);
  if (!t0 || !r0) return 1;
  // Only grey channels of one sample per voxel can be compared; colour would be read as 16-bit values.
  const int32_t tk = t0->image.dscp.elementKind, rk = r0->image.dscp.elementKind;
  if (tk < 1 || tk > 2 || rk < 1 || rk > 2) {
    messages += "True-3D registration has failed. ";
    return 1;
  }
  VolumeBuffer target, reference;
  // The && short-circuits, so the reference is not wrapped when the target fails to wrap.
  const bool wrapped = (tk == 1 ? WrapChannel<uint8_t>(t0->image, target) : WrapChannel<uint16_t>(t0->image, target)) &&
                       (rk == 1 ? WrapChannel<uint8_t>(r0->image, reference)
                                : WrapChannel<uint16_t>(r0->image, reference));
  cRigidReg3D engine;
  // The engine takes separate 8-bit and 16-bit pointers, and each side passes null for the kind it
  // does not have.
  if (!wrapped || !engine.Initialize(tk == 1 ? &target : nullptr, tk == 2 ? &target : nullptr,
                                     rk == 1 ? &reference : nullptr, rk == 2 ? &reference : nullptr, 80, 80, 80)) {
    messages += "True-3D registration has failed. ";
    return 1;
  }
  // A box that does not fit the reference keeps the engine's default (the central 80 %).
  engine.SetActiveRegion(box.width, box.height, box.depth, box.x0, box.y0, box.z0, 0);

  // The ratios convert the session's common-pixel shifts into engine units and back. A shiftX of
  // 10 with ratio 2 starts the engine at 5, and an engine result of 6 is stored as 12.
  const float k[3] = {session.Ratio(0), session.Ratio(1), session.Ratio(2)};
  const RegTransform& t = session.regTransform;
  const double start[6] = {double(t.shiftX / k[0]), double(t.shiftY / k[1]), double(t.shiftZ / k[2]),
                           double(t.alpha), double(t.beta), double(t.gamma)};
  // bounds holds the six lower limits followed by the six upper limits. Shifts keep +-S even when
  // fixed. A fixed rotation gets zero half-width, so its interval collapses to the start; alpha 3
  // with A 10 gives -7 to 13.
  const float S = session.options.shiftRange, A = session.options.rotationRange3D;
  uint8_t fixed[6] = {0, 0, 0, 0, 0, 0};
  float bounds[12];
  for (int i = 0; i < 6; ++i) {
    const bool shift = i < 3;
    const float range = shift ? S : A;
    if (shift ? S < 0.1f : A < 0.001f) fixed[i] = 1;
    const float half = shift || !fixed[i] ? range : 0.0f;
    bounds[i] = float(start[i]) - half;
    bounds[i + 6] = float(start[i]) + half;
  }
  if (!engine.InitSearch(1, start, fixed, bounds)) {
    messages += "True-3D registration has failed. ";
    return 1;
  }
  // A Stop asked for before the search sets the cancel cell to 2 and returns 2 before any thread
  // runs.
  if (driver.stopRequested && driver.stopRequested()) {
    messages += "\nUser interruption. ";
    session.SetCancelFlag(2);
    return 2;
  }
  RegistrationRun run = Reg3DSearch(engine, &session.cancel);
  const int32_t stages = engine.PlannedStages();
  // The poll lambda captures engine and driver by reference, so run must not be used after this
  // function returns. Its text combines the engine's atomic cells.
  if (driver.progress)
    run.onPoll = [&engine, &driver, stages] {
      const int32_t percent = engine.percentCell.load();
      driver.progress(True3DProgressText(engine.iterationCell.load(), engine.costCell.load(), percent, stages),
                      percent);
    };
  // On any outcome other than success, the session's transform is left as it was.
  if (driver.run(run, messages) != RegRunOutcome::kSuccess) return 1;
  // Engine shifts are multiplied back by the ratios into common pixels; angles are copied
  // unchanged.
  RegTransform& out = session.regTransform;
  out.shiftX = engine.shiftX * k[0];
  out.shiftY = engine.shiftY * k[1];
  out.shiftZ = engine.shiftZ * k[2];
  out.alpha = engine.alpha;
  out.beta = engine.beta;
  out.gamma = engine.gamma;
  result.stages = engine.stagesRun;
  result.iterations = engine.stageIterations;
  result.startKept = engine.startKept;
  result.startBetter = engine.startBetter;
  result.cost = engine.cost;
  return 0;
}

int32_t SearchView(const std::vector<uint8_t>& target, const std::vector<uint8_t>& reference, int32_t width,
                   int32_t height, const Region2D& region, float shiftRange, float rotationRange,
                   std::atomic<int32_t>& cancel, const SearchDriver& driver, std::string& messages,
                   ViewSearchResult& result) {
  // Negative sizes count as 0, and a zero size fails. Both buffers must hold at least W x H bytes
  // of packed rows.
  const size_t bytes = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
  cRigidReg engine;
  if (bytes == 0 || target.size() < bytes || reference.size() < bytes ||
      !engine.Initialize(target.data(), reference.data(), 1, width, height, 1, width, height, 1, false, false)) {
    messages += "\nFailed to Initialize in cRigidReg! ";
    return 1;
  }
  if (!engine.SetActiveRegion(region.width, region.height, region.x0, region.y0, 1, 0)) {
    messages += "\nFailed to SetActiveRegion in cRigidReg! ";
    return 1;
  }
  // The centre of both images is the middle pixel position; a width of 100 gives 49.5. The same
  // centre and unit scales are used for target and reference.
  const float cx = float(width - 1) / 2, cy = float(height - 1) / 2;
  if (!engine.Set4XYT(cx, cy, cx, cy, 1.0f, 1.0f)) {
    messages += "\nFailed to Set4XYT() in cRigidReg! ";
    return 1;
  }
  // Only slots 0 and 1 (shifts) and slot 2 (rotation) can move. Slots 3 to 5 are always fixed. The
  // bounds list the lower limits first and the upper limits after.
  const double start[6] = {0, 0, 0, 0, 0, 0};
  const uint8_t frozenShift = shiftRange < 0.001f ? 1 : 0;
  const uint8_t fixed[6] = {frozenShift, frozenShift, uint8_t(rotationRange < 0.001f ? 1 : 0), 1, 1, 1};
  const float bounds[12] = {-shiftRange, -shiftRange, -rotationRange, 1, 1, 0,
                            shiftRange,  shiftRange,  rotationRange,  1, 1, 0};
  if (!engine.InitSearch(0, start, fixed, bounds)) {
    messages += "\nFailed in InitSearch()! ";
    return 1;
  }
  Reg2DSearchInputs inputs;
  inputs.rotationRange = rotationRange;
  // The 2D search takes its shift range as whole pixels through FloatToInt.
  inputs.shiftRangeX = inputs.shiftRangeY = platform::FloatToInt<int32_t>(shiftRange);
  RegistrationRun run = Reg2DSearch(engine, inputs, &cancel);
  if (driver.run(run, messages) != RegRunOutcome::kSuccess) return 1;
  result.dx = engine.xyt.shiftX;
  result.dy = engine.xyt.shiftY;
  result.rotation = engine.xyt.rotation;
  result.cost = engine.xyt.cost;
  return 0;
}

bool GreyRowsOf(const uint8_t* pixels, int32_t width, int32_t height, uint32_t rowBytes, int32_t bitCount,
                std::vector<uint8_t>& out) {
  // Only 8-bit and 24-bit rows are accepted; on false, out is left unchanged.
  if ((bitCount != 8 && bitCount != 24) || pixels == nullptr || width <= 0 || height <= 0) return false;
  out.assign(size_t(width) * size_t(height), 0);
  for (int32_t y = 0; y < height; ++y) {
    // Source rows advance by rowBytes, which may include padding, while out is packed at width
    // bytes per row.
    const uint8_t* row = pixels + size_t(y) * rowBytes;
    uint8_t* to = out.data() + size_t(y) * size_t(width);
    if (bitCount == 8) {
      std::copy(row, row + width, to);
      continue;
    }
    // Integer division truncates the average; bytes 10, 20 and 31 give 61 / 3 = 20.
    for (int32_t x = 0; x < width; ++x) to[x] = uint8_t((row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) / 3);
  }
  return true;
}

std::string ViewResultText(int view, const ViewSearchResult& r, bool changed) {
  static const char* const kNoChange[3] = {"X-Y view(TRA) registration: no change. ",
                                           "X-Z view(COR) registration: no change. ",
                                           "Z-Y view(SAG) registration: no change. "};
  static const char* const kChange[3] = {"X-Y view(TRA) registration: %.3f, %.3f, %.3f degrees. Value: %.3f. ",
                                         "X-Z view(COR) registration: %.3f, %.3f, %.3f degrees.  Value: %.3f.  ",
                                         "Z-Y view(SAG) registration: %.3f, %.3f, %.3f degrees. Value: %.3f. "};
  // A view outside 0 to 2 gives an empty text.
  if (view < 0 || view > 2) return {};
  if (!changed) return kNoChange[view];
  return platform::FormatC(kChange[view], double(r.dx), double(r.dy), double(r.rotation), r.cost);
}

std::string True3DProgressText(int32_t iteration, int32_t costCell, int32_t percent, int32_t stages) {
  std::string diff;
  // The cost cell holds thousandths of the cost, so 1234 prints as 1.234. The int32 maximum is
  // shown as a lower bound. A zero or negative cell shows "<0.001" once the search has moved, and
  // "..." before that.
  if (costCell == 2147483647) diff = ">2147483.647";
  else if (costCell > 0) diff = platform::FormatC("%.3f", double(costCell) * 0.001);
  else diff = iteration > 0 || percent > 0 ? "<0.001" : "...";
  // Each stage runs at most kStageIterations iterations; the count goes on from one stage to the next.
  const std::string limit = stages > 1 ? platform::FormatC("max %d in %d stages", stages * cRigidReg3D::kStageIterations,
                                                           stages)
                                       : platform::FormatC("max %d", cRigidReg3D::kStageIterations);
  return platform::FormatC("3D registration: busy at iter. %d (%s), diff.: %s.", iteration, limit.c_str(),
                           diff.c_str());
}

std::string True3DDoneText(const RegTransform& t, const True3DSearchResult& r) {
  std::string done;
  // A two-stage run lists both counts. A single stage's count is read from the second slot.
  if (r.stages > 1)
    done = platform::FormatC("Done in %d iterations at half resolution and %d at full", r.iterations[0],
                             r.iterations[1]);
  else
    done = platform::FormatC("Done in %d iterations", r.iterations[1]);
  // When the start is kept, the text says whether it was strictly better or only no better point
  // was found.
  if (r.startKept)
    done += r.startBetter ? "; the start was better and is kept" : "; no better point than the start was found, it is kept";
  return platform::FormatC("True 3D registration: %.3f, %.3f, %.3f in pixel, %.3f, %.3f, %.3f in deg. %s, diff: %.6f. ",
                           double(t.shiftX), double(t.shiftY), double(t.shiftZ), double(t.alpha), double(t.beta),
                           double(t.gamma), done.c_str(), r.cost);
}

}  // namespace reg3d
