/*
 * Finds the k-th smallest value in place by partitioning the range [l, r] that must hold it around
 * a median-of-three pivot, then keeping only the side that contains k; the two exported functions
 * instantiate it for 8-bit and 16-bit samples.
 */
#include "imaging/select_kth.h"

#include <utility>

namespace {

template <class T>
T SelectKth(T* a, int32_t n, int32_t k) {
  if (a == nullptr || n < 1 || k < 0 || k >= n) return 0;
  int32_t l = 0, r = n - 1;
  while (r >= l + 2) {
    const int32_t m = (l + r) / 2;
    std::swap(a[m], a[l + 1]);
    if (a[l] > a[r]) std::swap(a[l], a[r]);
    if (a[l + 1] > a[r]) std::swap(a[l + 1], a[r]);
    if (a[l] > a[l + 1]) std::swap(a[l], a[l + 1]);
    // a[l] <= pivot <= a[r] now stop both scans inside the range.
    const T pivot = a[l + 1];
    int32_t i = l + 1, j = r;
    for (;;) {
      do ++i;
      while (a[i] < pivot);
      do --j;
      while (a[j] > pivot);
      if (j < i) break;
      std::swap(a[i], a[j]);
    }
    a[l + 1] = a[j];
    a[j] = pivot;
    // When j equals k, both updates run and leave r below l, so the loop ends with the pivot
    // already at a[k].
    if (j >= k) r = j - 1;
    if (j <= k) l = i;
  }
  if (r == l + 1 && a[r] < a[l]) std::swap(a[l], a[r]);
  return a[k];
}

}  // namespace

uint8_t SelectKthSmallest8(uint8_t* values, int32_t n, int32_t k) { return SelectKth(values, n, k); }
uint16_t SelectKthSmallest16(uint16_t* values, int32_t n, int32_t k) { return SelectKth(values, n, k); }
