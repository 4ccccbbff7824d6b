// A slider that moves exactly one position per wheel notch, whatever the size of the turn, and tells
// its owner like a keyboard step.
#pragma once

#include <QSlider>
#include <optional>

// Scroll codes of a step: towards the user (negative wheel delta) is line-down, otherwise line-up.
inline constexpr int kSliderLineUp = 0;
inline constexpr int kSliderLineDown = 1;

struct SliderStep {
  int position;
  int code;
};

// The step a wheel turn makes: a horizontal slider follows the wheel, a vertical one goes the other way
// (its top is its minimum). Nothing when the new position would leave [minimum, maximum].
std::optional<SliderStep> PreciseSliderStep(int position, int minimum, int maximum, bool vertical, int wheelDelta);

class CPreciseSlider : public QSlider {
  Q_OBJECT

 public:
  explicit CPreciseSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

 signals:
  // Sent synchronously after every wheel step, with kSliderLineUp or kSliderLineDown and the new position.
  void wheelStepped(int code, int position);

 protected:
  void wheelEvent(QWheelEvent* event) override;
};
