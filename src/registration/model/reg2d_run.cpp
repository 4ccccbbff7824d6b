// The search of a 2D registration run on the two captured renditions: the engine's set-up in the ROI's
// region, the search thread, and the results.
#include "registration/engine/rigid_reg.h"
#include "registration/model/reg2d_session.h"

namespace reg2d {

// Returns kFailed, with the transform unchanged, when any engine set-up step fails. Otherwise it
// returns the runner's outcome, and the results are taken only on kSuccess.
RegRunOutcome Reg2DSession::RunSearch(const std::vector<uint8_t>& target, const std::vector<uint8_t>& reference,
                                      int32_t w, int32_t h, const std::array<int32_t, 4>* roi,
                                      const SearchPlan& plan, const SearchRunner& runner, std::string& messages) {
  // Each rendition must hold at least w times h bytes, one byte per pixel.
  const size_t bytes = size_t(w) * size_t(h);
  cRigidReg engine;
  if (w < 1 || h < 1 || target.size() < bytes || reference.size() < bytes ||
      !engine.Initialize(target.data(), reference.data(), 1, w, h, 1, w, h, 1, false, false)) {
    messages += "\nFailed to Initialize in cRigidReg! ";
    return RegRunOutcome::kFailed;
  }
  const std::optional<ActiveRegion> region = RoiToRegion(roi, w, h);
  if (!region) {
    // Unlike the other failures, this one replaces messages instead of appending to them.
    messages = "ROI goes beyond the display box.\nPlease re-positioning the ROI.";
    return RegRunOutcome::kFailed;
  }
  if (!engine.SetActiveRegion(region->width, region->height, region->x0, region->y0, 1, 0)) {
    messages += "\nFailed to SetActiveRegion in cRigidReg! ";
    return RegRunOutcome::kFailed;
  }
  // Both images rotate about the middle of the box; e.g. w 640 gives 319.5.
  const float cx = float(w - 1) / 2, cy = float(h - 1) / 2;
  if (!engine.Set4XYT(cx, cy, cx, cy, 1.0f, 1.0f)) {
    messages += "\nFailed to Set4XYT() in cRigidReg! ";
    return RegRunOutcome::kFailed;
  }
  if (!engine.InitSearch(0, plan.start.data(), plan.fixed.data(), plan.bounds.data())) {
    messages += "\nFailed in InitSearch()! ";
    return RegRunOutcome::kFailed;
  }
  Reg2DSearchInputs inputs;
  inputs.shiftX = regTransform.shiftX;
  inputs.shiftY = regTransform.shiftY;
  inputs.rotation = regTransform.rotation;
  // Scale starts from the current x scale only when the plan searches scale; otherwise it is fixed
  // at 1.
  inputs.scale = plan.scale ? regTransform.scaleX : 1.0f;
  inputs.rotationRange = plan.rotationRange;
  inputs.scaleRange = plan.scaleRange;
  inputs.shiftRangeX = inputs.shiftRangeY = plan.shiftRange;
  // Both search kinds watch the session's cancel cell, so SetCancelFlag can stop a running search.
  RegistrationRun run = plan.scale ? Reg2DSearchScale(engine, inputs, &cancel) : Reg2DSearch(engine, inputs, &cancel);
  // A given runner receives the run by move. Without one, RunSearchThread runs the search.
  const RegRunOutcome outcome = runner ? runner(std::move(run), messages) : RunSearchThread(run, messages);
  if (outcome != RegRunOutcome::kSuccess) return outcome;
  // A scale search reads its results from engine.xyts; the other searches read engine.xyt with a
  // scale of 1.
  if (plan.scale) ApplySearchResult(plan, engine.xyts.shiftX, engine.xyts.shiftY, engine.xyts.rotation, engine.xyts.scale);
  else ApplySearchResult(plan, engine.xyt.shiftX, engine.xyt.shiftY, engine.xyt.rotation, 1.0f);
  return outcome;
}

}  // namespace reg2d
