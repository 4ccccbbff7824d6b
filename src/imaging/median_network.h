// Median-selection networks, built at compile time: Batcher's odd-even merge sort over the window's n
// values (padded to a power of two with values above all others, whose comparators do nothing), cut
// back to the comparators that lead to the middle position. A network is a fixed sequence of min and
// max operations, so it runs on many windows at once, one per vector lane, and its result is the median
// of the window whatever the values: the same value the selection routine finds.
#pragma once

#include <array>
#include <cstdint>

namespace median_network {

inline constexpr int32_t kMaxValues = 64;

// Registers a and b (input indices) take min and max of their values; `keep` tells which of the two
// results is used later (kMin, kMax or both).
enum Keep : uint8_t { kMin = 1, kMax = 2, kBoth = 3 };
struct Op {
  uint8_t a = 0;
  uint8_t b = 0;
  Keep keep = kBoth;
};

struct Network {
  std::array<Op, 600> ops{};
  int32_t count = 0;   // operations used
  int32_t output = 0;  // register that holds the median at the end
};

// The comparators of Batcher's odd-even merge sort of `size` (a power of two) positions, in order.
template <class Visit>
constexpr void BatcherComparators(int32_t size, Visit visit) {
  for (int32_t p = 1; p < size; p *= 2)
    for (int32_t k = p; k >= 1; k /= 2)
      for (int32_t j = k % p; j <= size - 1 - k; j += 2 * k)
        for (int32_t i = 0; i <= k - 1 && i <= size - j - k - 1; ++i)
          if ((i + j) / (p * 2) == (i + j + k) / (p * 2)) visit(i + j, i + j + k);
}

// The network that leaves the median (index n / 2 in sorted order) of n values (1 <= n <= kMaxValues).
constexpr Network Build(int32_t n) {
  int32_t size = 1;
  while (size < n) size *= 2;
  // Which register sits at each position; -1 is padding above every value.
  std::array<int32_t, kMaxValues> at{};
  for (int32_t i = 0; i < kMaxValues; ++i) at[size_t(i)] = i < n ? i : -1;
  std::array<Op, 600> all{};
  int32_t total = 0;
  BatcherComparators(size, [&](int32_t i, int32_t j) {
    const int32_t a = at[size_t(i)], b = at[size_t(j)];
    if (b < 0) return;  // the larger side is padding: nothing moves
    if (a < 0) {        // padding below a value: they change places
      at[size_t(i)] = b;
      at[size_t(j)] = a;
      return;
    }
    all[size_t(total++)] = Op{uint8_t(a), uint8_t(b), kBoth};
  });

  // Backwards from the result, keep what it depends on.
  Network net;
  net.output = at[size_t(n / 2)];
  std::array<bool, kMaxValues> needed{};
  needed[size_t(net.output)] = true;
  std::array<Op, 600> kept{};
  int32_t count = 0;
  for (int32_t o = total - 1; o >= 0; --o) {
    const Op op = all[size_t(o)];
    const bool min = needed[op.a], max = needed[op.b];
    if (!min && !max) continue;
    kept[size_t(count++)] = Op{op.a, op.b, min && max ? kBoth : (min ? kMin : kMax)};
    needed[op.a] = needed[op.b] = true;
  }
  for (int32_t o = 0; o < count; ++o) net.ops[size_t(o)] = kept[size_t(count - 1 - o)];
  net.count = count;
  return net;
}

template <int32_t N>
inline constexpr Network kNetwork = Build(N);

}  // namespace median_network
