/*
 * Times one left click for a benchmark. Pressed starts a measurement, SlicesCut marks when the new
 * slices arrive, and Painted collects the three pane paints after that point. The third paint
 * appends the elapsed milliseconds to the file. An empty file name disables every measurement.
 */
#include "display/click_timing.h"

#include <cstdio>
#include <cstdlib>

ClickTiming& ClickTiming::Instance() {
  // The environment variable is read once, on the first call. If it is unset, the name stays empty
  // and Pressed ignores every press.
  static ClickTiming timing([] {
    const char* file = std::getenv("PALLASKOP_CLICK_TIMING");
    return std::string(file ? file : "");
  }());
  return timing;
}

void ClickTiming::Pressed(int32_t paneType, Clock::time_point at) {
  if (file_.empty() || paneType < 0 || paneType > 2) return;
  pressed_ = true;
  // A new press throws away an unfinished earlier one.
  cut_ = false;
  painted_ = 0;
  pressedAt_ = at;
}

void ClickTiming::SlicesCut() {
  if (!pressed_) return;
  cut_ = true;
  // Paints that came before the cut do not count.
  painted_ = 0;
}

void ClickTiming::Painted(int32_t paneType, Clock::time_point at) {
  if (!pressed_ || !cut_ || paneType < 0 || paneType > 2) return;
  // Pane types set bits 1, 2 and 4, so the value 7 means all three panes have painted.
  painted_ |= 1u << paneType;
  if (painted_ != 7) return;
  // Pressed is cleared before the write, so later paints cannot log the same click again. If the
  // file cannot be opened, the line is dropped.
  pressed_ = false;
  if (FILE* f = std::fopen(file_.c_str(), "a")) {
    std::fprintf(f, "%.3f\n", std::chrono::duration<double, std::milli>(at - pressedAt_).count());
    std::fclose(f);
  }
}
