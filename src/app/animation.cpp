/*
 * Steps the view from a timer. StartAnimation starts only when no timer runs and the document can
 * animate. Each OnTimer tick runs one Step under a guard, so a tick that arrives during a step is
 * dropped. StopAnimation kills the timer, pauses, may run the after-stop hook, and clears the
 * guard. Step first resets the axis to 0 when the chosen pane or the bin axis is not available,
 * then steps the 2D images itself or hands the 3D step to the document.
 */
#include "app/animation.h"

#include "document/doc_sleep.h"

// This is integer division: speed 0 gives 1000 / 15 = 66 ms, and speed 200 gives 5 ms.
int Animation::PeriodMs(uint8_t speed) { return 1000 / (speed == 0 ? 15 : speed); }

bool Animation::CanAnimate(const AnimationDocument& doc) {
  return (doc.VolumeLoaded() && doc.LoadedSlices() > 1) || (doc.ViewingMode() == 1 && doc.ImageCount() > 1);
}

void Animation::StartAnimation(const AnimationDocument* doc) {
  // When Start fails it returns 0, so timerId_ stays 0 and a later call can try again.
  if (timerId_ != 0 || !doc || !CanAnimate(*doc)) return;
  timerId_ = timer_.Start(PeriodMs(doc->Speed()));
}

void Animation::StopAnimation(int delayMs, bool afterStop) {
  if (timerId_ != 0) {
    timer_.Kill(timerId_);
    timerId_ = 0;
    DocSleep(delayMs);
    if (afterStop && afterStop_) afterStop_();
  }
  // A step interrupted by the stop must not leave the guard set.
  stepGuard_.exchange(0);
}

void Animation::OnToggleAnimation(const AnimationDocument* doc) {
  if (timerId_ != 0)
    StopAnimation(0);
  else
    StartAnimation(doc);
}

void Animation::OnAnimationReverse(AnimationDocument* doc) {
  if (timerId_ == 0 || !doc) return;
  // Direction 0 becomes -1; any other direction is reversed.
  doc->SetDirection(doc->Direction() == 0 ? -1 : -doc->Direction());
}

void Animation::OnTimer(AnimationDocument* doc) {
  if (!doc || stepGuard_.load() != 0) return;
  stepGuard_.exchange(1);
  try {
    Step(*doc);
  } catch (...) {
    // A failed step leaves the animation as it is; the next tick tries again.
  }
  stepGuard_.exchange(0);
}

void Animation::Step(AnimationDocument& doc) {
  const uint8_t axis = doc.Axis();
  if ((axis == 1 && !(doc.VolumeLoaded() && doc.CoronalShown())) ||
      (axis == 2 && !(doc.VolumeLoaded() && doc.SagittalShown())) || (axis == 3 && doc.BinCount() <= 1))
    doc.SetAxis(0);
  if (doc.ViewingMode() == 1)
    Step2D(doc);
  else
    doc.StepAnimation(doc.Axis());
}

// A step through the images stays in the bin shown: bin 0 may be none of the dataset's (a gated set
// without its first gate).
void Animation::Step2D(AnimationDocument& doc) {
  constexpr int32_t kShownBin = -1;
  const int32_t i = doc.ImageIndex();
  const int32_t s = doc.SequenceStep();
  const int32_t b = doc.CurrentBin();
  const int32_t n = doc.BinCount();
  const bool binAxis = doc.Axis() == 3;
  int32_t d = doc.Direction();
  bool shown = false;
  if (d == 0) {
    // With no direction, the bin axis moves to the next bin (b + 1), and otherwise the image index
    // moves forward by one sequence step.
    shown = binAxis ? doc.ShowImage(i, 1, true, b + 1) : doc.ShowImage(i + s, 1, false, kShownBin);
  } else if (binAxis && n > 1) {
    // Bounces at the ends. For example, with n = 4, b = 3 and d = 1, the direction turns to -1 and
    // bin 2 is shown.
    if (b == n - 1 && d > 0) d = -1;
    else if (b == 0 && d < 0) d = 1;
    doc.SetDirection(d);
    shown = doc.ShowImage(i, d, true, b + d);
  } else {
    if (i == doc.LastIndex() && d > 0) d = -1;
    else if (i == doc.FirstIndex() && d < 0) d = 1;
    doc.SetDirection(d);
    shown = doc.ShowImage(i + s * d, d, false, kShownBin);
  }
  // The gating controls are refreshed only when the shown image index has changed since the last
  // refresh.
  if (doc.HasGatingRois() && doc.ImageIndex() != lastGatingIndex_) {
    lastGatingIndex_ = doc.ImageIndex();
    doc.UpdateGating();
  }
  // When no image could be shown, the animation stops after a 100 ms pause and runs the after-stop
  // hook.
  if (!shown) StopAnimation(100);
}
