/*
 * Drives Animation through a fake document and a fake timer. OnTimer moves the shown image (or the
 * gating bin on axis 3) one step, and StartAnimation starts the timer at a period taken from the
 * speed. A failed image stops the animation, kills the timer, sleeps and pumps events.
 * FakeAnimationDoc keeps in plain fields everything the animation reads or changes, and the
 * fixture records sleeps and pumps, so each test checks its effects from those fields.
 */
#include "app/animation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sleep_log.h"

namespace {

// A 2D series (or a volume) whose shown image moves as the animation asks.
class FakeAnimationDoc : public AnimationDocument {
 public:
  // Defaults: a 2D series of 50 images with indices 0..49, step 1, moving forwards, with one bin.
  int32_t mode = 1;
  bool volume = false;
  int32_t slices = 0;
  int32_t images = 50;
  bool coronal = false, sagittal = false;
  int32_t bins = 1, bin = 0;
  int32_t index = 0, first = 0, last = 49, step = 1;
  uint8_t speed = 15, axis = 0;
  int32_t direction = 1;
  bool showFails = false;
  bool gatingRois = false;
  std::vector<int> steps3D;
  int gatingUpdates = 0;
  std::function<void()> insideShow;

  int32_t ViewingMode() const override { return mode; }
  bool VolumeLoaded() const override { return volume; }
  int32_t LoadedSlices() const override { return slices; }
  int32_t ImageCount() const override { return images; }
  bool CoronalShown() const override { return coronal; }
  bool SagittalShown() const override { return sagittal; }
  int32_t BinCount() const override { return bins; }
  int32_t CurrentBin() const override { return bin; }
  int32_t ImageIndex() const override { return index; }
  int32_t FirstIndex() const override { return first; }
  int32_t LastIndex() const override { return last; }
  int32_t SequenceStep() const override { return step; }
  uint8_t Speed() const override { return speed; }
  uint8_t Axis() const override { return axis; }
  void SetAxis(uint8_t a) override { axis = a; }
  int32_t Direction() const override { return direction; }
  void SetDirection(int32_t d) override { direction = d; }
  // The document's image routine: an index past either end wraps to the other; a bin of 0 or more is
  // shown (wrapping too), -1 keeps the bin shown.
  bool ShowImage(int32_t i, int32_t, bool, int32_t b) override {
    if (insideShow) insideShow();
    if (showFails) return false;
    if (b >= 0) bin = (b % bins + bins) % bins;
    index = i > last ? first : i < first ? last : i;
    return true;
  }
  void StepAnimation(int a) override { steps3D.push_back(a); }
  bool HasGatingRois() const override { return gatingRois; }
  void UpdateGating() override { ++gatingUpdates; }
};

class FakeTimer : public AnimationTimer {
 public:
  std::vector<int> periods;
  int killed = 0;
  // Each start is recorded, so a test can tell whether a running timer was started a second time.
  int Start(int periodMs) override {
    periods.push_back(periodMs);
    return 1;
  }
  void Kill(int) override { ++killed; }
};

class AnimationTest : public ::testing::Test {
 protected:
  ScopedSleeper sleeper{[this](int ms) { sleeps.push_back(ms); }};

  // Ticks the animation and keeps the bin after each tick when the axis is 3, otherwise the image
  // index.
  std::vector<int32_t> Run(int ticks) {
    std::vector<int32_t> shown;
    for (int t = 0; t < ticks; ++t) {
      animation.OnTimer(&doc);
      shown.push_back(doc.axis == 3 ? doc.bin : doc.index);
    }
    return shown;
  }

  FakeAnimationDoc doc;
  FakeTimer timer;
  int pumps = 0;
  Animation animation{timer, [this] { ++pumps; }};
  std::vector<int> sleeps;

};

TEST_F(AnimationTest, PeriodFollowsTheSpeed) {
  const struct {
    uint8_t speed;
    int period;
  } cases[] = {{4, 250}, {3, 333}, {15, 66}, {0, 66}};
  // The expected periods are 250 ms at speed 4, 333 at 3 and 66 at 15, and speed 0 also gives 66.
  for (const auto& c : cases) EXPECT_EQ(Animation::PeriodMs(c.speed), c.period) << int(c.speed);
  doc.speed = 4;
  animation.StartAnimation(&doc);
  animation.StartAnimation(&doc);
  EXPECT_EQ(timer.periods, std::vector<int>{250}) << "a running timer is not started again";
}

TEST_F(AnimationTest, WhatCanBeAnimated) {
  const struct {
    int32_t mode;
    bool volume;
    int32_t slices, images;
    bool starts;
  } cases[] = {{1, false, 0, 1, false}, {1, false, 0, 2, true}, {2, true, 1, 1, false},
               {2, true, 300, 1, true}, {0, false, 0, 9, false}};
  // A fresh Animation on the shared timer per case, so Running reflects only that case. 2D needs
  // at least 2 images, a volume needs more than 1 loaded slice, and mode 0 never starts.
  for (const auto& c : cases) {
    doc.mode = c.mode;
    doc.volume = c.volume;
    doc.slices = c.slices;
    doc.images = c.images;
    Animation fresh(timer, {});
    fresh.StartAnimation(&doc);
    EXPECT_EQ(fresh.Running(), c.starts) << c.mode << " " << c.slices << " " << c.images;
  }
}

// Steps through the images stay in the bin shown (a gated set may lack bin 0).
TEST_F(AnimationTest, TwoDimensionalStepsBounceOrWrap) {
  // Trace from 47 going forwards: 48, 49, then bounce to 48, 47, 46, leaving direction -1. From 2
  // going backwards: 1, 0, then bounce to 1, 2. With direction 0, 49 runs on to 50, which
  // ShowImage wraps to 0. With step 2, backwards from 10 gives 8, 6.
  doc.bins = 3, doc.bin = 2;
  doc.index = 47;
  EXPECT_EQ(Run(5), (std::vector<int32_t>{48, 49, 48, 47, 46}));
  EXPECT_EQ(doc.direction, -1);
  doc.index = 2;
  EXPECT_EQ(Run(4), (std::vector<int32_t>{1, 0, 1, 2}));
  EXPECT_EQ(doc.direction, 1);
  doc.direction = 0;
  doc.index = 48;
  EXPECT_EQ(Run(3), (std::vector<int32_t>{49, 0, 1})) << "direction 0 runs on and wraps";
  doc.step = 2;
  doc.index = 10;
  doc.direction = -1;
  EXPECT_EQ(Run(2), (std::vector<int32_t>{8, 6}));
  EXPECT_EQ(doc.bin, 2);
}

TEST_F(AnimationTest, BinsBounceAndTheAxesFallBack) {
  // Bin 2 going forwards: 3, then bounce at the last bin to 2, 1, 0. The next tick bounces at 0
  // back to 1.
  doc.axis = 3;
  doc.bins = 4;
  doc.bin = 2;
  EXPECT_EQ(Run(4), (std::vector<int32_t>{3, 2, 1, 0}));
  EXPECT_EQ(Run(1), (std::vector<int32_t>{1}));

  const struct {
    uint8_t axis;
    bool volume, coronal, sagittal;
    int32_t bins;
    uint8_t after;
  } cases[] = {{1, true, false, true, 1, 0}, {1, true, true, false, 1, 1}, {1, false, true, true, 1, 0},
               {2, true, true, false, 1, 0}, {2, true, false, true, 1, 2}, {3, true, true, true, 1, 0},
               {3, false, false, false, 2, 3}};
  // Axis 1 is kept only with a volume and the coronal view shown, axis 2 only with the sagittal
  // view, and axis 3 only with more than one bin. Otherwise the axis falls back to 0, and the
  // single 3D step runs along the axis left.
  for (const auto& c : cases) {
    doc.mode = 2;
    doc.axis = c.axis;
    doc.volume = c.volume;
    doc.coronal = c.coronal;
    doc.sagittal = c.sagittal;
    doc.bins = c.bins;
    doc.steps3D.clear();
    animation.OnTimer(&doc);
    EXPECT_EQ(doc.axis, c.after) << int(c.axis);
    EXPECT_EQ(doc.steps3D, std::vector<int>{c.after}) << "the 3D step runs along the axis left";
  }
}

// One failed ShowImage kills the timer once, sleeps 100 ms and pumps events once.
TEST_F(AnimationTest, AFailedImageStopsTheAnimation) {
  animation.StartAnimation(&doc);
  doc.showFails = true;
  animation.OnTimer(&doc);
  EXPECT_FALSE(animation.Running());
  EXPECT_EQ(timer.killed, 1);
  EXPECT_EQ(sleeps, std::vector<int>{100});
  EXPECT_EQ(pumps, 1);
}

// The nested tick inside ShowImage leaves the index unchanged, while the outer tick still moves 0
// to 1, and the guard is clear afterwards. In the second part, StopAnimation called inside a step
// clears the guard at once.
TEST_F(AnimationTest, ATickInsideAStepIsDroppedAndStopClearsTheGuard) {
  int nested = 0;
  doc.insideShow = [&] {
    doc.insideShow = nullptr;
    const int32_t before = doc.index;
    animation.OnTimer(&doc);
    nested += doc.index != before;
  };
  animation.OnTimer(&doc);
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(doc.index, 1);
  EXPECT_FALSE(animation.StepGuardSet());

  animation.StartAnimation(&doc);
  doc.insideShow = [&] {
    doc.insideShow = nullptr;
    animation.StopAnimation(0);
    EXPECT_FALSE(animation.StepGuardSet());
  };
  animation.OnTimer(&doc);
  EXPECT_FALSE(animation.Running());
}

// Reverse does nothing while stopped. While running, direction 0 reverses to -1, as if it were
// forwards, and then back to 1. The toggle's stop records one sleep of 0 ms, where a failed image
// waited 100.
TEST_F(AnimationTest, ReverseAndToggle) {
  animation.OnAnimationReverse(&doc);
  EXPECT_EQ(doc.direction, 1) << "only while running";
  animation.OnToggleAnimation(&doc);
  EXPECT_TRUE(animation.Running());
  doc.direction = 0;
  animation.OnAnimationReverse(&doc);
  EXPECT_EQ(doc.direction, -1);
  animation.OnAnimationReverse(&doc);
  EXPECT_EQ(doc.direction, 1);
  animation.OnToggleAnimation(&doc);
  EXPECT_FALSE(animation.Running());
  EXPECT_EQ(sleeps, std::vector<int>{0});
}

// UpdateGating is called once per tick that shows an image; a failed show adds no call.
TEST_F(AnimationTest, TheSortingPaneHearsOfEachNewImage) {
  doc.gatingRois = true;
  Run(3);
  EXPECT_EQ(doc.gatingUpdates, 3);
  doc.showFails = true;
  animation.OnTimer(&doc);
  EXPECT_EQ(doc.gatingUpdates, 3) << "the same image is not told twice";
}

}  // namespace
