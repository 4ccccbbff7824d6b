// For the benchmark of a click: with PALLASKOP_CLICK_TIMING naming a file, the time from a left press in
// one of the three volume panes to the last of the three panes painted with the slices that click cut
// is appended to the file, one line of milliseconds per click. Without the variable nothing is timed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class ClickTiming {
 public:
  using Clock = std::chrono::steady_clock;

  // The program's one timer, active when the variable is set.
  static ClickTiming& Instance();

  explicit ClickTiming(std::string file) : file_(std::move(file)) {}

  // A left press in pane type 0..2 (TRA, COR, SAG).
  void Pressed(int32_t paneType, Clock::time_point at = Clock::now());
  // The view took newly cut slices: paints from now on show them.
  void SlicesCut();
  // Pane type 0..2 has painted; the third pane painted after the cut writes the line.
  void Painted(int32_t paneType, Clock::time_point at = Clock::now());

 private:
  std::string file_;
  bool pressed_ = false, cut_ = false;
  uint32_t painted_ = 0;
  Clock::time_point pressedAt_;
};
