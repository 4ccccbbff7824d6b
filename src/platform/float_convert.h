// The one way floating-point values become integers. A plain C++ cast of NaN or of a value outside the
// target's range is undefined; these helpers define both: NaN gives 0, out-of-range values saturate.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace platform {

// Truncates toward zero, as a C cast does for values in range.
template <std::integral I, std::floating_point F>
constexpr I FloatToInt(F value) noexcept {
  if (value != value) return 0;  // NaN
  constexpr long double lo = static_cast<long double>(std::numeric_limits<I>::min());
  constexpr long double hi = static_cast<long double>(std::numeric_limits<I>::max());
  const long double v = value;
  if (v <= lo) return std::numeric_limits<I>::min();
  if (v >= hi) return std::numeric_limits<I>::max();
  return static_cast<I>(value);
}

// Rounds to nearest with halves away from zero (lround semantics), with the same defined edges.
template <std::integral I, std::floating_point F>
I RoundToInt(F value) noexcept {
  if (value != value) return 0;
  return FloatToInt<I>(std::round(value));
}

// Whether a number read as a double stays a finite number once stored as a float: NaN, the infinities
// and magnitudes beyond the largest float (1e39 is finite only as a double) do not. Readers check what
// they store, in the type they store it in.
inline bool FitsFloat(double value) noexcept { return std::fabs(value) <= std::numeric_limits<float>::max(); }

}  // namespace platform
