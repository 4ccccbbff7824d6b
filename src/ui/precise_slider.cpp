/*
 * Turns each wheel event into a single one-position slider step and reports it through
 * wheelStepped.
 */
#include "ui/precise_slider.h"

#include <QWheelEvent>

std::optional<SliderStep> PreciseSliderStep(int position, int minimum, int maximum, bool vertical, int wheelDelta) {
  // A positive delta on a vertical slider gives position - 1, towards its minimum at the top.
  const int effective = vertical ? -wheelDelta : wheelDelta;
  const int next = effective < 0 ? position - 1 : position + 1;
  if (next < minimum || next > maximum) return std::nullopt;
  // The code follows the raw delta's sign, not the direction moved, so it is the same for both
  // orientations.
  return SliderStep{next, wheelDelta < 0 ? kSliderLineDown : kSliderLineUp};
}

CPreciseSlider::CPreciseSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

void CPreciseSlider::wheelEvent(QWheelEvent* event) {
  // Accepted even when no step is made, so the event does not go on to the parent widget.
  event->accept();
  // Only the vertical wheel steps; a sideways tilt has no vertical delta.
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  const std::optional<SliderStep> step = PreciseSliderStep(value(), minimum(), maximum(), orientation() == Qt::Vertical, delta);
  if (!step) return;
  setValue(step->position);
  emit wheelStepped(step->code, step->position);
}
