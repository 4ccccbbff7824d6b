// Selection of the k-th smallest of n values by partitioning around a median-of-three pivot, in place:
// the median of a filter window without sorting it. Comparisons are unsigned.
#pragma once

#include <cstdint>

// The k-th smallest (k from 0) of values[0 .. n - 1], which are reordered. Needs n >= 1 and
// 0 <= k < n; otherwise the values are left alone and 0 is returned.
uint8_t SelectKthSmallest8(uint8_t* values, int32_t n, int32_t k);
uint16_t SelectKthSmallest16(uint16_t* values, int32_t n, int32_t k);

// Either of the two, by element type.
inline uint8_t SelectKthSmallest(uint8_t* values, int32_t n, int32_t k) { return SelectKthSmallest8(values, n, k); }
inline uint16_t SelectKthSmallest(uint16_t* values, int32_t n, int32_t k) { return SelectKthSmallest16(values, n, k); }
