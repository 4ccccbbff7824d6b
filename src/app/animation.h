// The animation: one timer steps the shown image (2D) or the point of interest (3D) along an axis.
// The stepping rule is here; the timer, the document and the pause come in through small seams so that
// the rule runs without a window.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// The document as the animation sees it.
class AnimationDocument {
 public:
  virtual ~AnimationDocument() = default;
  virtual int32_t ViewingMode() const = 0;
  virtual bool VolumeLoaded() const = 0;
  virtual int32_t LoadedSlices() const = 0;   // slices of the loaded volume
  virtual int32_t ImageCount() const = 0;     // images of the 2D series
  virtual bool CoronalShown() const = 0;
  virtual bool SagittalShown() const = 0;
  virtual int32_t BinCount() const = 0;
  virtual int32_t CurrentBin() const = 0;
  virtual int32_t ImageIndex() const = 0;
  virtual int32_t FirstIndex() const = 0;
  virtual int32_t LastIndex() const = 0;
  virtual int32_t SequenceStep() const = 0;
  virtual uint8_t Speed() const = 0;
  virtual uint8_t Axis() const = 0;
  virtual void SetAxis(uint8_t axis) = 0;
  virtual int32_t Direction() const = 0;
  virtual void SetDirection(int32_t direction) = 0;
  // Shows image `index` of bin `bin` in 2D (-1: the bin shown); a missing file is looked for among the
  // bins with binFlag, else among the images, in `direction`. True when shown.
  virtual bool ShowImage(int32_t index, int32_t direction, bool binFlag, int32_t bin) = 0;
  // One 3D step along the axis with refresh.
  virtual void StepAnimation(int axis) = 0;
  virtual bool HasGatingRois() const = 0;
  // Refreshes the sorting pane's controls and the gating overlay for the shown image.
  virtual void UpdateGating() = 0;
};

// The timer of the main window.
class AnimationTimer {
 public:
  virtual ~AnimationTimer() = default;
  // Starts timer 1 with the period; the id (non-zero) or 0 when it could not start.
  virtual int Start(int periodMs) = 0;
  virtual void Kill(int id) = 0;
};

class Animation {
 public:
  // `afterStop` redraws the main window and pumps pending messages once the timer is killed.
  Animation(AnimationTimer& timer, std::function<void()> afterStop) : timer_(timer), afterStop_(std::move(afterStop)) {}

  // 1000 / speed ms; a speed of 0 counts as the default 15.
  static int PeriodMs(uint8_t speed);
  // Whether StartAnimation would start a timer for the document.
  static bool CanAnimate(const AnimationDocument& doc);

  bool Running() const { return timerId_ != 0; }
  int TimerId() const { return timerId_; }
  void StartAnimation(const AnimationDocument* doc);
  // Kills the timer, waits `delayMs` and, with `afterStop`, runs the after-stop hook (the frame's
  // commands: redraw and pump). A stop asked from inside a call of the document, the view or a pane
  // passes false: it must not pump, or a pending click or open would run inside that call.
  void StopAnimation(int delayMs, bool afterStop = true);
  void OnToggleAnimation(const AnimationDocument* doc);
  void OnAnimationReverse(AnimationDocument* doc);
  // One timer tick.
  void OnTimer(AnimationDocument* doc);
  bool StepGuardSet() const { return stepGuard_.load() != 0; }

 private:
  void Step(AnimationDocument& doc);
  void Step2D(AnimationDocument& doc);

  AnimationTimer& timer_;
  std::function<void()> afterStop_;
  int timerId_ = 0;
  std::atomic<int32_t> stepGuard_{0};
  int32_t lastGatingIndex_ = -1;
};
