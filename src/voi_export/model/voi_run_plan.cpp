/*
 * Turns a reslice request and the source series header into a RunPlan that the reslicing engine
 * follows. PlanReslice runs first, since every other call reads the plan it fills. It settles the
 * intensity window and rescaling, the resize factors, the file numbering, the pixel geometry and
 * how many runs the memory budget allows. Between runs the engine may call ProbeMemory, and then
 * FitSlab, which shrinks the next slab until its allocation succeeds. OutputSlab, BoxImageCount
 * and BoxFirstImage then place that slab. SourceBoxOf maps any VOI part to the source pixels it
 * needs, and the remaining functions build progress, failure and log texts.
 */
#include "voi_export/model/voi_run_plan.h"

#include <algorithm>
#include <cmath>

#include "dataset/recognition.h"
#include "dataset/reconstruction_record.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"

namespace voi {

namespace {

using platform::FloatToInt;

// Axis 0 reads x, 1 reads y, and any other value reads z, so an out-of-range axis falls to z
// rather than failing.
float Component(const Vector3& v, int32_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
// Same axis mapping as Component, but writes the component in place.
void SetComponent(Vector3& v, int32_t axis, float value) { (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value; }

// Sagittal slices along X and coronal along Y; every other orientation, transaxial included,
// slices along Z.
int32_t SlicingAxis(uint8_t orientation) { return orientation == kSaveSagittal ? 0 : orientation == kSaveCoronal ? 1 : 2; }

// The whole blocks of r source pixels in a size: a part block at the far end makes no output pixel (the
// loaded volume holds only whole blocks, and the dialog counts them so).
int32_t WholeBlocks(float size, float r) { return FloatToInt<int32_t>(std::floor(size / r)); }

// Multiplies in double so large boxes cannot overflow int32: a 2000 x 2000 x 2000 box gives 8e9,
// far above the int32 range.
double ProductOf(const std::array<int32_t, 3>& b) { return double(b[0]) * double(b[1]) * double(b[2]); }

// Appended to the caller's messages by PlanReslice on each failure path; it is never written on
// its own.
constexpr const char* kRangeFailure = "\nFailed to calculate VOI range.";

}  // namespace

// Worked values: 16e9 bytes give A = 16000 MB, which is above 10000, so 14000 MB; 8e9 bytes give
// 8000 MB, so 0.8 x 8000 = 6400 MB.
float MemoryBudgetMB(uint64_t availableBytes) {
  const float a = float(availableBytes) / 1000000.0f;
  return a > 10000.0f ? a - 2000.0f : 0.8f * a;
}

// The frame counts as unrotated only when rotation.w lies within 1e-7 of 1; any larger difference
// makes the reslice take the rotated source-box path.
bool IsRotated(const OrientationFrame& frame) { return std::fabs(frame.rotation.w - 1.0f) > 1e-7f; }

bool SourceBoxOf(const RunPlan& plan, const ResliceRequest& request, const SourceSeries& source,
                 const Vector3& origin, const Vector3& size, SourceBox& box) {
  // Unrotated: the box is exactly the requested part, with no widening and no clamping to the
  // series.
  if (!IsRotated(request.frame)) {
    box.start = origin;
    box.size = size;
    return true;
  }
  // Zero border by default; a null pointer is passed at the call below when the request gives
  // none.
  std::array<int32_t, 3> border{};
  if (request.border) {
    border = *request.border;
    // Z of the border is divided by the series step, clamped to at least 1 so a zero step cannot
    // divide by zero: a border of 6 with step 2 becomes 3.
    border[2] /= std::max(source.step, 1);
  }
  // The whole series extent, with Z counted in images, bounds the rotated box.
  const Vector3 full(float(source.width), float(source.height), float(source.count));
  // Reads plan.centre, so PlanGeometry must have filled the plan before this runs. Success is a
  // nonzero return, and size and start are written into box.
  return request.frame.GetRotatedVoiSourceBox(box.size, origin, size, Vector3(1.0f, 1.0f, 1.0f), plan.centre, full,
                                              &box.start, request.border ? border.data() : nullptr) != 0;
}

// Per axis, box size over the resize factor: a box 101 pixels wide with r = 2 gives 50 resized
// voxels.
std::array<int32_t, 3> ResizedBox(const RunPlan& plan, const SourceBox& box) {
  const auto& r = plan.resizeFactors;
  return {FloatToInt<int32_t>(box.size.x / float(r[0])), FloatToInt<int32_t>(box.size.y / float(r[1])),
          FloatToInt<int32_t>(box.size.z / float(r[2]))};
}

// Only the slicing axis is moved and cut; the other two axes keep the whole VOI. Example: origin z
// 10, ra 2, last -1, n 5 gives z 10 and size 10; last 4 gives z 20.
Slab SlabAfter(const RunPlan& plan, const ResliceRequest& request, int32_t last, int32_t n) {
  const int32_t a = plan.axis;
  const float ra = float(plan.resizeFactors[size_t(a)]);
  Slab slab{request.origin, request.size};
  SetComponent(slab.origin, a, Component(request.origin, a) + float(last + 1) * ra);
  SetComponent(slab.size, a, float(n) * ra);
  return slab;
}

namespace {

// The source pixel window, resolution and slab count of a plan whose window and kinds are set.
void PlanWindowAndRanges(const ResliceRequest& request, const SourceSeries& source, RunPlan& plan) {
  // 24 bits per pixel is read as three channels, and every other depth as one.
  plan.channels = source.bitsPerPixel == 24 ? 3 : 1;
  // Kind 1 covers 8-bit and RGB sources; any other depth, such as 16 or 32 bits, is kind 2.
  plan.sourceKind = (source.bitsPerPixel == 8 || plan.channels == 3) ? 1 : 2;
  plan.outputBytes = ExportSampleBits(request.outputType) == 16 ? 2 : 1;
  // An explicit window is used only when high > low; otherwise the display range stands in, as the
  // request's comment states.
  if (request.high > request.low) {
    plan.low = request.low;
    plan.high = request.high;
  } else {
    plan.low = request.displayLow;
    plan.high = request.displayHigh;
  }
  const float lo = plan.low, hi = plan.high;
  // Only 1-byte output is ever rescaled. Wide sources are always rescaled to it; byte sources only
  // when the window is narrowed. Window 0..255 keeps the samples, while 10..255 or 0..254
  // rescales.
  plan.rescale = (plan.sourceKind == 2 && plan.outputBytes == 1) ||
                 (plan.sourceKind == 1 && plan.outputBytes == 1 && hi > lo && (hi <= 254.0f || lo >= 1.0f));
  plan.fullScale = plan.sourceKind == 2 ? 65535.0f : 255.0f;
  const float f = plan.fullScale;
  // Maps the window through the header's value range. Example: a range of 0..510 (span 510) with
  // window 51..204 and F = 255 gives newMin 102 and newMax 408. An empty or inverted header range
  // leaves hasOutputRange false.
  if (plan.rescale && source.valueMax > source.valueMin) {
    const float span = source.valueMax - source.valueMin;
    plan.hasOutputRange = true;
    plan.newMin = FloatToInt<int32_t>(span * lo / f + source.valueMin);
    plan.newMax = FloatToInt<int32_t>(span * hi / f + source.valueMin);
    // False only when the window is 0..F within 0.1 on both ends.
    plan.partialWindow = !(std::fabs(hi - f) < 0.1f && std::fabs(lo) < 0.1f);
  }
}

void PlanGeometry(const ResliceRequest& request, const SourceSeries& source, RunPlan& plan) {
  const auto& r = plan.resizeFactors;
  const Vector3& s = request.size;
  const Vector3& o = request.origin;
  switch (request.orientation) {
    // When the VOI runs past the bottom of the source, numbering starts at the overshoot plus one:
    // height 500, o.y 450 and s.y 100 reach 550, so the base is 51.
    case kSaveCoronal:
      plan.numberingBase = o.y + s.y > float(source.height) ? FloatToInt<int32_t>(o.y + s.y - float(source.height) + 1)
                                                            : 0;
      break;
    case kSaveSagittal:
      // A VOI starting left of the source shifts numbering by that overhang: o.x = -20 gives base
      // 20.
      plan.numberingBase = o.x < 0.0f ? FloatToInt<int32_t>(-o.x) : 0;
      break;
    default:
      // Transaxial numbering continues from the first image in resized units: first 99 with rz 2
      // gives 49.5 + 0.5 = 50.
      plan.numberingBase = FloatToInt<int32_t>(float(source.first) / float(r[2]) + 0.5f);
  }
  // Integer division, so partial blocks at the far end of the series are dropped.
  plan.resizedFull = {source.width / r[0], source.height / r[1], source.count / r[2]};
  // A request resolution replaces the header entirely. Y is tried when X is below 1, and 1000 per
  // metre is the last resort.
  int32_t pels = request.pelsPerMetre ? (*request.pelsPerMetre)[0] : source.pelsPerMetreX;
  if (pels < 1) pels = request.pelsPerMetre ? (*request.pelsPerMetre)[1] : source.pelsPerMetreY;
  if (pels < 1) pels = 1000;
  // Millimetres per output pixel: 1000 pixels per metre with rx = 2 gives 2 mm.
  plan.pixelSizeMM = float(r[0]) * 1000.0f / float(pels);
  plan.ratioY = float(r[1]) / float(r[0]);
  // Z spacing counts the series step: step 2, rz 1 and rx 2 give ratioZ = 1.
  plan.ratioZ = float(source.step) * float(r[2]) / float(r[0]);
  plan.centre = request.centre ? *request.centre
                               : Vector3(float(source.width) * 0.5f, float(source.height) * 0.5f,
                                         float(source.count) * 0.5f);
}

// Output sizes on every axis: T on the slicing axis. False when one is below 1.
bool OutputSizesValid(const RunPlan& plan, const ResliceRequest& request) {
  // Each axis needs at least one whole block: a size of 3 with r = 4 gives 0 and fails the plan.
  for (int32_t a = 0; a < 3; ++a) {
    if (!(WholeBlocks(Component(request.size, a), float(plan.resizeFactors[size_t(a)])) >= 1)) return false;
  }
  return true;
}

}  // namespace

bool PlanReslice(const ResliceRequest& request, const SourceSeries& source, RunPlan& plan, std::string& messages) {
  // Resets every field first, so nothing from an earlier plan survives a failure return.
  plan = RunPlan{};
  plan.axis = SlicingAxis(request.orientation);
  for (int32_t a = 0; a < 3; ++a)
    plan.resizeFactors[size_t(a)] = std::max(1, FloatToInt<int32_t>(Component(request.resize, a) + 0.5f));
  // The window must be set before the run count is chosen, because the in-memory shortcut below
  // depends on rescale. Geometry must be set before SourceBoxOf, which reads plan.centre.
  PlanWindowAndRanges(request, source, plan);
  PlanGeometry(request, source, plan);
  const int32_t a = plan.axis;
  const float ra = float(plan.resizeFactors[size_t(a)]);
  const float sa = Component(request.size, a);
  // T, the output slices along the slicing axis: a size of 100 with ra 3 gives 33.
  plan.total = WholeBlocks(sa, ra);
  if (!OutputSizesValid(plan, request)) {
    messages += kRangeFailure;
    return false;
  }

  // Unrescaled output taken from the loaded volume needs no budget and no source box, so box, q,
  // resizedBox and perRun keep their reset values.
  plan.oneRunFromMemory = request.fromLoadedVolume && !plan.rescale;
  if (plan.oneRunFromMemory) {
    plan.budgetMB = 0.0f;
    plan.runs = 1;
    return true;
  }
  plan.budgetMB = MemoryBudgetMB(request.availableBytes);
  if (!SourceBoxOf(plan, request, source, request.origin, request.size, plan.box)) {
    messages += kRangeFailure;
    return false;
  }
  const Vector3& s = request.size;
  const Vector3& box = plan.box.size;
  // The validity check guarantees every size is at least r, and so at least 1, so the divisor is
  // nonzero. A rotated box of 150 x 150 x 100 around a 100-cubed VOI gives q = 2.25.
  plan.q = IsRotated(request.frame) ? (box.x * box.y * box.z) / (s.x * s.y * s.z) : 1.0f;
  plan.resizedBox = ResizedBox(plan, plan.box);
  // Enough runs that no slab's share exceeds the budget: the ceiling of need / B, at most one run per
  // output slice (a budget too small for that is found by the allocation).
  const double need = ProductOf(plan.resizedBox) * plan.outputBytes * double(plan.q) / 1000000.0;
  // Example: a need of 2500 MB against B = 1000 gives 3 runs. A zero budget falls back to one run
  // per output slice.
  double runs = plan.budgetMB > 0.0f ? std::ceil(need / double(plan.budgetMB)) : double(plan.total);
  // Clamped to between 1 run and one run per output slice.
  runs = std::clamp(runs, 1.0, double(std::max(plan.total, 1)));
  plan.runs = int32_t(runs);
  // Per axis, (N r - 1 + S) / (N r) is the ceiling of S / (N r) once truncated: S = 100, N = 3, r
  // = 2 gives 17.
  for (int32_t i = 0; i < 3; ++i) {
    const float ri = float(plan.resizeFactors[size_t(i)]);
    const float n = float(plan.runs);
    plan.perRun[size_t(i)] = FloatToInt<int32_t>((n * ri - 1.0f + Component(s, i)) / (n * ri));
  }
  // Reports the budget, the source box against the VOI size, the output bytes, N and p.
  plan.debugLine = platform::FormatC(
      "\nMaximum usable memory: %.6fMB. VOI: %d x %d x %d -> %d x %d x %d. Byte (out): %d. Maximum loop: %d.  "
      "max sub-VOI: %d   %d   %d.   ",
      double(plan.budgetMB), FloatToInt<int32_t>(box.x), FloatToInt<int32_t>(box.y), FloatToInt<int32_t>(box.z),
      FloatToInt<int32_t>(s.x), FloatToInt<int32_t>(s.y), FloatToInt<int32_t>(s.z), plan.outputBytes, plan.runs,
      plan.perRun[0], plan.perRun[1], plan.perRun[2]);
  return true;
}

// The slices left after `last`: T 33, last 29 and p 17 give min(17, 3) = 3. The result is 0 or
// less once `last` reaches T - 1, and FitSlab then tries nothing.
int32_t SlicesWanted(const RunPlan& plan, int32_t last) {
  return std::min(plan.perRun[size_t(plan.axis)], plan.total - last - 1);
}

// Only before the first run (last is -1 or 0), and only when the plan needs more than one run.
bool ProbeWanted(const RunPlan& plan, int32_t last) { return last < 1 && plan.runs > 1; }

ProbeResult ProbeMemory(const RunPlan& plan, const ResliceRequest& request, const SourceSeries& source) {
  ProbeResult probe;
  const int32_t a = plan.axis;
  const float ra = float(plan.resizeFactors[size_t(a)]);
  // Samples at most 10 output slices spaced T / 10 apart (at least 1): T = 95 samples slices 0, 9,
  // ..., 81.
  const int32_t step = std::max(1, plan.total / 10);
  for (int32_t j = 0; j < 10; ++j) {
    const int32_t k = j * step;
    if (k >= plan.total) break;
    // SlabAfter(k - 1, 1) is exactly output slice k. Slices whose box cannot be computed are
    // skipped and leave the maximum unchanged.
    const Slab slab = SlabAfter(plan, request, k - 1, 1);
    SourceBox box;
    if (!SourceBoxOf(plan, request, source, slab.origin, slab.size, box)) continue;
    const double g = ProductOf(ResizedBox(plan, box));
    if (g > probe.largestSlice) {
      probe.largestSlice = g;
      probe.largestAt = k;
    }
  }
  const float sa = Component(request.size, a);
  const int32_t pa = std::max(plan.perRun[size_t(a)], 1);
  // The tenth-of-VOI test runs only when the VOI's source length along the axis exceeds 3 x p_a.
  if (!(sa / float(pa) > 3.0f)) return probe;
  const int32_t t = FloatToInt<int32_t>(sa / 10.0f);
  // Centres a window of t pixels on the largest slice, clamped at 0 and pulled back when it would
  // run past the VOI's end: sa 200 gives t 20, and largestAt 5 gives start 0.
  int32_t start = std::max(probe.largestAt - t / 2, 0);
  if (float(start + t) > sa) start = FloatToInt<int32_t>(sa - float(t) - 1.0f);
  Slab test{request.origin, request.size};
  SetComponent(test.origin, a, Component(request.origin, a) + float(start) * ra);
  SetComponent(test.size, a, float(t) * ra);
  SourceBox box;
  // A failing box leaves needMB at 0, so no question is asked.
  if (SourceBoxOf(plan, request, source, test.origin, test.size, box))
    probe.needMB = ProductOf(ResizedBox(plan, box)) * plan.outputBytes / 1000000.0;
  if (probe.needMB > double(plan.budgetMB)) {
    probe.ask = true;
    probe.question =
        platform::FormatC("Maximum amount of memory available for use is about %.1fMB. ", double(plan.budgetMB)) +
        platform::FormatC("\nMinimum required memory(1 slice per run): %.1fMB.",
                          plan.outputBytes * probe.largestSlice / 1000000.0) +
        platform::FormatC("\nRequired memory for reasonally sufficient reslicing (in 10 runs): %.1fMB ",
                          probe.needMB) +
        "\nInsuffienct memory may lead to failure or very slow reslicing in many runs. \nContinue any way?";
  }
  return probe;
}

// Either returns the first slab whose allocation succeeds, with n slices; or n = 0 when none does;
// or stops at once with boxFailed when a source box cannot be computed.
SlabFit FitSlab(const RunPlan& plan, const ResliceRequest& request, const SourceSeries& source, int32_t last,
                const AllocateSlab& allocate) {
  SlabFit fit;
  for (fit.n = SlicesWanted(plan, last); fit.n >= 1; --fit.n) {
    fit.slab = SlabAfter(plan, request, last, fit.n);
    if (!SourceBoxOf(plan, request, source, fit.slab.origin, fit.slab.size, fit.box)) {
      fit.boxFailed = true;
      return fit;
    }
    fit.b = ResizedBox(plan, fit.box);
    // Unlike the probe, the size counts channels, so an RGB slab needs three times the bytes.
    const double bytes = ProductOf(fit.b) * plan.channels * plan.outputBytes;
    fit.failedMB = FloatToInt<int32_t>(bytes / 1000000.0);
    // Boxes that resize to 0 on any axis are never offered to `allocate`.
    if (fit.b[0] >= 1 && fit.b[1] >= 1 && fit.b[2] >= 1 && allocate(fit.b, fit.box)) return fit;
  }
  fit.n = 0;
  return fit;
}

// Example: a size of 10 with r = 3 gives 3 output voxels, and an origin of 7 gives output origin
// floor(7 / 3) = 2.
Slab OutputSlab(const RunPlan& plan, const Slab& slab) {
  Slab out;
  for (int32_t a = 0; a < 3; ++a) {
    const float r = float(plan.resizeFactors[size_t(a)]);
    SetComponent(out.size, a, float(WholeBlocks(Component(slab.size, a), r)));
    SetComponent(out.origin, a, std::floor(Component(slab.origin, a) / r));
  }
  return out;
}

int32_t BoxImageCount(const RunPlan& plan, const SourceBox& box) {
  return WholeBlocks(box.size.z, float(plan.resizeFactors[2]));
}

// Example: step 2, start z 5 and first 100 give image number 110.
int32_t BoxFirstImage(const SourceSeries& source, const SourceBox& box) {
  return FloatToInt<int32_t>(float(source.step) * box.start.z + float(source.first));
}

std::string AllocationFailureText(int32_t megabytes) {
  return platform::FormatC("\nFailed to allocate %dMB memory. ", megabytes) +
         "\nThough VOI can be saved by dividing large volume into smaller ones,"
         "\nthe minimum required volume maybe still too large due to rotation."
         "\nYou may try to do it in 2 steps: first save the VOI in a different orientation..."
         "\nOr find a PC with more RAM using 64-bit Pallaskop. "
         "\nTip:  note down the rotation angles and VOI dimensions!";
}

std::string LoadProgressText(uint8_t orientation, const std::string& title, int32_t last, int32_t n, int32_t total,
                             double elapsedSeconds) {
  const char* t = title.c_str();
  const bool sag = orientation == kSaveSagittal, tra = orientation == kSaveTransaxial;
  // A negative `last` is the first run: it loads either the full volume (n covers the total) or
  // the first n slices.
  if (last < 0) {
    if (n >= total)
      return platform::FormatC(sag ? "%s Load data for the full volume..."
                               : tra ? "%s Load data for the full volume ... "
                                     : "%s Load data for the full volume ...",
                               t);
    return platform::FormatC(tra ? "%s Load data for the 1st %d slices (of %d)... "
                                 : "%s Load data for the 1st %d slices (%d in total)...",
                             t, n, total);
  }
  const bool minutes = elapsedSeconds >= 120.0;
  // Switches to minutes from 120 s, rounded to nearest: 150 s gives 2.5 + 0.5, so 3M.
  const int32_t elapsed = minutes ? FloatToInt<int32_t>(elapsedSeconds / 60.0 + 0.5) : FloatToInt<int32_t>(elapsedSeconds);
  // Widened to 64 bits before multiplying by 100; a total of 0 shows 0%. For example, last 29 of
  // 100 gives 29%.
  const int32_t percent = total > 0 ? int32_t(int64_t(last) * 100 / total) : 0;
  const char* format =
      sag ? (minutes ? "%s %d of %d slices (%d%%) saved in %dM. Load data for next %d slices..."
                     : "%s %d of %d slices (%d%%) saved in %dS. Load data for next %d slices...")
          : (minutes ? "%s %d of %d slices (%d%%) saved in %dM. Load data for next %d slices ..."
                     : "%s %d of %d slices (%d%%) saved in %dS. Load data for next %d slices ...");
  return platform::FormatC(format, t, last + 1, total, percent, elapsed, n);
}

std::string SaveProgressText(const std::string& current, const std::string& title) {
  // A current text shorter than 6 characters, such as an empty one, gives the full-volume text.
  if (current.size() < 6) return platform::FormatC("%s Save the full volume...", title.c_str());
  std::string text = current;
  const std::string from = "Load data for";
  // Only the first "Load data for" becomes "Save", so "... Load data for next 5 slices..." reads
  // "... Save next 5 slices...".
  if (const size_t at = text.find(from); at != std::string::npos) text.replace(at, from.size(), "Save");
  return text;
}

std::string ConversionDescription(const ResliceRequest& request) {
  std::string text = "...";
  // Transaxial adds no orientation tag.
  if (request.orientation == kSaveCoronal) text += "COR. ";
  if (request.orientation == kSaveSagittal) text += "SAG. ";
  auto whole = [](float v) { return FloatToInt<int32_t>(v + 0.5f); };
  const Vector3& s = request.size;
  const Vector3& o = request.origin;
  text += platform::FormatC("VOI(%d,%d,%d) @ (%d,%d,%d). ", whole(s.x), whole(s.y), whole(s.z), whole(o.x),
                            whole(o.y), whole(o.z));
  const std::array<int32_t, 3> r{std::max(1, whole(request.resize.x)), std::max(1, whole(request.resize.y)),
                                 std::max(1, whole(request.resize.z))};
  // The resize part appears only when some factor, rounded and at least 1, exceeds 1.
  if (r[0] > 1 || r[1] > 1 || r[2] > 1) text += platform::FormatC("Resized(%dx%dx%d):3D mean. ", r[0], r[1], r[2]);
  if (IsRotated(request.frame)) {
    float alpha = 0.0f, beta = 0.0f, gamma = 0.0f;
    request.frame.GetEulerAngles(alpha, beta, gamma, true);
    // The first angle is written as 360 minus the value GetEulerAngles returns; the other two as
    // returned.
    text += platform::FormatC("Rotated(deg): (%.3f, %.3f, %.3f). ", double(360.0f - alpha), double(beta),
                              double(gamma));
  }
  return text;
}

LogValues ComputeLogValues(const RunPlan& plan, const DocumentLogValues& doc) {
  LogValues values;
  const float lo = plan.low, hi = plan.high;
  // The window is in the source's units even when the document keeps an 8-bit copy in memory: the
  // engine rescales from the files then.
  const double full = doc.bitsPerPixel == 16 || doc.bitsPerPixel == 32 ? 65535.0 : 255.0;
  // Narrowed means a rescale whose window leaves part of 0..full uncovered, such as 0..40000
  // against 65535.
  const bool narrowed = plan.rescale && (lo > 0.0f || hi < full);
  const bool crossSection = doc.datasetType == 5 || IsCrossSectionType(doc.datasetType);
  // Dataset type 5 is handled along with the cross-section types for the range, but not for the HU
  // calibration below.
  if (const auto range = narrowed && crossSection ? AttenuationRangeOfWindow(doc.record, full, lo, hi) : std::nullopt) {
    values.rangeGiven = values.rangeScaled = true;
    values.rangeMin = range->minimum;
    values.rangeMax = range->maximum;
  }
  // Rescaled output is 8-bit.
  if (const auto hu = narrowed && IsCrossSectionType(doc.datasetType) ? HounsfieldOfWindow(doc.record, lo, hi, 255.0)
                                                                      : std::nullopt) {
    values.huGiven = true;
    values.huSlope = float(hu->slope);
    values.huIntercept = float(hu->offset);
  } else {
    // Without HU values, huGiven only says whether the window was partial.
    values.huGiven = plan.partialWindow;
  }
  // Mapped data replaces any range set above and marks it unscaled. Example: data 0..10, F 65535
  // and window 13107..52428 give about 2..8.
  if (doc.mappedData) {
    const float span = doc.dataMax - doc.dataMin;
    values.filesGiven = true;
    values.filesMin = doc.dataMin;
    values.filesMax = doc.dataMax;
    values.rangeGiven = true;
    values.rangeScaled = false;
    // 16-bit files keep the samples whatever the window; 8-bit ones map the window onto 0..255.
    values.rangeMin = plan.rescale ? doc.dataMin + span * lo / plan.fullScale : doc.dataMin;
    values.rangeMax = plan.rescale ? doc.dataMin + span * hi / plan.fullScale : doc.dataMax;
  }
  return values;
}

std::string SourceLogName(const std::string& sourceFile, int32_t digits) {
  // Negative digits count as 0. For "scan0001.bmp" with 4 digits, 8 characters are cut, giving
  // "scan.log"; a name that is too short gives just ".log".
  const size_t cut = size_t(std::max(digits, 0)) + 4;
  return (sourceFile.size() > cut ? sourceFile.substr(0, sourceFile.size() - cut) : std::string()) + ".log";
}

}  // namespace voi
