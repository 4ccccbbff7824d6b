#include "ui/precise_slider.h"

#include <QApplication>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PreciseSlider, OneStepPerWheelTurnAsATable) {
  struct Case {
    int position;
    bool vertical;
    int delta;
    std::optional<SliderStep> expected;
  };
  const Case cases[] = {
      {5, false, 120, SliderStep{6, kSliderLineUp}},     // away from the user raises a horizontal slider
      {5, false, -120, SliderStep{4, kSliderLineDown}},  // towards the user
      {5, true, 120, SliderStep{4, kSliderLineUp}},      // a vertical slider goes the other way, same code
      {5, true, -120, SliderStep{6, kSliderLineDown}},
      {5, false, 960, SliderStep{6, kSliderLineUp}},     // the size of the turn does not matter
      {5, false, 1, SliderStep{6, kSliderLineUp}},
      {10, false, 120, std::nullopt},                    // at the maximum
      {0, false, -120, std::nullopt},                    // at the minimum
      {0, true, 120, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto step = PreciseSliderStep(c.position, 0, 10, c.vertical, c.delta);
    ASSERT_EQ(step.has_value(), c.expected.has_value()) << c.position << " " << c.vertical << " " << c.delta;
    if (!step) continue;
    EXPECT_EQ(step->position, c.expected->position);
    EXPECT_EQ(step->code, c.expected->code);
  }
}

void Wheel(QWidget& widget, int delta) {
  QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&widget, &event);
}

TEST(PreciseSlider, WheelMovesOnePositionAndTellsTheOwnerSynchronously) {
  CPreciseSlider slider(Qt::Horizontal);
  slider.setRange(0, 3);
  slider.setValue(2);
  std::vector<std::pair<int, int>> steps;
  QObject::connect(&slider, &CPreciseSlider::wheelStepped, [&](int code, int position) {
    steps.emplace_back(code, position);
  });
  Wheel(slider, 240);
  EXPECT_EQ(slider.value(), 3);
  Wheel(slider, 120);  // at the maximum: nothing changes, nothing is sent
  EXPECT_EQ(slider.value(), 3);
  Wheel(slider, -120);
  EXPECT_EQ(slider.value(), 2);
  EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{kSliderLineUp, 3}, {kSliderLineDown, 2}}));

  CPreciseSlider vertical(Qt::Vertical);
  vertical.setRange(0, 10);
  vertical.setValue(5);
  Wheel(vertical, 120);
  EXPECT_EQ(vertical.value(), 4);
}

}  // namespace
