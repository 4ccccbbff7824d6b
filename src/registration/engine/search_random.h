// The pseudo-random sequence of the 2D searches' restarts: a linear congruential generator with its own
// state, so that every search thread draws the same values whatever else the process does.
#pragma once

#include <cstdint>

class SearchRandom {
 public:
  static constexpr int32_t kMax = 32767;

  void Reset() { state_ = 1; }
  // The next value, 0 .. kMax.
  int32_t Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int32_t>((state_ >> 16) & 0x7FFFu);
  }

 private:
  uint32_t state_ = 1;
};
